#include "app/classes.h"

namespace lorvane {

void register_classes() {}

}  // namespace lorvane
