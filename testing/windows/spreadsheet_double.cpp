// A stand-in for a spreadsheet application's automation server, of the
// tests' own, for the Windows program under Wine. Built both as an
// in-process server (a DLL) and as a local server (an exe, as a real
// spreadsheet application registers), it answers the members the program
// uses — Application.Visible (showing its main window as it is set),
// .DisplayAlerts, .Hwnd, .UserControl, .Workbooks, .Quit;
// Workbooks.Open(path), .Count; Workbook.PrintOut, .Close([SaveChanges]) —
// and writes one line per call, and one per object let go of, to the file
// LORVANE_DOUBLE_LOG names. With LORVANE_DOUBLE_FAIL=PrintOut, PrintOut
// raises an exception as Excel does (DISP_E_EXCEPTION with its source and
// description). With LORVANE_DOUBLE_ASK=Close, Close asks whether to save
// the changes, as Excel asks of a file another program wrote, unless
// DisplayAlerts is off or SaveChanges is given: in a hidden instance nobody
// can answer, so it never returns. With LORVANE_DOUBLE_HOLD=1, an open
// workbook holds its file, sharing only reading, as Excel and WPS hold it.
// With LORVANE_DOUBLE_SLOW=PrintOut:MS, PrintOut takes MS milliseconds and
// serves other clients meanwhile, as Excel does while it prints ("*:MS":
// every call).
//
// As the exe, it is the process COM starts for one client (as Excel:
// REGCLS_SINGLEUSE) or, with LORVANE_DOUBLE_SHARED=1, for every client (as
// WPS: REGCLS_MULTIPLEUSE). Started as "spreadsheet_double_server64.exe
// /user" it is the user's own program: visible, holding one unsaved
// workbook, running until it is ended; it serves clients only when
// LORVANE_DOUBLE_SHARED is set, and once it is ready it writes its process
// id to the file LORVANE_DOUBLE_READY names. With LORVANE_DOUBLE_LAUNCHER
// set, the process COM starts has the tests' stand-in for Windows' COM
// launch service (com_launcher.cpp) start the server, as Windows does. Quit
// with alerts off loses the unsaved workbook (it says so in its log); with
// alerts on it asks, and waits for an answer.
#include <oaidl.h>
#include <objbase.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

std::atomic<long> live_objects{0};
std::atomic<long> server_locks{0};
// The instance's state, as Excel's: hidden and empty when COM starts it.
std::atomic<bool> display_alerts{true};
std::atomic<bool> visible{false};
std::atomic<long> open_workbooks{0};
bool users_program = false;  // started by the user, not by COM

void log_line(const std::wstring& line) {
  const char* file = std::getenv("LORVANE_DOUBLE_LOG");
  if (file == nullptr) return;
  FILE* out = std::fopen(file, "ab");
  if (out == nullptr) return;
  const int n = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, nullptr, 0,
                                    nullptr, nullptr);
  std::string utf8(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, utf8.data(), n, nullptr,
                      nullptr);
  std::fprintf(out, "%s\n", utf8.c_str());
  std::fclose(out);
}

