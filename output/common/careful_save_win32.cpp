#include <windows.h>
// After windows.h.
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "content/error.h"
#include "output/common/careful_save.h"
#include "output/common/utf8_path.h"
#include "output/common/win32_text.h"

namespace lorvane {
namespace {

namespace fs = std::filesystem;

// Denied the file's name, where a file could be made beside it: a folder
// stands there, or the earlier file is read-only, or else a program holds
// the file (Excel and WPS open it denying delete).
Cause cause_of_denied_name(const fs::path& target) {
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Cause::name_refused;
    if (attributes & FILE_ATTRIBUTE_READONLY) return Cause::read_only_file;
  }
  return Cause::file_held;
}

// What the temporary files of one target are named by:
// "lorvane-save-<tag>-", the tag a hash of the target's name (as Windows
// compares names, without regard to case).
std::wstring temp_prefix(const fs::path& target_name) {
  std::wstring name = target_name.native();
  CharLowerBuffW(name.data(), static_cast<DWORD>(name.size()));
  uint32_t hash = 2166136261u;  // FNV-1a
  for (wchar_t c : name) {
    hash ^= static_cast<uint32_t>(c);
    hash *= 16777619u;
  }
  wchar_t tag[9];
  swprintf(tag, 9, L"%08x", static_cast<unsigned>(hash));
  return L"lorvane-save-" + std::wstring(tag) + L"-";
}

// A temporary file beside the target, of an ASCII name (libxlsxwriter opens
// files by their narrow name), removed again unless it took the target's
// name. Held open from its making to its rename: no sweep (below) of
// another save removes a file anyone holds. The holding handle shares
// everything (libxlsxwriter's own open, which does not share delete, must
// not meet a handle with delete access); the rename is made through a
// second handle, with delete access, opened once the writer is done.
class TempFile {
 public:
  TempFile(const fs::path& folder, const fs::path& name) {
    std::random_device random;
    for (int tries = 0; tries < 16; ++tries) {
      const std::wstring candidate =
          temp_prefix(name) + std::to_wstring(random()) + L".tmp";
      path_ = folder / candidate;
      held_ =
          CreateFileW(path_.c_str(), GENERIC_READ,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr);
      if (held_ != INVALID_HANDLE_VALUE) return;
      if (GetLastError() != ERROR_FILE_EXISTS)
        throw Error("cannot write in " + path_utf8(folder),
                    windows_message(GetLastError()),
                    cause_of_windows_error(GetLastError()));
    }
    throw Error(
        "cannot write in " + path_utf8(folder) + " for " + path_utf8(name),
        "no free temporary name");
  }
  ~TempFile() {
    close(renamer_);
    close(held_);
    if (!renamed_) DeleteFileW(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const fs::path& path() const { return path_; }

  // The whole file on disk (all that was written to it, through any
  // handle), then given the target's name in its place, the name on disk
  // too. A target another program holds open for a moment (a virus
  // scanner, an indexer, a backup) is waited for, for about a second.
  void flush_and_rename(const fs::path& target) {
    renamer_ =
        CreateFileW(path_.c_str(), GENERIC_WRITE | DELETE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (renamer_ == INVALID_HANDLE_VALUE || !FlushFileBuffers(renamer_)) {
      const DWORD error = GetLastError();
      throw Error("cannot flush the file", windows_message(error),
                  cause_of_windows_error(error));
    }
    std::error_code ignored;
    const std::wstring to = fs::absolute(target, ignored).native();
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) +
                                      to.size() * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
    std::copy(to.begin(), to.end(), rename->FileName);
    // Windows refuses to replace a read-only file (Wine does not): refused
    // here on both, the earlier file kept as its owner marked it.
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        (attributes & FILE_ATTRIBUTE_READONLY))
      throw Error("cannot replace the file", "it is marked read-only",
                  Cause::read_only_file);
    for (int tries = 0;; ++tries) {
      if (SetFileInformationByHandle(renamer_, FileRenameInfo, rename,
                                     static_cast<DWORD>(buffer.size())))
        break;
      const DWORD error = GetLastError();
      if (tries >= 20 ||
          (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED &&
           error != ERROR_LOCK_VIOLATION))
        throw Error("cannot replace the file", windows_message(error),
                    error == ERROR_ACCESS_DENIED
                        ? cause_of_denied_name(target)
                        : cause_of_windows_error(error));
      Sleep(50);
    }
    renamed_ = true;
    // The new name on disk before the save is done.
    FlushFileBuffers(renamer_);
  }

 private:
  static void close(HANDLE& handle) {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
  }

  fs::path path_;
  HANDLE held_ = INVALID_HANDLE_VALUE;
  HANDLE renamer_ = INVALID_HANDLE_VALUE;
  bool renamed_ = false;
};

// Removes the temporary files of this target that nobody holds open: what
// a save killed inside it left. Each is opened sharing nothing, to be
// deleted as it is closed, which fails where any handle holds it (a living
// save's); another target's are never looked at. (Those of 1.0, named
// "lorvane-save-<digits>.tmp" whatever their target, go as before.)
void sweep(const fs::path& folder, const fs::path& target_name) {
  const std::wstring prefix = temp_prefix(target_name);
  auto untagged = [](const std::wstring& name) {
    const size_t start = 13, end = name.size() - 4;  // "lorvane-save-", ".tmp"
    if (name.rfind(L"lorvane-save-", 0) != 0 || end <= start) return false;
    for (size_t i = start; i < end; ++i)
      if (name[i] < L'0' || name[i] > L'9') return false;
    return true;
  };
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::wstring name = it->path().filename().native();
    if (name.size() <= 4 || name.compare(name.size() - 4, 4, L".tmp") != 0)
      continue;
    if (name.rfind(prefix, 0) != 0 && !untagged(name)) continue;
    HANDLE unheld =
        CreateFileW(it->path().c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                    FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (unheld != INVALID_HANDLE_VALUE) CloseHandle(unheld);
  }
}

}  // namespace

void save_carefully(const fs::path& target,
                    const std::function<void(const fs::path&)>& write) {
  const fs::path folder =
      target.has_parent_path() ? target.parent_path() : fs::path(".");
  sweep(folder, target.filename());
  TempFile temp(folder, target.filename());
  write(temp.path());
  temp.flush_and_rename(target);
}

std::string narrow_path(const fs::path& path) {
  const std::wstring& wide_path = path.native();
  if (wide_path.empty()) return {};
  BOOL lost = FALSE;
  const int n =
      WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide_path.c_str(), -1,
                          nullptr, 0, nullptr, &lost);
  if (n <= 1 || lost) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide_path.c_str(), -1,
                      out.data(), n, nullptr, &lost);
  out.resize(static_cast<size_t>(n - 1));
  return lost ? std::string() : out;
}

const fs::path& writers_scratch_folder() {
  static const fs::path folder = [] {
    std::vector<fs::path> candidates;
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    if (n > 0 && n <= MAX_PATH) {
      candidates.emplace_back(std::wstring(temp, n));
      wchar_t short_form[MAX_PATH + 1];
      const DWORD m = GetShortPathNameW(temp, short_form, MAX_PATH + 1);
      if (m > 0 && m <= MAX_PATH)
        candidates.emplace_back(std::wstring(short_form, m));
    }
    wchar_t* public_folder = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Public, KF_FLAG_DEFAULT,
                                       nullptr, &public_folder)))
      candidates.emplace_back(public_folder);
    CoTaskMemFree(public_folder);
    std::error_code error;
    for (const fs::path& candidate : candidates)
      if (!narrow_path(candidate).empty() && fs::is_directory(candidate, error))
        return candidate;
    return fs::path();
  }();
  return folder;
}

}  // namespace lorvane
