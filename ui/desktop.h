// What the window takes from, and tells, the desktop it runs on. Each
// window system has its form of this unit (desktop_x11.cpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ui/tcl_interp.h"

namespace lorvane {

// Readies the platform before Tcl starts: Tcl's script library shipped
// beside the program found (Windows: TCL_LIBRARY set to <folder of the
// program>\lib\tcl8.6); on Windows no system box for a drive without its
// disk, and the mutex "Global\Lorvane.Running" held, by which setup knows
// it runs.
void prepare_platform();

// Marks the toplevel `path` as this process's window for the desktop
// (X11: _NET_WM_PID on its outer window); maps the window if it is not yet.
void mark_window_as_ours(TclInterp& tcl, const std::string& path);

// The dots per inch the desktop asks programs to draw at, where it names
// them (X11: the Xft.dpi resource, which GNOME and KDE set to 192 at 200 %;
// Windows: the system's dpi, 120 at 125 %); none where it names none.
std::optional<double> desktop_dpi(TclInterp& tcl);

}  // namespace lorvane
