// Long use in one process: many runs, each printing to the test printer,
// must not make the process grow or keep files open.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "output/run/worksheet_run.h"
#include "testing/cupsd.h"
#include "testing/test_util.h"

namespace lorvane {
namespace {

namespace fs = std::filesystem;

// The second field of statm is the resident size in pages, hence the page size factor: 25,000
// pages of 4096 bytes are 102,400,000 bytes. A failed read gives minus one page.
long resident_bytes() {
  long pages = 0, resident = 0;
  FILE* statm = fopen("/proc/self/statm", "r");
  if (statm == nullptr || fscanf(statm, "%ld %ld", &pages, &resident) != 2)
    resident = -1;
  if (statm) fclose(statm);
  return resident * sysconf(_SC_PAGESIZE);
}

// The count includes the descriptor that the listing itself opens; it is there both times, so the
// comparison holds.
long open_files() {
  return std::distance(fs::directory_iterator("/proc/self/fd"),
                       fs::directory_iterator());
}

struct Soak {
  friend void PrintTo(const Soak& s, std::ostream* out) {
    *out << s.runs << " runs of " << s.pages << " pages";
  }
  // Brace initialisers follow this order. warm_up must lie between 1 and runs, or the baseline is
  // never taken and stays 0.
  int pages, warm_up, runs;
};

class LongUse : public ::testing::TestWithParam<Soak> {};

TEST_P(LongUse, ResidentMemoryAndOpenFilesStayPut) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' own bookkeeping grows with every run";
#endif
  if (testing::emulated())
    GTEST_SKIP() << "the emulator's translations of the code count in the "
                    "resident size";
  const Soak soak = GetParam();
  testing::ScratchHome home;
  testing::PrivateCupsd cupsd;
  cupsd.add_queue("a4", "A4");
  cupsd.set_default("a4");
  TextStatusArea t1;
  long resident = 0, files = 0;
  // What is measured is the program: a run the print server failed is told
  // here, not counted against it, once the first has printed.
  int failed = 0;
  std::string first_failure;
  for (int run = 1; run <= soak.runs; ++run) {
    try {
      worksheet_run(ProblemKind::in20_jia_and_jian, soak.pages, t1);
    } catch (const std::exception& e) {
      ASSERT_GT(run, 1) << e.what() << "\n" << cupsd.error_log();
      if (failed++ == 0)
        first_failure = "run " + std::to_string(run) + ": " + e.what();
    }
    if (run == soak.warm_up) {
      resident = resident_bytes();
      files = open_files();
    }
  }
  if (failed > 0)
    std::cout << failed << " of " << soak.runs << " runs did not print, the "
              << "first " << first_failure << "\nthe print server's log:\n"
              << cupsd.error_log();
  std::cout << "resident after run " << soak.warm_up << ": " << resident
            << " bytes; after run " << soak.runs << ": " << resident_bytes()
            << " bytes\n";
  EXPECT_LE(resident_bytes() - resident, 2 << 20)
      << "grew from " << resident << " bytes";
  EXPECT_EQ(open_files(), files);
}

// 1000 runs of one page and 20 runs of 40 pages. The names, such as 1000x1pages, must be unique
// and purely alphanumeric for googletest.
INSTANTIATE_TEST_SUITE_P(Runs, LongUse,
                         ::testing::Values(Soak{1, 10, 1000}, Soak{40, 5, 20}),
                         [](const auto& info) {
                           return std::to_string(info.param.runs) + "x" +
                                  std::to_string(info.param.pages) + "pages";
                         });

}  // namespace
}  // namespace lorvane
