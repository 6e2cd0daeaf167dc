// Files that a crash, a kill or a power cut at any moment cannot leave half
// written or lying about for good.
#pragma once

#include <filesystem>
#include <functional>

#include "content/error.h"

namespace lorvane {

#ifndef _WIN32
// The cause of a save refused with `error`: a refusal over a file at
// `target` that is another user's is told as that (not_yours).
Cause cause_of_save_failure(int error, const std::filesystem::path& target);
#endif

// Replaces `target` by what `write` puts into the temporary file it is
// handed, beside the target: the new file is whole on disk before it takes
// the name, and the name is on disk before this returns, so any earlier file
// stays whole until the new one replaces it. Throws Error with the cause; the
// temporary file is then removed.
//
// While this process writes it, the temporary file is held (a lock the
// system lets go when the process ends, however it ends); each save first
// removes the temporary files of the same target that no process holds any
// longer, left by a process killed inside its save. The folder must exist.
// On Windows a target another program holds open is waited for, about a
// second, before the save fails.
void save_carefully(
    const std::filesystem::path& target,
    const std::function<void(const std::filesystem::path&)>& write);

// Where writers of this process keep scratch files that must not outlive
// it, or empty for the system's own temporary folder. POSIX: a folder of
// this process's own in /dev/shm (memory-backed, far cheaper than disk)
// where that is writable, made on the first call, held while the process
// runs and removed at its normal end; each call first removes such folders
// that no process holds any longer, with what a killed process left in
// them. Windows: the user's temporary folder, as C's narrow functions can
// open it (libxlsxwriter's do): its path, else its short 8.3 form, else
// the public folder of all users, whichever has only characters of the
// ANSI code page (a user name in Chinese on a Windows of another language
// has not); their files are deleted as they are closed, also when the
// process is killed. Empty where none serves.
const std::filesystem::path& writers_scratch_folder();

// The path as C's narrow functions (fopen) open it: UTF-8 on POSIX; on
// Windows in the ANSI code page, or empty where a character of it is not
// in that code page.
std::string narrow_path(const std::filesystem::path& path);

}  // namespace lorvane
