// A small late-binding object layer, as an automation client sees it:
// objects made by ProgID from a registry of classes, and properties and
// methods found by name at run time without regard to case.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "content/error.h"

namespace lorvane {

class Object;
using ObjectRef = std::shared_ptr<Object>;

// Empty, integer, boolean, text or object.
class Value {
 public:
  Value() = default;
  Value(int v) : v_(int64_t{v}) {}
  Value(int64_t v) : v_(v) {}
  Value(bool v) : v_(v) {}
  Value(std::string v) : v_(std::move(v)) {}
  Value(std::string_view v) : v_(std::string(v)) {}
  Value(const char* v) : v_(std::string(v)) {}
  Value(ObjectRef v) : v_(std::move(v)) {}

  bool empty() const { return std::holds_alternative<std::monostate>(v_); }
  bool is_int() const { return std::holds_alternative<int64_t>(v_); }
  bool is_bool() const { return std::holds_alternative<bool>(v_); }
  bool is_text() const { return std::holds_alternative<std::string>(v_); }

  // Each throws Error when the value is of another kind; a
  // boolean reads as 0 or 1, an integer as a boolean by being non-zero.
  int64_t as_int() const;
  bool as_bool() const;
  const std::string& as_text() const;
  const ObjectRef& as_object() const;

 private:
  std::variant<std::monostate, int64_t, bool, std::string, ObjectRef> v_;
};

using Args = std::vector<Value>;

// An object whose members are looked up by name when they are used: by
// default in a table of its own (property(), method()); an object of the
// system's (COM on Windows) asks its server instead.
class Object {
 public:
  explicit Object(std::string class_name)
      : class_name_(std::move(class_name)) {}
  virtual ~Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  virtual Value get(std::string_view property);
  virtual void put(std::string_view property, const Value& value);
  virtual Value call(std::string_view method, const Args& args = {});

  // The name its messages give it ("Application", "Workbooks").
  const std::string& class_name() const { return class_name_; }

  // Whether its program is an instance this run started, to be hidden,
  // shown and quit as the run sees fit; one that is not (the user's own,
  // which a program that serves every client from one process hands out)
  // is left as it was. The program's own classes are always the run's.
  virtual bool started_for_this_run() const { return true; }
  // Whether its program was let go of, still running: a call to it ran past
  // its bound and the program was not ended (the user's own, or one the
  // run could not prove its own). What it has open, it may still hold.
  virtual bool let_go_of() const { return false; }
  // Whether the user can reach its program too: another program's, which a
  // file she opens or a client of hers may join while the run uses it (the
  // run then looks again before each step that could touch her work). The
  // program's own classes are the run's alone.
  virtual bool shared_with_user() const { return false; }
  // The instance is hers from now on: never hidden, quit or ended by the
  // run.
  virtual void hand_to_user() {}
  // The program it belongs to, as its failures name it (the ProgID it was
  // made from, "KET.Application"); empty for the program's own classes.
  virtual std::string program() const { return {}; }

  // For a program let go of while a call is still under way: the put or
  // call is made once that call is back, if it ever is, after those asked
  // before it; nothing waits for it and its failure is nobody's. Where no
  // call is under way it is made at once, its failure ignored likewise.
  virtual void put_later(std::string_view property, const Value& value);
  virtual void call_later(std::string_view method, const Args& args = {});

 protected:
  void property(std::string name, std::function<Value()> get,
                std::function<void(const Value&)> put = nullptr);
  void method(std::string name, size_t min_args, size_t max_args,
              std::function<Value(const Args&)> call);

 private:
  struct Member {
    std::string name;
    std::function<Value()> get;
    std::function<void(const Value&)> put;
    std::function<Value(const Args&)> call;
    size_t min_args = 0, max_args = 0;
  };
  const Member& find(std::string_view name) const;

