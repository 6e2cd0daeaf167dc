// The print job on Linux: the pages drawn into one PDF, sent to the
// default CUPS destination when the job finishes.
#include "output/print/print_job.h"
#include "output/print/print_render.h"
#include "output/print/print_submit.h"

namespace lorvane {
namespace {

class PdfPrintJob final : public PrintJob {
 public:
  PdfPrintJob(std::unique_ptr<PrintSubmission> printer, std::string title)
      : printer_(std::move(printer)), title_(std::move(title)), pdf_(title_) {}

  Paper paper() override { return printer_->default_paper(); }
  void add_page(const PrintPage& page) override {
    // Our files are portrait; a file that asks for landscape on its first
    // sheet is sent so.
    if (pages_++ == 0) landscape_ = page.landscape;
    pdf_.add_page(page);
  }
  void finish() override {
    printer_->submit(pdf_.finish(), title_, landscape_);
  }

 private:
  std::unique_ptr<PrintSubmission> printer_;
  std::string title_;
  PdfDrawing pdf_;
  int pages_ = 0;
  bool landscape_ = false;
};

}  // namespace

std::unique_ptr<PrintJob> pdf_print_job(
    std::unique_ptr<PrintSubmission> printer, std::string title) {
  return std::make_unique<PdfPrintJob>(std::move(printer), std::move(title));
}

std::unique_ptr<PrintJob> open_print_job(const std::string& title) {
  return pdf_print_job(open_default_printer(), title);
}

}  // namespace lorvane
