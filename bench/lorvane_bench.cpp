// Benchmarks of the work behind one run: generating a page, writing the
// workbook file (against plain libxlsxwriter as the floor), and rendering
// the print document.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/worksheet_file.h"
#include "content/error.h"
#include "content/page_grid.h"
#include "content/questions.h"
#include "output/print/print_render.h"
#include "output/spreadsheet/workbook.h"
#include "output/spreadsheet/xlsx_read.h"
#include "output/spreadsheet/xlsx_write.h"

namespace lorvane {
namespace {

namespace fs = std::filesystem;

// A fresh folder for the benchmark's files, removed at the end.
struct BenchDir {
  BenchDir() {
    std::string pattern = fs::temp_directory_path() / "lorvane-bench-XXXXXX";
    path = mkdtemp(pattern.data());
  }
  ~BenchDir() { fs::remove_all(path); }
  fs::path path;
};

void make_questions_of(benchmark::State& state, ProblemKind kind) {
  for (auto _ : state) benchmark::DoNotOptimize(make_questions(kind));
}

void BM_WorksheetFile(benchmark::State& state) {
  BenchDir dir;
  for (auto _ : state)
    write_worksheet_file(static_cast<int>(state.range(0)), dir.path / "w.xlsx");
}

// Flushes the file or folder to disk, as a careful save does.
void flush(const fs::path& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  fsync(fd);
  close(fd);
}

// The same pages written with libxlsxwriter alone, the plain way: cells in
// the page's order, the same widths and page setup, the same scratch
// folder, and the same careful save (a temporary file flushed to disk,
// renamed over the file, the folder flushed), so that the two differ only
// by our layer. Out of line, as write_worksheet_file, so that callgrind can
// count it alone.
[[gnu::noinline]] void write_bare_file(const std::vector<PageGrid>& grids,
                                       const fs::path& file,
                                       benchmark::State& state) {
  const fs::path temp = file.parent_path() / ("." + file.filename().string());
  lxw_workbook_options options = {};
  options.tmpdir = xlsx_scratch_folder();  // as ours: same cost of scratch
  lxw_workbook* workbook = workbook_new_opt(temp.c_str(), &options);
  for (const PageGrid& grid : grids) {
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    for (size_t c = 0; c < grid.title.size(); ++c)
      if (!grid.title[c].empty())
        worksheet_write_string(sheet, 0, c, grid.title[c].c_str(), nullptr);
    const std::vector<std::string>* columns[] = {&grid.q1, &grid.q2, &grid.q3,
                                                 &grid.q4};
    for (int k = 0; k < 4; ++k)
      for (size_t r = 0; r < columns[k]->size(); ++r)
        if (!(*columns[k])[r].empty())
          worksheet_write_string(sheet, 2 + r, 2 * k, (*columns[k])[r].c_str(),
                                 nullptr);
    worksheet_set_column(sheet, 0, 6, 11.8, nullptr);
    worksheet_set_portrait(sheet);
    worksheet_fit_to_pages(sheet, 1, 1);
    worksheet_set_margins(sheet, 0.7, 0.7, 0.75, 0.75);
    worksheet_center_horizontally(sheet);
  }
  if (workbook_close(workbook) != LXW_NO_ERROR) state.SkipWithError("close");
  flush(temp);
  std::rename(temp.c_str(), file.c_str());
  flush(file.parent_path());
}

void BM_BareLibxlsxwriter(benchmark::State& state) {
  BenchDir dir;
  const int pages = static_cast<int>(state.range(0));
  std::vector<PageGrid> grids;
  for (int page = 0; page < pages; ++page)
    grids.push_back(
        make_page_grid(make_questions(ProblemKind::in20_jia_and_jian)));
  const fs::path file = dir.path / "bare.xlsx";
  for (auto _ : state) write_bare_file(grids, file, state);
}

void BM_PrintDocument(benchmark::State& state) {
  BenchDir dir;
  const fs::path file = dir.path / "print.xlsx";
  write_worksheet_file(static_cast<int>(state.range(0)), file);
  for (auto _ : state) {
    XlsxDocument document = read_xlsx(file);
    benchmark::DoNotOptimize(render_print_pdf(document, kA4, "print.xlsx"));
  }
}

// Reading and printing one of the hostile files (at most 100 KB each, made
// to cost far more): whether it prints or is refused, well within 1 s.
void BM_HostileFile(benchmark::State& state, const fs::path& file) {
  for (auto _ : state) {
    try {
      benchmark::DoNotOptimize(
          render_print_pdf(read_xlsx(file), kA4, "hostile"));
    } catch (const Error&) {
    }
  }
}

BENCHMARK(BM_WorksheetFile)
    ->Arg(1)
    ->Arg(10)
    ->Arg(40)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareLibxlsxwriter)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintDocument)
    ->Arg(1)
    ->Arg(10)
    ->Arg(40)
    ->Unit(benchmark::kMillisecond);

const bool registered = [] {
  for (ProblemKind kind : kAllKinds)
    benchmark::RegisterBenchmark(
        ("BM_make_questions/" + std::string(kind_name(kind))).c_str(),
        make_questions_of, kind)
        ->Unit(benchmark::kMicrosecond);
  for (const auto& entry : fs::directory_iterator(
           LORVANE_SOURCE_DIR "/output/spreadsheet/testdata/hostile"))
    benchmark::RegisterBenchmark(
        ("BM_HostileFile/" + entry.path().stem().string()).c_str(),
        BM_HostileFile, entry.path())
        ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
}  // namespace lorvane

BENCHMARK_MAIN();
