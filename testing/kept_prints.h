// A printer that keeps what it is sent, put behind "Excel.Application" for
// tests that print but do not look at a print server.
#pragma once

#include <string>
#include <vector>

#include "output/automation/automation.h"
#include "output/print/print_layout.h"

namespace lorvane::testing {

// Replaces or adds a class of the process's registry for its lifetime; the
// registry as it was comes back however the scope is left.
class ScopedClass {
 public:
  ScopedClass(std::string prog_id, ClassRegistry::Factory factory);
  ~ScopedClass();
  ScopedClass(const ScopedClass&) = delete;
  ScopedClass& operator=(const ScopedClass&) = delete;

 private:
  ClassRegistry saved_;
};

struct KeptJob {
  std::string pdf, title;
};

// While it lives, every print of the process goes to `jobs`.
class KeptPrints {
 public:
  explicit KeptPrints(Paper paper = kA4);
  std::vector<KeptJob> jobs;

 private:
  ScopedClass application_;
};

}  // namespace lorvane::testing
