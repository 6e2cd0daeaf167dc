#include "output/run/print_workbook.h"

#include "output/automation/automation.h"
#include "output/common/job_follow.h"
#include "output/common/report.h"

namespace lorvane {
namespace {

// The file the last print left open in a program it let go of, and that
// program (the window's thread alone prints).
struct LeftHolding {
  std::string path, program;
};
LeftHolding left_holding;

// Whether the workbook was opened, or was being opened, in a program the
// print let go of; if so, that it may hold the file is kept.
void note_if_let_go(const ObjectRef& app2, std::string_view path,
                    const Error& e) {
  if (app2 && app2->let_go_of())
    left_holding = {std::string(path), e.subject()};
}

// The instance the run started, as the run holds it. One the user can
// reach too may become hers while the run uses it (she opens a file that
// lands in it, a client of hers joins it, as WPS serves every client from
// one process): before each step that could touch her work the run looks
// again, and from the moment it is hers it is handed back as she would
// expect it.
struct PrintInstance {
  ObjectRef app2, bk;
  bool ours = false;
  bool alerts_before = true;  // her DisplayAlerts, before the run set it
  // The run hid the instance and turned its alerts off, and has not yet
  // put them back.
  bool changed = false;
  // PrintOut was asked: from then on the print may be under way there.
  bool print_out_asked = false;

  // Whether it is still the run's alone: hidden, not in the user's hands,
  // holding no workbook beyond the run's `own`. A look that fails proves
  // nothing: it counts as hers. (A program without UserControl, which is
  // Excel's, answers the rest.)
  bool still_ours(int64_t own) {
    if (!ours) return false;
    if (!app2->shared_with_user()) return true;
    try {
      if (app2->get("Visible").as_bool() || in_her_hands() ||
          app2->get("Workbooks").as_object()->get("Count").as_int() > own)
        hand_back();
    } catch (const Error&) {
      hand_back();
    }
    return ours;
  }

  bool in_her_hands() {
    try {
      return app2->get("UserControl").as_bool();
    } catch (const Error& e) {
      // No such member, or refused: the rest of the look decides. A
      // program that stopped answering does not.
      if (e.cause() != Cause::program_refuses && e.cause() != Cause::other)
        throw;
      return false;
    }
  }

  // Hers from now on: her alerts as they were, shown, never quit nor
  // ended. (The run's own workbook is closed without saving by the caller.)
  void hand_back() {
    ours = false;
    app2->hand_to_user();
    try {
      app2->put("DisplayAlerts", alerts_before);
      app2->put("Visible", true);
      changed = false;
    } catch (const Error&) {
    }
  }

  // A program let go of with a call still under way, of the user's or
  // possibly hers by now (the run ends what stays its own): once that call
  // is back, it is handed back as she would expect it: the run's workbook
  // closed without saving, her alerts as they were, shown; never quit.
  void hand_back_later() {
    if (!app2->shared_with_user()) return;
    if (bk) bk->call_later("Close", {false});
    if (changed) {
      app2->put_later("DisplayAlerts", alerts_before);
      app2->put_later("Visible", true);
    }
  }

  // Closes the run's workbook: in the run's own hidden instance, which
  // asks nothing, as it is; in the user's program, without saving (a
  // question there would wait on the user).
  void close_workbook() {
    ObjectRef workbook = std::move(bk);
    if (still_ours(1))
      workbook->call("close");
    else
      workbook->call("close", {false});
  }

  // Quits the instance if it is still the run's alone.
  void quit() {
    if (still_ours(0)) app2->call("quit");
  }
};

// Closes the workbook and quits the application (the run's own) if the
// steps that should have done so did not get there. Failures here are
// moot: the step that failed first is what the caller hears of.
struct Release : PrintInstance {
  ~Release() {
    if (app2 && app2->let_go_of()) {
      hand_back_later();
      return;
    }
    try {
      if (bk) close_workbook();
    } catch (...) {
    }
    try {
      if (app2) quit();
    } catch (...) {
    }
  }
};

// The program that printed the last print, as program_printing() says.
std::string printed_by;

// Whether a program that failed so was passed over, the print not taken:
// busy or stuck before PrintOut was asked, or busy for all of PrintOut (a
// call turned away is not taken). (One that does not start is passed over
// where it is made.) Once PrintOut may have started, it is never printed
// again elsewhere: the worksheet would come out twice.
bool passed_over_untaken(const PrintInstance& release, const Error& e) {
  switch (e.cause()) {
    case Cause::program_busy:
      return true;
    case Cause::program_stuck:
    case Cause::program_stuck_ended:
      return !release.print_out_asked;
    default:
      return false;
  }
}

// The print's steps; `release` holds what they made, for every way out.
void print_in(Release& release, std::string_view path, StatusArea& t1) {
  release.app2 = create_object("Excel.Application");
  ObjectRef& app2 = release.app2;
  // The user's own program (one that serves every client from one process,
  // as WPS does, may hand the run the one the user has open) is left as it
  // was: not hidden, its questions its own, not quit; only the run's
  // workbook is opened, printed and closed there.
  release.ours = app2->started_for_this_run();
  if (release.ours) {
    release.changed = true;
    app2->put("Visible", 0);
    // A hidden instance that asks something (save changes on close, which
    // Excel asks of a file another program wrote) waits for ever for an
    // answer nobody can give, and holds the file meanwhile. What it was is
    // kept, for an instance that becomes hers.
    if (app2->shared_with_user())
      release.alerts_before = app2->get("DisplayAlerts").as_bool();
    app2->put("DisplayAlerts", false);
  }
  release.bk =
      app2->get("Workbooks").as_object()->call("Open", {path}).as_object();
  const auto sent = std::chrono::system_clock::now();
  release.print_out_asked = true;
  release.bk->call("PrintOut");
  printed_by = app2->program();
  // The job it sent, followed in the spooler until it is on paper.
  follow_printout(std::string(path.substr(path.find_last_of("/\\") + 1)), sent);
  t1.append(kPrintingLine);
  // Printed: a failure from here on is the program's not closing, a notice
  // (the user must not print again), not a print that failed.
  try {
    release.close_workbook();
    release.quit();
    app2.reset();
  } catch (const Error& e) {
    note_if_let_go(app2, path, e);
    report_notice(e.what(), Cause::program_left_open, e.subject());
  }
}

}  // namespace

std::string program_holding(std::string_view path) {
  return left_holding.path == path ? left_holding.program : std::string();
}

std::string program_printing() { return printed_by; }

void print_workbook(std::string_view path, StatusArea& t1) {
  if (left_holding.path == path) left_holding = {};
  printed_by.clear();
  // One bound for every call of this print, its releases' included.
  PrintBound bound;
  // A program passed over is not tried again (the session remembers it):
  // the next one prints, at last the program's own print. (The bound on
  // tries is only a guard.)
  for (int tries = 1;; ++tries) {
    Release release;
    try {
      print_in(release, path, t1);
      return;
    } catch (const Error& e) {
      note_if_let_go(release.app2, path, e);
      if (!passed_over_untaken(release, e) || tries == 4) throw;
      report_line(std::string(e.what()) + "; the print goes on without it");
    }
  }
}

}  // namespace lorvane
