// The system's objects on Windows: COM Automation by late binding, every
// member found with IDispatch::GetIDsOfNames and used with Invoke. Every
// interface reference is released on every path: one kept would keep a
// hidden spreadsheet process alive after the run.
//
// A spreadsheet program is a separate process that may be busy (Excel
// answers "retry later" while it starts or works), stop answering, or die.
// A call it rejects as busy is tried again every 100 ms: by COM through the
// message filter registered on the calling thread, and here where the
// rejection comes back as the call's result. No call, creation included,
// takes longer than the bound (set_system_call_bound): past it the call is
// cancelled, and the instance the call's creation started is ended, so that
// it holds no file; a program the user had running is never ended.
#include <oaidl.h>
#include <objbase.h>
#include <objidl.h>
#include <tlhelp32.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "output/automation/automation.h"
#include "output/common/names.h"
#include "output/common/win32_text.h"

namespace lorvane {
namespace {

// COM's text of an HRESULT: Windows' own message and the code.
std::string hresult_text(HRESULT hr) {
  char code[16];
  snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  return windows_message(static_cast<DWORD>(hr)) + " (" + code + ")";
}

DWORD call_bound_ms = static_cast<DWORD>(kSystemCallBound.count());

std::string bound_text() {
  return call_bound_ms % 1000 == 0 ? std::to_string(call_bound_ms / 1000) + " s"
                                   : std::to_string(call_bound_ms) + " ms";
}

// A call the program turned away for now, to be made again.
bool busy(HRESULT hr) {
  return hr == RPC_E_CALL_REJECTED || hr == RPC_E_SERVERCALL_RETRYLATER;
}

// A call that failed because the program's process is gone.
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

// The file name a class's local server runs as ("EXCEL.EXE"), from its
// LocalServer32 command line in either view of the registry, or empty.
std::wstring server_image(const CLSID& clsid) {
  wchar_t id[64];
  if (StringFromGUID2(clsid, id, 64) == 0) return {};
  const std::wstring key = L"CLSID\\" + std::wstring(id) + L"\\LocalServer32";
  for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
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
    std::wstring line = value, path;
    if (type == REG_EXPAND_SZ) {
      wchar_t expanded[MAX_PATH * 2];
      const DWORD n = ExpandEnvironmentStringsW(value, expanded, MAX_PATH * 2);
      if (n == 0 || n > MAX_PATH * 2) continue;
      line = expanded;
    }
    // "C:\Program Files\...\et.exe" /automation, or unquoted up to ".exe".
    const size_t start = line.find_first_not_of(L" \t");
    if (start == std::wstring::npos) continue;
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
    // A short 8.3 form (C:\PROGRA~1\...\EXCEL.EXE) as the process is named.
    wchar_t long_path[MAX_PATH * 2];
    const DWORD n = GetLongPathNameW(path.c_str(), long_path, MAX_PATH * 2);
    if (n > 0 && n < MAX_PATH * 2) path = long_path;
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
  }
  return {};
}

// The processes now running the image.
std::set<DWORD> processes_of(const std::wstring& image) {
  std::set<DWORD> found;
  if (image.empty()) return found;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return found;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry))
    if (_wcsicmp(entry.szExeFile, image.c_str()) == 0)
      found.insert(entry.th32ProcessID);
  CloseHandle(snapshot);
  return found;
}

// One instance of a program, as all the objects it gave share it: the
// process its creation started, if that can be told (a program that serves
// every client from one process, as WPS may, starts none), and whether it
// still answers.
class Instance {
 public:
  Instance(std::string program, std::wstring image)
      : program_(std::move(program)),
        image_(std::move(image)),
        before_(processes_of(image_)) {}

  const std::string& program() const { return program_; }

  ~Instance() {
    if (started_ != nullptr) CloseHandle(started_);
  }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  // Once its creation is done: the one process of the image that was not
  // there before it, if exactly one is new; else none (never a guess). It
  // is held from then on, so that its id cannot pass to another process.
  void find_started() { started_ = open_newly_started(); }

  // Ends the process it started, if it did (from any thread). Creation
  // still going on: the one new process of its image.
  void end() {
    HANDLE process = started_ != nullptr ? started_ : open_newly_started();
    if (process == nullptr) return;
    if (TerminateProcess(process, 1)) ended_ = true;
    if (process != started_) CloseHandle(process);
  }
  bool ended() const { return ended_; }

