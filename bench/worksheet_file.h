// The workbook a run saves, for the benchmarks of both platforms.
#pragma once

#include <filesystem>

#include "content/page_grid.h"
#include "content/questions.h"
#include "output/spreadsheet/workbook.h"

namespace lorvane {

// What a run does up to its save, without printing: `pages` pages of
// "20以内加法减法混合" saved at `file`. Out of line, so that callgrind can
// count it alone.
[[gnu::noinline]] inline void write_worksheet_file(
    int pages, const std::filesystem::path& file) {
  Workbook workbook;
  for (int page = 0; page < pages; ++page) {
    PageGrid grid =
        make_page_grid(make_questions(ProblemKind::in20_jia_and_jian));
    write_page_grid(grid, workbook.add_sheet());
  }
  workbook.delete_sheet("sheet1");
  workbook.save(file.string());
}

}  // namespace lorvane
