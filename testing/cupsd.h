// A private CUPS scheduler for the tests, in a folder of its own, reached
// over a unix socket there. Its queues print through the Generic PDF driver
// to files the tests read.
#pragma once

#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/test_util.h"

namespace lorvane::testing {

class PrivateCupsd {
 public:
  // Starts cupsd, with `extra_conf` added to its cupsd.conf, and points
  // CUPS_SERVER at it.
  explicit PrivateCupsd(const std::string& extra_conf = "");
  // Stops it by its pid; CUPS_SERVER names again what it named before.
  ~PrivateCupsd();

  // A queue whose jobs land in output(name), with the default page size
  // ("A4", "Letter").
  void add_queue(const std::string& name, const std::string& page_size);
  void set_default(const std::string& name);
  // Runs an admin command against this server ("cupsreject", "q").
  void admin(const std::vector<std::string>& argv);
  std::filesystem::path output(const std::string& name) const;
  // Ids of the jobs that completed, waiting up to `seconds` for at least
  // `at_least` of them.
  std::vector<std::string> completed_jobs(size_t at_least = 0,
                                          double seconds = 20) const;
  std::string error_log() const;
  const std::filesystem::path& socket() const { return socket_; }

 private:
  ScratchDir dir_;
  ScopedEnv server_{"CUPS_SERVER", std::getenv("CUPS_SERVER")};
  std::filesystem::path socket_;
  pid_t pid_ = -1;
};

// Points CUPS_SERVER (of this process and its children) at `socket` and
// makes the CUPS library forget the server it used last.
void point_cups_at(const std::filesystem::path& socket);

}  // namespace lorvane::testing
