// The careful save on Windows, under Wine: each save sweeps only its own
// target's leftovers, and never a file another save still holds.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "content/error.h"
#include "output/common/careful_save.h"
#include "testing/test_util.h"

namespace lorvane {
namespace {

namespace fs = std::filesystem;

// The temporary file a save of `target` writes, by name.
std::wstring temp_name_of(const fs::path& target) {
  std::wstring name;
  save_carefully(target, [&](const fs::path& temp) {
    name = temp.filename().native();
    testing::write_file(temp, "saved");
  });
  return name;
}

// Leftovers of a save killed before it renamed its file, of this target
// and of another one, and one a living save still holds: the next save
// removes only what is this target's and held by nobody.
TEST(CarefulSaveOnWindows, SweepsOnlyItsOwnTargetsLeftovers) {
  testing::ScratchDir dir;
  const fs::path a = dir.path() / "a.xlsx", b = dir.path() / "b.xlsx";
  const std::wstring a_temp = temp_name_of(a), b_temp = temp_name_of(b);
  const std::wstring a_prefix = a_temp.substr(0, a_temp.rfind(L'-') + 1);
  const std::wstring b_prefix = b_temp.substr(0, b_temp.rfind(L'-') + 1);
  ASSERT_NE(a_prefix, b_prefix);
  const fs::path a_left = dir.path() / (a_prefix + L"1.tmp");
  const fs::path a_held = dir.path() / (a_prefix + L"2.tmp");
  const fs::path b_left = dir.path() / (b_prefix + L"1.tmp");
  const fs::path old_left = dir.path() / L"lorvane-save-123.tmp";  // 1.0's
  for (const fs::path& p : {a_left, a_held, b_left, old_left})
    testing::write_file(p, "left");
  HANDLE held = CreateFileW(a_held.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  temp_name_of(a);
  CloseHandle(held);
  EXPECT_FALSE(fs::exists(a_left));
  EXPECT_TRUE(fs::exists(a_held)) << "held by a living save";
  EXPECT_TRUE(fs::exists(b_left)) << "another target's";
  EXPECT_FALSE(fs::exists(old_left));
  EXPECT_EQ(testing::read_file(a), "saved");
}

// A save refused the file's name says why: a read-only earlier file, a
// folder standing at the path, a file another program holds open (as
// Excel and WPS hold theirs, denying delete). The earlier file stays.
TEST(CarefulSaveOnWindows, ARefusedNameIsToldAsWhatStandsThere) {
  testing::ScratchDir dir;
  const fs::path target = dir.path() / "a.xlsx";
  auto save = [&] {
    try {
      save_carefully(target, [](const fs::path& temp) {
        testing::write_file(temp, "new");
      });
    } catch (const Error& e) {
      return e.cause();
    }
    return Cause::other;
  };
  testing::write_file(target, "earlier");
  SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(save(), Cause::read_only_file);
  SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(testing::read_file(target), "earlier");
  HANDLE held = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(save(), Cause::file_held);
  CloseHandle(held);
  fs::remove(target);
  fs::create_directory(target);
  EXPECT_EQ(save(), Cause::name_refused);
}

// Two saves of one target, over and over at once (two Lorvanes, or two
// clicks' runs): each one's sweep meets the other's temporary file at every
// step of its save, from its making to its rename, and none fails for want
// of its own. (Sharing is a matter of handles, not of processes: two
// threads meet as two programs do.)
TEST(CarefulSaveOnWindows, TwoSavesOfOneTargetAtOnceKeepTheirOwnFiles) {
  testing::ScratchDir dir;
  const fs::path target = dir.path() / "10以内加法100题.xlsx";
  std::atomic<int> failed{0};
  std::string first_failure;
  auto saves = [&](const char* text) {
    for (int i = 0; i < 100; ++i) {
      try {
        save_carefully(target, [&](const fs::path& temp) {
          testing::write_file(temp, text);
        });
      } catch (const std::exception& e) {
        if (failed++ == 0) first_failure = e.what();
      }
    }
  };
  std::thread other(saves, "other");
  saves("one");
  other.join();
  EXPECT_EQ(failed, 0) << first_failure;
  const std::string left = testing::read_file(target);
  EXPECT_TRUE(left == "one" || left == "other") << left;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    files.push_back(entry.path().filename());
  EXPECT_EQ(files.size(), 1u) << "a temporary file is left";
}

}  // namespace
}  // namespace lorvane
