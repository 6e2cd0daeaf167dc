// The print job on Windows: the pages drawn with GDI onto a DC of the
// default printer, with the user's settings of it, as one document.
#include <windows.h>
#include <winspool.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "content/error.h"
#include "output/common/faces.h"
#include "output/common/win32_text.h"
#include "output/print/print_gdi.h"
#include "output/print/print_job.h"

namespace lorvane {

POINT GdiDevice::at(double x, double y) const {
  return {static_cast<LONG>(std::lround(x * dpi_x / 72 - offset_x)),
          static_cast<LONG>(std::lround(y * dpi_y / 72 - offset_y))};
}

GdiDevice gdi_device(HDC dc) {
  return {double(GetDeviceCaps(dc, LOGPIXELSX)),
          double(GetDeviceCaps(dc, LOGPIXELSY)),
          double(GetDeviceCaps(dc, PHYSICALOFFSETX)),
          double(GetDeviceCaps(dc, PHYSICALOFFSETY))};
}

namespace {

// Whether GDI draws `text` one glyph a character, left to right, at the
// advances it measures: the scripts of the program's own files (ASCII, CJK
// and their punctuation and full-width forms). Other texts are drawn as
// GDI shapes them.
bool one_glyph_each(std::wstring_view text) {
  for (wchar_t c : text)
    if (!((c >= 0x20 && c < 0x7F) || (c >= 0x3000 && c < 0xA000) ||
          (c >= 0xFF00 && c < 0xFFF0)))
      return false;
  return true;
}

// The glyphs of texts on one line, drawn in one ExtTextOutW: each at the
// advance from the one before, from a text's last glyph on to the next
// text's first. A blank draws nothing: its place is kept by the advance
// before the glyph after it. A printer driver handles each call and each
// glyph it is given: a page of the program's is 26 calls, not 104, and
// half the glyphs.
class GlyphLine {
 public:
  // Whether texts at height y join this line.
  bool on(LONG y) const { return glyphs_.empty() || y == origin_.y; }
  // Adds a text whose characters end at `ends` (from its start) and which
  // starts at `anchor`.
  void add(std::wstring_view text, const std::vector<INT>& ends, POINT anchor) {
    INT start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != L' ') {
        const LONG x = anchor.x + start;
        if (glyphs_.empty())
          origin_ = {x, anchor.y};
        else
          advances_.back() = x - last_x_;
        glyphs_.push_back(text[i]);
        advances_.push_back(ends[i] - start);
        last_x_ = x;
      }
      start = ends[i];
    }
  }
  // Draws what is gathered and starts afresh.
  void draw(HDC dc, UINT options, const RECT* clip) {
    if (glyphs_.empty()) return;
    ExtTextOutW(dc, origin_.x, origin_.y, options, clip, glyphs_.c_str(),
                static_cast<UINT>(glyphs_.size()), advances_.data());
    glyphs_.clear();
    advances_.clear();
  }

 private:
  std::wstring glyphs_;
  std::vector<INT> advances_;
  POINT origin_{};
  LONG last_x_ = 0;
};

}  // namespace

