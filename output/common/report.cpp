/*
 * Formats messages as single lines, sends them to the platform's output and the log, and keeps
 * notices in a shared list until they are taken. Notices take the same reporting path first; a
 * mutex guards the list, so threads may report and take at once.
 */
#include "output/common/report.h"

#include <cstdio>
#include <mutex>

namespace lorvane {
namespace {

std::mutex notices_mutex;
// Call only with notices_mutex held, for as long as the reference is used.
std::vector<Notice>& notices() {
  static std::vector<Notice> kept;
  return kept;
}

}  // namespace

std::string failure_line(std::string_view message) {
  std::string line = "lorvane: ";
  // Line breaks become spaces, so one message stays one log line.
  for (char c : message) line += (c == '\n' || c == '\r') ? ' ' : c;
  return line;
}

void report_line(std::string_view message) {
  const std::string line = failure_line(message);
  write_line_out(line);
  const std::filesystem::path log = log_path();
  if (!log.empty()) append_to_log(log, log_entry(std::time(nullptr), line));
}

void report_notice(std::string_view message, Cause cause, std::string subject) {
  // Reported before locking, so a slow log does not hold up other users of the list.
  report_line(message);
  std::lock_guard<std::mutex> lock(notices_mutex);
  notices().push_back({std::string(message), cause, std::move(subject)});
}

std::vector<Notice> take_notices() {
  std::lock_guard<std::mutex> lock(notices_mutex);
  std::vector<Notice> taken;
  taken.swap(notices());
  return taken;
}

std::string log_entry(std::time_t when, std::string_view line) {
  // Stays zeroed if localtime fails, so the fields below are still defined.
  std::tm local{};
  {
    static std::mutex localtime_mutex;  // std::localtime's one result
    std::lock_guard<std::mutex> lock(localtime_mutex);
    if (const std::tm* t = std::localtime(&when)) local = *t;
  }
  // The offset from UTC as the local time read as UTC, less the time
  // itself (strftime's %z names the zone instead on some C libraries).
  const int m = local.tm_mon + 1;
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before.
  const long long y = local.tm_year + 1900L - (m <= 2);
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy =
      (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + local.tm_mday - 1;
  // Days since 1970-01-01. That date itself has y = 1969, era 4, yoe 369 and doy 306, which sum to
  // 719468 and leave 0.
  const long long days =
      era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
  const long long as_utc = days * 86400 + local.tm_hour * 3600LL +
                           local.tm_min * 60LL + local.tm_sec;
  long long offset = (as_utc - static_cast<long long>(when)) / 60;
  const char sign = offset < 0 ? '-' : '+';
  // The sign is kept apart so both fields print positive: -240 minutes becomes "-0400".
  if (offset < 0) offset = -offset;
  char stamp[64];
  std::snprintf(
      stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d %c%02lld%02lld ",
      local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
      local.tm_min, local.tm_sec, sign, offset / 60, offset % 60);
  std::string entry = stamp;
  entry += line;
  entry += '\n';
  return entry;
}

}  // namespace lorvane
