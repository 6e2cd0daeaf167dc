// A print server that goes away in the middle of a job: a unix-socket proxy
// in front of the real one that, once clients have sent it more than a given
// number of bytes, drops every connection and stops listening.
#pragma once

#include <atomic>
#include <filesystem>
#include <thread>

namespace lorvane::testing {

class CuttingProxy {
 public:
  CuttingProxy(const std::filesystem::path& listen_at,
               const std::filesystem::path& upstream, size_t cut_after);
  ~CuttingProxy();
  bool cut() const { return cut_; }

 private:
  void serve();

  std::filesystem::path listen_at_, upstream_;
  size_t cut_after_;
  int listener_ = -1;
  std::atomic<bool> cut_{false}, stop_{false};
  std::thread thread_;
};

}  // namespace lorvane::testing
