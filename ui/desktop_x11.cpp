#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <tk.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "ui/desktop.h"

namespace lorvane {

void prepare_platform() {
  // Installed as an app-store package, the program carries Tcl and Tk in
  // its own folder (files/lib beside files/bin), which a desktop without
  // them lacks: their script libraries are found there. Tcl reads
  // TCL_LIBRARY at its start, Tk TK_LIBRARY; one the user set stands.
  std::error_code error;
  const std::filesystem::path lib =
      std::filesystem::read_symlink("/proc/self/exe", error).parent_path() /
      ".." / "lib";
  if (error) return;
  if (std::filesystem::is_regular_file(lib / "tcl8.6" / "init.tcl", error))
    setenv("TCL_LIBRARY", (lib / "tcl8.6").c_str(), 0);
  if (std::filesystem::is_regular_file(lib / "tk8.6" / "tk.tcl", error))
    setenv("TK_LIBRARY", (lib / "tk8.6").c_str(), 0);
}

void mark_window_as_ours(TclInterp& tcl, const std::string& path) {
  Tk_Window window = tcl.window(path);
  // The outer window Tk wraps a toplevel in, its X parent, is the one the
  // desktop sees; Tk makes it when it first maps the toplevel.
  tcl.eval({"update", "idletasks"});
  Display* display = Tk_Display(window);
  Window root = 0, outer = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, Tk_WindowId(window), &root, &outer, &children,
                  &count))
    throw Error("set window pid", "cannot find the window's frame");
  if (children != nullptr) XFree(children);
  const long pid = getpid();
  XChangeProperty(display, outer, XInternAtom(display, "_NET_WM_PID", False),
                  XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
}

std::optional<double> desktop_dpi(TclInterp& tcl) {
  // The resource database the desktop keeps on the root window
  // (RESOURCE_MANAGER, as xrdb loads it), read as Xlib reads it.
  const char* resources = XResourceManagerString(Tk_Display(tcl.window(".")));
  if (resources == nullptr) return std::nullopt;
  XrmInitialize();
  XrmDatabase database = XrmGetStringDatabase(resources);
  if (database == nullptr) return std::nullopt;
  std::optional<double> dpi;
  char* type = nullptr;
  XrmValue value;
  if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) &&
      value.addr != nullptr) {
    char* end = nullptr;
    const double read = std::strtod(value.addr, &end);
    if (end != value.addr && read > 0) dpi = read;
  }
  XrmDestroyDatabase(database);
  return dpi;
}

}  // namespace lorvane
