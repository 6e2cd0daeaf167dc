#include "output/automation/automation.h"

namespace lorvane {

// The system has no registry of automation classes here.
ObjectRef create_system_object(std::string_view prog_id) {
  throw Error("no class is registered as \"" + std::string(prog_id) + "\"");
}

}  // namespace lorvane
