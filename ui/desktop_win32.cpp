#include <objbase.h>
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
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

void mark_window_as_ours(TclInterp& tcl, const std::string&) {
  // Windows knows a window's process by itself.
  tcl.eval({"update", "idletasks"});
}

// The program declares no DPI awareness: Windows scales the whole window
// with the desktop, so it draws at its design.
std::optional<double> desktop_dpi(TclInterp&) { return std::nullopt; }

}  // namespace lorvane
