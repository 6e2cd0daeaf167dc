// The portable build's stand-ins for what an older C library lacks
// (old_glibc_posix.cpp), and the one seam their test needs.
#pragma once

#include <cstdint>

namespace lorvane {

// Waits on the steady clock from now on reckon their real-time deadline
// `ns` later, as if the clock were set back by `ns` the moment each wait
// began; 0 puts it right.
void step_real_time_clock_for_test(int64_t ns);

}  // namespace lorvane
