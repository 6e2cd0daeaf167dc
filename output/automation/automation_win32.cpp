// The system's objects on Windows: COM Automation by late binding, every
// member found with IDispatch::GetIDsOfNames and used with Invoke, each
// call made on its instance's own thread (call_thread_win32.h) while the
// caller waits no longer than the bound. Every interface reference is
// released, there, on every path: one kept would keep a hidden spreadsheet
// process alive after the run.
//
// A spreadsheet program is a separate process that may be busy (Excel
// answers "retry later" while it starts or works), stop answering, or die.
// A call it rejects as busy is tried again every 100 ms: by COM through the
// message filter of the instance's thread, and here where the rejection
// comes back as the call's result. Past the bound the call fails: the
// instance is ended where the run proved it its own (com_instance_win32.h),
// so that it holds no file; any other is let go of, never ended.
#include <oaidl.h>
#include <objbase.h>
#include <objidl.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "output/automation/automation.h"
#include "output/automation/call_thread_win32.h"
#include "output/automation/com_instance_win32.h"
#include "output/common/names.h"
#include "output/common/report.h"
#include "output/common/win32_text.h"

namespace lorvane {
namespace {

// COM's text of an HRESULT: Windows' own message and the code.
std::string hresult_text(HRESULT hr) {
  char code[16];
  snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  return windows_message(static_cast<DWORD>(hr)) + " (" + code + ")";
}

std::string duration_text(DWORD ms) {
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s"
                        : std::to_string(ms) + " ms";
}
std::string bound_text() { return duration_text(system_call_bound_ms()); }
std::string print_bound_text() { return duration_text(print_bound_ms()); }

// A call the program turned away for now, to be made again.
bool busy(HRESULT hr) {
  return hr == RPC_E_CALL_REJECTED || hr == RPC_E_SERVERCALL_RETRYLATER;
}

// A VARIANT that clears what it holds (a BSTR freed, an interface
// released) however its scope is left.
struct Variant {
  Variant() { VariantInit(&v); }
  ~Variant() { VariantClear(&v); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  VARIANT v;
};

// One call as the instance's thread makes it, and what came of it; it
// outlives a caller that let go of it.
struct Invocation {
  ~Invocation() {
    for (VARIANT& argument : arguments)
      if (argument.vt != VT_DISPATCH) VariantClear(&argument);
    // (A result nobody took: released here, which is its thread, since the
    // caller hands its share to the thread when it lets go.)
    if (object != nullptr) object->Release();
  }

  IDispatch* dispatch = nullptr;  // the object asked, held by its ComObject
  std::wstring name;
  WORD flags = 0;
  // The arguments last to first: texts, numbers and booleans as VARIANTs;
  // objects as the IDispatch their ComObject holds, kept alive by it.
  std::vector<VARIANT> arguments;
  std::vector<ObjectRef> objects;

  HRESULT hr = S_OK;
  bool expired = false;
  Value value;                  // a result that is not an object
  IDispatch* object = nullptr;  // an object it gave, until the caller takes it
  std::string exception;        // the text of DISP_E_EXCEPTION

