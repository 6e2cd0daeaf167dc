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

// The table's words with the names put in: a blank between a name's Latin
// letters and the Chinese, none beside Chinese punctuation or between two
// Chinese characters, a name's own blanks kept; a name not given said in
// words; a cause a title has no row for told as the title's "other".
// Where the log is, as each system's user reaches it.
#ifdef _WIN32
#define LOG_HOW                                                                           \
  "在文件资源管理器的地址栏里输入 %LOCALAPPDATA%\\Lorvane 后按回车，" \
  "就能找到它"
#else
#define LOG_HOW "它在隐藏的文件夹里：在文件管理器中按 Ctrl+H 就能看到"
#endif

TEST(Notification, TheUsersWordsHoldTheNames) {
  BodyNames names;
  names.file = "10以内加法100题.xlsx";
  names.folder = "D 盘";
  names.log = "C:\\Users\\王 老师\\AppData\\Local\\Lorvane\\lorvane.log";
  struct Case {
    Told told;
    Cause cause;
    std::string subject;
    std::string body;
  } cases[] = {
      {Told::save_failure, Cause::drive_missing, "",
       "找不到 D 盘，练习题没有保存，也没有打印。请确认 D "
       "盘可以使用后，再点一次。"},
      {Told::save_failure, Cause::file_held, "",
       "10以内加法100题.xlsx 正在别的程序里打开着，新的练习题没有保存，"
       "也没有打印。请先关闭 WPS 或 Excel 中打开的 10以内加法100题.xlsx，"
       "再点一次。"},
      {Told::print_failure, Cause::program_busy, "KET.Application",
       "练习题已保存（10以内加法100题.xlsx），但没有打印：WPS 表格"
       "一直在忙，没有接手打印。请关掉 WPS 表格"
       "里弹出的窗口，或等它忙完后，再点一次。"},
      {Told::print_failure, Cause::job_stopped, "",
       "练习题已保存（10以内加法100题.xlsx），但没有打印："
       "打印任务在打印机上被取消或中断了。请检查打印机后，再点一次。"},
      {Told::print_notice, Cause::program_left_open, "Excel.Application",
       "练习题 10以内加法100题.xlsx 已经送去打印，只是 Excel "
       "打印后没有正常关闭。不用再点一次；如果 Excel "
       "的窗口还开着，请先保存您在里面的文件，再把它关掉。"},
      {Told::print_failure, Cause::program_stuck, "et.application",
       "练习题已保存（10以内加法100题.xlsx），但没有打印：WPS 表格"
       "很久没有响应。它里面如果有您没保存的文件，请先回到 WPS 表格"
       "回答它弹出的问题、保存文件，再关闭 WPS 表格，然后再点一次。"},
      {Told::print_failure, Cause::program_stuck_ended, "Excel.Application",
       "练习题已保存（10以内加法100题.xlsx），但没有打印：Excel "
       "很久没有响应，Lorvane 已经关掉了它为这次打印打开的 Excel"
       "（您自己打开的 Excel 不会被关掉）。请再点一次。"},
      {Told::print_failure, Cause::disk_full, "",
       "练习题已保存（10以内加法100题.xlsx），但没有打印：请再点一次；"
       "如果还不行，请把记录文件 C:\\Users\\王 老师\\AppData\\Local\\"
       "Lorvane\\lorvane.log 交给帮您维护电脑的人（" LOG_HOW "）。"},
      {Told::print_waiting, Cause::paper_out, "a4",
       "打印机“a4”没有纸了。练习题 10以内加法100题.xlsx 还在打印队列里，"
       "放好纸后会自动打印出来。请在纸盒里放好纸，不用再点一次。"},
      {Told::print_waiting, Cause::printer_paused, "",
       "打印机被暂停了。练习题 10以内加法100题.xlsx 还在打印队列里，"
       "恢复后会打印出来。请在打印机设置里恢复这台打印机，不用再点一次。"},
  };
  for (const Case& c : cases) {
    names.subject = c.subject;
    EXPECT_EQ(told_body(c.told, c.cause, names), c.body);
  }
}

