/*
 * Gives tests an X server of their own and drives the windows on it. The constructor starts Xvfb
 * under a fresh cookie, learns the display number through a pipe, then exports DISPLAY and
 * XAUTHORITY to this process. The window helpers open the default display or run xdotool, so a
 * display must be up before they are called. They pass windows around as decimal id strings, which
 * an empty string would make std::stoul throw on.
 */
#include "testing/xvfb.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <stdexcept>

namespace lorvane::testing {

namespace {

std::string random_cookie() {
  std::random_device device;
  std::string hex;
  // Two padded digits a byte, so a byte of 10 gives "0a" and the cookie is exactly 32 hex digits.
  for (int i = 0; i < 16; ++i) {
    char byte[3];
    snprintf(byte, sizeof byte, "%02x", device() & 0xff);
    hex += byte;
  }
  return hex;
}

void xauth_add(const std::filesystem::path& file, const std::string& display,
               const std::string& cookie) {
  if (run_command({"xauth", "-q", "-f", file, "add", display,
                   "MIT-MAGIC-COOKIE-1", cookie})
          .status != 0)
    throw std::runtime_error("xauth failed");
}

}  // namespace

XvfbDisplay::XvfbDisplay(const std::vector<std::string>& server_args)
    : auth_(dir_.path() / "Xauthority") {
  const std::string cookie = random_cookie();
  // The server takes every cookie of the file, whatever display it names.
  xauth_add(auth_, ":0", cookie);
  int fds[2];
  // Not close-on-exec: Xvfb has to inherit the write end under the number that -displayfd names.
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  try {
    std::vector<std::string> argv = {
        "Xvfb",    "-displayfd", std::to_string(fds[1]), "-auth",     auth_,
        "-screen", "0",          "1024x768x24",          "-nolisten", "tcp",
        "-noreset"};
    argv.insert(argv.end(), server_args.begin(), server_args.end());
    server_.emplace(argv, EnvChanges{});
  } catch (...) {
    close(fds[0]);
    close(fds[1]);
    throw;
  }
  // Must precede the read: with this copy open, the loop would wait forever if Xvfb died without
  // writing a number.
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) throw std::runtime_error("Xvfb did not start");
  display_ = ":" + number;
  // Clients look their cookie up by display, unknown until now: having read "99", this adds an
  // entry for ":99".
  xauth_add(auth_, display_, cookie);
  setenv("DISPLAY", display_.c_str(), 1);
  setenv("XAUTHORITY", auth_.c_str(), 1);
}

// Replaces the whole property. Xlib reads it while opening a display, so call this before starting
// the program that should see it.
bool XvfbDisplay::set_resources(const std::string& resources) {
  Display* x = XOpenDisplay(display_.c_str());
  if (x == nullptr) return false;
  XChangeProperty(x, DefaultRootWindow(x), XA_RESOURCE_MANAGER, XA_STRING, 8,
                  PropModeReplace,
                  reinterpret_cast<const unsigned char*>(resources.data()),
                  static_cast<int>(resources.size()));
  XCloseDisplay(x);  // the server keeps it: it never resets
  return true;
}

XvfbDisplay::~XvfbDisplay() {
  server_.reset();
  unsetenv("DISPLAY");
  unsetenv("XAUTHORITY");
}

std::string find_window(const std::string& title, double seconds) {
  std::string id;
  eventually(seconds, [&] {
    auto found = run_command(
        {"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
    id = found.status == 0 ? found.out.substr(0, found.out.find('\n')) : "";
    return !id.empty();
  });
  // The ping gets its own `seconds`, so the call can take about twice that. A window that is shown
  // but doesn't answer counts as not found.
  if (!id.empty() && !answers_ping(id, seconds)) id.clear();
  return id;
}

bool answers_ping(const std::string& window, double seconds) {
  Display* x = XOpenDisplay(nullptr);
  if (x == nullptr) return false;
  // Clients answer a ping by sending it on to the root window; selected after the ping, this mask
  // could miss the reply.
  XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask);
  const Atom protocols = XInternAtom(x, "WM_PROTOCOLS", False);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = std::stoul(window);
  event.xclient.message_type = protocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = XInternAtom(x, "_NET_WM_PING", False);
  // The timestamp's slot, which comes back unchanged and so marks the reply as ours.
  event.xclient.data.l[1] = 4711;
  event.xclient.data.l[2] = static_cast<long>(event.xclient.window);
  XSendEvent(x, event.xclient.window, False, NoEventMask, &event);
  XFlush(x);
  const bool answered = eventually(seconds, [&] {
    while (XPending(x) > 0) {
      XEvent reply;
      XNextEvent(x, &reply);
      if (reply.type == ClientMessage &&
          reply.xclient.message_type == protocols &&
          reply.xclient.data.l[1] == 4711)
        return true;
    }
    return false;
  });
  XCloseDisplay(x);
  return answered;
}

bool click(const std::string& window, int x, int y, int clicks, int delay_ms) {
  return run_command({"xdotool", "mousemove", "--window", window,
                      std::to_string(x), std::to_string(y), "click", "--repeat",
                      std::to_string(clicks), "--delay",
                      std::to_string(delay_ms), "1"})
             .status == 0;
}

// True means only that the request was sent; the program may still ask the user or stay open.
// XCloseDisplay flushes it out.
bool request_close(const std::string& window) {
  Display* x = XOpenDisplay(nullptr);
  if (x == nullptr) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = std::stoul(window);
  event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = XInternAtom(x, "WM_DELETE_WINDOW", False);
  event.xclient.data.l[1] = CurrentTime;
  bool sent = XSendEvent(x, event.xclient.window, False, NoEventMask, &event);
  XCloseDisplay(x);
  return sent;
}

// Started by the first call and ended at exit; if the constructor throws, the next call tries
// again.
XvfbDisplay& shared_display() {
  static XvfbDisplay display;
  return display;
}

}  // namespace lorvane::testing
