// The print job on Windows: the pages drawn with GDI onto a DC of the
// default printer, with the user's settings of it, as one document.
#include <windows.h>
#include <winspool.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "content/error.h"
#include "output/common/job_follow.h"
#include "output/common/win32_text.h"
#include "output/print/print_gdi.h"
#include "output/print/print_job.h"

namespace lorvane {
namespace {

// The layout's papers are named by DEVMODE's own codes.
static_assert(kKnownPapers[0].code == DMPAPER_LETTER &&
              kKnownPapers[1].code == DMPAPER_LEGAL &&
              kKnownPapers[2].code == DMPAPER_A3 &&
              kKnownPapers[3].code == DMPAPER_A4 &&
              kKnownPapers[4].code == DMPAPER_A5);

bool same_paper(const Paper& a, const Paper& b) {
  return std::abs(a.width - b.width) < 1 && std::abs(a.height - b.height) < 1;
}

// A failed step's Error, with Windows' message where it gives one.
[[noreturn]] void fail(const std::string& step, const std::string& printer) {
  const DWORD code = GetLastError();
  throw Error("print: " + step + " on \"" + printer + "\"",
              code != 0 ? windows_message(code)
                        : std::string("the spooler refused the document"),
              Cause::printer_refuses, printer);
}

// The printer's handle and DC, let go of however the job ends, a failed
// start included.
struct ClosePrinterHandle {
  void operator()(HANDLE printer) const { ClosePrinter(printer); }
};
struct DeleteDc {
  void operator()(HDC dc) const { DeleteDC(dc); }
};

class GdiPrintJob final : public PrintJob {
 public:
  explicit GdiPrintJob(const std::string& title) : title_(wide(title)) {
    DWORD size = 0;
    GetDefaultPrinterW(nullptr, &size);
    std::wstring name(size, L'\0');
    if (size == 0 || !GetDefaultPrinterW(name.data(), &size))
      throw Error("print: no default printer", windows_message(GetLastError()),
                  Cause::no_printer);
    name.resize(size > 0 ? size - 1 : 0);
    name_ = narrow(name);
    wide_name_ = name;
    HANDLE printer = nullptr;
    if (!OpenPrinterW(name.data(), &printer, nullptr))
      fail("open the printer", name_);
    printer_.reset(printer);
    // The user's settings of the printer.
    const LONG bytes =
        DocumentPropertiesW(nullptr, printer, name.data(), nullptr, nullptr, 0);
    if (bytes <= 0) fail("read the printer's settings", name_);
    settings_.resize(static_cast<size_t>(bytes));
    if (DocumentPropertiesW(nullptr, printer, name.data(), devmode(), nullptr,
                            DM_OUT_BUFFER) != IDOK)
      fail("read the printer's settings", name_);
    paper_ = kA4;
    if (devmode()->dmFields & DM_PAPERSIZE)
      for (const KnownPaper& known : kKnownPapers)
        if (known.code == devmode()->dmPaperSize) {
          paper_ = known.paper;
          known_paper_ = true;
        }
    dc_.reset(CreateDCW(L"WINSPOOL", name.c_str(), nullptr, devmode()));
    if (!dc_) fail("open the printer", name_);
    if (!known_paper_) {
      // A paper of its own: its size as the printer's DC has it.
      const HDC dc = dc_.get();
      const double width = GetDeviceCaps(dc, PHYSICALWIDTH) * 72.0 /
                           GetDeviceCaps(dc, LOGPIXELSX);
      const double height = GetDeviceCaps(dc, PHYSICALHEIGHT) * 72.0 /
                            GetDeviceCaps(dc, LOGPIXELSY);
      if (width > 0 && height > 0)
        paper_ = {std::min(width, height), std::max(width, height)};
    }
  }

  ~GdiPrintJob() override {
    if (started_ && !finished_) AbortDoc(dc_.get());
  }

  Paper paper() override { return paper_; }

  void add_page(const PrintPage& page) override {
    use_paper_of(page);
    if (!started_) {
      DOCINFOW info{};
      info.cbSize = sizeof info;
      info.lpszDocName = title_.c_str();
      job_ = StartDocW(dc_.get(), &info);
      if (job_ <= 0) fail("StartDoc", name_);
      started_ = true;
    }
    if (StartPage(dc_.get()) <= 0) fail("StartPage", name_);
    draw_page_gdi(dc_.get(), gdi_device(dc_.get()), page, drawn_bytes_);
    if (EndPage(dc_.get()) <= 0) fail("EndPage", name_);
  }

  void finish() override {
    if (EndDoc(dc_.get()) <= 0) fail("EndDoc", name_);
    finished_ = true;
    // In the spooler's hands: followed until it is on paper.
    follow_job(spooler_watch(wide_name_, static_cast<unsigned long>(job_)),
               name_, narrow(title_));
  }

 private:
  DEVMODEW* devmode() { return reinterpret_cast<DEVMODEW*>(settings_.data()); }

  // The page's paper and orientation for the pages from here on.
  void use_paper_of(const PrintPage& page) {
    DEVMODEW* dm = devmode();
    const Paper portrait = page.landscape
                               ? Paper{page.paper.height, page.paper.width}
                               : page.paper;
    short code = 0;
    for (const KnownPaper& known : kKnownPapers)
      if (same_paper(known.paper, portrait))
        code = static_cast<short>(known.code);
    const short orientation =
        page.landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
    const bool same =
        (dm->dmFields & DM_ORIENTATION ? dm->dmOrientation
                                       : DMORIENT_PORTRAIT) == orientation &&
        (code == 0 || (dm->dmFields & DM_PAPERSIZE && dm->dmPaperSize == code));
    if (same) return;
    dm->dmFields |= DM_ORIENTATION;
    dm->dmOrientation = orientation;
    if (code != 0) {
      dm->dmFields |= DM_PAPERSIZE;
      dm->dmPaperSize = code;
    }
    // The change merged by the printer's driver into its settings, as it
    // takes them: a driver may keep its own part of them (beyond the
    // public fields) in step with the paper, or refuse a paper it lacks.
    if (DocumentPropertiesW(nullptr, printer_.get(), wide_name_.data(), dm, dm,
                            DM_IN_BUFFER | DM_OUT_BUFFER) != IDOK)
      fail("set the paper", name_);
    if (ResetDCW(dc_.get(), dm) == nullptr) fail("set the paper", name_);
  }

  std::wstring title_;
  std::string name_;
  std::wstring wide_name_;
  std::unique_ptr<void, ClosePrinterHandle> printer_;
  std::vector<char> settings_;
  std::unique_ptr<HDC__, DeleteDc> dc_;
  Paper paper_ = kA4;
  bool known_paper_ = false;
  bool started_ = false, finished_ = false;
  int job_ = 0;  // the spooler's id of the document
  size_t drawn_bytes_ = 0;
};

}  // namespace

std::unique_ptr<PrintJob> open_print_job(const std::string& title) {
  return std::make_unique<GdiPrintJob>(title);
}

}  // namespace lorvane
