/*
 * Hands the program's own class registry to the print application's registration.
 */
#include "app/classes.h"
#include "output/automation/automation.h"
#include "output/print/print_app.h"

namespace lorvane {

void register_classes() { register_print_application(class_registry()); }

}  // namespace lorvane
