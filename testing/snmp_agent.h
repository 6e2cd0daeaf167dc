// A printer's SNMP agent on 127.0.0.1:161, where CUPS's network backends
// look for it: Debian's snmpd serving a laser printer's Printer MIB
// (testing/printer_mib.py), whose faults the test sets and mends. Port 161
// is the machine's own: the agent runs only in a network namespace of the
// test's (in_own_network()).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "testing/test_util.h"

namespace lorvane::testing {

class SnmpAgent {
 public:
  SnmpAgent();
  // The faults the printer shows ("no-paper", "jammed", "door-open",
  // "input-tray-missing", "output-full", "toner-empty"); none: mended.
  void show(const std::vector<std::string>& faults);
  std::string log() const;

 private:
  ScratchDir dir_;
  std::optional<ChildProcess> snmpd_;
};

// Whether this process runs in the network namespace that run_in_own_network
// made for it, its loopback up.
bool in_own_network();
// Outside: runs the test `test` ("Suite.Name") again, alone, in a process of
// this test program in a network namespace of its own, and gives its
// output and exit status (std::nullopt without root, which a namespace
// needs). Inside: brings that namespace's loopback up; std::nullopt.
std::optional<CommandResult> run_in_own_network(const std::string& test);

}  // namespace lorvane::testing
