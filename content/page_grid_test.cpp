#include "content/page_grid.h"

#include <gtest/gtest.h>

#include "output/cell_ref.h"
#include "output/workbook.h"

namespace lorvane {
namespace {

// 100 distinct texts; problem n is "n + 0 = ".
std::vector<std::string> numbered_problems() {
  std::vector<std::string> all;
  for (int n = 1; n <= 100; ++n) all.push_back(std::to_string(n) + " + 0 = ");
  return all;
}

TEST(PageGrid, CellMapOfOneSheet) {
  const auto all = numbered_problems();
  Sheet sheet("Sheet2");
  write_page_grid(make_page_grid(all), sheet);

  std::map<std::string, std::string> expected = {
      {"A1", "班级"}, {"C1", "姓名"}, {"E1", "学号"}, {"G1", "得分"}};
  for (int n = 1; n <= 100; ++n) {
    std::string column(1, "ACEG"[(n - 1) / 25]);
    expected[column + std::to_string(3 + 2 * ((n - 1) % 25))] = all[n - 1];
  }
  // Spot checks of the rule above, as a reader of the sheet sees them.
  EXPECT_EQ(expected["A51"], "25 + 0 = ");
  EXPECT_EQ(expected["C25"], "37 + 0 = ");
  EXPECT_EQ(expected["G51"], "100 + 0 = ");

  std::map<std::string, std::string> actual;
  for (const auto& [row, cells] : sheet.rows())
    for (const auto& [column, text] : cells)
      actual[column_name(column) + std::to_string(row + 1)] = text;
  // Everything else, row 2, columns B, D and F, the blank rows 4..52 and all
  // below row 52 or right of G, is empty.
  EXPECT_EQ(actual, expected);

  std::map<uint16_t, double> widths;
  for (uint16_t c = 0; c < 7; ++c) widths[c] = 11.8;
  EXPECT_EQ(sheet.column_widths(), widths);
}

TEST(PageGrid, ColumnListsAlternateProblemAndBlank) {
  std::vector<std::string> all(100, "1 + 1 = ");  // equal texts all stay
  PageGrid grid = make_page_grid(all);
  EXPECT_EQ(grid.title, (std::vector<std::string>{"班级", "", "姓名", "",
                                                  "学号", "", "得分"}));
  for (const auto* q : {&grid.q1, &grid.q2, &grid.q3, &grid.q4}) {
    ASSERT_EQ(q->size(), 50u);
    for (size_t i = 0; i < 50; ++i)
      EXPECT_EQ((*q)[i], i % 2 == 0 ? "1 + 1 = " : "") << i;
  }
}

}  // namespace
}  // namespace lorvane
