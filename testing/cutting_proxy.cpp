#include "testing/cutting_proxy.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace lorvane::testing {
namespace {

sockaddr_un address(const std::filesystem::path& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // Copying one byte less than the zeroed array holds keeps sun_path null-terminated.
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  return a;
}

// Takes a client waiting at `listener` and connects it to `upstream`, as
// a pair (client, upstream) of `pairs`; a client whose upstream cannot be
// reached is let go.
void accept_pair(int listener, const std::filesystem::path& upstream,
                 std::vector<std::pair<int, int>>& pairs) {
  int client = accept(listener, nullptr, nullptr);
  int up = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a = address(upstream);
  if (connect(up, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    pairs.emplace_back(client, up);
  } else {
    close(client);
    close(up);
  }
}

}  // namespace

CuttingProxy::CuttingProxy(const std::filesystem::path& listen_at,
                           const std::filesystem::path& upstream,
                           std::string marker, size_t after)
    : listen_at_(listen_at),
      upstream_(upstream),
      marker_(std::move(marker)),
      after_(after) {
  listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a = address(listen_at_);
  if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      listen(listener_, 16) != 0)
    throw std::runtime_error("proxy cannot listen");
  // Started last, so serve() finds listener_ listening and a throw above leaves no thread to join.
  thread_ = std::thread([this] { serve(); });
}

CuttingProxy::~CuttingProxy() {
  stop_ = true;
  // Joined before listener_ is read, since serve() may close it and set it to -1.
  thread_.join();
  if (listener_ >= 0) close(listener_);
  unlink(listen_at_.c_str());
}

// One thread relays every connection; each pair is (client, upstream).
void CuttingProxy::serve() {
  std::vector<std::pair<int, int>> pairs;
  std::string seen;   // what clients sent, until the marker shows
  size_t marked = 0;  // bytes passed on since the marker began
  bool counting = false;
  while (!stop_) {
    // Rebuilt every turn: the listener first, while there is one, then two entries per pair. Pair
    // k thus sits at first + 2k (client) and the entry after it (upstream).
    std::vector<pollfd> fds;
    if (listener_ >= 0) fds.push_back({listener_, POLLIN, 0});
    for (auto [c, u] : pairs) {
      fds.push_back({c, POLLIN, 0});
      fds.push_back({u, POLLIN, 0});
    }
    // The 50 ms limit lets an idle loop notice stop_.
    if (poll(fds.data(), fds.size(), 50) <= 0) continue;
    if (listener_ >= 0 && (fds[0].revents & POLLIN)) {
      accept_pair(listener_, upstream_, pairs);
      continue;  // the set of descriptors changed
    }
    const size_t first = listener_ >= 0 ? 1 : 0;
    std::vector<std::pair<int, int>> kept;
    for (size_t k = 0; k < pairs.size(); ++k) {
      auto [c, u] = pairs[k];
      bool open = true;
      // Side 0 carries client to upstream and is the only one counted; answers pass unlimited.
      for (int side = 0; side < 2 && open; ++side) {
        const pollfd& p = fds[first + 2 * k + side];
        // A hangup or error also leads to read(), whose result of 0 or less closes the pair once
        // remaining data is drained.
        if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buffer[4096];
        ssize_t n = read(p.fd, buffer, sizeof buffer);
        if (n <= 0) {
          open = false;
          continue;
        }
        size_t pass = static_cast<size_t>(n);
        if (side == 0) {
          if (!counting) {
            // The marker may straddle two reads. With marker "%PDF" and after_ 10, seen "xx%P" and
            // a read of "DF-1234567890" give before 4 and at 2: marked starts at 2, from is 0, and
            // 8 of the 13 bytes pass, making 10.
            const size_t before = seen.size();
            seen.append(buffer, pass);
            const size_t at = seen.find(marker_);
            if (at != std::string::npos) {
              counting = true;
              // Bytes of this read from the marker's start on.
              marked = before > at ? before - at : 0;
              const size_t from = at > before ? at - before : 0;
              pass = std::min(pass,
                              from + (after_ > marked ? after_ - marked : 0));
              marked += pass - from;
            } else if (seen.size() > marker_.size()) {
              // A tail as long as the marker is enough to find one split between reads.
              seen.erase(0, seen.size() - marker_.size());
            }
          } else {
            pass = std::min(pass, after_ > marked ? after_ - marked : 0);
            marked += pass;
          }
          // Only flags the cut: the bytes still allowed are written below, and the sockets close
          // after the loop over the pairs.
          if (counting && marked >= after_) cut_ = true;
        }
        if (pass > 0 && write(side == 0 ? u : c, buffer, pass) !=
                            static_cast<ssize_t>(pass))
          open = false;
      }
      if (open) {
        kept.emplace_back(c, u);
      } else {
        close(c);
        close(u);
      }
    }
    // Replaced only now, because the indexes into fds follow the old pairs.
    pairs = kept;
    // Happens once, as listener_ becomes -1. With the socket's name gone, new connects fail; the
    // loop then idles until stop_.
    if (cut_ && listener_ >= 0) {
      for (auto [c, u] : pairs) {
        close(c);
        close(u);
      }
      pairs.clear();
      close(listener_);
      listener_ = -1;
      unlink(listen_at_.c_str());
    }
  }
  for (auto [c, u] : pairs) {
    close(c);
    close(u);
  }
}

