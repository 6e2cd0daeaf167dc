#include "output/common/drive_d.h"

namespace lorvane {

// The real drive. A machine without one fails the save like any folder it
// cannot write in.
std::filesystem::path drive_d_folder() { return "d:/"; }

void prepare_drive_folder(const std::filesystem::path&) {}

}  // namespace lorvane
