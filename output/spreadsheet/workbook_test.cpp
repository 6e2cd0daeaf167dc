#include "output/spreadsheet/workbook.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <regex>
#include <sstream>
#include <thread>

#include "output/common/careful_save.h"
#include "output/spreadsheet/xlsx_write.h"
#include "testing/test_util.h"

namespace lorvane {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using testing::ScratchHome;

TEST(Workbook, RefusedOperationsSayWhatAndWhy) {
  struct Case {
    const char* message;
    std::function<void(SpreadsheetApp&)> operation;
  } cases[] = {
      {"write row: \"A0\" is no cell reference",
       [](SpreadsheetApp& a) {
         a.first_workbook().add_sheet().write_row("A0", {"x"});
       }},
      {"write row: 2 texts from XFD1 run past the last column",
       [](SpreadsheetApp& a) {
         a.first_workbook().add_sheet().write_row("XFD1", {"x", "y"});
       }},
      {"write column: 2 texts from a1048576 run past the last row",
       [](SpreadsheetApp& a) {
         a.first_workbook().add_sheet().write_column("a1048576", {"x", "y"});
       }},
      {"set column width: \"a1-g1\" is no cell range",
       [](SpreadsheetApp& a) {
         a.first_workbook().add_sheet().set_column_width("a1-g1", 11.8);
       }},
      {"delete sheet: the workbook has no sheet \"sheet9\"",
       [](SpreadsheetApp& a) { a.first_workbook().delete_sheet("sheet9"); }},
      {"delete sheet: a workbook keeps at least one sheet",
       [](SpreadsheetApp& a) { a.first_workbook().delete_sheet("sheet1"); }},
      {"add sheet: the workbook is closed",
       [](SpreadsheetApp& a) {
         a.first_workbook().close();
         a.first_workbook().add_sheet();
       }},
      {"first workbook: the instance has quit",
       [](SpreadsheetApp& a) {
         a.quit();
         a.first_workbook();
       }},
      {"no drive e: here",
       [](SpreadsheetApp& a) { a.first_workbook().save("e:/x.xlsx"); }},
  };
  for (const Case& c : cases) {
    auto app = SpreadsheetApp::start_hidden();
    try {
      c.operation(*app);
      ADD_FAILURE() << "no error: " << c.message;
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
  }
}

// A saved workbook as a reader nobody here wrote sees it.
TEST(Workbook, SavedFileReadsBackInAnotherReader) {
  ScratchHome home;
  auto app = SpreadsheetApp::start_hidden();
  Workbook& book = app->first_workbook();
  Sheet& first = book.add_sheet();
  first.write_row("A1", {"班级", "", "姓名"});
  first.write_column("c3", {"7 + 3 = ", "", "12 - 11 = "});
  first.set_column_width("a1:c1", 11.8);
  book.add_sheet().write_row("b2", {" lead", "a\"b<&>"});
  book.delete_sheet("sheet1");
  book.save("d:/书.xlsx");
  book.close();
  app->quit();

  EXPECT_THAT(testing::openpyxl_dump(home.drive_d() / "书.xlsx"),
              ElementsAre("sheet\tSheet2",  //
                          "width\tA\t12.5703125", "width\tB\t12.5703125",
                          "width\tC\t12.5703125",  //
                          "cell\tA1\t\"班级\"", "cell\tC1\t\"姓名\"",
                          "cell\tC3\t\"7 + 3 = \"", "cell\tC5\t\"12 - 11 = \"",
                          "sheet\tSheet3",  //
                          "cell\tB2\t\" lead\"", "cell\tC2\t\"a\\\"b<&>\""));
  // Nothing but the file itself is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(home.drive_d()),
                          fs::directory_iterator()),
            1);
}

