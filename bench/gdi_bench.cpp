// The GDI drawing of the program's pages, beside the PDF drawing that
// BM_PrintDocument (lorvane_bench.cpp) times on Linux: a workbook of 1 and
// of 40 of the program's pages read and laid out, and every page drawn with
// GDI onto an enhanced metafile (the drawing alone) and, where there is a
// default printer, onto it as one document (the drawing through the
// printer's driver and spooler, as a run prints). Medians of 15 rounds (5
// on the printer).
// bench/wine_probe.sh runs it under Wine.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

#include "bench/worksheet_file.h"
#include "content/error.h"
#include "output/print/print_gdi.h"
#include "output/print/print_job.h"
#include "output/spreadsheet/xlsx_read.h"

namespace {

using namespace lorvane;
namespace fs = std::filesystem;

double median_ms(int rounds, const std::function<void()>& round) {
  std::vector<double> ms;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    round();
    ms.push_back(std::chrono::duration<double, std::milli>(
                     std::chrono::steady_clock::now() - start)
                     .count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

void draw_metafile(const XlsxDocument& document) {
  HDC dc = CreateEnhMetaFileW(nullptr, nullptr, nullptr, nullptr);
  const GdiDevice device{600, 600, 0, 0};
  size_t drawn = 0;
  lay_out_print(document, kA4, [&](const PrintPage& page) {
    draw_page_gdi(dc, device, page, drawn);
  });
  DeleteEnhMetaFile(CloseEnhMetaFile(dc));
}

}  // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() / "lorvane-gdi-bench";
  fs::create_directories(dir);
  try {
    for (int pages : {1, 40}) {
      const fs::path file = dir / ("pages-" + std::to_string(pages) + ".xlsx");
      write_worksheet_file(pages, file);
      std::printf(
          "read, lay out and draw %d page(s) onto a metafile: %.2f ms\n", pages,
          median_ms(15, [&] { draw_metafile(read_xlsx(file)); }));
      wchar_t name[256];
      DWORD size = 256;
      if (!GetDefaultPrinterW(name, &size)) continue;
      std::printf(
          "read, lay out and print %d page(s) on the default printer: %.2f "
          "ms\n",
          pages, median_ms(5, [&] {
            print_document(read_xlsx(file), *open_print_job("gdi_bench.xlsx"));
          }));
    }
  } catch (const Error& e) {
    std::fprintf(stderr, "gdi_bench: %s\n", e.what());
    return 1;
  }
  fs::remove_all(dir);
  return 0;
}