  // On the instance's thread.
  void make(CallWatch& watch);
};

// An argument as COM takes it: text as BSTR, integers as VT_I4, booleans as
// VT_BOOL, objects of COM as VT_DISPATCH (not held: the caller keeps their
// objects).
VARIANT to_variant(const Value& value, std::vector<ObjectRef>& objects);

// A value as COM gave it, but for objects: those stay in the Invocation.
Value scalar_of(const VARIANT& v);

void Invocation::make(CallWatch& watch) {
  LPOLESTR names[] = {name.data()};
  DISPID named_put = DISPID_PROPERTYPUT;
  DISPPARAMS params = {arguments.data(), nullptr,
                       static_cast<UINT>(arguments.size()), 0};
  if (flags == DISPATCH_PROPERTYPUT) {
    params.rgdispidNamedArgs = &named_put;
    params.cNamedArgs = 1;
  }
  Variant result;
  EXCEPINFO info = {};
  bool found = false;
  DISPID id = 0;
  do {
    if (!found) {
      hr =
          dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
      found = SUCCEEDED(hr);
    }
    if (found) {
      UINT bad_argument = 0;
      VariantClear(&result.v);
      hr = dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params,
                            &result.v, &info, &bad_argument);
    }
  } while (busy(hr) && watch.wait_to_retry());
  expired = watch.finish();
  if (hr == DISP_E_EXCEPTION) {
    if (info.pfnDeferredFillIn != nullptr) info.pfnDeferredFillIn(&info);
    if (info.bstrSource != nullptr) exception = narrow(info.bstrSource) + ": ";
    if (info.bstrDescription != nullptr)
      exception += narrow(info.bstrDescription);
    else
      exception += hresult_text(info.scode ? info.scode : hr);
  }
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrHelpFile);
  if (FAILED(hr)) return;
  if (result.v.vt == VT_DISPATCH) {
    object = result.v.pdispVal;
    result.v.vt = VT_EMPTY;
    return;
  }
  try {
    value = scalar_of(result.v);
  } catch (const Error&) {
    hr = DISP_E_TYPEMISMATCH;
  }
}

// What an object a member returns is: a collection's Open or Add gives one
// of its items (Workbooks.Open a Workbook), any other member what it is
// named (Application.Workbooks the Workbooks).
std::string returned_name(const std::string& of, std::string_view member) {
  if ((same_name(member, "Open") || same_name(member, "Add")) &&
      of.size() > 1 && of.back() == 's')
    return of.substr(0, of.size() - 1);
  return std::string(member);
}

// The programs the session passed over (forget_programs_passed_over), each
// with why, in which print (current_print) and whether the user was told:
// a program left stuck is asked nothing again (a new instance of its class,
// from a program serving every client from one process, would only wait on
// the same stuck process), nor is one that was busy past its bound or did
// not start (an Excel waiting for its activation is so at every start).
struct PassedOver {
  std::string program;
  Cause why;
  unsigned long long print;
  bool told;
};
std::mutex passed_over_mutex;
std::vector<PassedOver> programs_passed_over;

void pass_over(const std::string& program, Cause why, bool told) {
  std::lock_guard<std::mutex> lock(passed_over_mutex);
  for (const PassedOver& p : programs_passed_over)
    if (same_name(p.program, program)) return;
  programs_passed_over.push_back({program, why, current_print(), told});
}

// Whether the session passed the program over; if so, told once: in the
// print that found it out, as what it found (its failure told, a print that
// went on without it says what printed), in a later one, that it was
// passed over as stuck since.
bool passed_over(const std::string& program) {
  PassedOver found;
  {
    std::lock_guard<std::mutex> lock(passed_over_mutex);
    auto p = std::find_if(
        programs_passed_over.begin(), programs_passed_over.end(),
        [&](const PassedOver& p) { return same_name(p.program, program); });
    if (p == programs_passed_over.end()) return false;
    found = *p;
    p->told = true;
  }
  const std::string line =
      program +
      ": not asked: passed over for the rest of the session since it " +
      (found.why == Cause::program_busy          ? "was busy past its bound"
       : found.why == Cause::program_not_started ? "did not start"
                                                 : "stopped answering");
  if (found.told) {
    report_line(line);
    return true;
  }
  const Cause told =
      found.why == Cause::program_stuck && found.print != current_print()
          ? Cause::program_still_stuck
          : found.why;
  report_notice(line, told, program);
  return true;
}

// What an exception a program raised comes from, as its own text says:
// the printer (Excel and WPS say "打印机…" or "printer…" when the print
// does not reach it), else the program's refusing the call.
Cause cause_of_exception(const std::string& text) {
  std::string lower = text;
  for (char& c : lower)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("打印机") != std::string::npos ||
                 lower.find("printer") != std::string::npos
             ? Cause::printer_fault
             : Cause::program_refuses;
}

class ComObject final : public Object {
 public:
  // Takes over the reference, which lives on the instance's thread. Its
  // instance's program is the ProgID it was made from, which its failures
  // name ("KET.Application: Workbook.PrintOut: ...").
  ComObject(IDispatch* dispatch, std::shared_ptr<Instance> instance,
            std::string name)
      : Object(std::move(name)),
        instance_(std::move(instance)),
        dispatch_(dispatch) {}
  ~ComObject() override {
    // Released on its thread after the calls before it, never waited for:
    // a stuck program holds the release as it holds a call.
    IDispatch* dispatch = dispatch_;
    instance_->thread().post([dispatch] { dispatch->Release(); });
  }

  IDispatch* dispatch() const { return dispatch_; }
  bool started_for_this_run() const override { return instance_->ours(); }
  bool shared_with_user() const override { return !instance_->in_process(); }
  void hand_to_user() override { instance_->hand_to_user(); }
  bool let_go_of() const override {
    return instance_->state() == Instance::State::stuck;
  }
  std::string program() const override { return instance_->program(); }

