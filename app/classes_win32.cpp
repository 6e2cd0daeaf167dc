#include "app/classes.h"
#include "output/automation/automation.h"
#include "output/print/print_app.h"

namespace lorvane {

// Our print application prints where the system has no spreadsheet
// application to drive.
void register_classes() {
  fallback_classes().add("Excel.Application", print_application());
}

}  // namespace lorvane
