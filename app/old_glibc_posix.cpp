// In the portable build only: what Debian 12's static C++ library asks of
// the C library and an older one (2.28, Debian 10's) lacks, given here in
// terms it has, so that the program needs nothing newer. Hidden: they
// stand in for the C++ library linked in, not for the system's libraries.
#include <errno.h>
#include <pthread.h>
#include <sys/random.h>
#include <time.h>

#include <cstdint>

extern "C" {

// glibc 2.32 says here whether the process has one thread, for the C++
// library's reference counts; "no" is always right, only a little slower.
__attribute__((visibility("hidden"))) char __libc_single_threaded = 0;

// glibc 2.36's arc4random, for std::random_device: the same kernel
// randomness, through getrandom (2.25).
__attribute__((visibility("hidden"))) uint32_t arc4random(void) {
  uint32_t value;
  unsigned char* at = reinterpret_cast<unsigned char*>(&value);
  size_t left = sizeof value;
  while (left > 0) {
    const ssize_t n = getrandom(at, left, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The kernel has had randomness since 3.17; a failure here is a
      // system without it, which no target is.
      __builtin_trap();
    }
    at += n;
    left -= static_cast<size_t>(n);
  }
  return value;
}

// glibc 2.30's wait on a condition until a time of a given clock, which the
// C++ library uses for waits on the steady clock. Older glibc waits only
// until a time of the real-time clock: the steady deadline is turned into
// one, and the caller, which looks at its own clock after every wake, waits
// again if the real-time clock was set back meanwhile.
__attribute__((visibility("hidden"))) int pthread_cond_clockwait(
    pthread_cond_t* cond, pthread_mutex_t* mutex, clockid_t clock,
    const struct timespec* abstime) {
  if (clock == CLOCK_REALTIME)
    return pthread_cond_timedwait(cond, mutex, abstime);
  if (clock != CLOCK_MONOTONIC) return EINVAL;
  timespec now_steady, now_real;
  clock_gettime(CLOCK_MONOTONIC, &now_steady);
  clock_gettime(CLOCK_REALTIME, &now_real);
  int64_t left_ns = (abstime->tv_sec - now_steady.tv_sec) * 1000000000LL +
                    (abstime->tv_nsec - now_steady.tv_nsec);
  if (left_ns < 0) left_ns = 0;
  const int64_t until_ns =
      now_real.tv_sec * 1000000000LL + now_real.tv_nsec + left_ns;
  timespec until;
  until.tv_sec = static_cast<time_t>(until_ns / 1000000000LL);
  until.tv_nsec = static_cast<long>(until_ns % 1000000000LL);
  return pthread_cond_timedwait(cond, mutex, &until);
}

}  // extern "C"
