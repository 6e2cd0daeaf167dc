#include "output/run/print_workbook.h"

#include "output/automation/automation.h"
#include "output/common/report.h"

namespace lorvane {
namespace {

// Closes the workbook and quits the application if the steps that should
// have done so did not get there. Failures here are moot: the step that
// failed first is what the caller hears of.
struct Release {
  ObjectRef app2, bk;
  ~Release() {
    try {
      if (bk) bk->call("close");
    } catch (...) {
    }
    try {
      if (app2) app2->call("quit");
    } catch (...) {
    }
  }
};

}  // namespace

void print_workbook(std::string_view path, StatusArea& t1) {
  Release release;
  release.app2 = create_object("Excel.Application");
  ObjectRef& app2 = release.app2;
  app2->put("Visible", 0);
  // A hidden instance that asks something (save changes on close, which
  // Excel asks of a file another program wrote) waits for ever for an
  // answer nobody can give, and holds the file meanwhile.
  app2->put("DisplayAlerts", false);
  release.bk =
      app2->get("Workbooks").as_object()->call("Open", {path}).as_object();
  ObjectRef& bk = release.bk;
  bk->call("PrintOut");
  t1.append(kPrintingLine);
  // Printed: a failure from here on is the program's not closing, a notice
  // (the user must not print again), not a print that failed.
  try {
    bk->call("close");
    bk.reset();
    app2->call("quit");
    app2.reset();
  } catch (const Error& e) {
    report_notice(e.what(), Cause::program_left_open, e.subject());
  }
}

}  // namespace lorvane
