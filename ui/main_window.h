// The one window: two notices, the page-count row, the status area t1, the
// seven kind buttons, the two placeholder buttons and the author label.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "content/problem_kind.h"
#include "output/run/status_area.h"
#include "ui/notification.h"
#include "ui/page_count.h"
#include "ui/tcl_interp.h"

namespace lorvane {

// t1 as the Tk text widget ".t1".
class TkStatusArea final : public StatusArea {
 public:
  explicit TkStatusArea(TclInterp& tcl) : tcl_(tcl) {}
  void clear() override;
  void append(std::string_view text) override;

 private:
  TclInterp& tcl_;
};

// The scale the window is drawn at, from its 96-dpi design: the desktop's
// dpi where it names one, else the screen's, over 96, to the nearest 0.25
// and never below 1.
double window_scale(std::optional<double> desktop_dpi, double screen_dpi);

class MainWindow {
 public:
  // Start-up up to the event loop: state, Tk and its main window, fonts,
  // the 21 widgets created and then placed in table order, every handler
  // bound, all at the desktop's scale (window_scale): the geometry, the
  // places and the fonts' pixel sizes scaled, the widgets' options as the
  // table gives them. Throws Error when Tk cannot start (no display).
  MainWindow();

  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Runs the event loop until the window is closed.
  void run();

  // Tells what the prints followed came to (job_follow.h): what a job
  // waits on at the printer, once, replacing what was shown; its printing
  // again; a job that ended unprinted. A job on paper takes away what was
  // told of it and any failure told before it was sent.
  void tell_print_events();

  TclInterp& tcl() { return tcl_; }
  WindowState& state() { return state_; }
  double scale() const { return scale_; }
  StatusArea& t1() { return t1_; }

 private:
  // A kind button's run. Its failure or its notices are told once, as one
  // notification (the line of each was written when it came).
  void run_and_tell(ProblemKind kind);
  void hear_prints();
  // After a kind button's run, however it ended: its late clicks dropped
  // until idle, then the window destroyed if it was closed meanwhile (once
  // what the run told has been seen), or the placeholder clicks made
  // meanwhile taken.
  void after_run();
  // While a run waits on a spreadsheet program: takes the window's pending
  // events (it repaints and answers; kind buttons are not run meanwhile);
  // false once Windows is ending the session, which does not wait.
  bool handle_events_while_waiting();

  // What the notification shown last is of: a followed job's state (its
  // number), or a failure; and when it was shown.
  struct Shown {
    int job = 0;
    bool failure = false;
    std::chrono::steady_clock::time_point at{};
  };
  void tell(Told told, Cause cause, const BodyNames& names, Shown shown);
  Shown shown_;
  // The jobs told to wait on their printer, by number, and the printer.
  std::map<int, std::string> waiting_;

  WindowState state_;
  bool settling_ = false;  // a run is done, its late clicks not yet dropped
  bool running_ = false;   // a kind button's run is under way
  bool closing_ = false;   // closed during a run: to go once it is done
  bool session_ending_ = false;   // Windows ends the session during a run
  bool told_ = false;             // the run told the user something
  int placeholders_waiting_ = 0;  // placeholder clicks made during a run
  double scale_ = 1;
  TclInterp tcl_;
  TkStatusArea t1_{tcl_};
};

}  // namespace lorvane
