// Lorvane: start-up (the platform readied, the classes the program offers
// by ProgID, then the window), then the window's event loop until it is
// closed.
#include <string>

#include "app/classes.h"
#include "output/automation/automation.h"
#include "output/common/job_follow.h"
#include "ui/desktop.h"
#include "ui/main_window.h"
#include "ui/notification.h"

int main(int, char** argv) {
  lorvane::prepare_platform();
  lorvane::TclInterp::find_executable(argv[0]);
  lorvane::register_classes();
  int status = 0;
  try {
    lorvane::MainWindow window;
    window.run();
  } catch (const std::exception& e) {
    lorvane::report_failure(std::string("cannot open the window: ") + e.what());
    status = 1;
  }
  lorvane::end_automation();
  lorvane::end_following();
  lorvane::end_notifications();
  return status;
}
