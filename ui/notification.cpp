#include "ui/notification.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "output/common/report.h"

namespace lorvane {

std::string_view notification_title(Told told) {
  switch (told) {
    case Told::save_failure:
      return "文件没有保存";
    case Told::print_failure:
      return "没有打印";
    case Told::print_notice:
      return "打印提示";
    case Told::failure:
      break;
  }
  return "Lorvane 出错了";
}

namespace {

// `text` as valid UTF-8: each byte that begins no whole, shortest-form
// sequence of a code point is replaced by U+FFFD.
std::string valid_utf8(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0x80                   ? 1
                    : lead >= 0xC2 && lead < 0xE0 ? 2
                    : lead >= 0xE0 && lead < 0xF0 ? 3
                    : lead >= 0xF0 && lead < 0xF5 ? 4
                                                  : 0;
    for (size_t k = 1; k < length; ++k) {
      const unsigned char next =
          i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
      // The second byte's range also rules out overlong forms, surrogates
      // and code points past U+10FFFF.
      const unsigned char low = k > 1          ? 0x80
                                : lead == 0xE0 ? 0xA0
                                : lead == 0xF0 ? 0x90
                                               : 0x80;
      const unsigned char high = k > 1          ? 0xBF
                                 : lead == 0xED ? 0x9F
                                 : lead == 0xF4 ? 0x8F
                                                : 0xBF;
      if (next < low || next > high) length = 0;
    }
    if (length == 0) {
      out += "\uFFFD";
      ++i;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

// The code points of valid UTF-8, each as its bytes.
std::vector<std::string_view> code_points(std::string_view text) {
  std::vector<std::string_view> points;
  for (size_t i = 0; i < text.size();) {
    size_t end = i + 1;
    while (end < text.size() &&
           (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
      ++end;
    points.push_back(text.substr(i, end - i));
    i = end;
  }
  return points;
}

// Where the paths of a text are, as [begin, end) of its code points: from a
// "/" (or a drive's "d:/", "D:\\") that begins the text or follows a blank,
// to the ": " or line's end that follows it. A path may hold blanks.
std::vector<std::pair<size_t, size_t>> paths_in(
    const std::vector<std::string_view>& points) {
  std::vector<std::pair<size_t, size_t>> paths;
  auto is = [&](size_t i, char c) {
    return i < points.size() && points[i].size() == 1 && points[i][0] == c;
  };
  for (size_t i = 0; i < points.size(); ++i) {
    if (i > 0 && !is(i - 1, ' ') && !is(i - 1, '\n')) continue;
    const bool drive = points[i].size() == 1 &&
                       std::isalpha(static_cast<unsigned char>(points[i][0])) &&
                       is(i + 1, ':') && (is(i + 2, '/') || is(i + 2, '\\'));
    if (!drive && !is(i, '/')) continue;
    size_t end = i + 1;
    while (end < points.size() && !is(end, '\n') &&
           !(is(end, ':') && (end + 1 == points.size() || is(end + 1, ' '))))
      ++end;
    paths.emplace_back(i, end);
    i = end;
  }
  return paths;
}

}  // namespace

std::string notification_body(const std::vector<std::string>& messages,
                              size_t limit) {
  std::string joined;
  for (std::string_view message : messages) {
    for (std::string_view what : {"save workbook: ", "print: "})
      if (message.starts_with(what)) {
        message.remove_prefix(what.size());
        break;
      }
    if (!joined.empty()) joined += '\n';
    joined += message;
  }
  const std::string body = valid_utf8(joined);
  std::vector<std::string_view> points = code_points(body);
  if (points.size() <= limit) return body;
  // Too long: the longest paths lose their middles first (their start and
  // the file's name stay, and so does the reason after them), each down to
  // no less than 16 code points; then the end goes.
  static constexpr std::string_view kEllipsis = "…";
  static constexpr size_t kShortestPath = 16;
  auto paths = paths_in(points);
  std::sort(paths.begin(), paths.end(), [](const auto& a, const auto& b) {
    return a.second - a.first > b.second - b.first;
  });
  size_t over = points.size() - limit;
  std::vector<std::pair<size_t, size_t>> gaps;  // [from, to) dropped
  for (const auto& [begin, end] : paths) {
    if (over == 0) break;
    const size_t length = end - begin;
    if (length <= kShortestPath) continue;
    // The "…" takes one place of what is dropped.
    const size_t drop = std::min(over + 1, length - kShortestPath + 1);
    const size_t keep = length - drop;
    const size_t head = keep / 3;
    gaps.emplace_back(begin + head, begin + head + drop);
    over -= drop - 1;
  }
  std::string out;
  size_t kept = 0;
  for (size_t i = 0; i < points.size(); ++kept) {
    if (over > 0 && kept == limit - 1) {
      out += kEllipsis;
      break;
    }
    auto gap = std::find_if(gaps.begin(), gaps.end(),
                            [i](const auto& g) { return g.first == i; });
    if (gap != gaps.end()) {
      out += kEllipsis;
      i = gap->second;
    } else {
      out += points[i++];
    }
  }
  return out;
}

void report_failure(std::string_view message, Told told) {
  report_line(message);
  notify_user(told, {std::string(message)});
}

}  // namespace lorvane
