// What the user is told of a failure or a notice outside the window: the
// line where report_line writes it, and a notification from the desktop,
// non-modal, gone by itself, never taking the focus and never asking
// anything: on Linux a freedesktop notification (libnotify), on Windows a
// balloon of the notification area (notification_posix.cpp,
// notification_win32.cpp). Each notification replaces the one shown last,
// so that a burst of failures never piles up.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "content/error.h"

namespace lorvane {

// What a notification tells, which names its title.
enum class Told {
  save_failure,   // "文件没有保存": the run saved no file
  print_failure,  // "没有打印": the file was saved, its print failed
  print_notice,   // "打印提示": it prints, but not quite as asked
  print_waiting,  // "还没有打印": the job waits on the printer, kept
  failure,        // "Lorvane 出错了": anything else
};

std::string_view notification_title(Told told);

// The names a body may hold.
struct BodyNames {
  std::string file;     // the kind's file, "10以内加法100题.xlsx"
  std::string folder;   // where it is saved, as the user knows it
  std::string subject;  // the printer or program the failure names, if any
  std::string log;      // the log, where the program's own line is
  // A job waits on a fault of the device on a printer whose queue stopped
  // too: the queue is to be resumed as well.
  bool resume_queue = false;
  // How many jobs wait on that printer, this one among them.
  int copies_waiting = 1;
  // The spreadsheet program that printed in its place (a ProgID); empty for
  // the program's own print.
  std::string printed_by;
};

// A spreadsheet program as a teacher knows it: "Excel" for Excel's
// ProgIDs, "WPS 表格" for WPS's (KET, ET); anything else as it is.
std::string program_shown(std::string_view prog_id);

// What the user reads of a failure or notice, in plain Chinese, from one
// table of causes: what became of this worksheet (saved or not, printed or
// not), why in a teacher's words, and the one thing to try. No text of the
// system's and no English but the names; the program's own line goes to
// stderr and the log (report_line).
std::string told_body(Told told, Cause cause, const BodyNames& names);

// The body for failure lines' messages: each without the "save workbook: "
// or "print: " that the title already says, one to a line, always valid
// UTF-8 (a byte that is not, from a system's text cut short, becomes
// U+FFFD). Where that runs past `limit` code points (at least 1), the
// longest paths in it lose their middles first, down to 16 code points each
// (a path: from a "/" or "d:/" at the start or after a blank, to the next
// ": " or line's end), so that what follows them, the reason, stays; then,
// if it still runs past, its first limit - 1 and "…".
std::string notification_body(const std::vector<std::string>& messages,
                              size_t limit);

// Reports `message` (report_line) and tells the user of a failure of no
// run's (the window could not open, say).
void report_failure(std::string_view message);

// Shows the notification, where the desktop can show one; nothing else
// happens where it cannot (no session bus, no notification server).
void notify_user(Told told, const std::vector<std::string>& messages);

// Takes away the notification shown last, if it is still on screen.
void withdraw_notification();

// Takes back what the program keeps on the desktop for its notifications
// (Windows: its icon in the notification area); at the program's end.
void end_notifications();

// How long the program stays, its window gone, after a notification shown
// as it ends, for the user to read it: Windows takes a balloon away with
// its icon (10 s); a desktop's notification server keeps its own (none).
std::chrono::milliseconds notification_stays();

}  // namespace lorvane
