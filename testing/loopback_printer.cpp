#include "testing/loopback_printer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>

namespace lorvane::testing {

LoopbackPrinter::LoopbackPrinter(Way way) : way_(way) {
  // Bound but not listening, the port refuses connections as the raw port
  // of a printer that is off (or of a host with nothing on it) does.
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 ||
      bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) !=
          0)
    throw std::runtime_error(std::string("loopback printer: ") +
                             std::strerror(errno));
  port_ = ntohs(address.sin_port);
  become(way);
  thread_ = std::thread([this] { serve(); });
}

LoopbackPrinter::~LoopbackPrinter() {
  stopping_ = true;
  thread_.join();
  for (int fd : held_) close(fd);
  close(listener_);
}

void LoopbackPrinter::become(Way way) {
  std::lock_guard<std::mutex> lock(mutex_);
  way_ = way;
  if (way != Way::off && !listening_) {
    if (listen(listener_, 8) != 0)
      throw std::runtime_error(std::string("loopback printer: ") +
                               std::strerror(errno));
    listening_ = true;
  }
}

void LoopbackPrinter::serve() {
  // Printing: everything up to the sender's end, then the connection
  // closed, as a printer does once it has the job.
  auto print_from = [this](int connection) {
    char buffer[4096];
    size_t total = 0;
    while (!stopping_) {
      pollfd data = {connection, POLLIN, 0};
      if (poll(&data, 1, 50) <= 0) continue;
      const ssize_t n = read(connection, buffer, sizeof buffer);
      if (n <= 0) {
        if (n == 0 && total > 0) ++printed_;
        break;
      }
      total += static_cast<size_t>(n);
    }
    close(connection);
  };
  while (!stopping_) {
    Way way;
    bool listening;
    std::vector<int> mended;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      way = way_;
      listening = listening_;
      // A stalled printer mended prints what it holds.
      if (way == Way::prints) mended.swap(held_);
    }
    for (int connection : mended) print_from(connection);
    if (!listening) {
      // Nothing to accept on a port that refuses.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    pollfd ready = {listener_, POLLIN, 0};
    if (poll(&ready, 1, 50) <= 0) continue;
    const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    if (way == Way::stalled) {
      std::lock_guard<std::mutex> lock(mutex_);
      held_.push_back(connection);
    } else {
      print_from(connection);
    }
  }
}

}  // namespace lorvane::testing
