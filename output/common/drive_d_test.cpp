/*
 * Checks the mapping under a scratch home folder, then the fallback to the password database.
 */
#include "output/common/drive_d.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "content/error.h"
#include "testing/test_util.h"

namespace lorvane {
namespace {

namespace fs = std::filesystem;
using testing::ScratchHome;

TEST(DriveD, SavePathsMapIntoTheHomeFolder) {
  ScratchHome home;
  EXPECT_EQ(map_drive_path("d:/10以内加法100题.xlsx"),
            home.drive_d() / "10以内加法100题.xlsx");
  EXPECT_EQ(map_drive_path("D:\\a.xlsx"), home.drive_d() / "a.xlsx");
  // A path without a drive letter stays as given, even an absolute one.
  EXPECT_EQ(map_drive_path("/tmp/a.xlsx"), fs::path("/tmp/a.xlsx"));
  EXPECT_THROW(map_drive_path("e:/a.xlsx"), Error);
}

TEST(DriveD, WithoutHomeTheUsersEntryNamesTheHomeFolder) {
  // The null value unsets HOME while this object lives, which forces the getpwuid branch.
  testing::ScopedEnv no_home("HOME", nullptr);
  EXPECT_EQ(drive_d_folder(), fs::path(getpwuid(getuid())->pw_dir) / "D");
}

}  // namespace
}  // namespace lorvane
