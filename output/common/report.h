// Where a failure or a notice of the program is told beside the window: one
// line "lorvane: <message>" on stderr (where the process has one; on
// Windows the debugger's output too) and, with its date and time, in the
// user's log. Showing it on the desktop is the window's part (ui/).
// Each platform has its form of the parts that meet the system
// (report_posix.cpp, report_win32.cpp).
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "content/error.h"

namespace lorvane {

// "lorvane: <message>", on one line.
std::string failure_line(std::string_view message);

// Writes failure_line(message) to stderr (and the debugger's output) and
// to the log. Never throws: a log that cannot be written costs nothing.
void report_line(std::string_view message);
// The platform's part of it: the line to stderr where the process has one
// (Windows: and to the debugger's output).
void write_line_out(const std::string& line);

// A notice: nothing failed, but the user should hear of it (the printer
// is stopped, a chosen paper set aside). Reported as report_line does and
// kept until take_notices, with its cause and what it names (the printer).
struct Notice {
  std::string message;
  Cause cause = Cause::other;
  std::string subject;
};
void report_notice(std::string_view message, Cause cause = Cause::other,
                   std::string subject = {});
// The notices reported since the last call, oldest first.
std::vector<Notice> take_notices();

// The log: $XDG_STATE_HOME/lorvane/lorvane.log (an XDG_STATE_HOME that is
// not an absolute path is ignored), else ~/.local/state/lorvane/lorvane.log;
// on Windows %LOCALAPPDATA%\Lorvane\lorvane.log. Empty where the user has
// no such folder.
std::filesystem::path log_path();

// A log is kept below this size: a line that would take it past the bound
// first moves it to "<log>.1", replacing the one kept there before.
inline constexpr std::uintmax_t kLogBound = 256 * 1024;

// "2026-12-19 13:05:09 +0800 <line>\n": the line with the local date,
// time and offset from UTC of `when`.
std::string log_entry(std::time_t when, std::string_view line);

// Appends `entry` to the log at `path`, making its folder, rotating it at
// kLogBound (above). Whole entries only: programs appending at once never
// interleave parts of them, nor lose one to a rotation. False where it
// could not write; never throws.
bool append_to_log(const std::filesystem::path& path, std::string_view entry);

}  // namespace lorvane
