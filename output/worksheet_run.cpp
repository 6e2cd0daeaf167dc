/*
 * Builds a workbook of question pages for one problem kind, saves it under the path a fixed table
 * gives that kind, then prints the saved file. Each page gets questions of its own, laid out as a
 * grid and written to a newly added sheet. The status area is emptied at the start and told of the
 * file only after save, close and quit have returned, so an exception before then leaves no line
 * claiming success.
 */
#include "output/worksheet_run.h"

#include "content/page_grid.h"
#include "content/questions.h"
#include "output/print_workbook.h"
#include "output/workbook.h"

namespace lorvane {
namespace {

struct KindEntry {
  ProblemKind kind;
  std::string_view save_path;
  std::string_view first_status_line;
};

constexpr KindEntry kKindTable[] = {
    {ProblemKind::in10_jia, "d:/10以内加法100题.xlsx",
     "已生成文件 D:/10以内加法100题.xlsx"},
    {ProblemKind::in10_jian, "d:/10以内减法100题.xlsx",
     "已生成文件 D:/10以内减法100题.xlsx"},
    {ProblemKind::in10_jia_and_jian, "d:/10以内加法减法混合100题.xlsx",
     "已生成文件 D:/10以内加法减法混合100题.xlsx"},
    {ProblemKind::in20_jia_and_jian, "d:/20以内加法减法混合100题.xlsx",
     "已生成文件 D:/20以内加法减法混合100题.xlsx"},
    {ProblemKind::in20_jinweijia, "d:/20以内进位加法100题.xlsx",
     "已生成文件 D:/20以内进位加法100题.xlsx"},
    {ProblemKind::in20_tuiweijian, "d:/20以内退位减法100题.xlsx",
     "已生成文件 D:/20以内退位减法100题.xlsx"},
    {ProblemKind::in20_jinweijia_and_tuiweijian,
     "d:/20以内进位加法退位减法混合100题.xlsx",
     "已生成文件 D:/20以内进位加法退位减法混合100题.xlsx"},
};

// The first row also answers for a kind that has no row, so its place in the table matters.
const KindEntry& entry_of(ProblemKind kind) {
  for (const KindEntry& entry : kKindTable)
    if (entry.kind == kind) return entry;
  return kKindTable[0];
}

}  // namespace

std::string_view save_path(ProblemKind kind) {
  return entry_of(kind).save_path;
}

std::string_view first_status_line(ProblemKind kind) {
  return entry_of(kind).first_status_line;
}

void worksheet_run(ProblemKind kind, int p, StatusArea& t1) {
  t1.clear();
  // The instance quits when the run ends, however it ends.
  std::unique_ptr<SpreadsheetApp> spreadsheet_app =
      SpreadsheetApp::start_hidden();
  Workbook& workbook = spreadsheet_app->first_workbook();
  for (int page = 0; page < p; ++page) {
    std::vector<std::string> all_questions = make_questions(kind);
    PageGrid page_grid = make_page_grid(all_questions);
    Sheet& sheet = workbook.add_sheet();
    write_page_grid(page_grid, sheet);
  }
  // Deleted after the pages are added, so with p of 1 or more other sheets remain.
  workbook.delete_sheet("sheet1");
  workbook.save(save_path(kind));
  workbook.close();
  spreadsheet_app->quit();
  t1.append(first_status_line(kind));
  // Printing goes by path, not by the open workbook, so the file must be saved first.
  print_workbook(save_path(kind), t1);
}

}  // namespace lorvane
