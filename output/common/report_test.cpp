#include "output/common/report.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "testing/test_util.h"

namespace lorvane {
namespace {

namespace fs = std::filesystem;

TEST(Log, AnEntryIsTheLineWithDateTimeAndOffset) {
  // std::regex: GoogleTest's own on Windows knows no {n}.
  const std::string entry = log_entry(std::time(nullptr), "lorvane: 找不到");
  EXPECT_TRUE(std::regex_match(
      entry, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "
                        "[-+][0-9]{4} lorvane: 找不到\n")))
      << entry;
}

// A log is moved aside to .1 only where the next entry would take it past
// the bound; what was kept there before goes.
TEST(Log, RotatesBeforeAnEntryWouldPassTheBound) {
  const std::string entry(50, 'e');
  struct Case {
    std::uintmax_t size;
    bool rotated;
  } cases[] = {
      {kLogBound - 60, false},
      {kLogBound - 50, false},
      {kLogBound - 49, true},
      {kLogBound + 1000, true},  // grown past it while it could not move
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    testing::ScratchDir dir;
    const fs::path log = dir.path() / "Lorvane" / "lorvane.log";
    fs::create_directories(log.parent_path());
    const std::string before(c.size - 1, 'o');
    testing::write_file(log, before + "\n");
    testing::write_file(log.string() + ".1", "older\n");
    ASSERT_TRUE(append_to_log(log, entry));
    if (c.rotated) {
      EXPECT_EQ(testing::read_file(log.string() + ".1"), before + "\n");
      EXPECT_EQ(testing::read_file(log), entry);
    } else {
      EXPECT_EQ(testing::read_file(log), before + "\n" + entry);
      EXPECT_EQ(testing::read_file(log.string() + ".1"), "older\n");
    }
  }
}

TEST(Log, MakesItsFolderAndCostsNothingWhereItCannotWrite) {
  testing::ScratchDir dir;
  const fs::path log = dir.path() / "state" / "lorvane" / "lorvane.log";
  ASSERT_TRUE(append_to_log(log, "one\n"));
  EXPECT_EQ(testing::read_file(log), "one\n");
  // A file where its folder should be: no folder can be made, even by an
  // administrator.
  testing::write_file(dir.path() / "blocked", "");
  EXPECT_FALSE(append_to_log(dir.path() / "blocked" / "lorvane" / "lorvane.log",
                             "two\n"));
}

// Writers appending at once, past the bound: every entry whole on a line
// of its own, none lost to the one rotation.
void expect_whole_entries(const fs::path& log, int writers, int entries) {
  std::string all = testing::read_file(log.string() + ".1");
  EXPECT_LE(all.size(), kLogBound);
  all += testing::read_file(log);
  std::vector<int> count(static_cast<size_t>(writers));
  size_t start = 0;
  for (size_t end; (end = all.find('\n', start)) != std::string::npos;
       start = end + 1) {
    const std::string line = all.substr(start, end - start);
    const int writer = line[0] - 'a';
    ASSERT_TRUE(writer >= 0 && writer < writers) << line;
    EXPECT_EQ(line, std::string(99, line[0])) << "a cut or mixed entry";
    ++count[static_cast<size_t>(writer)];
  }
  EXPECT_EQ(start, all.size());
  for (int n : count) EXPECT_EQ(n, entries);
}

TEST(Log, ThreadsAppendingAtOnceKeepEveryEntryWhole) {
  testing::ScratchDir dir;
  const fs::path log = dir.path() / "lorvane.log";
  constexpr int kWriters = 4, kEntries = 1000;  // 400 KB: one rotation
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w)
    threads.emplace_back([&, w] {
      const std::string entry =
          std::string(99, static_cast<char>('a' + w)) + "\n";
      for (int i = 0; i < kEntries; ++i) append_to_log(log, entry);
    });
  for (std::thread& t : threads) t.join();
  expect_whole_entries(log, kWriters, kEntries);
}

}  // namespace
}  // namespace lorvane
