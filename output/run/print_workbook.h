// Automatic printing: the saved workbook goes to the default printer.
#pragma once

#include <string>
#include <string_view>

#include "output/run/status_area.h"

namespace lorvane {

inline constexpr std::string_view kPrintingLine = "\n文件自动打印中...";

// Opens the file at `path` in a new hidden "Excel.Application" that asks
// no questions (DisplayAlerts off), prints the whole workbook, appends
// kPrintingLine to t1, then closes the workbook and quits the application.
// An application the run did not start (the user's own) is neither hidden,
// changed nor quit: the workbook is opened, printed and closed there
// without saving. A failing step throws, but once printed a failure is a
// notice; the workbook and the application are released all the same (one
// let go of, stuck, is handed back once its call is back).
void print_workbook(std::string_view path, StatusArea& t1);

// The spreadsheet program (its ProgID) that took the last print's
// PrintOut; empty for the program's own print (or where none did). A
// program that was busy, stuck or did not start before it took the print
// is passed over, within the same print, for the next one.
std::string program_printing();

// The spreadsheet program (its ProgID) the last print of `path` let go of
// while it had the file open, stuck, and which may therefore still hold
// it; empty where there is none. A print of the path forgets it as it
// starts.
std::string program_holding(std::string_view path);

}  // namespace lorvane
