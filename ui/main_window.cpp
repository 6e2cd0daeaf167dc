#include "ui/main_window.h"

#include <tk.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "output/automation/automation.h"
#include "output/common/drive_d.h"
#include "output/common/faces.h"
#include "output/common/job_follow.h"
#include "output/common/report.h"
#include "output/common/utf8_path.h"
#include "output/run/print_workbook.h"
#include "output/run/worksheet_run.h"
#include "ui/desktop.h"
#include "ui/notification.h"
#include "window_icons.h"

namespace lorvane {
namespace {

struct Widget {
  const char* path;
  const char* type;
  std::vector<std::string> options;  // after the path, as Tk receives them
  int x, y;
};

const char kButtonWidth[] = "27";

std::vector<std::string> button(const char* text, std::string_view command) {
  return {"-text",   text, "-width",   kButtonWidth,
          "-height", "1",  "-command", std::string(command)};
}

std::vector<std::string> radio(const char* text, int value,
                               std::string_view command) {
  return {"-text",     text,
          "-variable", "v",
          "-value",    std::to_string(value),
          "-command",  std::string(command)};
}

// The widgets in creation order, which is also Tk's stacking and keyboard
// traversal order.
std::vector<Widget> widget_table() {
  const auto& pages = kPageChoices;
  return {
      {".l",
       "label",
       {"-text", "运行程序时必须电脑里已经安装了office或wps等办公软件", "-bg",
        "orange", "-font", "20"},
       40,
       5},
      {".l2", "label", {"-text", "每一张的题目都不一样"}, 180, 30},
      {".l3", "label", {"-text", "作者:Oskivar"}, 413, 320},
      {".t1", "text", {"-width", "58", "-height", "3"}, 45, 85},
      {".rdb1", "radiobutton", radio("1张", 1, pages[0].handler), 16, 50},
      {".rdb2", "radiobutton", radio("2张", 2, pages[1].handler), 72, 50},
      {".rdb3", "radiobutton", radio("3张", 3, pages[2].handler), 128, 50},
      {".rdb5", "radiobutton", radio("5张", 4, pages[3].handler), 185, 50},
      {".rdb10", "radiobutton", radio("10张", 5, pages[4].handler), 245, 50},
      {".rdb20", "radiobutton", radio("20张", 6, pages[5].handler), 305, 50},
      {".rdb30", "radiobutton", radio("30张", 7, pages[6].handler), 365, 50},
      {".rdb40", "radiobutton", radio("40张", 8, pages[7].handler), 430, 50},
      {".b1", "button",
       button("10以内-加法减法混合", kind_name(ProblemKind::in10_jia_and_jian)),
       20, 210},
      {".b2", "button",
       button("20以内-加法减法混合", kind_name(ProblemKind::in20_jia_and_jian)),
       275, 140},
      {".b3", "button",
       button("20以内-进位加法", kind_name(ProblemKind::in20_jinweijia)), 275,
       175},
      {".b4", "button",
       button("20以内-退位减法", kind_name(ProblemKind::in20_tuiweijian)), 275,
       210},
      {".b5", "button",
       button("20以内-进位加法退位减法混合",
              kind_name(ProblemKind::in20_jinweijia_and_tuiweijian)),
       275, 245},
      {".b6", "button", button("10以内-加法", kind_name(ProblemKind::in10_jia)),
       20, 140},
      {".b7", "button",
       button("10以内-减法", kind_name(ProblemKind::in10_jian)), 20, 175},
      {".b1_dingzhi", "button", button("此按钮功能更新中...!", "b1_dingzhi"),
       20, 280},
      {".b2_dingzhi", "button", button("此按钮功能更新中...!", "b2_dingzhi"),
       275, 280},
  };
}

// The window's fonts, all in the platform's one face (kFaces), at pixel
// sizes that keep every widget inside the 500x345 window.
//
// Sizes are in pixels of the 96-dpi design, scaled by `scale`.
void configure_fonts(TclInterp& tcl, double scale) {
  auto pixels = [scale](int design) {
    return std::to_string(-static_cast<int>(std::lround(design * scale)));
  };
  const Faces& faces = kFaces;
  tcl.eval({"font", "configure", "TkDefaultFont", "-family", faces.text,
            "-size", pixels(12)});
  tcl.eval({"font", "configure", "TkTextFont", "-family", faces.text, "-size",
            pixels(12)});
  tcl.eval({"font", "configure", "TkFixedFont", "-family", faces.fixed, "-size",
            pixels(12)});
  // The notice's font description, the bare number 20, reads to Tk as a
  // family of that name, which no face has; Tk would then draw it in the
  // language's default face, a second CJK face. A named font "20" in the
  // window's face keeps the description as it is, at Tk's default size of
  // 12 points: 16 pixels at 96 dpi.
  tcl.eval(
      {"font", "create", "20", "-family", faces.text, "-size", pixels(16)});
}

// The program's icon in the title bar and task bar, at each size it was
// drawn in, largest first.
void set_icon(TclInterp& tcl) {
  std::vector<std::string> words = {"wm", "iconphoto", ".", "-default"};
  for (const WindowIcon& icon : kWindowIcons) {
    const std::string name = "lorvane_icon_" + std::to_string(icon.size);
    tcl.create_photo(name, icon.png);
    words.insert(words.begin() + 4, name);
  }
  tcl.eval(words);
}

}  // namespace

void TkStatusArea::clear() { tcl_.eval({".t1", "delete", "1.0", "end"}); }

void TkStatusArea::append(std::string_view text) {
  tcl_.eval({".t1", "insert", "end", text});
}

double window_scale(std::optional<double> desktop_dpi, double screen_dpi) {
  const double dpi = desktop_dpi.value_or(screen_dpi);
  return std::max(1.0, std::round(dpi / 96 * 4) / 4);
}

MainWindow::MainWindow() {
  // Tk names the window's class after argv0: instance "lorvane", class
  // "Lorvane", as the desktop entry's StartupWMClass says.
  tcl_.set_text("argv0", "lorvane");
  tcl_.init_tk();
  tcl_.report_background_errors_on_stderr();
  const std::optional<double> desktop = desktop_dpi(tcl_);
  scale_ = window_scale(desktop,
                        std::stod(tcl_.eval({"winfo", "fpixels", ".", "1i"})));
  // Tk hands font sizes to Xft in points, which Xft turns into pixels at the
  // desktop's dpi: at the same dpi in Tk, a size in pixels stays that size.
  if (desktop) tcl_.eval({"tk", "scaling", std::to_string(*desktop / 72)});
  auto scaled = [this](int design) {
    return std::to_string(std::lround(design * scale_));
  };
  tcl_.eval({"wm", "title", ".", "Lorvanev1.0"});
  tcl_.eval({"wm", "geometry", ".", scaled(500) + "x" + scaled(345)});
  // Never so small that widgets are cut off.
  tcl_.eval({"wm", "minsize", ".", scaled(500), scaled(345)});
  set_icon(tcl_);
  tcl_.set_int("v", 1);
  configure_fonts(tcl_, scale_);

  for (const PageChoice& choice : kPageChoices)
    tcl_.create_command(std::string(choice.handler),
                        [this, pages = choice.pages] { state_.p = pages; });
  // A placeholder clicked while a run waits takes effect after the run, as
  // it would if the window had not answered meanwhile.
  for (const char* name : {"b1_dingzhi", "b2_dingzhi"})
    tcl_.create_command(name, [this] {
      if (running_)
        ++placeholders_waiting_;
      else
        dingzhi(state_, t1_);
    });
  // One click, one run. A run holds the event loop but while it waits on a
  // spreadsheet program (when the window handles its events), so clicks
  // made while it goes are dropped until the loop has caught up after it
  // (idle), not run one after another.
  for (ProblemKind k : kAllKinds)
    tcl_.create_command(std::string(kind_name(k)), [this, k] {
      if (settling_) return;
      settling_ = true;
      running_ = true;
      told_ = false;
      try {
        run_and_tell(k);
      } catch (...) {
        after_run();
        throw;
      }
      after_run();
    });
  tcl_.create_command("lorvane_settled", [this] { settling_ = false; });
  // Closed during a run, the window goes at once and the program once the
  // run is done: a print under way is not lost but finishes within its
  // bounds, and what it came to is told. Windows ending the session (Tk
  // asks WM_SAVE_YOURSELF of it) cannot wait: the run gives its waits up
  // at once (while_calls_wait) and unwinds, telling nothing.
  tcl_.create_command("lorvane_close", [this] {
    if (!running_) {
      tcl_.eval({"destroy", "."});
      return;
    }
    closing_ = true;
    tcl_.eval({"wm", "withdraw", "."});
  });
  tcl_.create_command("lorvane_session_ends", [this] {
    if (running_) closing_ = session_ending_ = true;
  });
  tcl_.eval({"wm", "protocol", ".", "WM_DELETE_WINDOW", "lorvane_close"});
  tcl_.eval(
      {"wm", "protocol", ".", "WM_SAVE_YOURSELF", "lorvane_session_ends"});

  const std::vector<Widget> widgets = widget_table();
  for (const Widget& w : widgets) {
    std::vector<std::string> words = {w.type, w.path};
    words.insert(words.end(), w.options.begin(), w.options.end());
    tcl_.eval(words);
  }
  for (const Widget& w : widgets)
    tcl_.eval({"place", w.path, "-x", scaled(w.x), "-y", scaled(w.y)});
  // The second click of a double-click on a kind button is no second run:
  // it never presses the button, so the button does not fire. (The
  // placeholders take every click.)
  for (const Widget& w : widgets)
    if (std::string_view(w.path).starts_with(".b") &&
        !std::string_view(w.path).ends_with("_dingzhi"))
      tcl_.eval({"bind", w.path, "<Double-ButtonPress-1>", "break"});
  mark_window_as_ours(tcl_, ".");
  hear_prints();
  while_calls_wait([this] { return handle_events_while_waiting(); });
  // A window of its own is a session of its own: each spreadsheet program
  // is tried again.
  forget_programs_passed_over();
}

void MainWindow::after_run() {
  running_ = false;
  tcl_.eval({"after", "idle", "lorvane_settled"});
  if (closing_) {
    const auto stays = told_ ? notification_stays().count() : 0;
    tcl_.eval(
        {"after", stays > 0 ? std::to_string(stays) : "idle", "destroy", "."});
    return;
  }
  for (; placeholders_waiting_ > 0; --placeholders_waiting_)
    dingzhi(state_, t1_);
}

bool MainWindow::handle_events_while_waiting() {
  // What is pending, not what keeps coming meanwhile.
  for (int i = 0; i < 1000 && !session_ending_; ++i)
    if (Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT) == 0) break;
  return !session_ending_;
}

