// Hands a rendered print document to a printer.
#pragma once

#include <memory>
#include <string>

#include "output/print/print_render.h"

namespace lorvane {

class PrintSubmission {
 public:
  virtual ~PrintSubmission() = default;
  // The paper the printer takes by default.
  virtual Paper default_paper() = 0;
  // Sends the PDF as one job; throws Error when it is refused.
  virtual void submit(const std::string& pdf, const std::string& title) = 0;
};

// The user's default CUPS destination (lpoptions honoured): its default
// media, A4 where it names none; jobs carry the destination's options.
// Throws Error with CUPS's message when there is none to be had.
std::unique_ptr<PrintSubmission> open_default_printer();

}  // namespace lorvane
