#include "testing/test_util.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace lorvane::testing {

namespace fs = std::filesystem;

namespace {

// How long a tool a test runs may take (a LibreOffice conversion of 40
// pages on a loaded 2-core machine takes well under a minute), and how long
// a child has to end on SIGTERM.
constexpr std::chrono::seconds kCommandBound(300);
constexpr double kEndBound = 20;

}  // namespace

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  // The pointer leads into the environment that set() changes, so the text is copied first. `had_`
  // tells a variable that was unset from one that was empty.
  const char* old = std::getenv(name);
  had_ = old != nullptr;
  if (had_) saved_ = old;
  set(value);
}

ScopedEnv::~ScopedEnv() {
  if (had_)
    setenv(name_.c_str(), saved_.c_str(), 1);
  else
    unsetenv(name_.c_str());
}

void ScopedEnv::set(const char* value) {
  if (value == nullptr)
    unsetenv(name_.c_str());
  else
    setenv(name_.c_str(), value, 1);
}

// Writing past the limit raises SIGXFSZ, which by default ends the process; ignored, it lets the
// write fail with EFBIG instead. Only the soft limit is lowered, so it can be raised again without
// privileges. Limit and signal action come back only when the caller runs the returned function.
std::function<void()> limit_file_size(size_t bytes) {
  rlimit saved;
  if (getrlimit(RLIMIT_FSIZE, &saved) != 0)
    throw std::runtime_error("getrlimit failed");
  struct sigaction ignore = {}, saved_action;
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &saved_action);
  rlimit lower = saved;
  lower.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &lower);
  return [saved, saved_action] {
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &saved_action, nullptr);
  };
}

ScratchHome::ScratchHome() : home_("HOME", dir_.path().c_str()) {}

