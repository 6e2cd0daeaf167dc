/*
 * Turns a flat list of problems into four columns, then writes title, columns and width to a
 * sheet. Building touches no sheet and writing changes no text, so either half can be used alone.
 */
#include "content/page_grid.h"

#include "content/error.h"

namespace lorvane {
namespace {

constexpr int kPerColumn = 25;

std::vector<std::string> column_list(const std::vector<std::string>& all,
                                     int column) {
  std::vector<std::string> list;
  list.reserve(2 * kPerColumn);
  for (int k = 0; k < kPerColumn; ++k) {
    // Column 2, k 3 reads all[53]; the problem lands at list index 6 and its blank at 7.
    list.push_back(all[column * kPerColumn + k]);
    list.emplace_back();
  }
  return list;
}

}  // namespace

PageGrid make_page_grid(const std::vector<std::string>& all_questions) {
  // Must come first, since column_list indexes without a bounds check.
  if (all_questions.size() != 4 * kPerColumn)
    throw Error("make page grid", "a page takes 100 problems");
  PageGrid grid;
  grid.title = {"班级", "", "姓名", "", "学号", "", "得分"};
  grid.q1 = column_list(all_questions, 0);
  grid.q2 = column_list(all_questions, 1);
  grid.q3 = column_list(all_questions, 2);
  grid.q4 = column_list(all_questions, 3);
  return grid;
}

void write_page_grid(const PageGrid& grid, PageSheet& sheet) {
  sheet.write_row("A1", grid.title);
  sheet.write_column("a3", grid.q1);
  sheet.write_column("c3", grid.q2);
  sheet.write_column("e3", grid.q3);
  sheet.write_column("g3", grid.q4);
  sheet.set_column_width("a1:g1", kColumnWidth);
}

}  // namespace lorvane