// The save's steps as the kernel sees them, traced by strace in a child run
// of this very test: the whole temporary file is flushed to disk before it
// is renamed over the target, and the folder is flushed after the rename.
TEST(Workbook, ASaveReachesTheDiskBeforeAndAfterItTakesItsName) {
  if (const char* traced = std::getenv("LORVANE_TRACED_SAVE")) {
    Workbook book;
    book.add_sheet().write_row("A1", {"x"});
    book.save(traced);  // the child's whole work
    return;
  }
  if (testing::emulated())
    GTEST_SKIP() << "strace needs ptrace, which the emulator lacks";
  testing::ScratchDir dir;
  const fs::path target = dir.path() / "w.xlsx";
  testing::write_file(target, "the earlier file");
  const fs::path log = dir.path() / "trace";
  const auto run = testing::run_command(
      {"strace", "-f", "-y", "-qq", "-e",
       "trace=fsync,fdatasync,rename,renameat,renameat2", "-o", log,
       fs::read_symlink("/proc/self/exe"),
       "--gtest_filter=Workbook."
       "ASaveReachesTheDiskBeforeAndAfterItTakesItsName"},
      {"LORVANE_TRACED_SAVE=" + target.string(),
       // LeakSanitizer cannot stop a process that strace already traces.
       "ASAN_OPTIONS=detect_leaks=0"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;

  // Each step on the folder, its temporary file's random part taken out.
  // (Scratch folder names hold no regex characters.)
  const std::string folder = dir.path().string();
  const std::regex temp(folder + R"(/\.w\.xlsx\.[A-Za-z0-9]{6})");
  std::vector<std::string> steps;
  std::istringstream lines(testing::read_file(log));
  for (std::string line; std::getline(lines, line);) {
    if (line.find(folder) == std::string::npos) continue;
    line = std::regex_replace(line, temp, "TEMP");
    line = std::regex_replace(line, std::regex(folder), "DIR");
    line = std::regex_replace(line, std::regex(R"(^[0-9]+ +)"), "");
    line = std::regex_replace(line, std::regex(R"(\(\d+<)"), "(<");
    line = std::regex_replace(line, std::regex(R"(AT_FDCWD<[^>]*>, )"), "");
    line = std::regex_replace(line, std::regex(R"( += 0$)"), "");
    steps.push_back(line);
  }
  EXPECT_THAT(
      steps, ElementsAre(
                 "fsync(<TEMP>)",
                 MatchesRegex(R"(rename(at2?)?\("TEMP", "DIR/w.xlsx"(, 0)?\))"),
                 "fsync(<DIR>)"));
  EXPECT_THAT(testing::openpyxl_dump(target),
              ElementsAre("sheet\tSheet1", "sheet\tSheet2", "cell\tA1\t\"x\""));
}

// The saves a child run of the test named makes, when it is run as one:
// LORVANE_SAVES saves (one when unset) of a one-sheet workbook to
// LORVANE_SAVE_TO, after it has written "scratch folder PATH" on stdout.
bool run_as_saving_child() {
  const char* target = std::getenv("LORVANE_SAVE_TO");
  if (target == nullptr) return false;
  std::cout << "scratch folder " << xlsx_scratch_folder() << std::endl;
  const char* saves = std::getenv("LORVANE_SAVES");
  for (int i = 0, n = saves ? std::atoi(saves) : 1; i < n; ++i) {
    Workbook book;
    book.add_sheet().write_row("A1", {"child"});
    book.save(target);
  }
  return true;
}

testing::CommandResult run_saving_child(const std::string& test,
                                        const fs::path& target, int saves,
                                        std::vector<std::string> wrapper) {
  wrapper.push_back(fs::read_symlink("/proc/self/exe"));
  wrapper.push_back("--gtest_filter=Workbook." + test);
  return testing::run_command(
      wrapper, {"LORVANE_SAVE_TO=" + target.string(),
                "LORVANE_SAVES=" + std::to_string(saves),
                // LeakSanitizer cannot stop a process that strace traces.
                "ASAN_OPTIONS=detect_leaks=0"});
}

std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A run killed inside its save, stopped there by strace at each moment that
// leaves something behind: libxlsxwriter's first scratch file made and not
// yet unlinked, and the whole temporary file written, before its flush. The
// next save leaves the workbook alone in its folder and nothing of the dead
// run in the scratch folders.
TEST(Workbook, ASaveAfterARunKilledInsideItsSaveLeavesOnlyTheWorkbook) {
  if (run_as_saving_child()) return;
  if (testing::emulated())
    GTEST_SKIP() << "strace needs ptrace, which the emulator lacks";
  struct Case {
    const char* moment;
    const char* inject;
  } cases[] = {
      {"a scratch file made", "inject=unlink,unlinkat:signal=KILL:when=1"},
      {"the temporary file written", "inject=fsync:signal=KILL:when=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moment);
    testing::ScratchDir dir;
    const fs::path target = dir.path() / "w.xlsx";
    testing::write_file(target, "the earlier file");
    // A run of another test killed meanwhile leaves its scratch folder,
    // which the child's first call sweeps: a child killed there, before it
    // reached its save, is run again, once this process has swept what it
    // was killed on (a kill at the call's entry leaves that folder there).
    testing::CommandResult killed;
    std::smatch found;
    for (int tries = 0; tries < 5; ++tries) {
      writers_scratch_folder();
      killed = run_saving_child(
          "ASaveAfterARunKilledInsideItsSaveLeavesOnlyTheWorkbook", target, 1,
          {"strace", "-f", "-qq", "-o", "/dev/null", "-e", c.inject});
      if (std::regex_search(killed.out, found,
                            std::regex("scratch folder (.+)\n")))
        break;
    }
    ASSERT_NE(killed.status, 0) << killed.out << killed.err;
    ASSERT_FALSE(found.empty()) << killed.out;
    const fs::path scratch = found[1].str();
    ASSERT_EQ(entries(dir.path()).size(), 2u) << "the temporary file is left";
    EXPECT_EQ(testing::read_file(target), "the earlier file");
    // (Another test process saving now may have swept the dead run's
    // scratch folder already; if not, the scratch file is still in it.)
    std::error_code no_folder;
    if (c.inject[7] == 'u' && fs::exists(scratch, no_folder)) {
      EXPECT_LE(std::distance(fs::directory_iterator(scratch, no_folder),
                              fs::directory_iterator()),
                1);
    }

    Workbook book;
    book.add_sheet().write_row("A1", {"x"});
    book.save(target.string());
    EXPECT_THAT(entries(dir.path()), ElementsAre("w.xlsx"));
    EXPECT_FALSE(fs::exists(scratch));
    EXPECT_THAT(testing::openpyxl_dump(target),
                ElementsAre("sheet\tSheet1", "sheet\tSheet2",
                            "cell\tA1\t\"x\""));
  }
}

// Two instances saving the same file at once never take each other's
// temporary file for a dead one: every save of both succeeds, and the file
// alone is left.
TEST(Workbook, TwoInstancesSavingOneFileAtOnceBothSucceed) {
  if (run_as_saving_child()) return;
  testing::ScratchDir dir;
  const fs::path target = dir.path() / "w.xlsx";
  testing::CommandResult runs[2];
  std::thread other([&] {
    runs[1] = run_saving_child("TwoInstancesSavingOneFileAtOnceBothSucceed",
                               target, 40, {});
  });
  runs[0] = run_saving_child("TwoInstancesSavingOneFileAtOnceBothSucceed",
                             target, 40, {});
  other.join();
  for (const auto& run : runs) EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(entries(dir.path()), ElementsAre("w.xlsx"));
  EXPECT_THAT(testing::openpyxl_dump(target),
              ElementsAre("sheet\tSheet1", "sheet\tSheet2",
                          "cell\tA1\t\"child\""));
}

}  // namespace
}  // namespace lorvane
