#include "output/automation/com_instance_win32.h"

// After windows.h, whose types it uses.
#include <tlhelp32.h>

#include <algorithm>
#include <cwctype>
#include <vector>

#include "output/automation/automation.h"
#include "output/common/win32_text.h"

namespace lorvane {
namespace {

std::wstring long_form(const std::wstring& path) {
  std::vector<wchar_t> out(MAX_PATH * 2);
  const DWORD n = GetLongPathNameW(path.c_str(), out.data(),
                                   static_cast<DWORD>(out.size()));
  return n > 0 && n < out.size() ? std::wstring(out.data(), n) : path;
}

std::wstring file_part(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// The file a class's local server runs, from its LocalServer32 command line
// in the view of the registry COM serves a program of this bitness from
// (its own view, else the other), expanded, unquoted and in its long form;
// or empty.
std::wstring server_image(const CLSID& clsid) {
  wchar_t id[64];
  if (StringFromGUID2(clsid, id, 64) == 0) return {};
  const std::wstring key = L"CLSID\\" + std::wstring(id) + L"\\LocalServer32";
  const REGSAM own = sizeof(void*) == 4 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
  const REGSAM other =
      own == KEY_WOW64_32KEY ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
  for (REGSAM view : {own, other}) {
    HKEY server = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ | view,
                      &server) != ERROR_SUCCESS)
      continue;
    wchar_t value[MAX_PATH * 2] = {};
    DWORD type = 0, size = sizeof value - sizeof(wchar_t);
    const LSTATUS read = RegQueryValueExW(
        server, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(server);
    if (read != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
      continue;
    std::wstring line = value;
    if (type == REG_EXPAND_SZ) {
      wchar_t expanded[MAX_PATH * 2];
      const DWORD n = ExpandEnvironmentStringsW(value, expanded, MAX_PATH * 2);
      if (n == 0 || n > MAX_PATH * 2) continue;
      line = expanded;
    }
    // "C:\Program Files\...\et.exe" /automation, or unquoted up to ".exe".
    const size_t start = line.find_first_not_of(L" \t");
    if (start == std::wstring::npos) continue;
    std::wstring path;
    if (line[start] == L'"') {
      path = line.substr(start + 1, line.find(L'"', start + 1) - start - 1);
    } else {
      std::wstring lower = line;
      for (wchar_t& c : lower) c = towlower(c);
      const size_t exe = lower.find(L".exe", start);
      path = exe == std::wstring::npos
                 ? line.substr(start, line.find(L' ', start) - start)
                 : line.substr(start, exe + 4 - start);
    }
    return long_form(path);
  }
  return {};
}

// Whether the process's file is `image` (a full path, or a name alone).
bool runs_image(HANDLE process, const std::wstring& image) {
  std::vector<wchar_t> path(MAX_PATH * 2);
  DWORD size = static_cast<DWORD>(path.size());
  if (!QueryFullProcessImageNameW(process, 0, path.data(), &size)) return false;
  const std::wstring running = long_form(std::wstring(path.data(), size));
  if (image.find_first_of(L"\\/") == std::wstring::npos)
    return _wcsicmp(file_part(running).c_str(), image.c_str()) == 0;
  return _wcsicmp(running.c_str(), image.c_str()) == 0;
}

// Whether the process, still running, was created at or after `since`.
bool started_since(HANDLE process, const FILETIME& since) {
  FILETIME created, exited, kernel, user;
  return WaitForSingleObject(process, 0) == WAIT_TIMEOUT &&
         GetProcessTimes(process, &created, &exited, &kernel, &user) &&
         CompareFileTime(&created, &since) >= 0;
}

constexpr DWORD kHeldAccess =
    PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE;

// The process that starts local servers for COM: on Windows its launch
// service, "DcomLaunch" (in a service host since Windows XP SP2), never the
// client, as the service manager says now; 0 where there is none (Wine
// starts them from the client).
DWORD com_launcher() {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) return 0;
  DWORD id = 0;
  if (SC_HANDLE service =
          OpenServiceW(manager, L"DcomLaunch", SERVICE_QUERY_STATUS)) {
    SERVICE_STATUS_PROCESS status = {};
    DWORD needed = 0;
    if (QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO,
                             reinterpret_cast<BYTE*>(&status), sizeof status,
                             &needed) &&
        status.dwCurrentState == SERVICE_RUNNING)
      id = status.dwProcessId;
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
  return id;
}

// The processes now running, of the file name and in this session, that
// were started for this process's creations: its own children (as Wine
// starts a local server) and those of the COM launcher `launcher` (as
// Windows does; 0 for none), by id.
std::vector<DWORD> started_for_this_program(const std::wstring& name,
                                            DWORD launcher) {
  std::vector<DWORD> found;
  const DWORD self = GetCurrentProcessId();
  DWORD session = 0;
  if (!ProcessIdToSessionId(self, &session)) return found;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return found;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    const DWORD parent = entry.th32ParentProcessID;
    DWORD its_session = 0;
    if ((parent == self || (launcher != 0 && parent == launcher)) &&
        _wcsicmp(entry.szExeFile, name.c_str()) == 0 &&
        ProcessIdToSessionId(entry.th32ProcessID, &its_session) &&
        its_session == session)
      found.push_back(entry.th32ProcessID);
  }
  CloseHandle(snapshot);
  return found;
}

// Whether the process shows a window on the desktop: the run's own
// instance is hidden, so a window shown is the user's, who joined it.
struct WindowSearch {
  DWORD process;
  bool found;
};
BOOL CALLBACK visible_of(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<WindowSearch*>(data);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->process || !IsWindowVisible(window)) return TRUE;
  search->found = true;
  return FALSE;
}
bool shows_a_window(DWORD process) {
  WindowSearch search{process, false};
  EnumWindows(visible_of, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace

bool program_gone(HRESULT hr) {
  switch (hr) {
    case HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE):
    case HRESULT_FROM_WIN32(RPC_S_CALL_FAILED):
    case HRESULT_FROM_WIN32(RPC_S_CALL_FAILED_DNE):
    case RPC_E_DISCONNECTED:
    case RPC_E_SERVER_DIED:
    case RPC_E_SERVER_DIED_DNE:
    case CO_E_OBJNOTCONNECTED:
      return true;
    default:
      return false;
  }
}

Instance::Instance(std::string program) : program_(std::move(program)) {}

Instance::~Instance() {
  if (process_ != nullptr) CloseHandle(process_);
}

IDispatch* Instance::create(const CLSID& clsid, HRESULT& failure) {
  IDispatch* dispatch = nullptr;
  failure =
      CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                       reinterpret_cast<void**>(&dispatch));
  if (SUCCEEDED(failure) && dispatch != nullptr) {
    std::lock_guard<std::mutex> lock(mutex_);
    in_process_ = true;
    return dispatch;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    image_ = server_image(clsid);
    GetSystemTimeAsFileTime(&since_);
  }
  dispatch = nullptr;
  failure = CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(&dispatch));
  if (SUCCEEDED(failure) && dispatch != nullptr) return dispatch;
  if (dispatch != nullptr) dispatch->Release();
  return nullptr;
}

