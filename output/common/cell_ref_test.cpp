/*
 * Checks cell and range parsing and column names at their edges: the sheet's last cell, the first
 * column and row beyond it, and the points where a column name gains a letter.
 */
#include "output/common/cell_ref.h"

#include <gtest/gtest.h>

namespace lorvane {
namespace {

TEST(CellRef, ParsesReferencesInEitherCase) {
  struct {
    const char* text;
    std::optional<CellRef> cell;
  } cases[] = {
      {"A1", CellRef{0, 0}},
      {"a3", CellRef{2, 0}},
      {"g51", CellRef{50, 6}},
      {"$C$3", CellRef{2, 2}},
      {"XFD1048576", CellRef{1048575, 16383}},
      {"xfe1", std::nullopt},
      {"A1048577", std::nullopt},
      {"A0", std::nullopt},
      {"", std::nullopt},
      {"3A", std::nullopt},
      {"A1B", std::nullopt},
      {"A", std::nullopt},
      {"AAAAA1", std::nullopt},
      {"A99999999999", std::nullopt},
  };
  // The text is printed on failure, since all cases share this one line.
  for (const auto& c : cases) EXPECT_EQ(parse_cell(c.text), c.cell) << c.text;
}

TEST(CellRef, RangesAndColumnNames) {
  // The corners are given in reverse, so this passes only if they are put in order.
  auto range = parse_range("g1:a1");
  ASSERT_TRUE(range);
  EXPECT_EQ(range->first, (CellRef{0, 0}));
  EXPECT_EQ(range->last, (CellRef{0, 6}));
  EXPECT_FALSE(parse_range("a1:"));
  EXPECT_FALSE(parse_range("a1:g"));
  EXPECT_EQ(column_name(0), "A");
  EXPECT_EQ(column_name(25), "Z");
  EXPECT_EQ(column_name(26), "AA");
  EXPECT_EQ(column_name(16383), "XFD");
}

}  // namespace
}  // namespace lorvane
