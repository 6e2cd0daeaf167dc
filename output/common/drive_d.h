// Drive D: on a system without drive letters: the folder D in the user's
// home folder.
#pragma once

#include <filesystem>
#include <string_view>

namespace lorvane {

// $HOME/D, or the home folder of the password database when HOME is unset.
std::filesystem::path drive_d_folder();

// The file a path names: "d:/name" (drive letter in either case, "/" or
// "\") lies in drive_d_folder(); a path without a drive letter is a plain
// file name. Another drive letter throws Error.
std::filesystem::path map_drive_path(std::string_view path);

}  // namespace lorvane
