#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <system_error>
#include <thread>

#include "output/common/drive_d.h"
#include "output/common/report.h"

namespace lorvane {
namespace {

namespace fs = std::filesystem;

// Whether `path` still names the file open as `fd` (another program may
// have moved it aside meanwhile).
bool still_named(const fs::path& path, int fd) {
  struct stat named, open;
  return stat(path.c_str(), &named) == 0 && fstat(fd, &open) == 0 &&
         named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

bool write_whole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Takes the log's lock, waiting for another program that holds it at most
// kLockPatience: a log is not worth holding a click for. (Asked again
// every millisecond: writers that hold it by turns leave it free often.)
constexpr auto kLockPatience = std::chrono::milliseconds(500);
bool lock_within_patience(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + kLockPatience;
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The log open for appending and held (flock) by this process, named by
// `path` still; -1 where it cannot be had.
int open_held(const fs::path& path) {
  for (int tries = 0; tries < 16; ++tries) {
    const int fd =
        open(path.c_str(),
             O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    const bool locked = lock_within_patience(fd);
    if (locked && still_named(path, fd)) return fd;
    close(fd);
    if (!locked) return -1;
  }
  return -1;
}

// Makes the folders of `folder` that are missing, each as the XDG base
// directory rules ask (0700): the log is the user's own.
void make_folders(const fs::path& folder) {
  std::error_code error;
  if (folder.empty() || fs::exists(folder, error) || error) return;
  make_folders(folder.parent_path());
  mkdir(folder.c_str(), 0700);
}

}  // namespace

void write_line_out(const std::string& line) {
  std::cerr << line << std::endl;
}

fs::path log_path() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/')
    return fs::path(state) / "lorvane" / "lorvane.log";
  // The home folder as drive D: finds it (HOME, else the password
  // database's).
  fs::path home;
  try {
    home = drive_d_folder().parent_path();
  } catch (const std::exception&) {
    return {};
  }
  if (!home.is_absolute()) return {};
  return home / ".local" / "state" / "lorvane" / "lorvane.log";
}

bool append_to_log(const fs::path& path, std::string_view entry) {
  make_folders(path.parent_path());
  int fd = open_held(path);
  if (fd < 0) return false;
  // Rotated under the lock, so that of programs appending at once only one
  // moves the log aside; the others find it moved and open the new one.
  struct stat st;
  if (fstat(fd, &st) == 0 && st.st_size > 0 &&
      static_cast<std::uintmax_t>(st.st_size) + entry.size() > kLogBound) {
    fs::path kept = path;
    kept += ".1";
    // A log that cannot be moved aside grows on; the next entry tries
    // again.
    if (rename(path.c_str(), kept.c_str()) == 0) {
      close(fd);
      fd = open_held(path);
      if (fd < 0) return false;
    }
  }
  // An entry written in part (the disk or the user's quota is full) is
  // taken back, so that the next one does not start inside it.
  const off_t start = fstat(fd, &st) == 0 ? st.st_size : -1;
  const bool written = write_whole(fd, entry);
  if (!written && start >= 0) {
    [[maybe_unused]] const int taken_back = ftruncate(fd, start);
  }
  return close(fd) == 0 && written;
}

}  // namespace lorvane
