/*
 * Passes C++ strings and callbacks to Tcl as objects and turns Tcl's failure statuses into Error
 * exceptions. Both eval overloads become string views, then Tcl_Obj words, and end in
 * eval_objects, as create_photo does with its byte array. Callbacks come back through
 * call_handler, which catches exceptions before they could unwind through Tcl's C frames. The
 * interpreter has a single result slot that the next command overwrites, so results and error
 * messages are copied into C++ strings at once.
 */
#include "ui/tcl_interp.h"

#include <tcl.h>
#include <tk.h>
#include <unistd.h>

#include <iostream>

#include "ui/notification.h"

namespace lorvane {
namespace {

// Wraps the std::function so that one plain pointer can travel as Tcl's ClientData. The Tcl
// command owns it: delete_handler frees it when the command is deleted or replaced, or when the
// interpreter goes.
struct Handler {
  std::function<void()> call;
};

int call_handler(ClientData data, Tcl_Interp* interp, int, Tcl_Obj* const*) {
  auto* handler = static_cast<Handler*>(data);
  try {
    handler->call();
    return TCL_OK;
  } catch (const std::exception& e) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj(e.what(), -1));
  } catch (...) {
    // Something thrown that is no std::exception has no message to read, so a fixed text stands in
    // for it.
    Tcl_SetObjResult(interp, Tcl_NewStringObj("unknown failure", -1));
  }
  return TCL_ERROR;
}

void delete_handler(ClientData data) { delete static_cast<Handler*>(data); }

// The background-error command: its first argument is the message.
int write_background_error(ClientData, Tcl_Interp* interp, int objc,
                           Tcl_Obj* const objv[]) {
  // Stays as the message if Tcl passes no argument.
  std::string_view message = "background error";
  if (objc >= 2) {
    int length = 0;
    const char* text = Tcl_GetStringFromObj(objv[1], &length);
    message = std::string_view(text, static_cast<size_t>(length));
  }
  report_failure(message);
  Tcl_ResetResult(interp);
  return TCL_OK;
}

}  // namespace

namespace {
// Set once per process, not per interpreter, so that later interpreters skip the lookup.
bool executable_found = false;
}  // namespace

void TclInterp::find_executable(const char* argv0) {
  Tcl_FindExecutable(argv0);
  executable_found = true;
}

TclInterp::TclInterp() {
  if (!executable_found) find_executable(nullptr);
  interp_ = Tcl_CreateInterp();
  if (Tcl_Init(interp_) != TCL_OK) {
    // Copied before the interpreter that owns the text is deleted. The deletion is needed here
    // because a constructor that throws never gets its destructor run.
    std::string message = Tcl_GetStringResult(interp_);
    Tcl_DeleteInterp(interp_);
    throw Error("cannot start Tcl: " + message);
  }
}

TclInterp::~TclInterp() { Tcl_DeleteInterp(interp_); }

void TclInterp::init_tk() {
  if (Tk_Init(interp_) != TCL_OK) throw Error(Tcl_GetStringResult(interp_));
}

std::string TclInterp::eval_words(int count, const std::string_view* words) {
  std::vector<Tcl_Obj*> objv(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    objv[i] =
        Tcl_NewStringObj(words[i].data(), static_cast<int>(words[i].size()));
  return eval_objects(objv);
}

std::string TclInterp::eval_objects(const std::vector<Tcl_Obj*>& objv) {
  // New objects start with a count of zero. Holding one reference each keeps them alive while the
  // command runs, and dropping it afterwards frees those that Tcl did not keep.
  for (Tcl_Obj* obj : objv) Tcl_IncrRefCount(obj);
  int status = Tcl_EvalObjv(interp_, static_cast<int>(objv.size()), objv.data(),
                            TCL_EVAL_GLOBAL);
  for (Tcl_Obj* obj : objv) Tcl_DecrRefCount(obj);
  int length = 0;
  const char* text = Tcl_GetStringFromObj(Tcl_GetObjResult(interp_), &length);
  // The interpreter keeps its own reference to the result, so it is still readable after the words
  // are released. The same text serves as return value or as error message.
  std::string result(text, static_cast<size_t>(length));
  if (status != TCL_OK) throw Error(result);
  return result;
}

std::string TclInterp::eval(std::initializer_list<std::string_view> words) {
  return eval_words(static_cast<int>(words.size()), words.begin());
}

std::string TclInterp::eval(const std::vector<std::string>& words) {
  std::vector<std::string_view> views(words.begin(), words.end());
  return eval_words(static_cast<int>(views.size()), views.data());
}

void TclInterp::create_command(const std::string& name,
                               std::function<void()> handler) {
  Tcl_CreateObjCommand(interp_, name.c_str(), call_handler,
                       new Handler{std::move(handler)}, delete_handler);
}

void TclInterp::report_background_errors_on_stderr() {
  Tcl_CreateObjCommand(interp_, "::lorvane_background_error",
                       write_background_error, nullptr, nullptr);
  eval({"interp", "bgerror", "", "::lorvane_background_error"});
}

void TclInterp::create_photo(const std::string& name, std::string_view png) {
  // The data goes as a byte array: as a string Tcl would read it as UTF-8.
  std::vector<Tcl_Obj*> objv;
  for (const char* word :
       {"image", "create", "photo", name.c_str(), "-format", "png", "-data"})
    objv.push_back(Tcl_NewStringObj(word, -1));
  objv.push_back(
      Tcl_NewByteArrayObj(reinterpret_cast<const unsigned char*>(png.data()),
                          static_cast<int>(png.size())));
  eval_objects(objv);
}

Tk_Window TclInterp::window(const std::string& path) {
  // Null until init_tk has succeeded and again once the main window is destroyed; the path is then
  // not looked up at all.
  Tk_Window main = Tk_MainWindow(interp_);
  Tk_Window window =
      main ? Tk_NameToWindow(interp_, path.c_str(), main) : nullptr;
  if (window == nullptr) throw Error(Tcl_GetStringResult(interp_));
  return window;
}

void TclInterp::set_variable(const std::string& name, Tcl_Obj* value) {
  // TCL_LEAVE_ERR_MSG puts the reason for a failure in the result, which the throw below reads.
  // Without it the Error could carry a stale text.
  if (Tcl_SetVar2Ex(interp_, name.c_str(), nullptr, value,
                    TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG) == nullptr)
    throw Error(Tcl_GetStringResult(interp_));
}

void TclInterp::set_text(const std::string& name, const std::string& value) {
  set_variable(name,
               Tcl_NewStringObj(value.data(), static_cast<int>(value.size())));
}

void TclInterp::set_int(const std::string& name, int value) {
  set_variable(name, Tcl_NewIntObj(value));
}

std::string TclInterp::get(const std::string& name) {
  Tcl_Obj* value = Tcl_GetVar2Ex(interp_, name.c_str(), nullptr,
                                 TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG);
  if (value == nullptr) throw Error(Tcl_GetStringResult(interp_));
  return Tcl_GetString(value);
}

}  // namespace lorvane
