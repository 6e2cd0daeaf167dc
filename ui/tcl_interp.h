// A thin layer over a Tcl interpreter with Tk: every command goes to Tcl as
// a list of Tcl_Obj words, never as a script joined from strings, and every
// command of ours keeps C++ exceptions on its own side.
#pragma once

#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "content/error.h"

struct Tcl_Interp;
struct Tcl_Obj;
struct Tk_Window_;
typedef struct Tk_Window_* Tk_Window;

namespace lorvane {

class TclInterp {
 public:
  // Tells Tcl where the program is (argv0 as started), so that it finds a
  // script library shipped beside it; before the first interpreter.
  static void find_executable(const char* argv0);

  // A new interpreter with Tcl's library loaded; no Tk yet.
  TclInterp();
  ~TclInterp();
  TclInterp(const TclInterp&) = delete;
  TclInterp& operator=(const TclInterp&) = delete;

  // Loads Tk, which opens the display and makes the main window ".".
  void init_tk();

  // Runs one command given as its words; returns its result.
  std::string eval(std::initializer_list<std::string_view> words);
  std::string eval(const std::vector<std::string>& words);

  // Makes `name` a Tcl command that calls `handler`. An exception thrown by
  // the handler becomes a Tcl error carrying its message.
  void create_command(const std::string& name, std::function<void()> handler);

  // Sends background errors (a failing -command) to stderr as one line
  // "lorvane: <message>", never to a dialog.
  void report_background_errors_on_stderr();

  // Makes a Tk photo image `name` from the bytes of a PNG file.
  void create_photo(const std::string& name, std::string_view png);

  // The Tk window of that path name; throws Error when there is none.
  Tk_Window window(const std::string& path);

  // Global variables.
  void set_int(const std::string& name, int value);
  void set_text(const std::string& name, const std::string& value);
  std::string get(const std::string& name);

 private:
  std::string eval_words(int count, const std::string_view* words);
  // Runs the command; throws Error with Tcl's message when it fails.
  std::string eval_objects(const std::vector<Tcl_Obj*>& objv);
  void set_variable(const std::string& name, Tcl_Obj* value);

  Tcl_Interp* interp_;
};

}  // namespace lorvane
