#include "ui/notification.h"

#include <gtest/gtest.h>

namespace lorvane {
namespace {

TEST(Notification, TitleNamesWhatFailedInTheWindowsLanguage) {
  EXPECT_EQ(notification_title(Told::save_failure), "文件没有保存");
  EXPECT_EQ(notification_title(Told::print_failure), "没有打印");
  EXPECT_EQ(notification_title(Told::print_notice), "打印提示");
  EXPECT_EQ(notification_title(Told::failure), "Lorvane 出错了");
}

TEST(Notification, BodyIsTheReasonWholeOrCutBetweenCharacters) {
  struct Case {
    std::vector<std::string> messages;
    size_t limit;
    std::string body;
  } cases[] = {
      {{"save workbook: D:/a.xlsx: 拒绝访问。"}, 400, "D:/a.xlsx: 拒绝访问。"},
      {{"print: no default printer: 找不到"},
       400,
       "no default printer: 找不到"},
      // Only a leading "what" of ours goes.
      {{"cannot open the window: no display"},
       400,
       "cannot open the window: no display"},
      {{"print: media A5 set aside: x", "print: a4 is stopped: job 3"},
       400,
       "media A5 set aside: x\na4 is stopped: job 3"},
      // Exactly at the limit it stays whole; past it, limit - 1 and "…".
      {{"print: 打印机已停止"}, 6, "打印机已停止"},
      {{"print: 打印机已停止了"}, 6, "打印机已停…"},
      {{"print: ab😀cd"}, 4, "ab😀…"},
      // A long path loses its middle, its start and file name and the
      // reason after it kept; a drive's path too.
      {{"save workbook: /home/teacher/a/very/long/way/D/10以内加法100题.xlsx: "
        "Not a directory"},
       48,
       "/home/teac…ay/D/10以内加法100题.xlsx: Not a directory"},
      {{"save workbook: d:/学校/一年级/二班/练习/10以内加法100题.xlsx: "
        "拒绝访问。"},
       30,
       "d:/学校/一…10以内加法100题.xlsx: 拒绝访问。"},
      // Never below 16 code points: then the end goes.
      {{"print: /a/bcdefghijklmnopq/x: " + std::string(20, 'r')},
       24,
       "/a/bc…jklmnopq/x: rrrrr…"},
      // Bytes that are no UTF-8 (a lone continuation byte, a sequence cut
      // short, an overlong form, a surrogate) become U+FFFD.
      {{"print: a\x80"
        "b\xE6\x89"
        "c\xC0\xAF"
        "d\xED\xA0\x80"
        "e"},
       400,
       "a\uFFFDb\uFFFD\uFFFDc\uFFFD\uFFFDd\uFFFD\uFFFD\uFFFDe"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(notification_body(c.messages, c.limit), c.body)
        << c.messages.front();
}

}  // namespace
}  // namespace lorvane
