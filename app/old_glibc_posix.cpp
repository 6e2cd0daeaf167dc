// In the portable build only: what Debian 12's static C++ library asks of
// the C library and an older one (2.28, Debian 10's) lacks, given here in
// terms it has, so that the program needs nothing newer. Hidden: they
// stand in for the C++ library linked in, not for the system's libraries.
#include "app/old_glibc_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>

extern "C" {

// glibc 2.32 says here whether the process has one thread, for the C++
// library's reference counts; "no" is always right, only a little slower.
__attribute__((visibility("hidden"))) char __libc_single_threaded = 0;

// Where getrandom is wanting, as glibc 2.36's own arc4random does: a
// kernel without it (before 3.17) is read through /dev/urandom; a system
// with neither ends the program saying why, as glibc does.
__attribute__((visibility("hidden"))) uint32_t arc4random(void) {
  uint32_t value;
  unsigned char* at = reinterpret_cast<unsigned char*>(&value);
  size_t left = sizeof value;
  while (left > 0) {
    ssize_t n = getrandom(at, left, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == ENOSYS) {
      const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
      n = fd < 0 ? -1 : read(fd, at, left);
      if (fd >= 0) close(fd);
    }
    if (n <= 0) {
      static const char kWhy[] =
          "lorvane: cannot get entropy for arc4random: the system offers "
          "neither getrandom nor /dev/urandom\n";
      const ssize_t written = write(STDERR_FILENO, kWhy, sizeof kWhy - 1);
      (void)written;
      abort();
    }
    at += n;
    left -= static_cast<size_t>(n);
  }
  return value;
}

}  // extern "C"

namespace {

// A wait on a condition until a time of the steady clock (glibc 2.30's
// pthread_cond_clockwait, which the C++ library uses), given only a wait
// until a time of the real-time clock: the steady deadline is turned into
// a real-time one, and a watcher on the monotonic clock wakes the wait
// once its steady deadline has passed. So a real-time clock set back (an
// NTP correction, a dual-boot PC's local time, by hand) lengthens nothing:
// woken early, the caller looks at its own clock and returns or waits on.
struct Timed {
  pthread_cond_t* cond;
  int64_t deadline_ns;  // monotonic
  Timed* next;
};

pthread_mutex_t watch_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t watch_wake;  // on the monotonic clock
Timed* waiting = nullptr;
bool watching = false;

int64_t now_ns(clockid_t clock) {
  timespec now;
  clock_gettime(clock, &now);
  return now.tv_sec * 1000000000LL + now.tv_nsec;
}

timespec time_of(int64_t ns) {
  timespec t;
  t.tv_sec = static_cast<time_t>(ns / 1000000000LL);
  t.tv_nsec = static_cast<long>(ns % 1000000000LL);
  return t;
}

// Wakes each wait whose deadline has passed, again every few milliseconds
// until it has gone (a wake can come before the wait has begun to sleep),
// and sleeps until the next deadline otherwise.
void* watch(void*) {
  constexpr int64_t kAgainNs = 5000000;
  pthread_mutex_lock(&watch_mutex);
  for (;;) {
    const int64_t now = now_ns(CLOCK_MONOTONIC);
    int64_t next = now + 3600 * 1000000000LL;
    for (Timed* t = waiting; t != nullptr; t = t->next) {
      if (t->deadline_ns <= now) {
        pthread_cond_broadcast(t->cond);
        t->deadline_ns = now + kAgainNs;
      }
      if (t->deadline_ns < next) next = t->deadline_ns;
    }
    const timespec until = time_of(next);
    pthread_cond_timedwait(&watch_wake, &watch_mutex, &until);
  }
  return nullptr;
}

// After a fork, only the thread that forked lives on: the child starts a
// watcher of its own when it first needs one.
void forget_watcher_in_child() {
  pthread_mutex_init(&watch_mutex, nullptr);
  waiting = nullptr;
  watching = false;
}

// Under watch_mutex.
void start_watcher() {
  if (watching) return;
  static bool once = false;
  if (!once) {
    once = true;
    pthread_atfork(nullptr, nullptr, forget_watcher_in_child);
  }
  pthread_condattr_t attributes;
  pthread_condattr_init(&attributes);
  pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
  pthread_cond_init(&watch_wake, &attributes);
  pthread_condattr_destroy(&attributes);
  // No signal of the program's is ever taken by the watcher.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  pthread_t thread;
  pthread_attr_t thread_attributes;
  pthread_attr_init(&thread_attributes);
  pthread_attr_setdetachstate(&thread_attributes, PTHREAD_CREATE_DETACHED);
  watching = pthread_create(&thread, &thread_attributes, watch, nullptr) == 0;
  pthread_attr_destroy(&thread_attributes);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

int64_t clock_step_ns = 0;

}  // namespace

namespace lorvane {
void step_real_time_clock_for_test(int64_t ns) { clock_step_ns = ns; }
}  // namespace lorvane

extern "C" __attribute__((visibility("hidden"))) int pthread_cond_clockwait(
    pthread_cond_t* cond, pthread_mutex_t* mutex, clockid_t clock,
    const struct timespec* abstime) {
  if (clock == CLOCK_REALTIME)
    return pthread_cond_timedwait(cond, mutex, abstime);
  if (clock != CLOCK_MONOTONIC) return EINVAL;
  const int64_t deadline = abstime->tv_sec * 1000000000LL + abstime->tv_nsec;
  int64_t left = deadline - now_ns(CLOCK_MONOTONIC);
  if (left < 0) left = 0;
  Timed timed{cond, deadline, nullptr};
  pthread_mutex_lock(&watch_mutex);
  start_watcher();
  if (watching) {
    timed.next = waiting;
    waiting = &timed;
    pthread_cond_signal(&watch_wake);
  }
  pthread_mutex_unlock(&watch_mutex);
  // The clock may be set back from here on: the watcher wakes the wait.
  const timespec until = time_of(now_ns(CLOCK_REALTIME) + left + clock_step_ns);
  const int result = pthread_cond_timedwait(cond, mutex, &until);
  pthread_mutex_lock(&watch_mutex);
  for (Timed** t = &waiting; *t != nullptr; t = &(*t)->next)
    if (*t == &timed) {
      *t = timed.next;
      break;
    }
  pthread_mutex_unlock(&watch_mutex);
  // Woken by the watcher at the deadline: the deadline has passed.
  if (result == 0 && now_ns(CLOCK_MONOTONIC) >= deadline) return ETIMEDOUT;
  return result;
}
