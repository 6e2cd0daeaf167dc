// A session bus of the test's own: dbus-daemon with a configuration of
// ours, which starts no service on demand, and on it, where asked, a
// notification server that records what it is asked to show
// (notification_recorder). Both are ended at the end of its scope, also
// when its set-up fails.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "testing/test_util.h"

namespace lorvane::testing {

class PrivateSessionBus {
 public:
  // A silent notification server takes every call and answers none.
  explicit PrivateSessionBus(bool with_notification_server,
                             bool silent = false);
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  // For DBUS_SESSION_BUS_ADDRESS.
  const std::string& address() const { return address_; }

  // Ends the notification server and starts another, as a desktop does
  // when its server has crashed; what the first recorded is kept.
  void restart_notification_server();

  // One Notify call as the server took it.
  struct Notification {
    std::string app_name;
    unsigned replaces_id;
    std::string app_icon, summary, body;
    int expire_timeout;
    std::string desktop_entry;
    int urgency;  // 255: no urgency hint
  };
  std::vector<Notification> notifications() const;

 private:
  void start_notification_server();

  ScratchDir dir_;
  bool silent_;
  std::string address_;
  std::unique_ptr<ChildProcess> daemon_, recorder_;
};

}  // namespace lorvane::testing
