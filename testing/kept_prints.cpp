#include "testing/kept_prints.h"

#include "output/print_app.h"

namespace lorvane::testing {
namespace {

class KeepingPrinter final : public PrintSubmission {
 public:
  KeepingPrinter(std::vector<KeptJob>& jobs, Paper paper)
      : jobs_(jobs), paper_(paper) {}
  Paper default_paper() override { return paper_; }
  void submit(const std::string& pdf, const std::string& title) override {
    jobs_.push_back({pdf, title});
  }

 private:
  std::vector<KeptJob>& jobs_;
  Paper paper_;
};

}  // namespace

KeptPrints::KeptPrints(Paper paper) {
  register_print_application(class_registry(), [this, paper] {
    return std::make_unique<KeepingPrinter>(jobs, paper);
  });
}

KeptPrints::~KeptPrints() { register_print_application(class_registry()); }

}  // namespace lorvane::testing