namespace {

// What a child is given, made in full before the fork: a child of a
// process with threads (the print follower's, a sanitizer's) may only make
// calls that take no lock another thread could have held at the fork, so
// it allocates nothing.
struct ChildPlan {
  std::vector<std::string> words, environment;
  std::vector<char*> argv, envp;
  std::vector<int> listen_fds, moved;
  char* listen_pid = nullptr;  // the digits of "LISTEN_PID=", set in the child
};

ChildPlan plan_child(const std::vector<std::string>& argv,
                     const EnvChanges& env,
                     const std::vector<int>& listen_fds) {
  ChildPlan plan;
  plan.words = argv;
  for (char** e = environ; *e != nullptr; ++e) plan.environment.push_back(*e);
  auto change = [&](const std::string& entry) {
    const std::string name = entry.substr(0, entry.find('='));
    std::erase_if(plan.environment, [&](const std::string& e) {
      return e.compare(0, name.size() + 1, name + "=") == 0;
    });
    if (entry.find('=') != std::string::npos) plan.environment.push_back(entry);
  };
  for (const std::string& entry : env) change(entry);
  if (!listen_fds.empty()) {
    change("LISTEN_FDS=" + std::to_string(listen_fds.size()));
    change("LISTEN_PID=" + std::string(20, '\0'));
  }
  for (std::string& w : plan.words) plan.argv.push_back(w.data());
  plan.argv.push_back(nullptr);
  for (std::string& e : plan.environment) {
    plan.envp.push_back(e.data());
    if (e.rfind("LISTEN_PID=", 0) == 0 && !listen_fds.empty())
      plan.listen_pid = e.data() + std::strlen("LISTEN_PID=");
  }
  plan.envp.push_back(nullptr);
  plan.listen_fds = listen_fds;
  plan.moved.assign(listen_fds.size(), -1);
  return plan;
}

// In a forked child: sends stdout and stderr where asked (-1 keeps them),
// hands the sockets over and runs the plan, with async-signal-safe calls
// only.
[[noreturn]] void exec_child(ChildPlan& plan, int out_fd, int err_fd) {
  int null = open("/dev/null", O_RDONLY);
  dup2(null, STDIN_FILENO);
  if (out_fd >= 0) dup2(out_fd, STDOUT_FILENO);
  if (err_fd >= 0) dup2(err_fd, STDERR_FILENO);
  // Out of the way of fds 3, 4, ... first, then into place.
  for (size_t i = 0; i < plan.listen_fds.size(); ++i)
    plan.moved[i] = fcntl(plan.listen_fds[i], F_DUPFD, 64);
  for (size_t i = 0; i < plan.moved.size(); ++i) {
    if (plan.moved[i] < 0 || dup2(plan.moved[i], static_cast<int>(3 + i)) < 0)
      _exit(126);
    close(plan.moved[i]);
  }
  if (plan.listen_pid != nullptr) {
    char digits[20];
    int n = 0;
    for (unsigned long pid = static_cast<unsigned long>(getpid()); pid > 0;
         pid /= 10)
      digits[n++] = static_cast<char>('0' + pid % 10);
    for (int i = 0; i < n; ++i) plan.listen_pid[i] = digits[n - 1 - i];
    plan.listen_pid[n] = '\0';
  }
  execvpe(plan.argv[0], plan.argv.data(), plan.envp.data());
  _exit(127);
}

// A child ended by a signal gives -1, the same as a timeout in ChildProcess::wait.
int exit_status(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

pid_t spawn(const std::vector<std::string>& argv, const EnvChanges& env,
            int out_fd, int err_fd, const std::vector<int>& listen_fds) {
  ChildPlan plan = plan_child(argv, env, listen_fds);
  const pid_t pid = fork();
  if (pid < 0)
    throw std::runtime_error("cannot start " + argv.at(0) + ": " +
                             std::strerror(errno));
  if (pid == 0) exec_child(plan, out_fd, err_fd);
  return pid;
}

CommandResult run_command(const std::vector<std::string>& argv,
                          const EnvChanges& env) {
  ScratchDir dir;
  const fs::path err_file = dir.path() / "stderr";
  const int err_fd =
      open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (err_fd < 0) throw std::runtime_error("cannot make " + err_file.string());
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
    close(err_fd);
    throw std::runtime_error("pipe failed");
  }
  pid_t pid = -1;
  try {
    pid = spawn(argv, env, pipe_fds[1], err_fd);
  } catch (...) {
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    close(err_fd);
    throw;
  }
  close(err_fd);
  close(pipe_fds[1]);
  // A tool that hangs fails its test by name instead of holding it until
  // ctest's timeout, which says nothing of where it stood.
  const auto deadline = std::chrono::steady_clock::now() + kCommandBound;
  std::string out;
  char buffer[65536];
  bool timed_out = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd readable = {pipe_fds[0], POLLIN, 0};
    if (left.count() <= 0 ||
        poll(&readable, 1, static_cast<int>(left.count())) == 0) {
      timed_out = true;
      break;
    }
    const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  close(pipe_fds[0]);
  if (timed_out) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  std::string err = fs::exists(err_file) ? read_file(err_file) : std::string();
  if (timed_out) {
    std::string command;
    for (const std::string& word : argv) command += " " + word;
    throw std::runtime_error("killed after " +
                             std::to_string(kCommandBound.count()) +
                             " s without an end:" + command +
                             "\nits stdout: " + out + "\nits stderr: " + err);
  }
  return {exit_status(status), out, err};
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const EnvChanges& env,
                           const std::vector<int>& listen_fds) {
  const fs::path err_file = dir_.path() / "stderr";
  const int err_fd =
      open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (err_fd < 0) throw std::runtime_error("cannot make " + err_file.string());
  try {
    pid_ = spawn(argv, env, -1, err_fd, listen_fds);
  } catch (...) {
    close(err_fd);
    throw;
  }
  close(err_fd);
}

ChildProcess::~ChildProcess() {
  if (ended_) return;
  kill(pid_, SIGTERM);
  wait(kEndBound);
  if (ended_) return;
  // Still there: said, so that a test that took long says why.
  fprintf(stderr, "process %d did not end on SIGTERM within %g s: killed\n",
          static_cast<int>(pid_), kEndBound);
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

// On a timeout the child runs on and wait may be called again. After a status has been returned
// there is no child left to reap, so a further call would use up its time and give -1.
int ChildProcess::wait(double seconds) {
  int status = 0;
  bool done = eventually(
      seconds, [&] { return waitpid(pid_, &status, WNOHANG) == pid_; });
  if (!done) return -1;
  ended_ = true;
  return exit_status(status);
}

std::string ChildProcess::err() const {
  const fs::path err_file = dir_.path() / "stderr";
  return fs::exists(err_file) ? read_file(err_file) : std::string();
}

bool eventually(double seconds, const std::function<bool()>& done) {
  const auto end =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    // The condition is tested before the clock, so it is tried at least once, even with 0 seconds.
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool emulated() {
  const char* said = std::getenv("LORVANE_TEST_EMULATED");
  return said != nullptr && *said != '\0';
}

namespace {

// The file must come first in `argv`, as the error message names it from there; options follow.
std::vector<std::string> openpyxl_lines(const std::vector<std::string>& argv) {
  std::vector<std::string> command = {
      LORVANE_SYSTEM_PYTHON, LORVANE_SOURCE_DIR "/testing/openpyxl_dump.py"};
  command.insert(command.end(), argv.begin(), argv.end());
  CommandResult result = run_command(command);
  const std::string& file = argv.front();
  if (result.status != 0)
    throw std::runtime_error("openpyxl could not read " + file + ": " +
                             result.err);
  std::vector<std::string> lines;
  std::istringstream in(result.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

std::vector<std::string> openpyxl_dump(const fs::path& file) {
  return openpyxl_lines({file});
}

std::vector<std::string> openpyxl_page_setups(const fs::path& file) {
  return openpyxl_lines({file, "--page-setup"});
}

}  // namespace lorvane::testing
