// Helpers shared by the tests: scratch folders, files, commands.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace lorvane::testing {

// A fresh folder, removed with everything in it at the end of its scope.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets (or, given nullptr, unsets) an environment variable of this process
// for its lifetime, and puts back what was there before, however the scope
// is left.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  // Sets it again; the value before the first change is what comes back.
  void set(const char* value);

 private:
  std::string name_, saved_;
  bool had_;
};

// Runs `undo` when it goes out of scope, however the scope is left.
class OnExit {
 public:
  explicit OnExit(std::function<void()> undo) : undo_(std::move(undo)) {}
  ~OnExit() { undo_(); }
  OnExit(const OnExit&) = delete;
  OnExit& operator=(const OnExit&) = delete;

 private:
  std::function<void()> undo_;
};

// Lowers this process's file size limit to `bytes`, with SIGXFSZ ignored so
// that a write past it fails with EFBIG; returns what puts back the limit and
// the signal's handler as they were.
std::function<void()> limit_file_size(size_t bytes);

// Points HOME at a fresh folder for its lifetime, so drive D: is the
// test's own; restores the earlier HOME afterwards.
class ScratchHome {
 public:
  ScratchHome();
  const std::filesystem::path& home() const { return dir_.path(); }
  std::filesystem::path drive_d() const { return dir_.path() / "D"; }

 private:
  ScratchDir dir_;
  ScopedEnv home_;
};

std::string read_file(const std::filesystem::path& file);
void write_file(const std::filesystem::path& file, const std::string& bytes);

// Changes to the environment of a child: "NAME=value" sets, "NAME" unsets.
using EnvChanges = std::vector<std::string>;

// Runs argv without a shell; returns its exit status and what it wrote.
struct CommandResult {
  int status;  // -1 when it did not exit by itself
  std::string out;
  std::string err;
};
CommandResult run_command(const std::vector<std::string>& argv,
                          const EnvChanges& env = {});

// Starts argv without a shell in a child with the changes to its
// environment, stdout and stderr sent to `out_fd` and `err_fd` (-1 keeps
// them), stdin from /dev/null, and `listen_fds` handed over as a service
// manager hands over sockets (as fds 3, 4, ... with LISTEN_FDS and
// LISTEN_PID). Its pid, always above 0: a failed fork throws.
pid_t spawn(const std::vector<std::string>& argv, const EnvChanges& env,
            int out_fd, int err_fd, const std::vector<int>& listen_fds = {});

// A program running beside the test, its stderr kept in a file; ended with
// SIGTERM at the end of its scope unless it ended before. A fixture that
// holds one as a member stops it even when its own set-up throws.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const EnvChanges& env,
               const std::vector<int>& listen_fds = {});
  ~ChildProcess();
  // Waits up to `seconds` for it to end; its exit status, or -1.
  int wait(double seconds);
  std::string err() const;
  pid_t pid() const { return pid_; }

 private:
  ScratchDir dir_;
  pid_t pid_;
  bool ended_ = false;
};

// Polls `done` every 20 ms for up to `seconds`; whether it came true.
bool eventually(double seconds, const std::function<bool()>& done);

// Whether the suite runs under an emulator of another architecture (qemu-
// user, which the portable suite's test says in LORVANE_TEST_EMULATED): it
// offers no ptrace, so strace cannot trace, and its own translations of
// the code count in a process's resident size.
bool emulated();

// The file, as Debian's openpyxl reads it: one line per sheet
// ("sheet<TAB>name"), per column width ("width<TAB>A<TAB>12.5703125") and
// per non-empty cell ("cell<TAB>A3<TAB>json-text").
std::vector<std::string> openpyxl_dump(const std::filesystem::path& file);
// Each sheet's page setup as openpyxl reads it, one line a sheet.
std::vector<std::string> openpyxl_page_setups(
    const std::filesystem::path& file);

}  // namespace lorvane::testing
