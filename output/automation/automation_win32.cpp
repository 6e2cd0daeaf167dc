// The system's objects on Windows: COM Automation by late binding, every
// member found with IDispatch::GetIDsOfNames and used with Invoke. Every
// interface reference is released on every path: one kept would keep a
// hidden spreadsheet process alive after the run.
#include <oaidl.h>
#include <objbase.h>
#include <windows.h>

#include <memory>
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
// program `program`.
Value from_variant(const VARIANT& v, const std::string& program,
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
  // Takes over the reference. `program` is the ProgID it was made from,
  // which its failures name ("KET.Application: Workbook.PrintOut: ...").
  ComObject(IDispatch* dispatch, std::string program, std::string name)
      : Object(std::move(name)),
        program_(std::move(program)),
        dispatch_(dispatch) {}
  ~ComObject() override { dispatch_->Release(); }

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
        program_ + ": " + class_name() + "." + std::string(name);
    std::wstring wname = wide(name);
    LPOLESTR names[] = {wname.data()};
    DISPID id = 0;
    HRESULT hr =
        dispatch_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) throw Error(what, hresult_text(hr));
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
    UINT bad_argument = 0;
    hr = dispatch_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params,
                           &result.v, &exception, &bad_argument);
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
      SysFreeString(exception.bstrSource);
      SysFreeString(exception.bstrDescription);
      SysFreeString(exception.bstrHelpFile);
      throw Error(what, message);
    }
    if (FAILED(hr)) throw Error(what, hresult_text(hr));
    return from_variant(result.v, program_, returned_name(class_name(), name));
  }

  std::string program_;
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

Value from_variant(const VARIANT& v, const std::string& program,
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
          ObjectRef(std::make_shared<ComObject>(v.pdispVal, program, name)));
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
// that cannot be found or started), which a PC keeps after an uninstall.
ObjectRef create_registered(std::string_view prog_id) {
  CLSID clsid;
  const std::wstring id = wide(prog_id);
  if (FAILED(CLSIDFromProgID(id.c_str(), &clsid))) return nullptr;
  IDispatch* dispatch = nullptr;
  if (FAILED(CoCreateInstance(
          clsid, nullptr, CLSCTX_LOCAL_SERVER | CLSCTX_INPROC_SERVER,
          IID_IDispatch, reinterpret_cast<void**>(&dispatch))) ||
      dispatch == nullptr)
    return nullptr;
  return std::make_shared<ComObject>(dispatch, std::string(prog_id),
                                     "Application");
}

}  // namespace

ObjectRef create_system_object(std::string_view prog_id) {
  // COM, apartment-threaded, for the thread that drives the spreadsheet
  // programs (the GUI thread), from its first object on.
  thread_local const bool com_ready =
      SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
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

}  // namespace lorvane