  // What became of it: still answering, gone (ended here or crashed), or
  // stuck (it stopped answering and could not be ended). A program gone or
  // stuck is asked nothing more.
  enum class State { answering, gone, stuck };
  State state() const { return state_; }
  void set_state(State state) { state_ = state; }

 private:
  HANDLE open_newly_started() const {
    DWORD pid = 0;
    for (DWORD now : processes_of(image_)) {
      if (before_.count(now) != 0) continue;
      if (pid != 0) return nullptr;
      pid = now;
    }
    return pid != 0 ? OpenProcess(PROCESS_TERMINATE, FALSE, pid) : nullptr;
  }

  std::string program_;
  std::wstring image_;
  std::set<DWORD> before_;
  HANDLE started_ = nullptr;
  std::atomic<bool> ended_{false};
  State state_ = State::answering;
};

class CallWatch;
// The watch of the call the thread is making (the filter's question).
thread_local CallWatch* current_call = nullptr;

// One outgoing call under the bound. Past it, a timer-queue thread marks
// the call expired, ends the instance the program's creation started, and
// posts the calling thread a message: COM's wait then asks the filter,
// which cancels the call.
class CallWatch {
 public:
  explicit CallWatch(Instance& instance)
      : instance_(instance), thread_(GetCurrentThreadId()) {
    current_call = this;
    if (!CreateTimerQueueTimer(&timer_, nullptr, expire, this, call_bound_ms, 0,
                               WT_EXECUTEONLYONCE))
      timer_ = nullptr;
  }
  ~CallWatch() { finish(); }
  CallWatch(const CallWatch&) = delete;
  CallWatch& operator=(const CallWatch&) = delete;

  // Ends the watch once the call is back, waiting for an expiry under way
  // to finish (the instance ended, or not), and tells whether the call ran
  // past its bound.
  bool finish() {
    if (timer_ != nullptr)
      DeleteTimerQueueTimer(nullptr, timer_, INVALID_HANDLE_VALUE);
    timer_ = nullptr;
    current_call = nullptr;
    return expired_;
  }

  bool expired() const { return expired_; }

  // Waits 100 ms before a busy call is made again; false once past the
  // bound.
  bool wait_to_retry() {
    if (!expired_) Sleep(100);
    return !expired_;
  }

 private:
  static void CALLBACK expire(void* watch, BOOLEAN) {
    auto* self = static_cast<CallWatch*>(watch);
    self->expired_ = true;
    self->instance_.end();
    PostThreadMessageW(self->thread_, WM_NULL, 0, 0);
  }

  Instance& instance_;
  DWORD thread_;
  HANDLE timer_ = nullptr;
  std::atomic<bool> expired_{false};
};

// The calling thread's message filter: a call the program turns away as
// busy is made again every 100 ms while its bound lasts, and a call past
// its bound is cancelled at the next message (the expiry posts one).
class MessageFilter final : public IMessageFilter {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IMessageFilter) {
      *out = static_cast<IMessageFilter*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // One for the process, never freed.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  DWORD STDMETHODCALLTYPE HandleInComingCall(DWORD, HTASK, DWORD,
                                             LPINTERFACEINFO) override {
    return SERVERCALL_ISHANDLED;
  }
  DWORD STDMETHODCALLTYPE RetryRejectedCall(HTASK, DWORD elapsed_ms,
                                            DWORD reject_type) override {
    const bool expired = current_call != nullptr ? current_call->expired()
                                                 : elapsed_ms >= call_bound_ms;
    if (expired || (reject_type != SERVERCALL_RETRYLATER &&
                    reject_type != SERVERCALL_REJECTED))
      return static_cast<DWORD>(-1);
    return 100;
  }
  DWORD STDMETHODCALLTYPE MessagePending(HTASK, DWORD, DWORD) override {
    return current_call != nullptr && current_call->expired()
               ? PENDINGMSG_CANCELCALL
               : PENDINGMSG_WAITDEFPROCESS;
  }
};

MessageFilter message_filter;

