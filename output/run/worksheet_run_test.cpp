/*
 * Drives worksheet_run end to end in a scratch home and checks what it leaves: the saved workbook,
 * the text in the status area and the print jobs kept by the fixture. Files are read back through
 * openpyxl rather than the program's own reader, flattened into one record a sheet, and each
 * record goes through one shared page check. The failure tests break the save path, expect an
 * Error with nothing reported or printed, then lift the obstacle and run again.
 */
#include "output/run/worksheet_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <regex>

#include "output/spreadsheet/workbook.h"
#include "testing/kept_prints.h"
#include "testing/test_util.h"

namespace lorvane {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::ScratchHome;

struct KindRow {
  ProblemKind kind;
  const char* file_name;
};

// The names are spelled out again instead of taken from file_name(), so a changed name in the
// run's own table fails here. A new kind needs a row here and a higher count in the two checks for
// 7.
const KindRow kKinds[] = {
    {ProblemKind::in10_jia, "10以内加法100题.xlsx"},
    {ProblemKind::in10_jian, "10以内减法100题.xlsx"},
    {ProblemKind::in10_jia_and_jian, "10以内加法减法混合100题.xlsx"},
    {ProblemKind::in20_jia_and_jian, "20以内加法减法混合100题.xlsx"},
    {ProblemKind::in20_jinweijia, "20以内进位加法100题.xlsx"},
    {ProblemKind::in20_tuiweijian, "20以内退位减法100题.xlsx"},
    {ProblemKind::in20_jinweijia_and_tuiweijian,
     "20以内进位加法退位减法混合100题.xlsx"},
};

// One sheet of a file as openpyxl read it.
struct SheetDump {
  std::string name;
  // Keyed by cell reference such as "A1"; the quotes are part of the value, so expected texts
  // carry them too.
  std::map<std::string, std::string> cells;  // JSON-quoted texts
  std::map<std::string, std::string> widths;
};

// Relies on the order of the dump: cell and width lines belong to the latest sheet line, so one
// must come before them. A line "cell, A1, text" parted by tabs becomes three fields, and the last
// field runs to the end of the line.
std::vector<SheetDump> read_back(const fs::path& file) {
  std::vector<SheetDump> sheets;
  for (const std::string& line : testing::openpyxl_dump(file)) {
    std::vector<std::string> f;
    for (size_t start = 0, tab;; start = tab + 1) {
      tab = line.find('\t', start);
      f.push_back(line.substr(start, tab - start));
      if (tab == std::string::npos) break;
    }
    if (f[0] == "sheet") sheets.push_back({f[1], {}, {}});
    if (f[0] == "cell") sheets.back().cells[f[1]] = f[2];
    if (f[0] == "width") sheets.back().widths[f[1]] = f[2];
  }
  return sheets;
}

// Checks one page sheet: the header, 100 problems in A/C/E/G on the odd
// rows 3..51, nothing else, and A..G at the stored form of width 11.8.
void expect_page_sheet(const SheetDump& sheet) {
  // Operands run from 0 to 99 without leading zeros, and the blank after "=" is required.
  static const std::regex problem(
      "\"(0|[1-9][0-9]?) [+-] (0|[1-9][0-9]?) = \"");
  // 4 header cells and 4 columns of 25 problem rows: 4 + 4 * 25 = 104. With every expected cell
  // looked up below, this count rules out extra ones.
  EXPECT_EQ(sheet.cells.size(), 104u) << sheet.name;
  EXPECT_EQ(sheet.cells.at("A1"), "\"班级\"");
  EXPECT_EQ(sheet.cells.at("C1"), "\"姓名\"");
  EXPECT_EQ(sheet.cells.at("E1"), "\"学号\"");
  EXPECT_EQ(sheet.cells.at("G1"), "\"得分\"");
  for (char column : std::string("ACEG"))
    for (int row = 3; row <= 51; row += 2) {
      std::string ref = column + std::to_string(row);
      ASSERT_TRUE(sheet.cells.count(ref)) << sheet.name << " " << ref;
      EXPECT_TRUE(std::regex_match(sheet.cells.at(ref), problem))
          << ref << " " << sheet.cells.at(ref);
    }
  std::map<std::string, std::string> widths;
  for (char column : std::string("ABCDEFG"))
    widths[std::string(1, column)] = "12.5703125";
  EXPECT_EQ(sheet.widths, widths) << sheet.name;
}

// The line break comes with the printing text, since the first status line ends without one.
const char kPrinting[] = "\n文件自动打印中...";

class WorksheetRun : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so the jobs counted in one test are its own.
  testing::KeptPrints prints;
};

