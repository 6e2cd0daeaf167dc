// The classes this program offers by ProgID.
#include "output/automation.h"
#include "output/print_app.h"

namespace lorvane {

ClassRegistry& class_registry() {
  static ClassRegistry registry = [] {
    ClassRegistry r;
    register_print_application(r);
    return r;
  }();
  return registry;
}

}  // namespace lorvane
