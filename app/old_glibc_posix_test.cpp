// The portable build's stand-ins for an older C library, as the program
// meets them: a steady-clock wait the real-time clock cannot lengthen, and
// randomness where the kernel has no getrandom.
#include "app/old_glibc_posix.h"

#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "testing/test_util.h"

extern "C" uint32_t arc4random(void);

namespace lorvane {
namespace {

// A clock set back just as a wait begins (an NTP correction, a dual-boot
// PC's local time) neither lengthens a wait that times out nor loses a
// wake: the follower's pace and the program's end are as they were.
TEST(OldGlibc, AClockSetBackLengthensNoSteadyWait) {
  testing::OnExit put_right([] { step_real_time_clock_for_test(0); });
  step_real_time_clock_for_test(int64_t{120} * 1000000000);
  std::mutex mutex;
  std::condition_variable cv;
  std::unique_lock<std::mutex> lock(mutex);
  for (auto wait :
       {std::chrono::milliseconds(0), std::chrono::milliseconds(200),
        std::chrono::milliseconds(1000)}) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(cv.wait_for(lock, wait), std::cv_status::timeout);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, wait);
    EXPECT_LT(took, wait + std::chrono::milliseconds(500));
  }
  // A wake meanwhile still ends the wait at once.
  bool told = false;
  std::thread teller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::lock_guard<std::mutex> guard(mutex);
    told = true;
    cv.notify_all();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(
      cv.wait_for(lock, std::chrono::seconds(30), [&] { return told; }));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  lock.unlock();
  teller.join();
}

// A kernel without getrandom (its call answers ENOSYS, as before 3.17)
// still gives randomness, through /dev/urandom, as glibc's own does.
TEST(OldGlibc, RandomnessWithoutGetrandom) {
  if (testing::emulated()) GTEST_SKIP() << "no seccomp filter under qemu-user";
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_getrandom, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only system calls from here.
    close(out[0]);
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
      _exit(2);
    char probe;
    if (syscall(__NR_getrandom, &probe, 1, 0) != -1 || errno != ENOSYS)
      _exit(3);
    const uint32_t values[] = {arc4random(), arc4random(), arc4random()};
    _exit(write(out[1], values, sizeof values) == sizeof values ? 0 : 4);
  }
  close(out[1]);
  uint32_t values[3] = {};
  const ssize_t got = read(out[0], values, sizeof values);
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof values));
  EXPECT_FALSE(values[0] == values[1] && values[1] == values[2]);
}

}  // namespace
}  // namespace lorvane