// A VARIANT that clears what it holds (a BSTR freed, an interface
// released) however its scope is left.
struct Variant {
  Variant() { VariantInit(&v); }
  ~Variant() { VariantClear(&v); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  VARIANT v;
};

class ComObject;

// An argument as COM takes it: text as BSTR, integers as VT_I4, booleans as
// VT_BOOL, objects of COM as VT_DISPATCH.
void to_variant(const Value& value, VARIANT& out);

// A value as COM gave it; an object is a ComObject named `name` of the
// instance.
Value from_variant(const VARIANT& v, const std::shared_ptr<Instance>& instance,
                   const std::string& name);

// What an object a member returns is: a collection's Open or Add gives one
// of its items (Workbooks.Open a Workbook), any other member what it is
// named (Application.Workbooks the Workbooks).
std::string returned_name(const std::string& of, std::string_view member) {
  if ((same_name(member, "Open") || same_name(member, "Add")) &&
      of.size() > 1 && of.back() == 's')
    return of.substr(0, of.size() - 1);
  return std::string(member);
}

class ComObject final : public Object {
 public:
  // Takes over the reference. Its instance's program is the ProgID it was
  // made from, which its failures name ("KET.Application: Workbook.PrintOut:
  // ...").
  ComObject(IDispatch* dispatch, std::shared_ptr<Instance> instance,
            std::string name)
      : Object(std::move(name)),
        instance_(std::move(instance)),
        dispatch_(dispatch) {}
  ~ComObject() override {
    // A stuck program would hold the release as it held the call: its
    // proxy is left, not released.
    if (instance_->state() != Instance::State::stuck) dispatch_->Release();
  }

  IDispatch* dispatch() const { return dispatch_; }

  Value get(std::string_view property) override {
    return invoke(property, DISPATCH_PROPERTYGET, {});
  }
  void put(std::string_view property, const Value& value) override {
    invoke(property, DISPATCH_PROPERTYPUT, {value});
  }
  Value call(std::string_view method, const Args& args) override {
    return invoke(method, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args);
  }

 private:
  Value invoke(std::string_view name, WORD flags, const Args& args) {
    const std::string what =
        instance_->program() + ": " + class_name() + "." + std::string(name);
    if (instance_->state() != Instance::State::answering)
      throw Error(what, "not asked: the program no longer answers",
                  Cause::program_stuck, instance_->program());
    std::wstring wname = wide(name);
    LPOLESTR names[] = {wname.data()};
    // Arguments go last to first.
    std::vector<Variant> holders(args.size());
    std::vector<VARIANTARG> arguments(args.size());
    for (size_t i = 0; i < args.size(); ++i) {
      to_variant(args[args.size() - 1 - i], holders[i].v);
      arguments[i] = holders[i].v;
    }
    DISPID named_put = DISPID_PROPERTYPUT;
    DISPPARAMS params = {arguments.data(), nullptr,
                         static_cast<UINT>(arguments.size()), 0};
    if (flags == DISPATCH_PROPERTYPUT) {
      params.rgdispidNamedArgs = &named_put;
      params.cNamedArgs = 1;
    }
    Variant result;
    EXCEPINFO exception = {};
    HRESULT hr = S_OK;
    bool found = false;
    CallWatch watch(*instance_);
    DISPID id = 0;
    do {
      if (!found) {
        hr = dispatch_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT,
                                      &id);
        found = SUCCEEDED(hr);
      }
      if (found) {
        UINT bad_argument = 0;
        hr = dispatch_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags,
                               &params, &result.v, &exception, &bad_argument);
      }
    } while (busy(hr) && watch.wait_to_retry());
    // (A call that answered late, from a program that was not ended,
    // stands.)
    if (watch.finish() && (FAILED(hr) || instance_->ended())) {
      instance_->set_state(instance_->ended() ? Instance::State::gone
                                              : Instance::State::stuck);
      clear(exception);
      throw Error(
          what,
          (busy(hr) ? "busy for " : "no answer within ") + bound_text() +
              (instance_->ended() ? "; the instance this run started was ended"
                                  : ""),
          busy(hr) ? Cause::program_busy : Cause::program_stuck,
          instance_->program());
    }
    if (program_gone(hr)) {
      instance_->set_state(Instance::State::gone);
      throw Error(what,
                  "the program ended during the call: " + hresult_text(hr),
                  Cause::program_ended, instance_->program());
    }
    if (hr == DISP_E_EXCEPTION) {
      if (exception.pfnDeferredFillIn != nullptr)
        exception.pfnDeferredFillIn(&exception);
      std::string message;
      if (exception.bstrSource != nullptr)
        message = narrow(exception.bstrSource) + ": ";
      if (exception.bstrDescription != nullptr)
        message += narrow(exception.bstrDescription);
      else
        message += hresult_text(exception.scode ? exception.scode : hr);
      clear(exception);
      throw Error(what, message, Cause::program_refuses, instance_->program());
    }
    if (FAILED(hr))
      throw Error(what, hresult_text(hr), Cause::program_refuses,
                  instance_->program());
    return from_variant(result.v, instance_, returned_name(class_name(), name));
  }

  static void clear(EXCEPINFO& exception) {
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    exception = {};
  }

  std::shared_ptr<Instance> instance_;
  IDispatch* dispatch_;
};

