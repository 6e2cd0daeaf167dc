// CUPS jobs are followed where they are sent (print_submit_posix.cpp): no
// spreadsheet program prints here but the program's own.
#include "output/common/job_follow.h"

namespace lorvane {

void follow_printout(const std::string&,
                     std::chrono::system_clock::time_point) {}

}  // namespace lorvane