TEST_F(WorksheetRun, EveryKindSavesItsFileReportsItAndPrintsIt) {
  ScratchHome home;
  TextStatusArea t1;
  for (const KindRow& row : kKinds) {
    // Text left in the area beforehand makes the exact comparison below prove that the run clears
    // it.
    t1.append("an earlier note");
    worksheet_run(row.kind, 1, t1);
    EXPECT_EQ(t1.text(),
              std::string("已生成文件 D:/") + row.file_name + kPrinting);
    ASSERT_FALSE(prints.jobs.empty());
    EXPECT_EQ(prints.jobs.back().title, row.file_name);
    EXPECT_EQ(save_path(row.kind), std::string("d:/") + row.file_name);
    auto sheets = read_back(home.drive_d() / row.file_name);
    ASSERT_EQ(sheets.size(), 1u);
    expect_page_sheet(sheets[0]);
  }
  EXPECT_EQ(prints.jobs.size(), 7u);  // one job a run
  // Runs of different kinds leave their files side by side.
  EXPECT_EQ(std::distance(fs::directory_iterator(home.drive_d()),
                          fs::directory_iterator()),
            7);
}

TEST_F(WorksheetRun, FortyPagesMakeFortySheetsAndTheInitialSheetIsGone) {
  ScratchHome home;
  TextStatusArea t1;
  worksheet_run(ProblemKind::in20_tuiweijian, 40, t1);
  auto sheets = read_back(home.drive_d() / "20以内退位减法100题.xlsx");
  ASSERT_EQ(sheets.size(), 40u);
  // Identical pages would fall together in the set, so 40 entries mean 40 different pages.
  std::set<std::map<std::string, std::string>> pages;
  for (const auto& sheet : sheets) {
    EXPECT_NE(sheet.name, "Sheet1");
    expect_page_sheet(sheet);
    pages.insert(sheet.cells);
  }
  EXPECT_EQ(pages.size(), 40u);  // each page drawn afresh
  // Every page sheet prints on one page of the printer's paper, as any
  // spreadsheet program reads the file.
  const auto setups = testing::openpyxl_page_setups(home.drive_d() /
                                                    "20以内退位减法100题.xlsx");
  ASSERT_EQ(setups.size(), 40u);
  for (size_t i = 0; i < setups.size(); ++i)
    EXPECT_EQ(setups[i], sheets[i].name +
                             "\torientation=portrait\tfit=True 1x1"
                             "\tmargins=0.7 0.7 0.75 0.75\tcentred=True None"
                             "\tpaper=None\tgridlines=None");
}

TEST_F(WorksheetRun, ALaterRunReplacesTheFile) {
  ScratchHome home;
  TextStatusArea t1;
  worksheet_run(ProblemKind::in10_jia, 3, t1);
  // Fewer pages than the first run: sheets kept from the old file would show as more than 2.
  worksheet_run(ProblemKind::in10_jia, 2, t1);
  EXPECT_EQ(read_back(home.drive_d() / "10以内加法100题.xlsx").size(), 2u);
  EXPECT_EQ(t1.text(),
            std::string("已生成文件 D:/10以内加法100题.xlsx") + kPrinting);
}

