#include "ui/notification.h"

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

std::string notification_body(const std::vector<std::string>& messages,
                              size_t limit) {
  std::string body;
  for (std::string_view message : messages) {
    for (std::string_view what : {"save workbook: ", "print: "})
      if (message.starts_with(what)) {
        message.remove_prefix(what.size());
        break;
      }
    if (!body.empty()) body += '\n';
    body += message;
  }
  // Cut between code points (a UTF-8 continuation byte is 10xxxxxx), the
  // "…" within the limit.
  size_t points = 0, cut = std::string::npos;
  for (size_t i = 0; i < body.size(); ++i) {
    if ((static_cast<unsigned char>(body[i]) & 0xC0) == 0x80) continue;
    if (points == limit - 1) cut = i;
    if (++points > limit) {
      body.resize(cut);
      body += "…";
      break;
    }
  }
  return body;
}

void report_failure(std::string_view message, Told told) {
  report_line(message);
  notify_user(told, {std::string(message)});
}

}  // namespace lorvane
