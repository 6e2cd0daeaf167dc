#include "output/print/print_gdi.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/common/win32_text.h"

namespace lorvane {
namespace {

// What a page drew into an enhanced metafile: each text, where it stands,
// and the faces of the fonts made for it.
struct Drawn {
  struct Text {
    std::string text;
    POINTL at;
    RECTL clip;
  };
  std::vector<Text> texts;
  std::vector<std::string> faces;
};

int CALLBACK record(HDC, HANDLETABLE*, const ENHMETARECORD* record, int,
                    LPARAM data) {
  Drawn& drawn = *reinterpret_cast<Drawn*>(data);
  if (record->iType == EMR_EXTTEXTOUTW) {
    const auto* out = reinterpret_cast<const EMREXTTEXTOUTW*>(record);
    const auto* chars = reinterpret_cast<const wchar_t*>(
        reinterpret_cast<const char*>(record) + out->emrtext.offString);
    drawn.texts.push_back({narrow(std::wstring_view(chars, out->emrtext.nChars)),
                           out->emrtext.ptlReference, out->emrtext.rcl});
  } else if (record->iType == EMR_EXTCREATEFONTINDIRECTW) {
    const auto* font = reinterpret_cast<const EMREXTCREATEFONTINDIRECTW*>(record);
    drawn.faces.push_back(narrow(font->elfw.elfLogFont.lfFaceName));
  }
  return 1;
}

// The GDI drawer puts each text where the layout says, on a device of its
// own resolution: its left edge and the bottom of its line on the anchor,
// clipped at its cell's right bound, in the platform's face.
TEST(PrintGdi, DrawsEachTextWhereTheLayoutPutsIt) {
  XlsxSheet sheet{"Sheet1", {}, {}, {}};
  sheet.rows[0] = {{0, "班级"}, {2, "姓名"}, {4, "学号"}, {6, "得分"}};
  sheet.rows[1] = {{0, "10 - 3 ="}, {6, "a text that runs far over its cell"}};
  sheet.page_setup.center_horizontally = true;
  std::vector<PrintPage> pages;
  lay_out_print({{sheet}}, kA4,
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
  ASSERT_EQ(drawn.texts.size(), page.cells.size());
  size_t bytes = 0;
  for (size_t i = 0; i < page.cells.size(); ++i) {
    const PrintCell& cell = page.cells[i];
    SCOPED_TRACE(std::string(cell.text));
    bytes += cell.text.size();
    EXPECT_EQ(drawn.texts[i].text, cell.text);
    const double x = page.left + (cell.left + kPrintCellPadding) * page.scale;
    const double y = page.top + cell.bottom * page.scale;
    EXPECT_EQ(drawn.texts[i].at.x, std::lround(x * 600 / 72 - 150));
    EXPECT_EQ(drawn.texts[i].at.y, std::lround(y * 600 / 72 - 150));
    EXPECT_EQ(drawn.texts[i].clip.right,
              std::lround((page.left + cell.right * page.scale) * 600 / 72 - 150));
  }
  EXPECT_EQ(drawn_bytes, bytes);
}

}  // namespace
}  // namespace lorvane
