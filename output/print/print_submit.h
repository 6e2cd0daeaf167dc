// Hands a PDF to a printer: the spooler behind the print job on Linux.
#pragma once

#include <memory>
#include <string>

#include "output/print/print_job.h"

namespace lorvane {

class PrintSubmission {
 public:
  virtual ~PrintSubmission() = default;
  // The paper the print is drawn on: the user's choice where the printer
  // offers it, else the printer's default.
  virtual Paper default_paper() = 0;
  // Sends the PDF as one job, drawn on default_paper() in the orientation
  // given; throws Error when it does not reach the printer whole or is
  // refused.
  virtual void submit(const std::string& pdf, const std::string& title,
                      bool landscape) = 0;
};

// The user's default CUPS destination (lpoptions honoured): the media the
// user chose (by its PWG, PPD or legacy name) where the printer offers it,
// else its default media, else A4; jobs carry the destination's options
// with that media and the sheets' orientation. Every wait on the server is
// bounded (15 s for the whole print). Throws Error with CUPS's message when
// there is no destination to be had.
std::unique_ptr<PrintSubmission> open_default_printer();

// A print job that draws its pages into one PDF and hands it to `printer`
// when it finishes, in the orientation of its first page.
std::unique_ptr<PrintJob> pdf_print_job(
    std::unique_ptr<PrintSubmission> printer, std::string title);

}  // namespace lorvane
