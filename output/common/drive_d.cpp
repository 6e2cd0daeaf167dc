/*
 * Maps d: paths into drive_d_folder(), refuses other drive letters and passes on paths without
 * one.
 */
#include "output/common/drive_d.h"

#include <cctype>
#include <string>

#include "content/error.h"
#include "output/common/utf8_path.h"

namespace lorvane {

std::filesystem::path map_drive_path(std::string_view path) {
  const bool has_drive = path.size() >= 2 && path[1] == ':' &&
                         std::isalpha(static_cast<unsigned char>(path[0]));
  if (!has_drive) return utf8_path(path);
  if (path[0] != 'd' && path[0] != 'D')
    throw Error("no drive " + std::string(path.substr(0, 2)) +
                " here; only d: is mapped");
  // The leading slashes must go: joining an absolute path would replace the folder. "d:/a.xlsx" is
  // left as "a.xlsx".
  std::string rest(path.substr(2));
  for (char& c : rest)
    if (c == '\\') c = '/';
  while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
  return drive_d_folder() / utf8_path(rest);
}

}  // namespace lorvane
