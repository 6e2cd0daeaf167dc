#include "output/run/worksheet_run.h"

#include "content/page_grid.h"
#include "content/questions.h"
#include "output/run/print_workbook.h"
#include "output/spreadsheet/workbook.h"

namespace lorvane {
namespace {

// Each kind's file in the top folder of drive D:, in the order of the
// kinds. The save path and the status line are made from it.
struct KindFile {
  ProblemKind kind;
  std::string_view name;
};
constexpr KindFile kKindFiles[] = {
    {ProblemKind::in10_jia, "10以内加法100题.xlsx"},
    {ProblemKind::in10_jian, "10以内减法100题.xlsx"},
    {ProblemKind::in10_jia_and_jian, "10以内加法减法混合100题.xlsx"},
    {ProblemKind::in20_jia_and_jian, "20以内加法减法混合100题.xlsx"},
    {ProblemKind::in20_jinweijia, "20以内进位加法100题.xlsx"},
    {ProblemKind::in20_tuiweijian, "20以内退位减法100题.xlsx"},
    {ProblemKind::in20_jinweijia_and_tuiweijian,
     "20以内进位加法退位减法混合100题.xlsx"},
};

static_assert(one_row_a_kind(kKindFiles));

}  // namespace

std::string_view file_name(ProblemKind kind) {
  return row_of(kKindFiles, kind).name;
}

std::string save_path(ProblemKind kind) {
  return "d:/" + std::string(file_name(kind));
}

std::string first_status_line(ProblemKind kind) {
  return "已生成文件 D:/" + std::string(file_name(kind));
}

namespace {

void make_and_save(ProblemKind kind, int p, const std::string& path) {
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
  workbook.delete_sheet("sheet1");
  workbook.save(path);
  workbook.close();
  spreadsheet_app->quit();
}

}  // namespace

void worksheet_run(ProblemKind kind, int p, StatusArea& t1) {
  t1.clear();
  const std::string path = save_path(kind);
  try {
    make_and_save(kind, p, path);
  } catch (const Error& e) {
    // Held by a spreadsheet program an earlier print let go of: the line
    // says which.
    const std::string program =
        e.cause() == Cause::file_held ? program_holding(path) : std::string();
    if (!program.empty())
      throw RunFailure(
          RunStep::save,
          Error(std::string(e.what()) + "; " + program +
                    " may hold it: an earlier print let it go when it "
                    "stopped answering",
                Cause::file_held, program));
    throw RunFailure(RunStep::save, e);
  } catch (const std::exception& e) {
    throw RunFailure(RunStep::save, Error(e.what()));
  }
  t1.append(first_status_line(kind));
  try {
    print_workbook(path, t1);
  } catch (const Error& e) {
    throw RunFailure(RunStep::print, e);
  } catch (const std::exception& e) {
    throw RunFailure(RunStep::print, Error(e.what()));
  }
}

}  // namespace lorvane
