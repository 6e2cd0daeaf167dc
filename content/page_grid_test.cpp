/*
 * Checks the layout without a real workbook. A recording sheet turns each operation into one line
 * of text, so a single comparison covers the order, the start cells and the contents together. The
 * other tests look at the grid itself and at the refusal of wrong counts.
 */
#include "content/page_grid.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "content/error.h"

namespace lorvane {
namespace {

using ::testing::ElementsAre;

// 100 distinct texts; problem n is "n + 0 = ".
std::vector<std::string> numbered_problems() {
  std::vector<std::string> all;
  for (int n = 1; n <= 100; ++n) all.push_back(std::to_string(n) + " + 0 = ");
  return all;
}

// A page sheet that writes down each operation made on it.
class RecordingSheet final : public PageSheet {
 public:
  void write_row(std::string_view start,
                 const std::vector<std::string>& texts) override {
    log.push_back("row " + std::string(start) + joined(texts));
  }
  void write_column(std::string_view start,
                    const std::vector<std::string>& texts) override {
    log.push_back("column " + std::string(start) + joined(texts));
  }
  void set_column_width(std::string_view range, double width) override {
    // std::to_string prints six decimals, so 11.8 is logged as 11.800000.
    log.push_back("width " + std::string(range) + " " + std::to_string(width));
  }
  std::vector<std::string> log;

 private:
  // The bar goes before each text, so an empty cell still shows: "A", "" becomes "|A|". Without it
  // a missing blank would go unnoticed.
  static std::string joined(const std::vector<std::string>& texts) {
    std::string all;
    for (const auto& t : texts) all += "|" + t;
    return all;
  }
};

// Problem n of the page goes to column "ACEG"[(n-1)/25], row 3 + 2((n-1)%25),
// with a blank row after each: the six operations say exactly that.
TEST(PageGrid, WritesTheHeaderFourColumnsAndOneWidth) {
  const auto all = numbered_problems();
  RecordingSheet sheet;
  write_page_grid(make_page_grid(all), sheet);

  // Builds the expected text of one column: column(26) runs from "|26 + 0 = |" to "|50 + 0 = |",
  // the closing bar of each being the blank cell.
  auto column = [&](int first) {
    std::string texts;
    for (int n = first; n < first + 25; ++n)
      texts += "|" + std::to_string(n) + " + 0 = |";
    return texts;
  };
  EXPECT_THAT(
      sheet.log,
      ElementsAre("row A1|班级||姓名||学号||得分", "column a3" + column(1),
                  "column c3" + column(26), "column e3" + column(51),
                  "column g3" + column(76), "width a1:g1 11.800000"));
}

// Tries no problems at all and the counts just either side of the limit.
TEST(PageGrid, APageTakesExactlyOneHundredProblems) {
  for (size_t count : {0u, 99u, 101u}) {
    EXPECT_THROW(make_page_grid(std::vector<std::string>(count, "1 + 1 = ")),
                 Error)
        << count;
  }
}

TEST(PageGrid, ColumnListsAlternateProblemAndBlank) {
  std::vector<std::string> all(100, "1 + 1 = ");  // equal texts all stay
  PageGrid grid = make_page_grid(all);
  EXPECT_EQ(grid.title, (std::vector<std::string>{"班级", "", "姓名", "",
                                                  "学号", "", "得分"}));
  for (const auto* q : {&grid.q1, &grid.q2, &grid.q3, &grid.q4}) {
    // ASSERT rather than EXPECT, because the loop below would read past the end of a shorter list.
    ASSERT_EQ(q->size(), 50u);
    for (size_t i = 0; i < 50; ++i)
      EXPECT_EQ((*q)[i], i % 2 == 0 ? "1 + 1 = " : "") << i;
  }
}

}  // namespace
}  // namespace lorvane