// A program passed over within a print, or since an earlier one, is named
// with what printed in its place (the next program, or Lorvane's own
// print), that the worksheet went to print (no second click), what to save
// before closing a program that may hold her work, and that it is not used
// again until Lorvane starts anew.
TEST(Notification, AProgramPassedOverSaysWhatPrintedInstead) {
  BodyNames names;
  names.file = "10以内加法100题.xlsx";
  struct Case {
    Cause cause;
    std::string subject, printed_by;
    std::string body;
  } cases[] = {
      {Cause::program_busy, "Excel.Application", "",
       "Excel 没有响应（可能需要激活，或在等人回答它弹出的问题），这次由 "
       "Lorvane 自己打印。练习题 10以内加法100题.xlsx "
       "已经送去打印了，不用再点一次。在关掉 Lorvane 之前，不会再用 Excel "
       "打印。"},
      {Cause::program_stuck, "KET.Application", "",
       "WPS 表格很久没有响应，这次由 Lorvane 自己打印。练习题 "
       "10以内加法100题.xlsx 已经送去打印了，不用再点一次。WPS "
       "表格里面如果有您没保存的文件，请先回到 WPS "
       "表格回答它弹出的问题、保存文件，再关闭它。在关掉 Lorvane "
       "之前，不会再用 WPS 表格打印。"},
      {Cause::program_stuck_ended, "Excel.Application", "KET.Application",
       "Excel 很久没有响应，Lorvane 关掉了它为打印打开的 Excel，您自己的 "
       "Excel 没有动。这次用 WPS 表格打印，练习题 10以内加法100题.xlsx "
       "已经送去打印了，不用再点一次。在关掉 Lorvane 之前，不会再用 Excel "
       "打印。"},
      {Cause::program_still_stuck, "KET.Application", "",
       "练习题 10以内加法100题.xlsx 已经由 Lorvane 自己送去打印了，"
       "不用再点一次；这次没有用 WPS 表格打印，因为上次打印时它没有响应。"
       "请先回到 WPS 表格回答它弹出的问题、保存您的文件，再关闭 WPS "
       "表格；关不掉的话，请在任务管理器里结束它。在关掉 Lorvane "
       "之前，不会再用 WPS 表格打印。"},
      {Cause::program_not_started, "Excel.Application", "ET.Application",
       "练习题 10以内加法100题.xlsx 已经用 WPS 表格送去打印了，"
       "不用再点一次；这次没有用 Excel 打印，因为它没有启动起来。"
       "如果总是这样，请重新启动电脑，或请帮您维护电脑的人检查 Excel。"
       "在关掉 Lorvane 之前，不会再用 Excel 打印。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subject + " " + std::to_string(static_cast<int>(c.cause)));
    names.subject = c.subject;
    names.printed_by = c.printed_by;
    const std::string body = told_body(Told::print_notice, c.cause, names);
    EXPECT_EQ(body, c.body);
    std::string invites = body;
    for (size_t at; (at = invites.find("不用再点一次")) != std::string::npos;)
      invites.erase(at, std::string("不用再点一次").size());
    EXPECT_EQ(invites.find("再点一次"), std::string::npos) << body;
  }
}

// A printer that stopped its queue for a fault of the device prints only
// once the fault is mended and the queue resumed: both are asked for. A
// queue paused or stopped by an error already says so.
TEST(Notification, AStoppedQueueIsToBeResumedToo) {
  BodyNames names;
  names.file = "10以内加法100题.xlsx";
  names.subject = "教师办公室";
  names.resume_queue = true;
  EXPECT_EQ(told_body(Told::print_waiting, Cause::paper_out, names),
            "打印机“教师办公室”没有纸了。练习题 10以内加法100题.xlsx "
            "还在打印队列里，放好纸后会自动打印出来。请在纸盒里放好纸，"
            "再在打印机设置里恢复这台打印机，不用再点一次。");
  names.resume_queue = false;
  const std::string paused =
      told_body(Told::print_waiting, Cause::printer_paused, names);
  names.resume_queue = true;
  EXPECT_EQ(told_body(Told::print_waiting, Cause::printer_paused, names),
            paused);
}

}  // namespace
}  // namespace lorvane
