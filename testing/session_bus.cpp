#include "testing/session_bus.h"

#include <signal.h>

#include <sstream>
#include <stdexcept>

namespace lorvane::testing {

namespace fs = std::filesystem;

PrivateSessionBus::PrivateSessionBus(NotificationServer server)
    : server_(server) {
  const fs::path socket = dir_.path() / "bus";
  address_ = "unix:path=" + socket.string();
  // A service that never takes its name: its program writes its pid (for
  // the end of this scope) and waits.
  std::string services;
  if (server == NotificationServer::never_starting) {
    const fs::path folder = dir_.path() / "services";
    fs::create_directories(folder);
    // `$$` is the shell's pid, and `exec` keeps it for sleep, so the pid in the file is that of
    // the process to end.
    write_file(folder / "org.freedesktop.Notifications.service",
               "[D-BUS Service]\nName=org.freedesktop.Notifications\n"
               "Exec=/bin/sh -c 'echo $$ >" +
                   (dir_.path() / "service.pid").string() +
                   "; exec sleep 600'\n");
    services = "  <servicedir>" + folder.string() + "</servicedir>\n";
  }
  // A session bus as a desktop's, but that any program of this user may
  // take any name on, and that starts no service when a name is missing
  // but the one above.
  write_file(dir_.path() / "bus.conf", R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>)" + address_ + R"(</listen>
)" + services + R"(  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
  // With --nofork the daemon stays the very process that ChildProcess started and later ends.
  daemon_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{
          "dbus-daemon", "--config-file=" + (dir_.path() / "bus.conf").string(),
          "--nofork", "--nopidfile", "--nosyslog"},
      EnvChanges{});
  if (!eventually(10, [&] { return fs::exists(socket); }))
    throw std::runtime_error("dbus-daemon did not start: " + daemon_->err());
  if (server == NotificationServer::recording ||
      server == NotificationServer::silent)
    start_notification_server();
}

bool PrivateSessionBus::service_started() const {
  return fs::exists(dir_.path() / "service.pid");
}

void PrivateSessionBus::start_notification_server() {
  const fs::path records = dir_.path() / "notifications";
  // A ".ready" file left by an earlier recorder would end the wait below before the new one holds
  // the name. The records stay, as the recorder appends to them.
  fs::remove(records.string() + ".ready");
  const std::vector<std::string> argv =
      server_ == NotificationServer::silent
          ? std::vector<std::string>{LORVANE_NOTIFICATION_RECORDER, "--silent",
                                     records.string()}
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
  // The service the bus started outlives the bus: it is ours to end.
  const fs::path pid = dir_.path() / "service.pid";
  if (fs::exists(pid)) {
    const pid_t service = std::stoi(read_file(pid));
    // A pid of 0 or below would make kill signal a whole group of processes, and 1 is init.
    if (service > 1) kill(service, SIGKILL);
  }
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
    // The recorder writes tabs and line breaks inside texts as two characters, so one line is one
    // call with seven tabs. Empty texts still count as fields, and the last field is a number, so
    // getline gives eight even then. The texts are returned as written, with those escapes left
    // in.
    if (fields.size() != 8) throw std::runtime_error("record: " + line);
    all.push_back({fields[0], static_cast<unsigned>(std::stoul(fields[1])),
                   fields[2], fields[3], fields[4], std::stoi(fields[5]),
                   fields[6], std::stoi(fields[7])});
  }
  return all;
}

std::vector<unsigned> PrivateSessionBus::closed() const {
  std::vector<unsigned> ids;
  const fs::path records = dir_.path() / "notifications.closed";
  if (!fs::exists(records)) return ids;
  std::istringstream lines(read_file(records));
  for (std::string line; std::getline(lines, line);)
    ids.push_back(std::stoul(line));
  return ids;
}

}  // namespace lorvane::testing
