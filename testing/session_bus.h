// A session bus of the test's own: dbus-daemon with a configuration of
// ours, and on it, where asked, a notification server that records what it
// is asked to show (notification_recorder). Both are ended at the end of
// its scope, also when its set-up fails, and so is a service it started.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "testing/test_util.h"

namespace lorvane::testing {

// What serves org.freedesktop.Notifications on the bus: nothing; the
// recorder; the recorder taking every call and answering none; or a
// service file the bus starts on demand, whose program never takes the
// name (the bus waits for it, 25 s).
enum class NotificationServer { none, recording, silent, never_starting };

class PrivateSessionBus {
 public:
  explicit PrivateSessionBus(NotificationServer server);
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  // For DBUS_SESSION_BUS_ADDRESS.
  const std::string& address() const { return address_; }
  // Whether the bus started the service that never takes its name.
  bool service_started() const;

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
  // The ids of the notifications the program took away (CloseNotification),
  // in the order it asked.
  std::vector<unsigned> closed() const;

 private:
  void start_notification_server();

  ScratchDir dir_;
  NotificationServer server_;
  std::string address_;
  std::unique_ptr<ChildProcess> daemon_, recorder_;
};

}  // namespace lorvane::testing
