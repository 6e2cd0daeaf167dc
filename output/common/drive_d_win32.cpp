#include "output/common/drive_d.h"
#include "output/common/utf8_path.h"

namespace lorvane {

// The real drive. A machine without one fails the save like any folder it
// cannot write in.
std::filesystem::path drive_d_folder() { return "d:/"; }

std::string drive_d_shown() { return "D 盘"; }

// Every drive is real here: a path is the file it names.
std::filesystem::path map_drive_path(std::string_view path) {
  return utf8_path(path);
}

void prepare_drive_folder(const std::filesystem::path&) {}

}  // namespace lorvane