  void put_later(std::string_view property, const Value& value) override {
    if (instance_->state() == Instance::State::answering)
      Object::put_later(property, value);
    else
      later(property, DISPATCH_PROPERTYPUT, {value});
  }
  void call_later(std::string_view method, const Args& args) override {
    if (instance_->state() == Instance::State::answering)
      Object::call_later(method, args);
    else
      later(method, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args);
  }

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
    if (waits_given_up())
      throw Error(what, "not asked: Windows is ending the session",
                  Cause::other, instance_->program());
    auto invocation = invocation_of(name, flags, args);
    const bool cut = PrintBound::cuts_next_call();
    const bool back = instance_->thread().run(
        [invocation](CallWatch& watch) { invocation->make(watch); },
        [this] { instance_->end(); });
    if (!back) {
      instance_->set_past_bound();
      // Its share goes to the thread, where it ends if the call comes back.
      instance_->thread().post([left = std::move(invocation)] {});
      throw passed_over_past_bound(what, stuck_cause(), past_bound(false, cut));
    }
    const HRESULT hr = invocation->hr;
    // (A call that answered late, from a program that was not ended,
    // stands.)
    if (invocation->expired && (FAILED(hr) || instance_->ended())) {
      instance_->set_past_bound();
      // What it gave, if anything, is released on its thread, never here.
      instance_->thread().post([left = std::move(invocation)] {});
      throw passed_over_past_bound(
          what, busy(hr) ? Cause::program_busy : stuck_cause(),
          past_bound(busy(hr), cut));
    }
    if (program_gone(hr)) {
      instance_->set_state(Instance::State::gone);
      throw Error(what,
                  "the program ended during the call: " + hresult_text(hr),
                  Cause::program_ended, instance_->program());
    }
    if (hr == DISP_E_EXCEPTION)
      throw Error(what, invocation->exception,
                  cause_of_exception(invocation->exception),
                  instance_->program());
    if (FAILED(hr))
      throw Error(what, hresult_text(hr), Cause::program_refuses,
                  instance_->program());
    if (invocation->object != nullptr) {
      IDispatch* object = invocation->object;
      invocation->object = nullptr;
      return Value(ObjectRef(std::make_shared<ComObject>(
          object, instance_, returned_name(class_name(), name))));
    }
    return invocation->value;
  }

  // The call of the member on this object, its arguments as COM takes
  // them. Throws Error where one cannot go to COM.
  std::shared_ptr<Invocation> invocation_of(std::string_view name, WORD flags,
                                            const Args& args) const {
    auto invocation = std::make_shared<Invocation>();
    invocation->dispatch = dispatch_;
    invocation->name = wide(name);
    invocation->flags = flags;
    for (size_t i = args.size(); i-- > 0;)
      invocation->arguments.push_back(to_variant(args[i], invocation->objects));
    return invocation;
  }

  // The failure of a call past its bound; the session passes its program
  // over from now on (but where the end of the session cut the wait).
  Error passed_over_past_bound(const std::string& what, Cause cause,
                               const std::string& why) const {
    if (!waits_given_up()) pass_over(instance_->program(), cause, false);
    return Error(what, why, cause, instance_->program());
  }

  // Made on the instance's thread once the calls before it are back (a
  // release, a late hand-back), busy answers tried again for a while.
  void later(std::string_view name, WORD flags, const Args& args) {
    if (instance_->state() == Instance::State::gone) return;
    std::shared_ptr<Invocation> invocation;
    try {
      invocation = invocation_of(name, flags, args);
    } catch (const Error&) {
      return;
    }
    report_line(instance_->program() + ": " + class_name() + "." +
                std::string(name) + ": asked once the program answers again");
    // (Released on that thread, after it: the object's own release is
    // posted after this.)
    instance_->thread().post_call(
        [invocation](CallWatch& watch) { invocation->make(watch); });
  }

  // Why a call past its bound failed, and what became of the program.
  // Stuck, and ended by the run (nothing left to close) or left running.
  Cause stuck_cause() const {
    return instance_->ended() ? Cause::program_stuck_ended
                              : Cause::program_stuck;
  }

  // (A call cut short by the print's bound in all, or by the session's
  // end, says so.)
  std::string past_bound(bool was_busy, bool cut) const {
    const std::string waited =
        cut ? "the print's " + print_bound_text() + " in all" : bound_text();
    std::string why =
        waits_given_up()
            ? std::string("not waited for: Windows is ending the session; ")
            : (was_busy ? "busy for " : "no answer within ") + waited + "; ";
    if (instance_->ended())
      return why + "the instance this run started was ended";
    if (instance_->in_process())
      return why + "left running inside this program";
    return why + "left running: not an instance this run started";
  }

  std::shared_ptr<Instance> instance_;
  IDispatch* dispatch_;
};

VARIANT to_variant(const Value& value, std::vector<ObjectRef>& objects) {
  VARIANT out;
  VariantInit(&out);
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
    objects.push_back(value.as_object());
    out.vt = VT_DISPATCH;
    out.pdispVal = com->dispatch();
  }
  return out;
}

