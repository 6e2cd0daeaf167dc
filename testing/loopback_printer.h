// A network printer's raw print port (as port 9100 of a school's printer)
// on 127.0.0.1, for CUPS's own socket backend to meet as it meets a real
// one: switched off (the port refuses), stalled (it takes the connection
// and never reads), or printing. (A printer that drops the connection
// halfway is no case: the job fits the connection's buffers, and the
// backend calls it printed.)
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lorvane::testing {

class LoopbackPrinter {
 public:
  enum class Way { off, stalled, prints };
  explicit LoopbackPrinter(Way way);
  // Stops serving and closes every connection.
  ~LoopbackPrinter();
  LoopbackPrinter(const LoopbackPrinter&) = delete;
  LoopbackPrinter& operator=(const LoopbackPrinter&) = delete;

  // A printer switched off that is switched on, say, or a stalled one that
  // takes what it holds once it prints; a port once taken stays open.
  void become(Way way);
  int port() const { return port_; }
  // Its device URI for CUPS's socket backend.
  std::string device_uri() const {
    return "socket://127.0.0.1:" + std::to_string(port_);
  }
  // Documents received whole: read up to the sender's end.
  int printed() const { return printed_; }

 private:
  void serve();

  int listener_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  Way way_;
  bool listening_ = false;
  std::atomic<bool> stopping_{false};
  std::atomic<int> printed_{0};
  std::vector<int> held_;  // connections stalled
  std::thread thread_;
};

}  // namespace lorvane::testing
