#include "output/print/print_render.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/test_util.h"

namespace lorvane {
namespace {

namespace fs = std::filesystem;

// A page as the run saves it, and a hand-made one whose texts run over
// their cells (drawn clipped) and mix faces' scripts.
XlsxDocument two_pages() {
  XlsxSheet page{"Sheet2", {}, {}, {}};
  page.rows[0] = {{0, "班级"}, {2, "姓名"}, {4, "学号"}, {6, "得分"}};
  for (int k = 0; k < 100; ++k)
    page.rows[2 + 2 * (k % 25)][static_cast<uint16_t>(2 * (k / 25))] =
        std::to_string(k % 21) + (k % 2 ? " + " : " - ") +
        std::to_string(k % 9) + " = ";
  for (uint16_t c = 0; c < 7; ++c) page.widths[c] = 12.5703125;
  page.page_setup.center_horizontally = true;
  XlsxSheet hand_made{"B", {}, {}, {}};
  hand_made.rows[1] = {{1, "a text far too long for its narrow cell"},
                       {2, "下一格"}};
  hand_made.rows[4] = {{0, "7 + 3 = "}, {3, "Ünïcode ½ 一二三"}};
  return {{page, hand_made}};
}

fs::path write_pdf(const fs::path& dir, const char* name, TextDrawing drawing) {
  const fs::path pdf = dir / name;
  testing::write_file(pdf, render_print_pdf(two_pages(), kA4, "t", drawing));
  return pdf;
}

// Pages drawn from glyphs shaped once and gathered a page at a time look
// and read as pages drawn cell by cell with pango.
TEST(PrintRender, BatchedGlyphsLookAndReadAsPangoDrawsThem) {
  testing::ScratchDir dir;
  const fs::path batched = write_pdf(dir.path(), "b.pdf", TextDrawing::batched);
  const fs::path per_cell =
      write_pdf(dir.path(), "c.pdf", TextDrawing::per_cell);
  for (int page : {1, 2}) {
    SCOPED_TRACE("page " + std::to_string(page));
    auto text = [&](const fs::path& pdf) {
      return testing::run_command({"pdftotext", "-raw", "-f",
                                   std::to_string(page), "-l",
                                   std::to_string(page), pdf, "-"})
          .out;
    };
    EXPECT_EQ(text(batched), text(per_cell));
    if (page == 1) {
      EXPECT_THAT(text(batched), ::testing::HasSubstr("班级 姓名 学号 得分"));
    }
    auto png = [&](const fs::path& pdf) {
      const fs::path out = pdf.string() + "-" + std::to_string(page);
      testing::run_command({"pdftoppm", "-png", "-r", "100", "-f",
                            std::to_string(page), "-l", std::to_string(page),
                            "-singlefile", pdf, out});
      return out.string() + ".png";
    };
    // At 100 dpi the rasterizer snaps glyphs to whole pixels, so positions a
    // thousandth of a point apart may land a pixel apart; blurred by 1.5
    // pixels the pages must agree to 15 % everywhere. (A page moved by one
    // pixel, 0.72 pt, differs in some 1 200 pixels.)
    auto blurred = [](const std::string& png) {
      testing::run_command({"convert", png, "-blur", "0x1.5", png + ".b.png"});
      return png + ".b.png";
    };
    const auto compare = testing::run_command(
        {"compare", "-metric", "AE", "-fuzz", "15%", blurred(png(batched)),
         blurred(png(per_cell)), "null:"});
    ASSERT_FALSE(compare.err.empty()) << "compare said nothing";
    EXPECT_LT(std::stod(compare.err), 50) << compare.err;
  }
}

}  // namespace
}  // namespace lorvane
