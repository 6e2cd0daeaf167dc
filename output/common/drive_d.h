// Drive D:: on Windows the drive itself; on a system without drive letters
// the folder D in the user's home folder (drive_d_posix.cpp,
// drive_d_win32.cpp).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace lorvane {

// d:/ on Windows; $HOME/D elsewhere, or D in the home folder of the
// password database when HOME is unset.
std::filesystem::path drive_d_folder();

// Where the files go, as the user is told it: "D 盘" on Windows, the
// folder's path elsewhere.
std::string drive_d_shown();

// Makes the folder of a save ready where that is this platform's way: the
// folder D of the home folder is made on first use (a dangling link there
// is an Error); any other folder, and Windows' drive, is left as it is.
void prepare_drive_folder(const std::filesystem::path& folder);

// The file a path names: on Windows the path itself; elsewhere "d:/name"
// (drive letter in either case, "/" or "\") lies in drive_d_folder(), a
// path without a drive letter is a plain file name, and another drive
// letter throws Error.
std::filesystem::path map_drive_path(std::string_view path);

}  // namespace lorvane
