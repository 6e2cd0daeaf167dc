// What reading and printing one workbook costs: reads FILE as the print
// application does, renders its pages on A4 into OUT (a PDF, left empty when
// it does not print), and writes one line on stdout:
//
//   grown_kb=<peak resident memory above the start, KiB> result=<ok|Error>
//
// The start is taken once fonts and the renderer are warm, after printing a
// one-cell sheet, so what is measured is what the file itself costs.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "content/error.h"
#include "output/print/print_render.h"
#include "output/spreadsheet/xlsx_read.h"

namespace {

long resident_kb() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: print_cost FILE OUT.pdf\n");
    return 2;
  }
  using namespace lorvane;
  XlsxDocument warm;
  warm.sheets = {{"a", {{0, {{0, "班级 1 + 2 = "}}}}, {}, {}}};
  render_print_pdf(warm, kA4, "warm");
  const long start = resident_kb();
  std::string result = "ok", pdf;
  try {
    pdf = render_print_pdf(read_xlsx(argv[1]), kA4, "cost");
  } catch (const Error& e) {
    result = e.what();
  }
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  std::ofstream(argv[2], std::ios::binary) << pdf;
  std::printf("grown_kb=%ld result=%s\n", usage.ru_maxrss - start,
              result.c_str());
  return 0;
}
