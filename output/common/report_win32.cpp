#include <windows.h>
// After windows.h.
#include <knownfolders.h>
#include <shlobj.h>

#include <iostream>
#include <system_error>

#include "output/common/report.h"
#include "output/common/win32_text.h"

namespace lorvane {
namespace {

namespace fs = std::filesystem;

// Opened to append, and to cut back an entry written in part.
HANDLE open_for_append(const fs::path& path) {
  return CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_WRITE_DATA,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Held while one program of this user looks at the log's size, moves it
// aside and appends to it; waited for a fraction of a second at most, as a
// log is not worth holding a click for.
class LogMutex {
 public:
  LogMutex() : mutex_(CreateMutexW(nullptr, FALSE, L"Local\\Lorvane-log")) {
    if (mutex_ == nullptr) return;
    const DWORD waited = WaitForSingleObject(mutex_, 500);
    held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
  }
  ~LogMutex() {
    if (held_) ReleaseMutex(mutex_);
    if (mutex_ != nullptr) CloseHandle(mutex_);
  }
  LogMutex(const LogMutex&) = delete;
  LogMutex& operator=(const LogMutex&) = delete;
  bool held() const { return held_; }

 private:
  HANDLE mutex_;
  bool held_ = false;
};

}  // namespace

void write_line_out(const std::string& line) {
  OutputDebugStringW((wide(line) + L"\n").c_str());
  // A GUI program has a stderr only when it was started with it redirected.
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err != nullptr && err != INVALID_HANDLE_VALUE)
    std::cerr << line << std::endl;
}

fs::path log_path() {
  wchar_t* folder = nullptr;
  fs::path path;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT,
                                     nullptr, &folder)))
    path = fs::path(folder) / L"Lorvane" / L"lorvane.log";
  CoTaskMemFree(folder);
  return path;
}

bool append_to_log(const fs::path& path, std::string_view entry) {
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  LogMutex mutex;
  if (!mutex.held()) return false;
  HANDLE file = open_for_append(path);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file, &size) && size.QuadPart > 0 &&
      static_cast<std::uintmax_t>(size.QuadPart) + entry.size() > kLogBound) {
    CloseHandle(file);
    fs::path kept = path;
    kept += L".1";
    // A log someone holds open without letting it be moved stays where it
    // is and grows on; the next entry tries again.
    MoveFileExW(path.c_str(), kept.c_str(), MOVEFILE_REPLACE_EXISTING);
    file = open_for_append(path);
    if (file == INVALID_HANDLE_VALUE) return false;
  }
  // With the file's end as its place, so that an entry written in part
  // (the disk full) can be taken back and the next one not start inside it.
  LARGE_INTEGER start{};
  const bool placed = SetFilePointerEx(file, {}, &start, FILE_END);
  DWORD written = 0;
  const BOOL done =
      placed &&
      WriteFile(file, entry.data(), static_cast<DWORD>(entry.size()), &written,
                nullptr) &&
      written == entry.size();
  if (!done && placed && SetFilePointerEx(file, start, nullptr, FILE_BEGIN))
    SetEndOfFile(file);
  return CloseHandle(file) && done;
}

}  // namespace lorvane
