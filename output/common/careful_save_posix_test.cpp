#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "output/common/careful_save.h"
#include "testing/test_util.h"

namespace lorvane {
namespace {

namespace fs = std::filesystem;

// A save refused over a file that is another user's (left by a run under
// sudo, say) is told as that; any other refusal as what it is.
TEST(CarefulSave, ARefusalOverAnotherUsersFileIsToldAsThat) {
  testing::ScratchDir dir;
  const fs::path mine = dir.path() / "mine.xlsx";
  const fs::path theirs = dir.path() / "theirs.xlsx";
  testing::write_file(mine, "");
  testing::write_file(theirs, "");
  const uid_t other = geteuid() == 65534 ? 65533 : 65534;
  if (chown(theirs.c_str(), other, static_cast<gid_t>(-1)) != 0)
    GTEST_SKIP() << "cannot give a file to another user here";
  struct Case {
    int error;
    fs::path target;
    Cause cause;
  } cases[] = {
      {EACCES, theirs, Cause::not_yours},
      {EPERM, theirs, Cause::not_yours},
      {EACCES, mine, Cause::no_permission},
      {EACCES, dir.path() / "none.xlsx", Cause::no_permission},
      {ENOSPC, theirs, Cause::disk_full},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target.filename().string() + " " + std::to_string(c.error));
    EXPECT_EQ(cause_of_save_failure(c.error, c.target), c.cause);
  }
}

}  // namespace
}  // namespace lorvane
