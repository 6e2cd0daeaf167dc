// A print server that goes away in the middle of a job: a unix-socket proxy
// in front of the real one that, once a client has sent `marker` (the start
// of the document, "%PDF-") and `after` bytes more, passes on no more,
// drops every connection and stops listening.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

namespace lorvane::testing {

class CuttingProxy {
 public:
  CuttingProxy(const std::filesystem::path& listen_at,
               const std::filesystem::path& upstream, std::string marker,
               size_t after);
  ~CuttingProxy();
  bool cut() const { return cut_; }

 private:
  void serve();

  std::filesystem::path listen_at_, upstream_;
  std::string marker_;
  size_t after_;
  int listener_ = -1;
  std::atomic<bool> cut_{false}, stop_{false};
  std::thread thread_;
};

// A print server slow to answer: a unix-socket proxy in front of the real
// one that passes everything on, but holds back what follows the header of
// each of the server's answers (its IPP body) for `pause` seconds, as a
// loaded or distant server does.
class SlowProxy {
 public:
  SlowProxy(const std::filesystem::path& listen_at,
            const std::filesystem::path& upstream, double pause);
  ~SlowProxy();
  SlowProxy(const SlowProxy&) = delete;
  SlowProxy& operator=(const SlowProxy&) = delete;
  // How many answers were held back.
  int paused() const { return paused_; }

 private:
  void serve();

  std::filesystem::path listen_at_, upstream_;
  double pause_;
  int listener_ = -1;
  std::atomic<int> paused_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A print server that takes connections and never answers: a unix socket
// that listens and never accepts.
class SilentServer {
 public:
  explicit SilentServer(const std::filesystem::path& listen_at);
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

 private:
  std::filesystem::path listen_at_;
  int listener_ = -1;
};

}  // namespace lorvane::testing