// Each fault ends the run at the save: the earlier file stays byte for
// byte, no temporary file is left, t1 stays empty, and once the fault is
// gone the next run works.
TEST_F(WorksheetRun, AFailedSaveLosesNothingAndTheNextRunWorks) {
  const fs::path name = "10以内减法100题.xlsx";
  using Undo = std::unique_ptr<testing::OnExit>;
  auto undo = [](std::function<void()> f) {
    return std::make_unique<testing::OnExit>(std::move(f));
  };
  struct Fault {
    const char* what;
    const char* message;
    // Puts the fault in place and returns its undo, which runs when the pointer is reset or
    // destroyed.
    std::function<Undo(const fs::path& d)> make;
  } faults[] = {
      {"drive D: is a file", "Not a directory",
       [&](const fs::path& d) {
         // The earlier file goes with the folder, so after the undo the next run starts without a
         // drive folder.
         fs::remove_all(d);
         testing::write_file(d, "not a folder");
         return undo([d] { fs::remove(d); });
       }},
      {"drive D: is a link to a missing folder",
       "is a link to a missing folder",
       [&](const fs::path& d) {
         fs::remove_all(d);
         fs::create_directory_symlink(d.parent_path() / "gone", d);
         return undo([d] { fs::remove(d); });
       }},
      {"the save path is a folder", "a folder stands at that path",
       [&](const fs::path& d) {
         fs::remove(d / name);
         fs::create_directory(d / name);
         // fs::remove takes only an empty folder, so this also needs the failed save to have left
         // nothing inside.
         return undo([d, &name] { fs::remove(d / name); });
       }},
      {"the file size limit is hit during the save", "File too large",
       [](const fs::path&) {
         return std::make_unique<testing::OnExit>(
             testing::limit_file_size(3000));
       }},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.what);
    ScratchHome home;
    const fs::path d = home.drive_d();
    TextStatusArea t1;
    worksheet_run(ProblemKind::in10_jian, 1, t1);
    const std::string earlier =
        fs::exists(d / name) ? testing::read_file(d / name) : std::string();
    // Declared after the scratch home, so on an early exit the fault is undone while that home
    // still stands.
    Undo fault_made = fault.make(d);
    try {
      // Five pages against the earlier one, so a replaced file could not pass for the old one.
      worksheet_run(ProblemKind::in10_jian, 5, t1);
      ADD_FAILURE() << "the run did not fail";
    } catch (const Error& e) {
      // The message names the file and the cause.
      EXPECT_THAT(e.what(),
                  HasSubstr("save workbook: " + (d / name).string() + ": "));
      EXPECT_THAT(e.what(), HasSubstr(fault.message));
    }
    EXPECT_EQ(t1.text(), "");
    EXPECT_EQ(prints.jobs.size(), 1u);  // only the first run printed
    // With D: a file or a dangling link there is nothing to list. With a folder at the save path
    // only the listing is checked; the size limit case also reaches the byte comparison.
    if (fs::is_directory(d)) {
      for (const auto& entry : fs::directory_iterator(d)) {
        EXPECT_EQ(entry.path().filename(), name) << "left behind";
      }
      if (fs::is_regular_file(d / name)) {
        EXPECT_EQ(testing::read_file(d / name), earlier);
      }
    }
    fault_made.reset();
    worksheet_run(ProblemKind::in10_jian, 1, t1);
    EXPECT_EQ(t1.text(),
              std::string("已生成文件 D:/10以内减法100题.xlsx") + kPrinting);
    EXPECT_EQ(read_back(d / name).size(), 1u);
    // Each fault starts from no jobs, which the count of 1 above depends on.
    prints.jobs.clear();
  }
}

TEST_F(WorksheetRun, ADriveFolderThatCannotBeMadeEndsTheRunAtTheSave) {
  ScratchHome home;
  // Nothing can be created beneath a regular file, so with HOME set to it the drive folder cannot
  // be made.
  testing::write_file(home.home() / "file", "");
  const fs::path d = home.home() / "file" / "D";
  testing::ScopedEnv file_home("HOME", (home.home() / "file").c_str());
  TextStatusArea t1;
  try {
    worksheet_run(ProblemKind::in10_jia, 1, t1);
    ADD_FAILURE() << "the run did not fail";
  } catch (const Error& e) {
    EXPECT_THAT(e.what(),
                HasSubstr("cannot create " + d.string() + ": Not a directory"));
  }
  EXPECT_EQ(t1.text(), "");
  EXPECT_TRUE(prints.jobs.empty());
  file_home.set(home.home().c_str());
  worksheet_run(ProblemKind::in10_jia, 1, t1);
  EXPECT_TRUE(fs::exists(home.drive_d() / "10以内加法100题.xlsx"));
}

}  // namespace
}  // namespace lorvane