SlowProxy::SlowProxy(const std::filesystem::path& listen_at,
                     const std::filesystem::path& upstream, double pause)
    : listen_at_(listen_at), upstream_(upstream), pause_(pause) {
  listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a = address(listen_at_);
  if (listener_ < 0 ||
      bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      listen(listener_, 16) != 0)
    throw std::runtime_error("proxy cannot listen");
  thread_ = std::thread([this] { serve(); });
}

SlowProxy::~SlowProxy() {
  stop_ = true;
  // A pause under way is slept out first, so this can take that long.
  thread_.join();
  close(listener_);
  unlink(listen_at_.c_str());
}

// One thread relays every connection; each pair is (client, upstream).
void SlowProxy::serve() {
  std::vector<std::pair<int, int>> pairs;
  // write() may take only part of the data, so this repeats until all is sent or a call fails.
  auto send_all = [](int fd, const char* data, size_t size) {
    while (size > 0) {
      ssize_t n = write(fd, data, size);
      if (n <= 0) return false;
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  };
  while (!stop_) {
    std::vector<pollfd> fds = {{listener_, POLLIN, 0}};
    for (auto [c, u] : pairs) {
      fds.push_back({c, POLLIN, 0});
      fds.push_back({u, POLLIN, 0});
    }
    if (poll(fds.data(), fds.size(), 50) <= 0) continue;
    if (fds[0].revents & POLLIN) {
      accept_pair(listener_, upstream_, pairs);
      continue;  // the set of descriptors changed
    }
    std::vector<std::pair<int, int>> kept;
    for (size_t k = 0; k < pairs.size(); ++k) {
      auto [c, u] = pairs[k];
      bool open = true;
      for (int side = 0; side < 2 && open; ++side) {
        const pollfd& p = fds[1 + 2 * k + side];
        if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buffer[4096];
        ssize_t n = read(p.fd, buffer, sizeof buffer);
        if (n <= 0) {
          open = false;
          continue;
        }
        const std::string_view data(buffer, static_cast<size_t>(n));
        // Only a read that starts with "HTTP/" and holds the whole header is split. "HTTP/1.1 200
        // OK", a blank line and "ab" give header_end 15 and split 19, leaving two bytes for after
        // the pause.
        const size_t header_end = data.find("\r\n\r\n");
        if (side == 0 || header_end == std::string_view::npos ||
            data.substr(0, 5) != "HTTP/") {
          open = send_all(side == 0 ? u : c, data.data(), data.size());
          continue;
        }
        // An answer's header: passed on at once, its body after the pause.
        const size_t split = header_end + 4;
        open = send_all(c, data.data(), split);
        ++paused_;
        // pause_ is in seconds. The one thread sleeps, so every connection waits, as does any body
        // still unread in the socket.
        std::this_thread::sleep_for(std::chrono::duration<double>(pause_));
        if (open && split < data.size())
          open = send_all(c, data.data() + split, data.size() - split);
      }
      if (open) {
        kept.emplace_back(c, u);
      } else {
        close(c);
        close(u);
      }
    }
    pairs = kept;
  }
  for (auto [c, u] : pairs) {
    close(c);
    close(u);
  }
}

// Clients can connect because the kernel queues them in the backlog, but nothing accepts them or
// reads their requests.
SilentServer::SilentServer(const std::filesystem::path& listen_at)
    : listen_at_(listen_at), listener_(socket(AF_UNIX, SOCK_STREAM, 0)) {
  sockaddr_un a = address(listen_at_);
  if (listener_ < 0 ||
      bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      listen(listener_, 16) != 0)
    throw std::runtime_error("silent server cannot listen");
}

SilentServer::~SilentServer() {
  close(listener_);
  unlink(listen_at_.c_str());
}

}  // namespace lorvane::testing
