// Draws a workbook into a PDF as the print application lays it out on the
// paper given, for the Wine tests, which compare where each text of the
// Windows print stands with where this puts it:
//   print_pdf FILE.xlsx OUT.pdf a4|letter
#include <fstream>
#include <iostream>
#include <string>

#include "content/error.h"
#include "output/print/print_render.h"
#include "output/spreadsheet/xlsx_read.h"

int main(int argc, char** argv) {
  const std::string paper = argc == 4 ? argv[3] : "";
  if (paper != "a4" && paper != "letter") {
    std::cerr << "usage: print_pdf FILE.xlsx OUT.pdf a4|letter\n";
    return 2;
  }
  try {
    const std::string pdf = lorvane::render_print_pdf(
        lorvane::read_xlsx(argv[1]),
        paper == "a4" ? lorvane::kA4 : lorvane::kLetter, "print_pdf");
    std::ofstream out(argv[2], std::ios::binary);
    out << pdf;
    if (!out.flush()) throw lorvane::Error("print_pdf: cannot write", argv[2]);
  } catch (const lorvane::Error& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