Value scalar_of(const VARIANT& v) {
  switch (v.vt) {
    case VT_EMPTY:
    case VT_NULL:
      return Value();
    case VT_BOOL:
      return Value(v.boolVal != VARIANT_FALSE);
    case VT_BSTR:
      return Value(v.bstrVal ? narrow(v.bstrVal) : std::string());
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

// What the creation of a program's object came to, on its thread.
struct Creation {
  ~Creation() {
    if (dispatch != nullptr) dispatch->Release();
  }
  std::wstring prog_id;
  IDispatch* dispatch = nullptr;
  HRESULT failure = S_OK;
  bool expired = false;
};

// The object of the class registered under the ProgID, its instance proven
// the run's or not, or nullptr where none can be made: no such class, or a
// registration its program has outlived (its CLSID or its server gone:
// REGDB_E_CLASSNOTREG, a server that cannot be found or started, or not
// within the bound), which a PC keeps after an uninstall.
ObjectRef create_registered(std::string_view prog_id) {
  auto instance = std::make_shared<Instance>(std::string(prog_id));
  auto creation = std::make_shared<Creation>();
  creation->prog_id = wide(prog_id);
  const bool back = instance->thread().run(
      [creation, instance](CallWatch& watch) {
        CLSID clsid;
        HRESULT hr = CLSIDFromProgID(creation->prog_id.c_str(), &clsid);
        if (SUCCEEDED(hr)) creation->dispatch = instance->create(clsid, hr);
        creation->failure = hr;
        creation->expired = watch.finish();
      },
      [&instance] { instance->end(); });
  if (!back || (creation->expired && instance->ended())) {
    // Passed over, as a program that fails to start (or one made as its
    // bound ran out, its process ended already); what it made, if it ever
    // does, is released on its thread.
    instance->set_past_bound();
    instance->thread().post([left = std::move(creation)] {});
    if (waits_given_up())
      throw Error(std::string(prog_id) +
                  ": its start not waited for: Windows is ending the session" +
                  (instance->ended() ? "; what it started was ended" : ""));
    // Told, and passed over for the rest of the session.
    pass_over(std::string(prog_id), Cause::program_not_started, true);
    report_notice(std::string(prog_id) + ": did not start within " +
                      std::to_string(system_call_bound_ms() / 1000) +
                      " s; passed over" +
                      (instance->ended() ? " (what it started was ended)" : ""),
                  Cause::program_not_started, std::string(prog_id));
    return nullptr;
  }
  if (creation->dispatch == nullptr) {
    // A program that is there and did not start (its server failed to
    // start, or COM gave up on it before the bound) leaves nothing of what
    // this program started for it, and is told; a registration whose
    // program is gone (no class, no server file) is passed over without a
    // word.
    instance->end();
    if (instance->ended() || (creation->failure != REGDB_E_CLASSNOTREG &&
                              instance->server_installed())) {
      pass_over(std::string(prog_id), Cause::program_not_started, true);
      report_notice(
          std::string(prog_id) + ": did not start: " +
              hresult_text(creation->failure) + "; passed over" +
              (instance->ended() ? " (what it started was ended)" : ""),
          Cause::program_not_started, std::string(prog_id));
    }
    return nullptr;
  }
  auto application =
      std::make_shared<ComObject>(creation->dispatch, instance, "Application");
  creation->dispatch = nullptr;
  instance->prove(*application);
  return application;
}

}  // namespace

ObjectRef create_system_object(std::string_view prog_id) {
  // The session ending while a call was waited for: nothing more is
  // started, nor does the print go on through its own print. (An end
  // during a creation below ends it there.)
  if (waits_given_up())
    throw Error(std::string(prog_id) +
                ": not tried: Windows is ending the session");
  // WPS Spreadsheets answers Excel's object model under its own ProgIDs:
  // "KET.Application" since 2019, "ET.Application" before. The first that
  // can be made prints.
  if (same_name(prog_id, "Excel.Application")) {
    for (std::string_view program :
         {"Excel.Application", "KET.Application", "ET.Application"}) {
      if (passed_over(std::string(program))) continue;
      if (PrintBound::spent()) {
        report_line(std::string(program) +
                    ": not tried: the print has waited its " +
                    print_bound_text() + " for the programs before it");
        continue;
      }
      if (ObjectRef object = create_registered(program)) return object;
    }
    return nullptr;
  }
  if (passed_over(std::string(prog_id))) return nullptr;
  return create_registered(prog_id);
}

void forget_programs_passed_over() {
  std::lock_guard<std::mutex> lock(passed_over_mutex);
  programs_passed_over.clear();
}

void end_automation() { call_threads_ended(1000); }

}  // namespace lorvane
