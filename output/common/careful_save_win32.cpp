#include <windows.h>

#include <random>
#include <string>

#include "content/error.h"
#include "output/common/careful_save.h"
#include "output/common/utf8_path.h"
#include "output/common/win32_text.h"

namespace lorvane {
namespace {

namespace fs = std::filesystem;

// A temporary file beside the target, of an ASCII name (libxlsxwriter opens
// files by their narrow name), removed again unless released. Opened
// without sharing delete, so that while this process writes it no sweep
// (below) of another instance can remove it.
class TempFile {
 public:
  TempFile(const fs::path& folder, const fs::path& name) {
    std::random_device random;
    for (int tries = 0; tries < 16; ++tries) {
      const std::wstring candidate =
          L"lorvane-save-" + std::to_wstring(random()) + L".tmp";
      path_ = folder / candidate;
      handle_ = CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr);
      if (handle_ != INVALID_HANDLE_VALUE) return;
      if (GetLastError() != ERROR_FILE_EXISTS)
        throw Error("cannot write in " + path_utf8(folder),
                    windows_message(GetLastError()));
    }
    throw Error(
        "cannot write in " + path_utf8(folder) + " for " + path_utf8(name),
        "no free temporary name");
  }
  ~TempFile() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    if (!released_) DeleteFileW(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const fs::path& path() const { return path_; }
  // The whole file on disk (all that was written to it, through any
  // handle), then let go of, so that it can be renamed.
  void flush_and_close() {
    const bool ok = FlushFileBuffers(handle_);
    const DWORD error = GetLastError();
    CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    if (!ok) throw Error("cannot flush the file", windows_message(error));
  }
  // The file has its name now; it is no longer removed.
  void release() { released_ = true; }

 private:
  fs::path path_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  bool released_ = false;
};

// Removes the temporary files that no running save holds open: what a
// process killed inside its save left. One held by a living save cannot be
// deleted (it is open without delete sharing) and stays.
void sweep(const fs::path& folder) {
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::wstring name = it->path().filename().native();
    if (name.rfind(L"lorvane-save-", 0) == 0 && name.size() > 4 &&
        name.compare(name.size() - 4, 4, L".tmp") == 0)
      DeleteFileW(it->path().c_str());
  }
}

}  // namespace

void save_carefully(const fs::path& target,
                    const std::function<void(const fs::path&)>& write) {
  const fs::path folder =
      target.has_parent_path() ? target.parent_path() : fs::path(".");
  sweep(folder);
  TempFile temp(folder, target.filename());
  write(temp.path());
  temp.flush_and_close();
  // A file another program holds open for a moment (a virus scanner, an
  // indexer, a backup) is waited for, for about a second.
  for (int tries = 0;; ++tries) {
    if (MoveFileExW(temp.path().c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      break;
    const DWORD error = GetLastError();
    if (tries >= 20 ||
        (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED &&
         error != ERROR_LOCK_VIOLATION))
      throw Error("cannot replace the file", windows_message(error));
    Sleep(50);
  }
  temp.release();
}

const fs::path& writers_scratch_folder() {
  static const fs::path none;
  return none;
}

}  // namespace lorvane
