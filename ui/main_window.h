// The one window: two notices, the page-count row, the status area t1, the
// seven kind buttons, the two placeholder buttons and the author label.
#pragma once

#include "output/run/status_area.h"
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

class MainWindow {
 public:
  // Start-up up to the event loop: state, Tk and its main window, fonts,
  // the 21 widgets created and then placed in table order, every handler
  // bound. Throws Error when Tk cannot start (no display).
  MainWindow();

  // Runs the event loop until the window is closed.
  void run();

  TclInterp& tcl() { return tcl_; }
  WindowState& state() { return state_; }
  StatusArea& t1() { return t1_; }

 private:
  WindowState state_;
  bool settling_ = false;  // a run is done, its late clicks not yet dropped
  TclInterp tcl_;
  TkStatusArea t1_{tcl_};
};

}  // namespace lorvane
