// Page layout: where the 100 problems of a page stand on its sheet.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lorvane {

// What a page sheet offers the layout; the workbook's sheets implement it.
// Cells are A1 references in either case ("a3"), ranges "a1:g1". Each
// operation throws Error when the sheet refuses it.
class PageSheet {
 public:
  virtual ~PageSheet() = default;
  // Texts into consecutive cells from `start`, going right or down; an
  // empty text leaves its cell empty.
  virtual void write_row(std::string_view start,
                         const std::vector<std::string>& texts) = 0;
  virtual void write_column(std::string_view start,
                            const std::vector<std::string>& texts) = 0;
  // Every column the range spans gets the width, in characters.
  virtual void set_column_width(std::string_view range, double width) = 0;
};

// The cell contents of one page sheet. `title` fills A1:G1; q1..q4 fill
// columns A, C, E and G from row 3 down, each problem followed by a blank.
struct PageGrid {
  std::vector<std::string> title;
  std::vector<std::string> q1, q2, q3, q4;
};

inline constexpr double kColumnWidth = 11.8;

// Lays out the page's 100 problems in generation order: problems 1-25 in
// q1, 26-50 in q2, 51-75 in q3, 76-100 in q4.
PageGrid make_page_grid(const std::vector<std::string>& all_questions);

// Writes the grid into a new, empty page sheet in six operations (one row,
// four columns, one width for columns A to G). A failing operation throws
// and the ones after it are not made.
void write_page_grid(const PageGrid& grid, PageSheet& sheet);

}  // namespace lorvane
