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
  };
  for (const Case& c : cases)
    EXPECT_EQ(notification_body(c.messages, c.limit), c.body)
        << c.messages.front();
}

}  // namespace
}  // namespace lorvane
