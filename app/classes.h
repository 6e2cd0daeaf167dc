// The classes the program offers by ProgID in its own registry: on Linux
// the print application behind "Excel.Application"; on Windows the same,
// but only where the system registers neither Excel nor WPS.
#pragma once

namespace lorvane {

void register_classes();

}  // namespace lorvane
