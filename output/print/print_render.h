// Draws laid-out pages into one PDF with pango and cairo.
#pragma once

#include <memory>
#include <string>

#include "output/print/print_layout.h"
#include "output/spreadsheet/xlsx_read.h"

namespace lorvane {

// Each distinct text is laid out once, and a page's glyphs go out in one
// run a font (TextDrawing::batched); per_cell lays out and draws every cell
// on its own with pango, as a reference of how the page is to look.
enum class TextDrawing { batched, per_cell };

// One PDF, a page at a time: each page on its own paper, its texts
// left-aligned in the Simplified Chinese face, no gridlines, where the
// layout puts them, a text that runs past its cell's clip cut there. Any
// text prints: right-to-left and mixed runs, glyphs the face lacks. Every
// member throws Error, and nothing else, when the print's bound of text is
// passed, memory runs out or cairo fails.
class PdfDrawing {
 public:
  explicit PdfDrawing(const std::string& title,
                      TextDrawing drawing = TextDrawing::batched);
  ~PdfDrawing();
  PdfDrawing(const PdfDrawing&) = delete;
  PdfDrawing& operator=(const PdfDrawing&) = delete;

  void add_page(const PrintPage& page);
  // The finished document; nothing may be added after it.
  std::string finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The whole of `document` laid out on `paper` (lay_out_print) and drawn
// into one PDF; throws Error as either does.
std::string render_print_pdf(const XlsxDocument& document, const Paper& paper,
                             const std::string& title,
                             TextDrawing drawing = TextDrawing::batched);

}  // namespace lorvane