// Closed (as a user closes the program), it ends.
LRESULT CALLBACK main_window_proc(HWND window, UINT message, WPARAM w,
                                  LPARAM l) {
  if (message == WM_CLOSE) {
    log_line(L"closed");
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

// The instance's main window, whose handle Application.Hwnd gives.
HWND main_window() {
  static HWND window = [] {
    WNDCLASSW kind = {};
    kind.lpfnWndProc = main_window_proc;
    kind.hInstance = GetModuleHandleW(nullptr);
    kind.lpszClassName = L"LorvaneDoubleMain";
    RegisterClassW(&kind);
    return CreateWindowExW(0, L"LorvaneDoubleMain", L"spreadsheet double",
                           WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                           nullptr, GetModuleHandleW(nullptr), nullptr);
  }();
  return window;
}

void object_gone();

bool told(const char* variable, const char* member) {
  const char* value = std::getenv(variable);
  return value != nullptr && std::string(value) == member;
}

// Whether this call is turned away as busy, and with what.
HRESULT turned_away() {
  static std::atomic<long> calls{0};
  const char* busy = std::getenv("LORVANE_DOUBLE_BUSY");
  if (busy == nullptr) return S_OK;
  const long n = ++calls;
  if (std::string(busy) != "ever" && n > std::atol(busy)) return S_OK;
  return n % 2 ? RPC_E_SERVERCALL_RETRYLATER : RPC_E_CALL_REJECTED;
}

// Whether LORVANE_DOUBLE_ONCE lets them act (this once).
bool this_once() {
  const char* once = std::getenv("LORVANE_DOUBLE_ONCE");
  if (once == nullptr) return true;
  HANDLE made = CreateFileA(once, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (made == INVALID_HANDLE_VALUE) return false;
  CloseHandle(made);
  return true;
}

// With LORVANE_DOUBLE_SLOW=MEMBER:MS, the member takes MS milliseconds,
// serving other clients meanwhile (as Excel does while it prints); "*:MS"
// is every call, as a program that answers each just inside a bound.
void slow(const char* member) {
  const char* slow = std::getenv("LORVANE_DOUBLE_SLOW");
  const std::string prefix = std::string(member) + ":";
  if (slow == nullptr || std::string(slow).rfind(prefix, 0) != 0) return;
  const DWORD until = GetTickCount() + std::atol(slow + prefix.size());
  for (DWORD now; (now = GetTickCount()) < until;) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, until - now, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
      DispatchMessageW(&message);
  }
}

// What LORVANE_DOUBLE_HANG and LORVANE_DOUBLE_EXIT do to the member.
void as_told(const char* member) {
  const bool exits = told("LORVANE_DOUBLE_EXIT", member);
  const bool hangs = told("LORVANE_DOUBLE_HANG", member);
  if ((!exits && !hangs) || !this_once()) return;
  if (exits) {
    log_line(L"exits");
    ExitProcess(3);
  }
  Sleep(INFINITE);
}

// One object of the model: its members are names with DISPIDs.
class Dispatch : public IDispatch {
 public:
  explicit Dispatch(const wchar_t* kind) : kind_(kind) { ++live_objects; }
  virtual ~Dispatch() { --live_objects; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IDispatch) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const long left = --references_;
    if (left == 0) {
      log_line(L"release " + std::wstring(kind_));
      delete this;
      object_gone();
    }
    return static_cast<ULONG>(left);
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count,
                                          LCID, DISPID* ids) override {
    if (const HRESULT busy = turned_away(); busy != S_OK) return busy;
    for (UINT i = 0; i < count; ++i) {
      ids[i] = id_of(names[i]);
      if (ids[i] == DISPID_UNKNOWN) return DISP_E_UNKNOWNNAME;
    }
    return S_OK;
  }

 protected:
  virtual DISPID id_of(const wchar_t* name) = 0;
  const wchar_t* kind_;

 private:
  std::atomic<long> references_{1};
};

HRESULT raise(EXCEPINFO* exception, const wchar_t* description) {
  if (exception != nullptr) {
    *exception = {};
    exception->wCode = 1004;
    exception->bstrSource = SysAllocString(L"Microsoft Excel");
    exception->bstrDescription = SysAllocString(description);
  }
  return DISP_E_EXCEPTION;
}

bool fails(const char* member) { return told("LORVANE_DOUBLE_FAIL", member); }

class Workbook final : public Dispatch {
 public:
  explicit Workbook(const wchar_t* path) : Dispatch(L"Workbook") {
    if (std::getenv("LORVANE_DOUBLE_HOLD") != nullptr)
      file_ = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr,
                          OPEN_EXISTING, 0, nullptr);
  }
  ~Workbook() override { let_go(); }
  void let_go() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
  }
  DISPID id_of(const wchar_t* name) override {
    if (_wcsicmp(name, L"PrintOut") == 0) return 1;
    if (_wcsicmp(name, L"Close") == 0) return 2;
    return DISPID_UNKNOWN;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD,
                                   DISPPARAMS* params, VARIANT*,
                                   EXCEPINFO* exception, UINT*) override {
    if (const HRESULT busy = turned_away(); busy != S_OK) return busy;
    slow("*");
    std::wstring arguments =
        L" with " + std::to_wstring(params->cArgs) + L" arguments";
    if (params->cArgs == 1 && params->rgvarg[0].vt == VT_BOOL)
      arguments += params->rgvarg[0].boolVal ? L" (true)" : L" (false)";
    if (id == 1) {
      log_line(L"Workbook.PrintOut" + arguments);
      as_told("PrintOut");
      slow("PrintOut");
      if (fails("PrintOut")) return raise(exception, L"打印机没有响应。");
      return S_OK;
    }
    if (id == 2) {
      log_line(L"Workbook.Close" + arguments);
      as_told("Close");
      if (told("LORVANE_DOUBLE_ASK", "Close") && display_alerts &&
          params->cArgs == 0) {
        log_line(L"asks: save the changes?");
        Sleep(INFINITE);
      }
      --open_workbooks;
      let_go();
      return S_OK;
    }
    return DISP_E_MEMBERNOTFOUND;
  }

 private:
  HANDLE file_ = INVALID_HANDLE_VALUE;
};

