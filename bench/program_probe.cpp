// Measures the program as a user starts it: how soon its window is shown,
// and the peak resident memory of a whole 40-page run, printing included.
// It brings its own display (Xvfb) and print server (a private cupsd).
// Its arguments, where given, are the command that starts the program in
// place of the Linux build's (bench/wine_probe.sh: the Windows program
// under Wine).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "testing/cupsd.h"
#include "testing/test_util.h"
#include "testing/xvfb.h"

namespace {

using namespace lorvane::testing;
using Clock = std::chrono::steady_clock;

bool is_main_window(Display* x, Window w) {
  char* name = nullptr;
  bool ours =
      XFetchName(x, w, &name) && name && std::strcmp(name, "Lorvanev1.0") == 0;
  if (name) XFree(name);
  return ours;
}

// Starts the program and returns once its main window is mapped; the time
// from the start to the map in milliseconds.
double start_and_wait(Display* x, std::unique_ptr<ChildProcess>& program,
                      const std::vector<std::string>& command,
                      const EnvChanges& env) {
  const auto start = Clock::now();
  program = std::make_unique<ChildProcess>(command, env);
  for (;;) {
    XEvent event;
    XNextEvent(x, &event);
    if (event.type == MapNotify && is_main_window(x, event.xmap.window))
      return std::chrono::duration<double, std::milli>(Clock::now() - start)
          .count();
  }
}

// Sends _NET_WM_PING to the window and waits for Tk's answer, which comes
// back to the root window. Tk answers between handlers only, so the answer
// marks the end of any click it was busy with.
void ping(Display* x, Window window) {
  const Atom protocols = XInternAtom(x, "WM_PROTOCOLS", False);
  const Atom net_wm_ping = XInternAtom(x, "_NET_WM_PING", False);
  static long serial = 0;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = protocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(net_wm_ping);
  event.xclient.data.l[1] = ++serial;
  event.xclient.data.l[2] = static_cast<long>(window);
  XSendEvent(x, window, False, NoEventMask, &event);
  XFlush(x);
  for (;;) {
    XNextEvent(x, &event);
    if (event.type == ClientMessage &&
        event.xclient.message_type == protocols &&
        event.xclient.data.l[1] == serial)
      return;
  }
}

// Chooses the page count, then clicks "20以内-进位加法退位减法混合" with a real
// pointer; the milliseconds from the click until the handler has written
// both status lines.
double timed_run(Display* x, const std::string& window, int radio_x) {
  const Window w = std::stoul(window);
  click(window, radio_x + 12, 50 + 10);
  run_command({"xdotool", "mousemove", "--window", window, "375", "255"});
  ping(x, w);
  // The button goes down and up through XTest, at once: xdotool would
  // sleep some 100 ms of its own after a click.
  const auto start = Clock::now();
  XTestFakeButtonEvent(x, 1, True, CurrentTime);
  XTestFakeButtonEvent(x, 1, False, CurrentTime);
  ping(x, w);
  return std::chrono::duration<double, std::milli>(Clock::now() - start)
      .count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

long peak_resident_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> command =
      argc > 1 ? std::vector<std::string>(argv + 1, argv + argc)
               : std::vector<std::string>{LORVANE_BINARY};
  XvfbDisplay display;
  ScratchHome home;
  PrivateCupsd cupsd;
  cupsd.add_queue("a4", "A4");
  cupsd.set_default("a4");
  const EnvChanges env = {"HOME=" + home.home().string()};

  Display* x = XOpenDisplay(nullptr);
  if (x == nullptr) {
    std::cerr << "program_probe: no display\n";
    return 1;
  }
  XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask);

  std::vector<double> shown;
  std::unique_ptr<ChildProcess> program;
  for (int i = 0; i < 10; ++i) {
    shown.push_back(start_and_wait(x, program, command, env));
    program.reset();
  }
  std::sort(shown.begin(), shown.end());
  std::cout << "window shown after start: median " << shown[shown.size() / 2]
            << " ms, slowest " << shown.back() << " ms (10 starts)\n";

  start_and_wait(x, program, command, env);
  std::cout << "peak resident memory at start: "
            << peak_resident_kb(program->pid()) / 1024.0 << " MB\n";
  const std::string window = find_window("Lorvanev1.0");
  click(window, 430 + 12, 50 + 10);  // "40张"
  click(window, 275 + 100, 245 + 10);  // "20以内-进位加法退位减法混合"
  if (cupsd.completed_jobs(1, 120).size() != 1) {
    std::cerr << "program_probe: the run did not print: " << program->err();
    return 1;
  }
  std::cout << "peak resident memory of a 40-page run: "
            << peak_resident_kb(program->pid()) / 1024.0 << " MB\n";

  // Clicks of 1, 10 and 40 pages, interleaved, each until both status lines
  // are written (printing included).
  struct Pages {
    int pages, radio_x;
    std::vector<double> ms;
  } runs[] = {{1, 16, {}}, {10, 245, {}}, {40, 430, {}}};
  for (int round = 0; round < 9; ++round)
    for (Pages& r : runs) r.ms.push_back(timed_run(x, window, r.radio_x));
  for (const Pages& r : runs)
    std::cout << "click of " << r.pages << " page(s) until both status lines: "
              << "median " << median(r.ms) << " ms (9 clicks)\n";
  std::cout << "40 pages / 1 page: " << median(runs[2].ms) / median(runs[0].ms)
            << " (target at most 5)\n";
  XCloseDisplay(x);
  return 0;
}