namespace {

// The window that hears of the prints followed, on its own thread: the
// follower's thread queues an event to it, which tells what came.
MainWindow* hearing = nullptr;
Tcl_ThreadId window_thread;

int print_events_came(Tcl_Event*, int) {
  if (hearing != nullptr) hearing->tell_print_events();
  return 1;
}

}  // namespace

void MainWindow::hear_prints() {
  hearing = this;
  window_thread = Tcl_GetCurrentThread();
  on_print_events([] {
    Tcl_Event* event = static_cast<Tcl_Event*>(ckalloc(sizeof(Tcl_Event)));
    event->proc = print_events_came;
    event->nextPtr = nullptr;
    Tcl_ThreadQueueEvent(window_thread, event, TCL_QUEUE_TAIL);
    Tcl_ThreadAlert(window_thread);
  });
}

MainWindow::~MainWindow() {
  while_calls_wait(nullptr);
  if (hearing == this) {
    on_print_events(nullptr);
    hearing = nullptr;
  }
}

void MainWindow::tell(Told told, Cause cause, const BodyNames& names,
                      Shown shown) {
  told_ = true;
  notify_user(told, {told_body(told, cause, names)});
  shown_ = shown;
  shown_.at = std::chrono::steady_clock::now();
}

void MainWindow::tell_print_events() {
  for (const PrintEvent& event : take_print_events()) {
    BodyNames names;
    names.file = event.title;
    names.subject = event.printer;
    names.log = path_utf8(log_path());
    names.resume_queue = event.resume_queue;
    if (event.kind != PrintEvent::Kind::condition) waiting_.erase(event.job);
    switch (event.kind) {
      case PrintEvent::Kind::condition: {
        // She is told how many wait on the printer.
        waiting_[event.job] = event.printer;
        names.copies_waiting = static_cast<int>(std::count_if(
            waiting_.begin(), waiting_.end(),
            [&](const auto& w) { return w.second == event.printer; }));
        tell(Told::print_waiting, event.cause, names, {event.job});
        break;
      }
      case PrintEvent::Kind::cleared:
        // Only where what it clears is still on screen.
        if (shown_.job == event.job)
          tell(Told::print_notice, event.cause, names, {event.job});
        break;
      case PrintEvent::Kind::ended:
        tell(Told::print_failure, event.cause, names, {0, true});
        break;
      case PrintEvent::Kind::completed:
        // On paper: what was told of it, and failures of the runs before
        // it, are stale. A later run's failure, and what waits on another
        // job, stand.
        if (shown_.job == event.job ||
            (shown_.failure && shown_.at <= event.sent)) {
          withdraw_notification();
          shown_ = {};
        }
        break;
    }
  }
}

void MainWindow::run() { Tk_MainLoop(); }

void MainWindow::run_and_tell(ProblemKind kind) {
  take_notices();  // none of this run's
  BodyNames names;
  names.file = file_name(kind);
  names.folder = drive_d_shown();
  names.log = path_utf8(log_path());
  try {
    worksheet_run(kind, state_.p, t1_);
  } catch (const RunFailure& failure) {
    const Told told = failure.step() == RunStep::save ? Told::save_failure
                                                      : Told::print_failure;
    report_line(failure.what());
    if (session_ending_) return;  // nobody is there to read it
    names.subject = failure.subject();
    tell(told, failure.cause(), names, {0, true});
    return;
  }
  if (session_ending_) return;
  names.printed_by = program_printing();
  std::vector<std::string> bodies;
  for (const Notice& notice : take_notices()) {
    names.subject = notice.subject;
    const std::string body = told_body(Told::print_notice, notice.cause, names);
    if (std::find(bodies.begin(), bodies.end(), body) == bodies.end())
      bodies.push_back(body);
  }
  if (!bodies.empty()) {
    told_ = true;
    notify_user(Told::print_notice, bodies);
    shown_ = {};
    shown_.at = std::chrono::steady_clock::now();
  }
}

}  // namespace lorvane