  std::string class_name_;
  std::vector<Member> members_;
};

// Classes by ProgID (matched without regard to case).
class ClassRegistry {
 public:
  using Factory = std::function<ObjectRef()>;
  // Registers the class, replacing one of the same ProgID.
  void add(std::string prog_id, Factory factory);
  // A new object of the class, or nullptr where none is registered.
  ObjectRef create(std::string_view prog_id) const;

 private:
  std::vector<std::pair<std::string, Factory>> classes_;
};

// The process's registry: empty until start-up registers the classes the
// program offers.
ClassRegistry& class_registry();
// The classes the program offers only where the system has none of the
// ProgID: on Windows its own print application, behind the spreadsheet
// application a user may have installed.
ClassRegistry& fallback_classes();

// Creates an object of the class registered under prog_id in the process's
// registry; where none is, one of the class the system registers under it
// (automation_win32.cpp: through COM, "Excel.Application", else WPS
// Spreadsheets' "KET.Application", else its older "ET.Application";
// automation_posix.cpp: none); where the system can make none of them,
// one of fallback_classes(). Throws Error where none of them has one.
ObjectRef create_object(std::string_view prog_id);

// The system's object of that ProgID, or nullptr where the system can make
// none: not registered, or registered but its program gone or failing to
// start.
ObjectRef create_system_object(std::string_view prog_id);

// The session (the window's life) remembers each spreadsheet program a
// print found busy past its bound, stuck, or not starting: later prints of
// the session pass it over without asking it, and it is told once
// (automation_win32.cpp; nothing is remembered elsewhere). Forgetting them
// begins a new session, which tries each program again.
void forget_programs_passed_over();

// At the program's end: waits, a second at most, for what was handed to
// the spreadsheet programs' threads to be done (the releases of a print
// just made, without which a program's server would be left running);
// calls left behind past their bound are not waited for. Nothing to wait
// for where there are no such threads (Linux).
void end_automation();

// The window's part in the waits on the system's objects (Windows: each
// call is waited for on the window's thread): `handle` takes the window's
// pending events without waiting for any, so that it repaints and answers
// while a call goes on, and says whether the waits may go on (a window
// closed during a print lets it finish; Windows ending the session does
// not wait). Once they may not, nothing more is waited for: the call under
// way is left behind at once (expired: its instance ended where the run
// proved it its own), no call or program is made after it, and the print
// takes no other way. Without a handler (the default) a wait takes no
// event. Setting one forgets that the waits were given up. (Nothing is
// waited for elsewhere: Linux.)
void while_calls_wait(std::function<bool()> handle);
// Whether the handler gave the waits up since while_calls_wait.
bool waits_given_up();

// The longest the caller waits for any one call to a system's object, its
// creation included (automation_win32.cpp; there is nothing to bound
// elsewhere): by default two minutes, long enough for a slow PC to start
// Excel or to spool 40 pages. Past it the call fails, saying so: the
// instance is ended where the run proved it started it, and else left
// running and let go of; a call still not back 3 s later is left behind.
// Tests shorten it.
inline constexpr std::chrono::milliseconds kSystemCallBound{120'000};
void set_system_call_bound(std::chrono::milliseconds bound);

// For its scope, the calls made from this thread to the system's objects
// (one click's print, over every program it tries) wait no longer than
// twice the bound in all, enough for a slow PC to start Excel and then
// spool 40 pages: each call's wait is cut to what is left, and a program
// not yet made once nothing is left is not tried. Scopes inside another
// share the outer one's. (Nothing to bound where there is no system's
// object: Linux.)
class PrintBound {
 public:
  PrintBound();
  ~PrintBound();
  PrintBound(const PrintBound&) = delete;
  PrintBound& operator=(const PrintBound&) = delete;
  // Whether nothing is left of it.
  static bool spent();
  // Whether a call made now would be waited for less than the bound of one
  // call, cut to what is left of the print's.
  static bool cuts_next_call();

 private:
  unsigned long long outer_;
};

}  // namespace lorvane
