#include "testing/session_bus.h"

#include <sstream>
#include <stdexcept>

namespace lorvane::testing {

namespace fs = std::filesystem;

PrivateSessionBus::PrivateSessionBus(bool with_notification_server,
                                     bool silent)
    : silent_(silent) {
  const fs::path socket = dir_.path() / "bus";
  address_ = "unix:path=" + socket.string();
  // A session bus as a desktop's, but that any program of this user may
  // take any name on, and that starts no service when a name is missing.
  write_file(dir_.path() / "bus.conf", R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>)" + address_ + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
  daemon_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{
          "dbus-daemon", "--config-file=" + (dir_.path() / "bus.conf").string(),
          "--nofork", "--nopidfile", "--nosyslog"},
      EnvChanges{});
  if (!eventually(10, [&] { return fs::exists(socket); }))
    throw std::runtime_error("dbus-daemon did not start: " + daemon_->err());
  if (with_notification_server) start_notification_server();
}

void PrivateSessionBus::start_notification_server() {
  const fs::path records = dir_.path() / "notifications";
  fs::remove(records.string() + ".ready");
  const std::vector<std::string> argv =
      silent_ ? std::vector<std::string>{LORVANE_NOTIFICATION_RECORDER,
                                         "--silent", records.string()}
              : std::vector<std::string>{LORVANE_NOTIFICATION_RECORDER,
                                         records.string()};
  recorder_ = std::make_unique<ChildProcess>(
      argv, EnvChanges{"DBUS_SESSION_BUS_ADDRESS=" + address_});
  if (!eventually(10, [&] { return fs::exists(records.string() + ".ready"); }))
    throw std::runtime_error("the notification server did not start: " +
                             recorder_->err());
}

void PrivateSessionBus::restart_notification_server() {
  recorder_.reset();
  start_notification_server();
}

PrivateSessionBus::~PrivateSessionBus() {
  recorder_.reset();
  daemon_.reset();
}

std::vector<PrivateSessionBus::Notification> PrivateSessionBus::notifications()
    const {
  std::vector<Notification> all;
  const fs::path records = dir_.path() / "notifications";
  if (!fs::exists(records)) return all;
  std::istringstream lines(read_file(records));
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, '\t');)
      fields.push_back(field);
    if (fields.size() != 8) throw std::runtime_error("record: " + line);
    all.push_back({fields[0], static_cast<unsigned>(std::stoul(fields[1])),
                   fields[2], fields[3], fields[4], std::stoi(fields[5]),
                   fields[6], std::stoi(fields[7])});
  }
  return all;
}

}  // namespace lorvane::testing
