/*
 * Stands in for drive D: with a folder under the user's home. The lookup of that folder is the
 * base of the rest: paths are mapped into it, its name is shown to the user, and it alone is
 * created when missing.
 */
#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <system_error>

#include "content/error.h"
#include "output/common/drive_d.h"
#include "output/common/utf8_path.h"

namespace lorvane {

std::filesystem::path drive_d_folder() {
  const char* home = std::getenv("HOME");
  // An empty HOME counts as unset; otherwise the result would be the relative path "D".
  if (home == nullptr || *home == '\0') {
    const passwd* entry = getpwuid(getuid());
    if (entry == nullptr || entry->pw_dir == nullptr)
      throw Error("drive D: no home folder for this user");
    home = entry->pw_dir;
  }
  return utf8_path(home) / "D";
}

std::string drive_d_shown() {
  try {
    return path_utf8(drive_d_folder());
  } catch (const Error&) {
    // Showing the name must not fail, so a missing home folder gives a plain "D".
    return "D";
  }
}

std::filesystem::path map_drive_path(std::string_view path) {
  const bool has_drive = path.size() >= 2 && path[1] == ':' &&
                         std::isalpha(static_cast<unsigned char>(path[0]));
  if (!has_drive) return utf8_path(path);
  if (path[0] != 'd' && path[0] != 'D')
    throw Error("no drive " + std::string(path.substr(0, 2)) +
                " here; only d: is mapped");
  std::string rest(path.substr(2));
  for (char& c : rest)
    if (c == '\\') c = '/';
  while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
  return drive_d_folder() / utf8_path(rest);
}

void prepare_drive_folder(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  if (folder != drive_d_folder()) return;
  std::error_code error;
  if (fs::exists(folder, error)) return;
  // exists() follows links and symlink_status() does not, so a link that reaches this point has no
  // target.
  if (fs::is_symlink(fs::symlink_status(folder, error)))
    throw Error(path_utf8(folder) + " is a link to a missing folder",
                Cause::drive_missing);
  // A false return without an error means the folder appeared since the check, which is fine.
  if (!fs::create_directory(folder, error) && error)
    throw Error("cannot create " + path_utf8(folder), error.message(),
                cause_of_errno(error.value()));
}

}  // namespace lorvane