class Workbooks final : public Dispatch {
 public:
  Workbooks() : Dispatch(L"Workbooks") {}
  DISPID id_of(const wchar_t* name) override {
    if (_wcsicmp(name, L"Open") == 0) return 1;
    if (_wcsicmp(name, L"Count") == 0) return 2;
    return DISPID_UNKNOWN;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD,
                                   DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO*, UINT*) override {
    if (const HRESULT busy = turned_away(); busy != S_OK) return busy;
    slow("*");
    if (id == 2) {
      log_line(L"Workbooks.Count");
      result->vt = VT_I4;
      result->lVal = open_workbooks;
      return S_OK;
    }
    if (id != 1) return DISP_E_MEMBERNOTFOUND;
    if (params->cArgs != 1 || params->rgvarg[0].vt != VT_BSTR)
      return DISP_E_BADPARAMCOUNT;
    log_line(L"Workbooks.Open(" + std::wstring(params->rgvarg[0].bstrVal) +
             L")");
    as_told("Open");
    ++open_workbooks;
    result->vt = VT_DISPATCH;
    result->pdispVal = new Workbook(params->rgvarg[0].bstrVal);
    return S_OK;
  }
};

class Application final : public Dispatch {
 public:
  Application() : Dispatch(L"Application") {}
  DISPID id_of(const wchar_t* name) override {
    if (_wcsicmp(name, L"Visible") == 0) return 1;
    if (_wcsicmp(name, L"Workbooks") == 0) return 2;
    if (_wcsicmp(name, L"Quit") == 0) return 3;
    if (_wcsicmp(name, L"DisplayAlerts") == 0) return 4;
    if (_wcsicmp(name, L"Hwnd") == 0) return 5;
    if (_wcsicmp(name, L"UserControl") == 0) return 6;
    return DISPID_UNKNOWN;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags,
                                   DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO*, UINT*) override {
    if (const HRESULT busy = turned_away(); busy != S_OK) return busy;
    slow("*");
    if (id == 1 || id == 4) {
      std::atomic<bool>& state = id == 1 ? visible : display_alerts;
      const std::wstring name =
          id == 1 ? L"Application.Visible" : L"Application.DisplayAlerts";
      if (!(flags & DISPATCH_PROPERTYPUT)) {
        log_line(name);
        result->vt = VT_BOOL;
        result->boolVal = state ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
      }
      const VARIANT& v = params->rgvarg[0];
      std::wstring value = v.vt == VT_BOOL ? (v.boolVal ? L"true" : L"false")
                           : v.vt == VT_I4 ? std::to_wstring(v.lVal)
                                           : L"?";
      state = v.vt == VT_BOOL ? v.boolVal != 0 : v.vt == VT_I4 && v.lVal != 0;
      log_line(name + L"=" + value);
#ifdef LORVANE_DOUBLE_EXE
      // As Excel's: a program shown shows its main window.
      if (id == 1) ShowWindow(main_window(), visible ? SW_SHOWNA : SW_HIDE);
#endif
      return S_OK;
    }
    if (id == 6) {
      // Started by the user, or in her hands since.
      log_line(L"Application.UserControl");
      result->vt = VT_BOOL;
      result->boolVal = users_program ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    }
    if (id == 2) {
      log_line(L"Application.Workbooks");
      result->vt = VT_DISPATCH;
      result->pdispVal = new Workbooks();
      return S_OK;
    }
    if (id == 3) {
      log_line(L"Application.Quit with " + std::to_wstring(params->cArgs) +
               L" arguments");
      as_told("Quit");
      if (open_workbooks > 0 && display_alerts) {
        log_line(L"asks: save the changes?");
        Sleep(INFINITE);
      }
      if (open_workbooks > 0) log_line(L"unsaved work lost");
      open_workbooks = 0;
      if (users_program) PostQuitMessage(0);
      return S_OK;
    }
    if (id == 5) {
      log_line(L"Application.Hwnd");
      result->vt = VT_I4;
      result->lVal =
          static_cast<LONG>(reinterpret_cast<LONG_PTR>(main_window()));
      return S_OK;
    }
    return DISP_E_MEMBERNOTFOUND;
  }
};

class Factory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *out = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid,
                                           void** out) override {
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    log_line(L"create Application");
    Application* app = new Application();
    const HRESULT hr = app->QueryInterface(iid, out);
    app->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    server_locks += lock ? 1 : -1;
    if (!lock) object_gone();  // the last hold may go after the last object
    return S_OK;
  }
};

