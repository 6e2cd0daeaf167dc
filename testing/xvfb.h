// A private X display for the tests: an Xvfb server of their own, on a
// display number it picks itself, with an xauth cookie.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testing/test_util.h"

namespace lorvane::testing {

class XvfbDisplay {
 public:
  // Starts the server, with `server_args` added ("-dpi", "192"), and points
  // DISPLAY and XAUTHORITY at it.
  explicit XvfbDisplay(const std::vector<std::string>& server_args = {});
  // Stops the server.
  ~XvfbDisplay();
  const std::string& name() const { return display_; }
  const std::filesystem::path& xauthority() const { return auth_; }
  // Sets the resource database of the screen (RESOURCE_MANAGER, as xrdb
  // loads it: "Xft.dpi:\t192\n"), as a desktop does; whether it was set.
  bool set_resources(const std::string& resources);

 private:
  ScratchDir dir_;
  std::filesystem::path auth_;
  std::string display_;
  std::optional<ChildProcess> server_;  // stopped also when set-up throws
};

// One display for the whole test process, started on first use.
XvfbDisplay& shared_display();

// The id of the visible window titled exactly `title`, waiting up to
// `seconds` for it to show and to take events; empty when none came.
std::string find_window(const std::string& title, double seconds = 10);
// Whether the window's program answers a _NET_WM_PING within `seconds`:
// Tk answers from its event loop, so then it takes clicks.
bool answers_ping(const std::string& window, double seconds);
// A real pointer click at (x, y) inside the window, or `clicks` of them
// `delay_ms` apart (a double-click: 2, 120); whether xdotool made them.
bool click(const std::string& window, int x, int y, int clicks = 1,
           int delay_ms = 0);
// Asks the window to close as a window manager does when the user closes
// it (WM_DELETE_WINDOW); whether the request went out.
bool request_close(const std::string& window);

}  // namespace lorvane::testing
