// A printer that keeps what it is sent, put behind "Excel.Application" for
// tests that print but do not look at a print server.
#pragma once

#include <string>
#include <vector>

#include "output/print_render.h"

namespace lorvane::testing {

struct KeptJob {
  std::string pdf, title;
};

// While it lives, every print of the process goes to `jobs`.
class KeptPrints {
 public:
  explicit KeptPrints(Paper paper = kA4);
  ~KeptPrints();
  std::vector<KeptJob> jobs;
};

}  // namespace lorvane::testing
