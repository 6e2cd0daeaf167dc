// One instance of a spreadsheet program, as every object it gave shares it:
// the thread its calls are made on, whether the run proved the instance its
// own, and what became of it.
//
// An instance is this run's own only where that is proven, never guessed:
// its process is the one behind its main window (Application.Hwnd), held by
// handle from then on, started after its creation began and running the
// image COM serves the class from for a program of this bitness; or a
// process of that image started for this program since the creation began,
// in its session: by this program itself (as Wine starts a local server)
// or by the system's COM launcher (as Windows does, from its DcomLaunch
// service) — the only proof there is while the creation or the first call
// is still under way; or, made in process, it has no process of its own. Even
// then it is the user's if it shows itself or holds workbooks when the run
// gets it. Whatever is not proven is the user's: it is never shown, hidden,
// quit or ended.
#pragma once

#include <objbase.h>
#include <windows.h>

#include <memory>
#include <mutex>
#include <string>

#include "output/automation/call_thread_win32.h"

namespace lorvane {

class Object;

// Whether a call failed because the program's process is gone.
bool program_gone(HRESULT hr);

class Instance {
 public:
  // `program` is the ProgID it is made from, which its failures name.
  explicit Instance(std::string program);
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  const std::string& program() const { return program_; }
  CallThread& thread() { return thread_; }

  // On the instance's thread: the class's object, made in process where the
  // class has such a server and else by its local server, or nullptr with
  // COM's failure in `failure`.
  IDispatch* create(const CLSID& clsid, HRESULT& failure);

  // From the caller's thread, once created: settles whether the instance is
  // the run's own, asking the application what that needs (each call under
  // its bound). A program that stops answering meanwhile throws its Error;
  // any other failure leaves the instance the user's.
  void prove(Object& application);

  // Whether it is the run's own, to be shown, hidden and quit as the run
  // sees fit.
  bool ours() const;
  // It became the user's (she joined it): from now on it is never ended.
  void hand_to_user();
  bool in_process() const;
  // Whether the file of the local server COM was asked to start exists (a
  // program uninstalled may leave its registration behind).
  bool server_installed() const;

  // From any thread: ends the process the run proved it started, if there
  // is one. A process not proven the run's is never ended, nor one that
  // shows a window (the user has it in hand: she joined it while the run
  // waited on it), which is handed to her instead.
  void end();
  bool ended() const;

  // What became of it: still answering, gone (ended here or crashed), or
  // stuck (it stopped answering and was left running). A program gone or
  // stuck is asked nothing more.
  enum class State { answering, gone, stuck };
  State state() const;
  void set_state(State state);
  // A call to it ran past its bound: gone where it was ended, else stuck.
  void set_past_bound();

 private:
  enum class Proof { pending, ours, users };
  // The process behind `window`, if it is proven started for this instance.
  HANDLE started_process(HWND window) const;
  // Ends the processes of the server's image started for this program since
  // the creation began.
  bool end_started_processes() const;

  const std::string program_;
  CallThread thread_;
  mutable std::mutex mutex_;
  std::wstring image_;   // the local server's file, in its long form
  FILETIME since_ = {};  // when the creation by the local server began
  bool in_process_ = false;
  Proof proof_ = Proof::pending;
  HANDLE process_ = nullptr;  // the proven process, held
  bool ended_ = false;
  State state_ = State::answering;
};

}  // namespace lorvane
