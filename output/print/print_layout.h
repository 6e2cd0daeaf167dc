// Where every text of a printed workbook goes: one page per sheet that
// holds anything, on its paper, inside its margins, scaled and centred as
// its page setup asks. Both drawers (pango/cairo into a PDF, GDI onto a
// printer) draw what this lays out; the measures of the texts themselves
// are theirs.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "output/spreadsheet/xlsx_read.h"

namespace lorvane {

// A paper size in PostScript points.
struct Paper {
  double width, height;
  friend bool operator==(const Paper&, const Paper&) = default;
};
inline constexpr Paper kA4{595.2756, 841.8898};
inline constexpr Paper kLetter{612, 792};

// The papers a sheet can name, by their paperSize code (the codes of
// Windows' DEVMODE, which the file format took over), in portrait.
struct KnownPaper {
  int code;
  Paper paper;
};
inline constexpr KnownPaper kKnownPapers[] = {
    {1, kLetter},                // Letter
    {5, {612, 1008}},            // Legal
    {8, {841.8898, 1190.5512}},  // A3
    {9, kA4},                    // A4
    {11, {419.5276, 595.2756}},  // A5
};

// The paper a sheet prints on: the one its page setup names, else the
// printer's `paper`, turned to the setup's orientation.
Paper sheet_paper(const XlsxPageSetup& setup, const Paper& printer);

// A row's height, and the gap between a cell's left edge and its text, in
// points of the sheet.
inline constexpr double kPrintRowHeight = 15;
inline constexpr double kPrintCellPadding = 2 * 72.0 / 96.0;
// The size of the texts' em, in points of the sheet: the spreadsheet's
// default 11 pt as pango sizes it at its 96 dpi, as the print has always
// drawn it.
inline constexpr double kPrintTextEm = 11 * 96.0 / 72;
// What one print draws at most: no more pages than this, and no more text
// than kMaxPrintedBytes (the PDF counts what each cell's clip leaves of its
// text, GDI, which clips by the pixel, the whole of it).
inline constexpr int kMaxPrintPages = 256;
inline constexpr size_t kMaxPrintedBytes = 2u << 20;

// One cell that shows text, in points of the sheet measured from the
// top-left corner of its used range. Its text starts kPrintCellPadding
// right of `left`, the bottom of its line on `bottom`, and shows nothing
// right of `right` (the next filled cell of its row, or the range's end).
struct PrintCell {
  std::string_view text;  // what the cell shows of its text
  double left, right, bottom;
};

// One printed page: a sheet point (x, y) lies at (left + x * scale,
// top + y * scale) on the paper, in points from its top-left corner.
struct PrintPage {
  std::string_view sheet;  // the sheet's name
  Paper paper;
  bool landscape;
  double left, top, scale;
  double width, height;          // the used range, in points of the sheet
  std::vector<PrintCell> cells;  // in drawing order: row by row
};

// Lays out the pages of `document` on a printer whose paper is `printer`
// and hands each to `page` in workbook order, one at a time: each sheet's
// used range with its stored column widths and the default row height,
// inside the sheet's margins, scaled down evenly (never up) to fit one
// page, centred as the sheet asks. The texts point into `document`. Throws
// Error when margins leave no room, there would be more than
// kMaxPrintPages pages, or (after the last) no sheet held anything.
void lay_out_print(const XlsxDocument& document, const Paper& printer,
                   const std::function<void(const PrintPage&)>& page);

}  // namespace lorvane
