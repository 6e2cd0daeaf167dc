#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "content/error.h"
#include "output/common/drive_d.h"
#include "output/common/utf8_path.h"

namespace lorvane {

std::filesystem::path drive_d_folder() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    const passwd* entry = getpwuid(getuid());
    if (entry == nullptr || entry->pw_dir == nullptr)
      throw Error("drive D: no home folder for this user");
    home = entry->pw_dir;
  }
  return utf8_path(home) / "D";
}

void prepare_drive_folder(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  if (folder != drive_d_folder()) return;
  std::error_code error;
  if (fs::exists(folder, error)) return;
  if (fs::is_symlink(fs::symlink_status(folder, error)))
    throw Error(path_utf8(folder) + " is a link to a missing folder");
  if (!fs::create_directory(folder, error) && error)
    throw Error("cannot create " + path_utf8(folder), error.message());
}

}  // namespace lorvane