void draw_page_gdi(HDC dc, const GdiDevice& device, const PrintPage& page,
                   size_t& drawn_bytes) {
  // The face at the page's scale, in device units.
  const int height = -static_cast<int>(
      std::lround(kPrintTextEm * page.scale * device.dpi_y / 72));
  const std::wstring face = wide(kFaces.text);
  std::unique_ptr<std::remove_pointer_t<HFONT>, decltype(&DeleteObject)> font(
      CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                  DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                  DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face.c_str()),
      DeleteObject);
  if (!font)
    throw Error("print: create the font", windows_message(GetLastError()));
  const HGDIOBJ old_font = SelectObject(dc, font.get());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  SetTextAlign(dc, TA_LEFT | TA_BOTTOM | TA_NOUPDATECP);
  auto on_paper = [&](double x, double y) {
    return device.at(page.left + x * page.scale, page.top + y * page.scale);
  };
  GlyphLine line, alone;
  std::vector<INT> ends;
  for (const PrintCell& cell : page.cells) {
    drawn_bytes += cell.text.size();
    if (drawn_bytes > kMaxPrintedBytes) {
      SelectObject(dc, old_font);
      throw Error("print: the workbook holds more text than one print draws");
    }
    const std::wstring text = wide(cell.text);
    if (text.empty()) continue;
    const POINT anchor = on_paper(cell.left + kPrintCellPadding, cell.bottom);
    const POINT top_left =
        on_paper(cell.left, cell.bottom - 2 * kPrintRowHeight);
    const POINT bottom_right = on_paper(cell.right, cell.bottom);
    ends.resize(text.size());
    SIZE extent{};
    const bool measured =
        GetTextExtentExPointW(dc, text.c_str(), static_cast<int>(text.size()),
                              0, nullptr, ends.data(), &extent);
    const bool fits = measured && anchor.x + extent.cx <= bottom_right.x;
    const bool by_glyph = measured && one_glyph_each(text);
    if (fits && by_glyph) {
      if (!line.on(anchor.y)) line.draw(dc, 0, nullptr);
      line.add(text, ends, anchor);
      continue;
    }
    // Drawn alone, in its place in the drawing order, cut at its cell's
    // right bound where it runs over; a text GDI shapes, as GDI shapes it.
    line.draw(dc, 0, nullptr);
    const RECT clip{top_left.x, top_left.y, bottom_right.x, bottom_right.y + 1};
    const UINT options = fits ? 0 : ETO_CLIPPED;
    if (by_glyph) {
      alone.add(text, ends, anchor);
      alone.draw(dc, options, &clip);
    } else {
      ExtTextOutW(dc, anchor.x, anchor.y, options, &clip, text.c_str(),
                  static_cast<UINT>(text.size()), nullptr);
    }
  }
  line.draw(dc, 0, nullptr);
  SelectObject(dc, old_font);
}

namespace {

// The paperSize codes of the papers a sheet can name, as DEVMODE knows them.
struct KnownPaper {
  short code;
  Paper paper;
};
constexpr KnownPaper kKnownPapers[] = {
    {DMPAPER_LETTER, kLetter},           {DMPAPER_LEGAL, {612, 1008}},
    {DMPAPER_A3, {841.8898, 1190.5512}}, {DMPAPER_A4, kA4},
    {DMPAPER_A5, {419.5276, 595.2756}},
};

bool same_paper(const Paper& a, const Paper& b) {
  return std::abs(a.width - b.width) < 1 && std::abs(a.height - b.height) < 1;
}

// A failed step's Error, with Windows' message where it gives one.
[[noreturn]] void fail(const std::string& step, const std::string& printer) {
  const DWORD code = GetLastError();
  throw Error("print: " + step + " on \"" + printer + "\"",
              code != 0 ? windows_message(code)
                        : std::string("the spooler refused the document"));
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
      throw Error("print: no default printer", windows_message(GetLastError()));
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
      if (StartDocW(dc_.get(), &info) <= 0) fail("StartDoc", name_);
      started_ = true;
    }
    if (StartPage(dc_.get()) <= 0) fail("StartPage", name_);
    draw_page_gdi(dc_.get(), gdi_device(dc_.get()), page, drawn_bytes_);
    if (EndPage(dc_.get()) <= 0) fail("EndPage", name_);
  }

  void finish() override {
    if (EndDoc(dc_.get()) <= 0) fail("EndDoc", name_);
    finished_ = true;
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
      if (same_paper(known.paper, portrait)) code = known.code;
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
  size_t drawn_bytes_ = 0;
};

}  // namespace

std::unique_ptr<PrintJob> open_print_job(const std::string& title) {
  return std::make_unique<GdiPrintJob>(title);
}

}  // namespace lorvane
