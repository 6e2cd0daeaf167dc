// Lays out the sheets of a workbook as printed pages and renders them into
// one PDF.
#pragma once

#include <string>

#include "output/print/xlsx_read.h"

namespace lorvane {

// A paper size in PostScript points.
struct Paper {
  double width, height;
};
inline constexpr Paper kA4{595.2756, 841.8898};

// The paper a sheet prints on: the one its page setup names, else the
// printer's `paper`, turned to the setup's orientation.
Paper sheet_paper(const XlsxPageSetup& setup, const Paper& printer);

// One page per sheet that holds anything, in workbook order, on the
// sheet's paper: the sheet's used range with its stored column widths and
// the default row height, text left-aligned in the Simplified Chinese face,
// no gridlines, inside the sheet's margins, scaled down evenly (never up)
// to fit one page, centred as the sheet asks. Any text prints: right-to-left
// and mixed runs, glyphs the face lacks. Throws Error, and nothing else,
// when no sheet holds anything, margins leave no room, a bound of one print
// is passed, memory runs out or cairo fails.
//
// Each distinct text is laid out once, and a page's glyphs go out in one
// run a font (TextDrawing::batched); per_cell lays out and draws every cell
// on its own with pango, as a reference of how the page is to look.
enum class TextDrawing { batched, per_cell };
std::string render_print_pdf(const XlsxDocument& document, const Paper& paper,
                             const std::string& title,
                             TextDrawing drawing = TextDrawing::batched);

}  // namespace lorvane
