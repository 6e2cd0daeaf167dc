// The workbook model itself, on every platform: sheets and their names,
// cells and their texts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/spreadsheet/workbook.h"

namespace lorvane {
namespace {

using ::testing::ElementsAre;

std::vector<std::string> sheet_names(const Workbook& workbook) {
  std::vector<std::string> names;
  for (const auto& sheet : workbook.sheets()) names.push_back(sheet->name());
  return names;
}

TEST(Workbook, SheetsAreNamedInOrderAndDeletedByNameInAnyCase) {
  auto app = SpreadsheetApp::start_hidden();
  Workbook& book = app->first_workbook();
  EXPECT_THAT(sheet_names(book), ElementsAre("Sheet1"));
  book.add_sheet();
  book.add_sheet();
  book.delete_sheet("sheet1");
  book.add_sheet();
  EXPECT_THAT(sheet_names(book), ElementsAre("Sheet2", "Sheet3", "Sheet4"));
  book.delete_sheet("SHEET3");
  EXPECT_THAT(sheet_names(book), ElementsAre("Sheet2", "Sheet4"));
}

TEST(Workbook, CellsKeepTextsExactlyAndEmptyTextsLeaveCellsEmpty) {
  Sheet sheet("Sheet1");
  sheet.write_row("b2", {"x", "7 + 3 = ", "y"});
  sheet.write_column("C2", {"", "下"});
  EXPECT_EQ(sheet.text("B2"), "x");
  EXPECT_EQ(sheet.text("c2"), "");  // overwritten by an empty text
  EXPECT_EQ(sheet.text("D2"), "y");
  EXPECT_EQ(sheet.text("C3"), "下");
  sheet.write_row("A9", {"7 + 3 = "});
  EXPECT_EQ(sheet.text("a9"), "7 + 3 = ");
  EXPECT_EQ(sheet.rows().size(), 3u);  // rows 2, 3 and 9; nothing else
}

// The sheet keeps its cells sorted however they were written: rows and
// cells inserted before, between and after others, overwritten and cleared.
TEST(Workbook, CellsWrittenInAnyOrderComeOutInRowAndColumnOrder) {
  Sheet sheet("Sheet1");
  sheet.write_column("E5", {"e5", "", "e7"});
  sheet.write_row("A6", {"a6", "b6"});
  sheet.write_column("C1", {"c1", "c2", "", "", "", "c6", "c7"});
  sheet.write_row("A7", {"a7", "b7", "", "", "x"});  // C7 cleared, E7 "x"
  sheet.write_column("B6", {"", ""});                // clears B6, B7
  sheet.write_row("A1", {"a1", "b1"});
  sheet.write_column("C2", {""});
  sheet.write_row("D1", {"d1"});
  sheet.write_column("E5", {""});  // row 5 empties and goes

  using ::testing::Pair;
  EXPECT_THAT(sheet.rows(),
              ElementsAre(Pair(0, ElementsAre(Pair(0, "a1"), Pair(1, "b1"),
                                              Pair(2, "c1"), Pair(3, "d1"))),
                          Pair(5, ElementsAre(Pair(0, "a6"), Pair(2, "c6"))),
                          Pair(6, ElementsAre(Pair(0, "a7"), Pair(4, "x")))));
  EXPECT_EQ(sheet.text("e7"), "x");
  EXPECT_EQ(sheet.text("B6"), "");
  EXPECT_EQ(sheet.text("C2"), "");
  EXPECT_EQ(sheet.text("Z99"), "");
}

}  // namespace
}  // namespace lorvane
