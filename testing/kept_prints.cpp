/*
 * Registers a print application that gives each print a new KeepingPrinter, all of them adding to
 * the one vector in KeptPrints. The registry is copied before the class is added and assigned back
 * whole at the end, so nested scopes must end in reverse order.
 */
#include "testing/kept_prints.h"

#include "output/print/print_app.h"
#include "output/print/print_submit.h"

namespace lorvane::testing {
namespace {

class KeepingPrinter final : public PrintSubmission {
 public:
  KeepingPrinter(std::vector<KeptJob>& jobs, Paper paper)
      : jobs_(jobs), paper_(paper) {}
  Paper default_paper() override { return paper_; }
  void submit(const std::string& pdf, const std::string& title,
              bool) override {
    jobs_.push_back({pdf, title});
  }

 private:
  std::vector<KeptJob>& jobs_;
  Paper paper_;
};

}  // namespace

ScopedClass::ScopedClass(std::string prog_id, ClassRegistry::Factory factory)
    : saved_(class_registry()) {
  class_registry().add(std::move(prog_id), std::move(factory));
}

ScopedClass::~ScopedClass() { class_registry() = saved_; }

// The lambda holds `this`; `jobs` is declared before `application_`, so it outlives the
// registration.
KeptPrints::KeptPrints(Paper paper)
    : application_("Excel.Application",
                   print_application([this, paper](const std::string& title) {
                     return pdf_print_job(
                         std::make_unique<KeepingPrinter>(jobs, paper), title);
                   })) {}

}  // namespace lorvane::testing
