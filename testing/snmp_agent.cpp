#include "testing/snmp_agent.h"

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace lorvane::testing {

namespace fs = std::filesystem;

namespace {

constexpr const char kOwnNetwork[] = "LORVANE_TEST_OWN_NETWORK";

// Brings the loopback of this process's network namespace up.
void loopback_up() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request = {};
  std::strcpy(request.ifr_name, "lo");
  const bool up =
      fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
      (request.ifr_flags |= IFF_UP, ioctl(fd, SIOCSIFFLAGS, &request) == 0);
  if (fd >= 0) close(fd);
  if (!up)
    throw std::runtime_error(std::string("cannot bring the loopback up: ") +
                             std::strerror(errno));
}

}  // namespace

SnmpAgent::SnmpAgent() {
  if (!in_own_network())
    throw std::logic_error("an SNMP agent only in a network of the test's");
  const fs::path& root = dir_.path();
  fs::copy_file(fs::path(LORVANE_SOURCE_DIR) / "testing/printer_mib.py",
                root / "printer_mib.py");
  fs::permissions(root / "printer_mib.py", fs::perms(0755));
  show({});
  write_file(root / "snmpd.conf",
             "rocommunity public 127.0.0.1\n"
             // Ahead of the agent's own host resources: the printer's.
             "pass -p 1 .1.3.6.1.2.1.25.3 " +
                 (root / "printer_mib.py").string() +
                 "\n"
                 "pass -p 1 .1.3.6.1.2.1.43 " +
                 (root / "printer_mib.py").string() + "\n");
  // Its state in the test's folder, no MIB files read: nothing of the
  // machine's own agent is touched.
  snmpd_.emplace(
      std::vector<std::string>{"snmpd", "-f", "-Lf", root / "snmpd.log", "-C",
                               "-c", root / "snmpd.conf", "-I", "pass",
                               "udp:127.0.0.1:161"},
      EnvChanges{"SNMP_PERSISTENT_DIR=" + (root / "state").string(),
                 "MIBS=", "MIBDIRS=" + root.string()});
  if (!eventually(10, [&] {
        return log().find("NET-SNMP version") != std::string::npos;
      }))
    throw std::runtime_error("snmpd did not start: " + log() + snmpd_->err());
}

void SnmpAgent::show(const std::vector<std::string>& faults) {
  std::string words;
  for (const std::string& f : faults) words += f + "\n";
  write_file(dir_.path() / "faults", words);
}

std::string SnmpAgent::log() const {
  const fs::path log = dir_.path() / "snmpd.log";
  return fs::exists(log) ? read_file(log) : std::string();
}

bool in_own_network() { return std::getenv(kOwnNetwork) != nullptr; }

std::optional<CommandResult> run_in_own_network(const std::string& test) {
  if (in_own_network()) {
    loopback_up();
    return std::nullopt;
  }
  if (geteuid() != 0) return std::nullopt;
  return run_command({"unshare", "-n", "--", fs::read_symlink("/proc/self/exe"),
                      "--gtest_filter=" + test},
                     {std::string(kOwnNetwork) + "=1"});
}

}  // namespace lorvane::testing