HANDLE Instance::started_process(HWND window) const {
  DWORD id = 0;
  if (window == nullptr || GetWindowThreadProcessId(window, &id) == 0)
    return nullptr;
  HANDLE process = OpenProcess(kHeldAccess, FALSE, id);
  if (process == nullptr) return nullptr;
  // Held, its id is its own: the window must still be of it.
  DWORD still = 0;
  std::lock_guard<std::mutex> lock(mutex_);
  if (GetWindowThreadProcessId(window, &still) == 0 || still != id ||
      image_.empty() || !started_since(process, since_) ||
      !runs_image(process, image_)) {
    CloseHandle(process);
    return nullptr;
  }
  return process;
}

void Instance::prove(Object& application) {
  const auto settle = [this](Proof proof, HANDLE process) {
    std::lock_guard<std::mutex> lock(mutex_);
    proof_ = proof;
    if (process != nullptr) {
      if (process_ != nullptr) CloseHandle(process_);
      process_ = process;
    }
  };
  try {
    if (!in_process()) {
      const int64_t window = application.get("Hwnd").as_int();
      HANDLE process = started_process(
          reinterpret_cast<HWND>(static_cast<intptr_t>(window)));
      if (process == nullptr) return settle(Proof::users, nullptr);
      settle(Proof::pending, process);
    }
    // Started for the run, and yet the user's if it is in their hands.
    const bool shown = application.get("Visible").as_bool();
    const bool holding =
        !shown &&
        application.get("Workbooks").as_object()->get("Count").as_int() > 0;
    settle(shown || holding ? Proof::users : Proof::ours, nullptr);
  } catch (const Error&) {
    if (state() != State::answering) throw;
    settle(Proof::users, nullptr);
  }
}

bool Instance::ours() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return proof_ == Proof::ours;
}

void Instance::hand_to_user() {
  std::lock_guard<std::mutex> lock(mutex_);
  proof_ = Proof::users;
}

bool Instance::in_process() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return in_process_;
}

bool Instance::server_installed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !image_.empty() &&
         GetFileAttributesW(image_.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool Instance::end_started_processes() const {
  if (image_.empty()) return false;
  bool ended = false;
  const std::wstring name = file_part(image_);
  const DWORD launcher = com_launcher();
  for (DWORD id : started_for_this_program(name, launcher)) {
    HANDLE process = OpenProcess(kHeldAccess, FALSE, id);
    if (process == nullptr) continue;
    // Held, its id is its own: it must still be listed as started for this
    // program (the one listed may have ended and its id passed on).
    std::vector<DWORD> still = started_for_this_program(name, launcher);
    if (std::find(still.begin(), still.end(), id) != still.end() &&
        started_since(process, since_) && !shows_a_window(id) &&
        TerminateProcess(process, 1))
      ended = true;
    CloseHandle(process);
  }
  return ended;
}

void Instance::end() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (in_process_ || proof_ == Proof::users) return;
  if (proof_ == Proof::ours && process_ != nullptr) {
    if (shows_a_window(GetProcessId(process_))) {
      proof_ = Proof::users;
      return;
    }
    if (TerminateProcess(process_, 1)) ended_ = true;
    return;
  }
  // Not yet proven by its window: what this program started is its own.
  // (Before a creation by the local server there is no image: none.)
  if (end_started_processes()) ended_ = true;
}

bool Instance::ended() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ended_;
}

Instance::State Instance::state() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_;
}

void Instance::set_state(State state) {
  std::lock_guard<std::mutex> lock(mutex_);
  state_ = state;
}

void Instance::set_past_bound() {
  std::lock_guard<std::mutex> lock(mutex_);
  state_ = ended_ ? State::gone : State::stuck;
}

}  // namespace lorvane
