#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <map>
#include <sstream>

#include "output/common/report.h"
#include "testing/test_util.h"

namespace lorvane {
namespace {

namespace fs = std::filesystem;

TEST(LogPath, IsInTheUsersStateFolder) {
  struct Case {
    const char* home;
    const char* state;  // nullptr: unset
    const char* path;
  } cases[] = {
      {"/home/li", nullptr, "/home/li/.local/state/lorvane/lorvane.log"},
      {"/home/li", "", "/home/li/.local/state/lorvane/lorvane.log"},
      {"/home/li", "/var/st", "/var/st/lorvane/lorvane.log"},
      // Relative paths are not to be used (XDG Base Directory).
      {"/home/li", "st", "/home/li/.local/state/lorvane/lorvane.log"},
  };
  for (const Case& c : cases) {
    testing::ScopedEnv home("HOME", c.home);
    testing::ScopedEnv state("XDG_STATE_HOME", c.state);
    EXPECT_EQ(log_path(), c.path) << (c.state ? c.state : "unset");
  }
}

TEST(Log, AnEntrysOffsetIsTheZonesAtThatTime) {
  struct Case {
    const char* tz;
    std::time_t when;
    const char* stamp;
  } cases[] = {
      {"CST-8", 0, "1970-01-01 08:00:00 +0800 "},
      {"UTC0", 1798761599, "2026-12-31 23:59:59 +0000 "},
      // Summer and winter time of one zone; a zone half an hour off.
      {"EST5EDT,M3.2.0,M11.1.0", 1782000000, "2026-06-20 20:00:00 -0400 "},
      {"EST5EDT,M3.2.0,M11.1.0", 1798000000, "2026-12-22 23:26:40 -0500 "},
      {"IST-5:30", 1798761599, "2027-01-01 05:29:59 +0530 "},
  };
  for (const Case& c : cases) {
    testing::ScopedEnv tz("TZ", c.tz);
    tzset();
    EXPECT_EQ(log_entry(c.when, "x"), std::string(c.stamp) + "x\n") << c.tz;
  }
  tzset();
}

// Separate programs (here: children of the test) appending at once, past
// the bound: every entry whole on a line of its own, none lost to the one
// rotation.
TEST(Log, ProgramsAppendingAtOnceKeepEveryEntryWhole) {
  testing::ScratchDir dir;
  const fs::path log = dir.path() / "lorvane.log";
  constexpr int kWriters = 4, kEntries = 1000;  // 400 KB: one rotation
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const std::string entry(99, static_cast<char>('a' + w));
      for (int i = 0; i < kEntries; ++i) append_to_log(log, entry + "\n");
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(status, 0);
  }
  const std::string kept = testing::read_file(log.string() + ".1");
  EXPECT_LE(kept.size(), kLogBound);
  std::map<std::string, int> lines;
  std::istringstream all(kept + testing::read_file(log));
  for (std::string line; std::getline(all, line);) ++lines[line];
  ASSERT_EQ(lines.size(), static_cast<size_t>(kWriters));  // none mixed
  for (const auto& [line, count] : lines) {
    EXPECT_EQ(line, std::string(99, line[0]));
    EXPECT_EQ(count, kEntries) << line[0];
  }
}

// A log another program holds locked costs the click a fraction of a
// second at most, and the entry is let go of; once it is free, the next
// entry goes in.
TEST(Log, ALogHeldByAnotherProgramIsWaitedForAMomentOnly) {
  testing::ScratchDir dir;
  const fs::path log = dir.path() / "lorvane.log";
  testing::write_file(log, "before\n");
  const int holder = open(log.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(append_to_log(log, "held\n"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  close(holder);
  EXPECT_TRUE(append_to_log(log, "after\n"));
  EXPECT_EQ(testing::read_file(log), "before\nafter\n");
}

// An entry that does not fit (the disk full; here the file size limit) is
// taken back whole, and the next entry, once there is room, starts on a
// line of its own.
TEST(Log, AnEntryThatDoesNotFitIsTakenBack) {
  testing::ScratchDir dir;
  const fs::path log = dir.path() / "lorvane.log";
  testing::write_file(log, "before\n");
  {
    testing::OnExit restore(testing::limit_file_size(12));
    EXPECT_FALSE(append_to_log(log, "a long entry that does not fit\n"));
  }
  EXPECT_EQ(testing::read_file(log), "before\n");
  EXPECT_TRUE(append_to_log(log, "next\n"));
  EXPECT_EQ(testing::read_file(log), "before\nnext\n");
}

// The folders it makes are the user's alone (the XDG base directory rules'
// 0700); one that was there is left as it is.
TEST(Log, MakesItsFoldersForTheUserAlone) {
  testing::ScratchDir dir;
  fs::create_directories(dir.path() / "home");
  fs::permissions(dir.path() / "home", fs::perms(0755));
  const fs::path log = dir.path() / "home/.local/state/lorvane/lorvane.log";
  ASSERT_TRUE(append_to_log(log, "one\n"));
  for (const char* folder : {".local", ".local/state", ".local/state/lorvane"})
    EXPECT_EQ(fs::status(dir.path() / "home" / folder).permissions(),
              fs::perms(0700))
        << folder;
  EXPECT_EQ(fs::status(dir.path() / "home").permissions(), fs::perms(0755));
}

}  // namespace
}  // namespace lorvane
