// The GDI drawer: laid-out pages drawn onto any DC (a printer's, a
// metafile's), each text where the layout puts it, in the platform's face.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "content/error.h"
#include "output/common/faces.h"
#include "output/common/win32_text.h"
#include "output/print/print_gdi.h"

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

}  // namespace lorvane
