#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "content/error.h"
#include "output/common/careful_save.h"

namespace lorvane {
namespace {

namespace fs = std::filesystem;

std::string errno_text(int error) { return std::strerror(error); }

// Makes `call` on `fd` (true when it went well), then closes `fd`; throws
// Error(what, why) with the cause of the first failure.
template <class Call>
void call_then_close(int fd, Call call, const std::string& what) {
  const bool done = call();
  const int error = errno;
  if (close(fd) != 0 || !done) {
    const int cause = done ? errno : error;
    throw Error(what, errno_text(cause), cause_of_errno(cause));
  }
}

// Whether `path` still names the file open as `fd`.
bool still_named(const fs::path& path, int fd) {
  struct stat named, open;
  return lstat(path.c_str(), &named) == 0 && fstat(fd, &open) == 0 &&
         named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

// Takes the lock that says a living process holds the file or folder it has
// just made at `path`, open as `fd`: true when held, false when a sweep
// (below) removed it before the lock took (the maker then makes another).
// Throws Error when the lock cannot be had.
bool hold(const fs::path& path, int fd) {
  while (flock(fd, LOCK_EX) != 0)
    if (errno != EINTR)
      throw Error("cannot hold " + path.string(), errno_text(errno),
                  cause_of_errno(errno));
  return still_named(path, fd);
}

// Removes the entries of `folder` that `ours` accepts by name, are of this
// user, of the kind given, and that no process holds: what a process killed
// before it could clean up left behind. Whatever cannot be looked at is
// left alone.
void sweep(const fs::path& folder,
           const std::function<bool(std::string_view)>& ours, bool folders) {
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const fs::path path = it->path();
    if (!ours(path.filename().native())) continue;
    const int fd =
        open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC |
                               (folders ? O_DIRECTORY : 0));
    if (fd < 0) continue;
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_uid == geteuid() &&
        (folders ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)) &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 && still_named(path, fd)) {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
    close(fd);
  }
}

// `name` is ".<target>.XXXXXX", as mkstemp completes the pattern below.
bool temp_of(std::string_view name, const std::string& target) {
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  return name.size() == target.size() + 8 && name[0] == '.' &&
         name.substr(1, target.size()) == target &&
         name[target.size() + 1] == '.' &&
         name.substr(target.size() + 2).find_first_not_of(kAlphabet) ==
             std::string_view::npos;
}

// A temporary file beside the target, held while it lives and removed again
// unless released.
class TempFile {
 public:
  TempFile(const fs::path& folder, const fs::path& name) {
    // mkstemp makes the file private; give it the mode a new file gets.
    mode_t mask = umask(0);
    umask(mask);
    for (;;) {
      std::string pattern =
          (folder / ("." + name.string() + ".XXXXXX")).string();
      fd_ = mkstemp(pattern.data());
      if (fd_ < 0)
        throw Error("cannot write in " + folder.string(), errno_text(errno),
                    cause_of_errno(errno));
      path_ = pattern;
      try {
        if (!hold(path_, fd_)) {
          close(fd_);
          continue;
        }
        if (fchmod(fd_, 0666 & ~mask) != 0)
          throw Error("cannot set up " + pattern, errno_text(errno),
                      cause_of_errno(errno));
      } catch (...) {
        discard();  // no destructor runs for a failed constructor
        throw;
      }
      return;
    }
  }
  ~TempFile() { discard(); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const fs::path& path() const { return path_; }
  // The file has its name now; it is let go and no longer removed.
  void release() {
    close(fd_);
    fd_ = -1;
  }

 private:
  void discard() {
    if (fd_ < 0) return;
    unlink(path_.c_str());
    close(fd_);
    fd_ = -1;
  }

  fs::path path_;
  int fd_ = -1;
};

// Flushes what is written of the file or folder at `path` to the disk.
void flush_to_disk(const fs::path& path, const char* what) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    throw Error(std::string("cannot flush the ") + what, errno_text(errno),
                cause_of_errno(errno));
  call_then_close(
      fd, [fd] { return fsync(fd) == 0; },
      std::string("cannot flush the ") + what);
}

constexpr std::string_view kScratchPrefix = "lorvane-scratch.";

// This process's scratch folder, held for its life and removed at its end.
class ScratchFolder {
 public:
  explicit ScratchFolder(const fs::path& parent) {
    for (int tries = 0; tries < 8; ++tries) {
      std::string pattern =
          (parent / (std::string(kScratchPrefix) + "XXXXXX")).string();
      if (mkdtemp(pattern.data()) == nullptr) return;
      fd_ = open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      bool held = false;
      try {
        held = fd_ >= 0 && hold(pattern, fd_);
      } catch (const Error&) {
        rmdir(pattern.c_str());
      }
      if (held) {
        path_ = pattern;
        return;
      }
      if (fd_ >= 0) close(fd_);
      fd_ = -1;
    }
  }
  ~ScratchFolder() {
    if (fd_ < 0) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
    close(fd_);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  int fd_ = -1;
};

}  // namespace

Cause cause_of_save_failure(int error, const fs::path& target) {
  const Cause cause = cause_of_errno(error);
  struct stat st;
  if (cause == Cause::no_permission && lstat(target.c_str(), &st) == 0 &&
      st.st_uid != geteuid())
    return Cause::not_yours;
  return cause;
}

void save_carefully(const fs::path& target,
                    const std::function<void(const fs::path&)>& write) {
  const fs::path folder =
      target.has_parent_path() ? target.parent_path() : fs::path(".");
  const std::string name = target.filename().string();
  sweep(
      folder, [&](std::string_view entry) { return temp_of(entry, name); },
      false);
  // Whole on disk before it takes the name, and the new name on disk before
  // the save counts as done: a power cut at any point leaves the earlier
  // file or the new one, never a part of either.
  std::optional<TempFile> made;
  try {
    made.emplace(folder, target.filename());
  } catch (const Error& e) {
    if (e.cause() != Cause::no_permission) throw;
    throw Error(e.what(), cause_of_save_failure(EACCES, target));
  }
  TempFile& temp = *made;
  write(temp.path());
  flush_to_disk(temp.path(), "file");
  if (std::rename(temp.path().c_str(), target.c_str()) != 0) {
    const int error = errno;
    throw Error("cannot replace the file", errno_text(error),
                cause_of_save_failure(error, target));
  }
  temp.release();
  flush_to_disk(folder, "folder");
}

const fs::path& writers_scratch_folder() {
  static const fs::path parent = "/dev/shm";
  static const fs::path none;
  if (access(parent.c_str(), W_OK | X_OK) != 0) return none;
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  sweep(
      parent,
      [](std::string_view name) { return name.starts_with(kScratchPrefix); },
      true);
  static const ScratchFolder folder(parent);
  return folder.path();
}

std::string narrow_path(const fs::path& path) { return path.string(); }

}  // namespace lorvane