void to_variant(const Value& value, VARIANT& out) {
  if (value.empty()) {
    out.vt = VT_EMPTY;
  } else if (value.is_bool()) {
    out.vt = VT_BOOL;
    out.boolVal = value.as_bool() ? VARIANT_TRUE : VARIANT_FALSE;
  } else if (value.is_int()) {
    out.vt = VT_I4;
    out.lVal = static_cast<LONG>(value.as_int());
  } else if (value.is_text()) {
    const std::wstring text = wide(value.as_text());
    out.vt = VT_BSTR;
    out.bstrVal =
        SysAllocStringLen(text.c_str(), static_cast<UINT>(text.size()));
  } else {
    auto* com = dynamic_cast<ComObject*>(value.as_object().get());
    if (com == nullptr)
      throw Error("type mismatch: only COM's own objects go to COM");
    out.vt = VT_DISPATCH;
    out.pdispVal = com->dispatch();
    out.pdispVal->AddRef();
  }
}

Value from_variant(const VARIANT& v, const std::shared_ptr<Instance>& instance,
                   const std::string& name) {
  switch (v.vt) {
    case VT_EMPTY:
    case VT_NULL:
      return Value();
    case VT_BOOL:
      return Value(v.boolVal != VARIANT_FALSE);
    case VT_BSTR:
      return Value(v.bstrVal ? narrow(v.bstrVal) : std::string());
    case VT_DISPATCH:
      if (v.pdispVal == nullptr) return Value();
      v.pdispVal->AddRef();
      return Value(
          ObjectRef(std::make_shared<ComObject>(v.pdispVal, instance, name)));
    default: {
      Variant number;
      if (SUCCEEDED(
              VariantChangeType(&number.v, const_cast<VARIANT*>(&v), 0, VT_I8)))
        return Value(static_cast<int64_t>(number.v.llVal));
      throw Error("type mismatch: COM gave a value of type " +
                  std::to_string(v.vt));
    }
  }
}

// The object of the class registered under the ProgID, or nullptr where
// none can be made: no such class, or a registration its program has
// outlived (its CLSID or its server gone: REGDB_E_CLASSNOTREG, a server
// that cannot be found or started, or not within the bound), which a PC
// keeps after an uninstall.
ObjectRef create_registered(std::string_view prog_id) {
  CLSID clsid;
  const std::wstring id = wide(prog_id);
  if (FAILED(CLSIDFromProgID(id.c_str(), &clsid))) return nullptr;
  auto instance =
      std::make_shared<Instance>(std::string(prog_id), server_image(clsid));
  IDispatch* dispatch = nullptr;
  CallWatch watch(*instance);
  const HRESULT hr = CoCreateInstance(
      clsid, nullptr, CLSCTX_LOCAL_SERVER | CLSCTX_INPROC_SERVER, IID_IDispatch,
      reinterpret_cast<void**>(&dispatch));
  if (watch.finish() || FAILED(hr) || dispatch == nullptr) {
    // (One made as its bound ran out: its process is ended already.)
    if (dispatch != nullptr) dispatch->Release();
    return nullptr;
  }
  instance->find_started();
  return std::make_shared<ComObject>(dispatch, std::move(instance),
                                     "Application");
}

}  // namespace

ObjectRef create_system_object(std::string_view prog_id) {
  // COM, apartment-threaded, for the thread that drives the spreadsheet
  // programs (the GUI thread), from its first object on, with the message
  // filter that waits out a busy program.
  thread_local const bool com_ready =
      SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) &&
      SUCCEEDED(CoRegisterMessageFilter(&message_filter, nullptr));
  (void)com_ready;
  // WPS Spreadsheets answers Excel's object model under its own ProgIDs:
  // "KET.Application" since 2019, "ET.Application" before. The first that
  // can be made prints.
  if (same_name(prog_id, "Excel.Application")) {
    for (std::string_view program :
         {"Excel.Application", "KET.Application", "ET.Application"})
      if (ObjectRef object = create_registered(program)) return object;
    return nullptr;
  }
  return create_registered(prog_id);
}

void set_system_call_bound(std::chrono::milliseconds bound) {
  call_bound_ms = static_cast<DWORD>(bound.count());
}

}  // namespace lorvane
