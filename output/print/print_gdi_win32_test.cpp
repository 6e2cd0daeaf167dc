#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/common/win32_text.h"
#include "output/print/print_gdi.h"

namespace lorvane {
namespace {

// What a page drew into an enhanced metafile, glyph by glyph: each
// character, where it stands (its call's reference point moved on by the
// advances before it), and whether its call was clipped, and at what right
// edge; and the faces of the fonts made for it.
struct Drawn {
  struct Glyph {
    wchar_t c;
    LONG x, y;
    bool clipped;
    LONG clip_right;
  };
  std::vector<Glyph> glyphs;
  std::vector<std::string> faces;
};

int CALLBACK record(HDC, HANDLETABLE*, const ENHMETARECORD* record, int,
                    LPARAM data) {
  Drawn& drawn = *reinterpret_cast<Drawn*>(data);
  if (record->iType == EMR_EXTTEXTOUTW) {
    const auto* out = reinterpret_cast<const EMREXTTEXTOUTW*>(record);
    const char* base = reinterpret_cast<const char*>(record);
    const auto* chars =
        reinterpret_cast<const wchar_t*>(base + out->emrtext.offString);
    const auto* dx = reinterpret_cast<const INT*>(base + out->emrtext.offDx);
    const bool clipped = (out->emrtext.fOptions & ETO_CLIPPED) != 0;
    LONG x = out->emrtext.ptlReference.x;
    for (DWORD i = 0; i < out->emrtext.nChars; ++i) {
      drawn.glyphs.push_back({chars[i], x, out->emrtext.ptlReference.y, clipped,
                              out->emrtext.rcl.right});
      x += dx[i];
    }
  } else if (record->iType == EMR_EXTCREATEFONTINDIRECTW) {
    const auto* font =
        reinterpret_cast<const EMREXTCREATEFONTINDIRECTW*>(record);
    drawn.faces.push_back(narrow(font->elfw.elfLogFont.lfFaceName));
  }
  return 1;
}

// The width of `text` in the face the drawer uses, at `height` pixels.
LONG width_of(const wchar_t* text, int height) {
  HDC dc = CreateCompatibleDC(nullptr);
  HFONT font = CreateFontW(-height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                           DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                           DEFAULT_PITCH | FF_DONTCARE, L"Microsoft YaHei");
  const HGDIOBJ old = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32W(dc, text, static_cast<int>(wcslen(text)), &size);
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteDC(dc);
  return size.cx;
}

// The GDI drawer puts each text where the layout says, on a device of its
// own resolution: its left edge and the bottom of its line on the anchor,
// in the platform's face; its blanks are gaps, not glyphs, and the glyphs
// after them stand where the whole text puts them; only a text that runs
// over its cell is clipped, at the cell's right bound.
TEST(PrintGdi, DrawsEachTextWhereTheLayoutPutsIt) {
  XlsxSheet sheet{"Sheet1", {}, {}, {}};
  sheet.rows[0] = {{0, "班级"}, {2, "姓名"}, {4, "学号"}, {6, "得分"}};
  sheet.rows[1] = {{0, "10 - 3 ="}, {6, "a text that runs far over its cell"}};
  sheet.rows[3] = {{2, "9 + 1 ="}, {4, "١٢ عربي"}};
  sheet.page_setup.center_horizontally = true;
  const XlsxDocument document({sheet});
  std::vector<PrintPage> pages;
  lay_out_print(document, kA4,
                [&](const PrintPage& page) { pages.push_back(page); });
  ASSERT_EQ(pages.size(), 1u);
  const PrintPage& page = pages[0];

  HDC dc = CreateEnhMetaFileW(nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  // A device of 600 dpi whose printable area starts 0.25 in into the paper.
  const GdiDevice device{600, 600, 150, 150};
  size_t drawn_bytes = 0;
  draw_page_gdi(dc, device, page, drawn_bytes);
  HENHMETAFILE file = CloseEnhMetaFile(dc);
  ASSERT_NE(file, nullptr);
  Drawn drawn;
  EnumEnhMetaFile(nullptr, file, record, &drawn, nullptr);
  DeleteEnhMetaFile(file);

  ASSERT_FALSE(drawn.faces.empty());
  EXPECT_THAT(drawn.faces, ::testing::Each(std::string("Microsoft YaHei")));
  auto device_x = [&](double x) {
    return std::lround((page.left + x * page.scale) * 600 / 72 - 150);
  };
  size_t at = 0, bytes = 0;
  for (const PrintCell& cell : page.cells) {
    SCOPED_TRACE(std::string(cell.text));
    bytes += cell.text.size();
    std::wstring glyphs = wide(cell.text);
    std::erase(glyphs, L' ');
    ASSERT_LE(at + glyphs.size(), drawn.glyphs.size());
    const Drawn::Glyph& first = drawn.glyphs[at];
    EXPECT_EQ(first.x, device_x(cell.left + kPrintCellPadding));
    EXPECT_EQ(
        first.y,
        std::lround((page.top + cell.bottom * page.scale) * 600 / 72 - 150));
    const bool runs_over = cell.text == "a text that runs far over its cell";
    EXPECT_EQ(first.clipped, runs_over);
    if (runs_over) {
      EXPECT_EQ(first.clip_right, device_x(cell.right));
    }
    // A text GDI shapes (right to left here) is drawn whole, as it is.
    if (cell.text.find("عربي") != std::string_view::npos)
      glyphs = wide(cell.text);
    for (size_t k = 0; k < glyphs.size(); ++k)
      EXPECT_EQ(drawn.glyphs[at + k].c, glyphs[k]) << k;
    if (cell.text == "10 - 3 =") {
      const int height =
          static_cast<int>(std::lround(kPrintTextEm * page.scale * 600 / 72));
      EXPECT_EQ(drawn.glyphs[at + 2].x, first.x + width_of(L"10 ", height));
      EXPECT_EQ(drawn.glyphs[at + 4].x, first.x + width_of(L"10 - 3 ", height));
    }
    at += glyphs.size();
  }
  EXPECT_EQ(at, drawn.glyphs.size());
  EXPECT_EQ(drawn_bytes, bytes);
}

}  // namespace
}  // namespace lorvane
