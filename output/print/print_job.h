// A print on the user's default printer, the seam between the print
// application and the platform's spooler: the printer's paper, then the
// pages one at a time, then the end, which sends them as one document.
// print_job_posix.cpp: a PDF drawn with cairo, sent to CUPS;
// print_job_win32.cpp: drawn with GDI onto a printer DC.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "output/print/print_layout.h"

namespace lorvane {

class PrintJob {
 public:
  virtual ~PrintJob() = default;
  // The paper the printer prints on where a sheet names none: the user's
  // choice for it, else its default, else A4.
  virtual Paper paper() = 0;
  // Draws one page, on the page's paper and in its orientation.
  virtual void add_page(const PrintPage& page) = 0;
  // Sends the pages drawn as one document; throws Error, with the
  // spooler's message, when it does not reach the printer whole or is
  // refused. A job destroyed unfinished prints nothing.
  virtual void finish() = 0;
};

// Opens a job named `title` (the workbook's file name) on the user's
// default printer; throws Error with the platform's message where there is
// none or it cannot be opened.
using PrinterOpener =
    std::function<std::unique_ptr<PrintJob>(const std::string& title)>;
std::unique_ptr<PrintJob> open_print_job(const std::string& title);

// Lays `document` out on the job's paper and draws every page into it,
// then finishes it.
void print_document(const XlsxDocument& document, PrintJob& job);

}  // namespace lorvane
