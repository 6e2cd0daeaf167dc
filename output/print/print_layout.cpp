#include "output/print/print_layout.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "content/error.h"
#include "output/print/print_job.h"

namespace lorvane {
namespace {

// A spreadsheet's measures at 96 pixels to the inch, in points.
constexpr double kPointsPerPixel = 72.0 / 96.0;
constexpr double kMaxDigitWidth = 7;  // pixels, of the default 11 pt font
constexpr double kDefaultStoredWidth = 9.140625;  // the default 8.43 chars
constexpr double kPointsPerInch = 72;
// A cell shows no more of its text than a spreadsheet application shows in
// a cell.
constexpr size_t kShownChars = 1024;

// The part of a cell's text it shows: its first kShownChars characters.
std::string_view shown(std::string_view text) {
  size_t chars = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
    if (chars++ == kShownChars) return text.substr(0, at);
  }
  return text;
}

// A stored column width as the spreadsheet shows it, in points.
double column_points(double stored_width) {
  double pixels =
      std::trunc((256 * stored_width + std::trunc(128 / kMaxDigitWidth)) / 256 *
                 kMaxDigitWidth);
  return pixels * kPointsPerPixel;
}

struct UsedRange {
  uint32_t first_row, last_row;
  uint16_t first_column, last_column;
};

bool used_range(const XlsxSheet& sheet, UsedRange& range) {
  if (sheet.rows.empty()) return false;
  range = {sheet.rows.begin()->first, sheet.rows.rbegin()->first, 0xffff, 0};
  for (const auto& [row, cells] : sheet.rows) {
    range.first_column = std::min(range.first_column, cells.begin()->first);
    range.last_column = std::max(range.last_column, cells.rbegin()->first);
  }
  return true;
}

// The paper a paperSize code of the file names, in portrait; the printer's
// where the code is 0 or one this does not know.
Paper paper_of(int paper_size, const Paper& printer) {
  for (const KnownPaper& known : kKnownPapers)
    if (known.code == paper_size) return known.paper;
  return printer;
}

PrintPage lay_out_sheet(const XlsxSheet& sheet, const UsedRange& range,
                        const Paper& printer) {
  PrintPage page;
  page.sheet = sheet.name;
  const XlsxPageSetup& setup = sheet.page_setup;
  page.paper = sheet_paper(setup, printer);
  page.landscape = setup.landscape;
  // Left edges of the columns of the range, and the right edge at the end.
  std::vector<double> x{0};
  for (uint32_t c = range.first_column; c <= range.last_column; ++c) {
    x.push_back(x.back() +
                column_points(sheet.widths.width_of(static_cast<uint16_t>(c))
                                  .value_or(kDefaultStoredWidth)));
  }
  page.width = x.back();
  page.height = (range.last_row - range.first_row + 1) * kPrintRowHeight;
  const double room_x =
      page.paper.width - (setup.left + setup.right) * kPointsPerInch;
  const double room_y =
      page.paper.height - (setup.top + setup.bottom) * kPointsPerInch;
  if (!(room_x > 0 && room_y > 0))
    throw Error("print: " + sheet.name,
                "its margins leave no room on the paper");
  // One page a sheet, whatever fit the file asks for: scaled down evenly
  // (never up) until the used range fits inside the margins.
  page.scale = std::min(
      {1.0, page.width > 0 ? room_x / page.width : 1.0, room_y / page.height});
  page.left = setup.left * kPointsPerInch;
  page.top = setup.top * kPointsPerInch;
  if (setup.center_horizontally)
    page.left += (room_x - page.width * page.scale) / 2;
  if (setup.center_vertically)
    page.top += (room_y - page.height * page.scale) / 2;

  for (const auto& [row, cells] : sheet.rows) {
    const double bottom = (row - range.first_row + 1) * kPrintRowHeight;
    for (auto cell = cells.begin(); cell != cells.end(); ++cell) {
      // Text runs on over empty neighbours up to the next filled cell.
      auto next = std::next(cell);
      const double right = next == cells.end()
                               ? page.width
                               : x[next->first - range.first_column];
      page.cells.push_back({shown(cell->second),
                            x[cell->first - range.first_column], right,
                            bottom});
    }
  }
  return page;
}

}  // namespace

Paper sheet_paper(const XlsxPageSetup& setup, const Paper& printer) {
  Paper paper = paper_of(setup.paper_size, printer);
  const bool wide = paper.width > paper.height;
  if (setup.landscape != wide) std::swap(paper.width, paper.height);
  return paper;
}

void lay_out_print(const XlsxDocument& document, const Paper& printer,
                   const std::function<void(const PrintPage&)>& page) {
  int pages = 0;
  for (const XlsxSheet& sheet : document.sheets) {
    UsedRange range;
    if (!used_range(sheet, range)) continue;
    if (pages == kMaxPrintPages)
      throw Error("print: the workbook has more pages than one print makes");
    page(lay_out_sheet(sheet, range, printer));
    ++pages;
  }
  if (pages == 0) throw Error("print: the workbook holds nothing to print");
}

void print_document(const XlsxDocument& document, PrintJob& job) {
  lay_out_print(document, job.paper(),
                [&](const PrintPage& page) { job.add_page(page); });
  job.finish();
}

}  // namespace lorvane
