#include <windows.h>

#include <cstdio>
#include <filesystem>

#include "output/common/win32_text.h"
#include "ui/desktop.h"

namespace lorvane {

void prepare_platform() {
  // Tcl finds its library from TCL_LIBRARY at its start; set later (as
  // tcl_library), it would load init.tcl but keep iso8859-1 as the system
  // encoding.
  std::wstring exe(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n =
        GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
    if (n < exe.size()) {
      exe.resize(n);
      break;
    }
    exe.resize(exe.size() * 2);
  }
  const std::filesystem::path library =
      std::filesystem::path(exe).parent_path() / L"lib" / L"tcl8.6";
  SetEnvironmentVariableW(L"TCL_LIBRARY", library.c_str());
  // A drive without its disk (an empty card reader as D:) fails the save
  // like any other; Windows asks nothing of the user.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // That it runs, for its setup program and uninstaller (every session's
  // copy: Global\), held until the process ends.
  CreateMutexW(nullptr, FALSE, L"Global\\Lorvane.Running");
}

void mark_window_as_ours(TclInterp& tcl, const std::string&) {
  // Windows knows a window's process by itself.
  tcl.eval({"update", "idletasks"});
}

// The system's dpi, which the program draws at: its manifest declares it
// aware of the system's dpi, so Windows neither stretches its window as a
// bitmap nor tells it 96 where the desktop is set to 125 % or more.
std::optional<double> desktop_dpi(TclInterp&) {
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return std::nullopt;
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  if (dpi <= 0) return std::nullopt;
  return dpi;
}

}  // namespace lorvane
