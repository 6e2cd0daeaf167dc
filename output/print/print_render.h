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

// One page per sheet that holds anything, in workbook order: the sheet's
// used range with its stored column widths and the default row height, text
// left-aligned in the Simplified Chinese face, no gridlines, inside margins
// of 0.7 in left and right and 0.75 in top and bottom, scaled down evenly
// (never up) to fit the paper. Throws Error when no sheet holds
// anything or cairo fails.
std::string render_print_pdf(const XlsxDocument& document, const Paper& paper,
                             const std::string& title);

}  // namespace lorvane