Factory factory;

// The class this double answers as: {6C0F9A3E-52B1-4B9E-9D2A-7A1C3E5F0B11}.
const CLSID kClsid = {0x6c0f9a3e,
                      0x52b1,
                      0x4b9e,
                      {0x9d, 0x2a, 0x7a, 0x1c, 0x3e, 0x5f, 0x0b, 0x11}};

DWORD main_thread = 0;

void object_gone() {
  // A local server COM started ends once its last object is let go of,
  // unless it is busy for ever (as Office waiting for its activation, which
  // no client's letting go ends).
  if (main_thread != 0 && !users_program && live_objects == 0 &&
      server_locks == 0 && !told("LORVANE_DOUBLE_BUSY", "ever"))
    PostThreadMessageW(main_thread, WM_QUIT, 0, 0);
}

}  // namespace

#ifdef LORVANE_DOUBLE_EXE
namespace {

// Started by COM with LORVANE_DOUBLE_LAUNCHER set, the stand-in has the
// tests' stand-in for Windows' COM launch service start it instead, with
// the same command line and environment, and waits for it: the server that
// serves is then that service's child, as Windows starts a local server, not
// the client's, as Wine does. 0 once the server it started has ended.
int relay_to_launcher() {
  std::wstring message = std::wstring(GetCommandLineW()) + L" /launched";
  message.push_back(L'\0');
  wchar_t* environment = GetEnvironmentStringsW();
  const wchar_t* end = environment;
  while (*end != L'\0') end += std::wcslen(end) + 1;
  message.append(environment, static_cast<size_t>(end - environment));
  FreeEnvironmentStringsW(environment);
  const wchar_t pipe_name[] = L"\\\\.\\pipe\\lorvane-com-launcher";
  if (!WaitNamedPipeW(pipe_name, 10000)) return 1;
  HANDLE pipe = CreateFileW(pipe_name, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) return 1;
  DWORD mode = PIPE_READMODE_MESSAGE, written = 0, read = 0, id = 0;
  SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
  const bool sent =
      WriteFile(pipe, message.data(),
                static_cast<DWORD>(message.size() * sizeof(wchar_t)), &written,
                nullptr) &&
      ReadFile(pipe, &id, sizeof id, &read, nullptr) && id != 0;
  CloseHandle(pipe);
  if (!sent) return 1;
  log_line(L"started by the launcher as process " + std::to_wstring(id));
  // Wine gives up a creation once the process it started ends: this one
  // waits for the server it relayed to (Windows keeps no such process).
  if (HANDLE server = OpenProcess(SYNCHRONIZE, FALSE, id)) {
    WaitForSingleObject(server, INFINITE);
    CloseHandle(server);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  main_thread = GetCurrentThreadId();
  users_program = argc > 1 && std::string(argv[1]) == "/user";
  if (!users_program && std::getenv("LORVANE_DOUBLE_LAUNCHER") != nullptr &&
      std::wcsstr(GetCommandLineW(), L" /launched") == nullptr)
    return relay_to_launcher();
  const bool shared = std::getenv("LORVANE_DOUBLE_SHARED") != nullptr;
  if (users_program) {
    visible = true;
    open_workbooks = 1;
    log_line(L"the user's program, with 1 unsaved workbook");
  } else {
    as_told("start");
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (visible) ShowWindow(main_window(), SW_SHOWNA);
  main_window();
  DWORD cookie = 0;
  if ((!users_program || shared) &&
      FAILED(CoRegisterClassObject(
          kClsid, &factory, CLSCTX_LOCAL_SERVER,
          shared ? REGCLS_MULTIPLEUSE : REGCLS_SINGLEUSE, &cookie)))
    return 1;
  if (const char* ready = std::getenv("LORVANE_DOUBLE_READY")) {
    if (FILE* out = std::fopen(ready, "wb")) {
      std::fprintf(out, "%lu\n", GetCurrentProcessId());
      std::fclose(out);
    }
  }
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  if (cookie != 0) CoRevokeClassObject(cookie);
  CoUninitialize();
  return 0;
}
#else
extern "C" HRESULT __stdcall DllGetClassObject(REFCLSID clsid, REFIID iid,
                                               void** out) {
  if (clsid != kClsid) return CLASS_E_CLASSNOTAVAILABLE;
  return factory.QueryInterface(iid, out);
}

extern "C" HRESULT __stdcall DllCanUnloadNow() {
  return live_objects == 0 && server_locks == 0 ? S_OK : S_FALSE;
}
#endif
