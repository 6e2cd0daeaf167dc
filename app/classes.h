// The classes the program offers by ProgID in its own registry: on Linux
// the print application behind "Excel.Application"; on Windows none, for
// the system's own are made through COM.
#pragma once

namespace lorvane {

void register_classes();

}  // namespace lorvane
