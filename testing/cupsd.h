// A private CUPS scheduler for the tests, in a folder of its own, reached
// over a unix socket there. Its queues print through the Generic PDF driver
// to files the tests read.
#pragma once

#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testing/test_util.h"

namespace lorvane::testing {

class PrivateCupsd {
 public:
  // Starts cupsd, with `extra_conf` added to its cupsd.conf, and points
  // CUPS_SERVER at it. It listens on the unix socket socket() and, when
  // asked, on a TCP port of 127.0.0.1 too (port()). The sockets are made
  // here, bound and listening, and handed to cupsd as a service manager
  // hands them over, so no other program can take them between.
  explicit PrivateCupsd(const std::string& extra_conf = "",
                        bool loopback_port = false);
  // Stops it; CUPS_SERVER names again what it named before.
  ~PrivateCupsd();

  // Queues as users set them up, naming no media of their own. A queue
  // whose jobs land in output(name): the Generic PDF PPD with its default
  // page size set to `page_size` ("A4", "Letter"). A raw queue (no PPD;
  // with a file device it writes nothing, so read what it was sent with
  // spooled()). A driverless queue made by "lpadmin -m everywhere" from the
  // IPP printer at `printer_uri`.
  void add_queue(const std::string& name, const std::string& page_size);
  void add_raw_queue(const std::string& name);
  // A queue on the device `device_uri` through CUPS's own backend for it
  // ("socket://127.0.0.1:PORT", "usb://…"), as a user sets up a printer
  // with a driver (the Generic PDF PPD, A4), with lpadmin's `options`.
  void add_device_queue(const std::string& name, const std::string& device_uri,
                        const std::vector<std::string>& options = {});
  void add_driverless_queue(const std::string& name,
                            const std::string& printer_uri);
  void set_default(const std::string& name);
  // The document the program submitted for the job, as the server spooled
  // it (the server must keep job files: "PreserveJobFiles Yes").
  std::filesystem::path spooled(const std::string& job_id) const;
  // Runs an admin command against this server ("cupsreject", "q").
  void admin(const std::vector<std::string>& argv);
  std::filesystem::path output(const std::string& name) const;
  // Ids of the jobs that completed, waiting up to `seconds` for at least
  // `at_least` of them.
  std::vector<std::string> completed_jobs(size_t at_least = 0,
                                          double seconds = 20) const;
  std::string error_log() const;
  const std::filesystem::path& socket() const { return socket_; }
  int port() const { return port_; }

 private:
  // The Generic PDF PPD on `page_size`, as a file of the queue's name.
  std::string ppd_for(const std::string& name, const std::string& page_size);

  ScratchDir dir_;
  ScopedEnv server_{"CUPS_SERVER", std::getenv("CUPS_SERVER")};
  std::filesystem::path socket_;
  int port_ = 0;
  std::optional<ChildProcess> cupsd_;  // stopped first
};

// Points CUPS_SERVER (of this process and its children) at `socket` and
// makes the CUPS library forget the server it used last.
void point_cups_at(const std::filesystem::path& socket);

}  // namespace lorvane::testing
