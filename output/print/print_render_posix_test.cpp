#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "content/error.h"
#include "output/print/print_render.h"
#include "testing/test_util.h"

namespace lorvane {
namespace {

namespace fs = std::filesystem;

// A page as the run saves it, and a hand-made one whose texts run over
// their cells (drawn clipped) and mix faces' scripts.
XlsxDocument two_pages() {
  XlsxDocument document;
  XlsxSheet page{"Sheet2", {}, {}, {}};
  page.rows[0] = {{0, "班级"}, {2, "姓名"}, {4, "学号"}, {6, "得分"}};
  for (int k = 0; k < 100; ++k)
    page.rows[2 + 2 * (k % 25)][static_cast<uint16_t>(2 * (k / 25))] =
        document.keep(std::to_string(k % 21) + (k % 2 ? " + " : " - ") +
                      std::to_string(k % 9) + " = ");
  page.widths.set(0, 6, 12.5703125);
  page.page_setup.center_horizontally = true;
  XlsxSheet hand_made{"B", {}, {}, {}};
  hand_made.rows[1] = {{1, "a text far too long for its narrow cell"},
                       {2, "下一格"}};
  hand_made.rows[4] = {{0, "7 + 3 = "}, {3, "Ünïcode ½ 一二三"}};
  document.sheets = {page, hand_made};
  return document;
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

// The page setup a file names is honoured: its paper and orientation, its
// margins and centring; a sheet that names none prints portrait on the
// printer's paper.
TEST(PrintRender, EachSheetPrintsOnThePaperAndPlaceItsPageSetupNames) {
  XlsxSheet plain{"plain", {{0, {{0, "x"}}}}, {}, {}};
  XlsxSheet letter_landscape = plain;
  letter_landscape.page_setup.paper_size = 1;
  letter_landscape.page_setup.landscape = true;
  XlsxSheet centred = plain;
  centred.page_setup.left = centred.page_setup.right = 1;
  centred.page_setup.top = centred.page_setup.bottom = 2;
  centred.page_setup.center_horizontally = true;
  centred.page_setup.center_vertically = true;
  XlsxSheet no_room = plain;
  no_room.page_setup.left = no_room.page_setup.right = 5;

  testing::ScratchDir dir;
  const fs::path pdf = dir.path() / "p.pdf";
  testing::write_file(
      pdf, render_print_pdf({{plain, letter_landscape, centred}}, kA4, "t"));
  // The top-left corner of the page's one word, as pdftotext boxes it.
  auto corner = [&](int k) {
    const std::string boxes =
        testing::run_command({"pdftotext", "-bbox", "-f", std::to_string(k),
                              "-l", std::to_string(k), pdf, "-"})
            .out;
    std::smatch m;
    std::regex_search(
        boxes, m, std::regex(R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)")re"));
    return m.empty() ? std::pair{0.0, 0.0}
                     : std::pair{std::stod(m[1]), std::stod(m[2])};
  };
  const std::string info =
      testing::run_command({"pdfinfo", "-f", "1", "-l", "3", pdf}).out;
  EXPECT_THAT(info,
              ::testing::ContainsRegex("Page +1 size: +595.2[0-9]* x 841.8"));
  EXPECT_THAT(info, ::testing::ContainsRegex("Page +2 size: +792 x 612"));
  EXPECT_THAT(info,
              ::testing::ContainsRegex("Page +3 size: +595.2[0-9]* x 841.8"));
  // Page 1 puts the cell at the Normal margins, 0.7 in and 0.75 in; page 3
  // puts the cell (48 by 15 pt) in the middle of the room inside margins of
  // 1 in and 2 in.
  const auto [x1, y1] = corner(1);
  const auto [x3, y3] = corner(3);
  EXPECT_NEAR(x1, 50.4 + 1.5, 1.5);
  EXPECT_NEAR(y1, 54, 3);
  EXPECT_NEAR(x3 - x1, 72 + (595.2756 - 144 - 48) / 2 - 50.4, 0.1);
  EXPECT_NEAR(y3 - y1, 144 + (841.8898 - 288 - 15) / 2 - 54, 0.1);
  EXPECT_THROW(render_print_pdf({{no_room}}, kA4, "t"), Error);
}

// Any text prints, both ways of drawing, and reads back: right-to-left
// scripts and runs mixed with left-to-right ones, glyphs the face lacks;
// and a sheet whose columns are all of width 0 prints its page.
TEST(PrintRender, AnyTextPrintsAndReadsBack) {
  XlsxSheet scripts{"scripts", {}, {}, {}};
  scripts.rows[0] = {{0, "שלום"}, {2, "مرحبا"}};
  scripts.rows[2] = {{0, "7 + 3 = שלום"}};
  scripts.rows[4] = {{0, "\xF0\x9F\x98\x80 smile"}, {2, "\xEE\x80\x80"}};
  scripts.widths.set(0, 3, 30);
  XlsxSheet no_widths{"no widths", {}, {}, {}};
  for (uint32_t r = 0; r < 200; ++r) no_widths.rows[r] = {{0, "x"}, {3, "y"}};
  no_widths.widths.set(0, 16383, 0);
  XlsxDocument document;
  document.sheets = {scripts, no_widths};
  testing::ScratchDir dir;
  for (TextDrawing drawing : {TextDrawing::batched, TextDrawing::per_cell}) {
    const fs::path pdf = dir.path() / "any.pdf";
    testing::write_file(pdf, render_print_pdf(document, kA4, "t", drawing));
    // pdftotext marks right-to-left runs (U+202A to U+202E); without them
    // the words read as written.
    const std::string text =
        std::regex_replace(testing::run_command({"pdftotext", pdf, "-"}).out,
                           std::regex("\xE2\x80[\xAA-\xAE]"), "");
    for (const char* word : {"שלום", "مرحبا", "= 3 + 7", "smile"})
      EXPECT_THAT(text, ::testing::HasSubstr(word));
    // Columns of width 0 are hidden, as in a spreadsheet: their sheet
    // still makes its page.
    EXPECT_THAT(testing::run_command({"pdfinfo", pdf}).out,
                ::testing::ContainsRegex("Pages: +2\n"));
  }
}

// Files of at most 100 KB made to cost far more than their size: one
// string of 1 MiB named by 3 000 cells, 20 000 column ranges over every
// column, 20 000 sheets naming one part, the most sheets and cells the
// reader takes full of texts that run over their cells, the most cells each
// with its own text, and near the most bytes the reader keeps. Each is read
// and printed, or refused, within 64 MB (the time each takes is in the
// benchmarks, BM_HostileFile).
TEST(PrintRender, AHostileFileCostsLittleToReadAndPrint) {
  const fs::path hostile =
      LORVANE_SOURCE_DIR "/output/spreadsheet/testdata/hostile";
  struct Case {
    const char* file;
    int pages;  // 0 when it is refused
    const char* error;
  } cases[] = {
      {"shared_string_fanout.xlsx", 1, ""},
      {"column_ranges.xlsx", 1, ""},
      {"sheets_share_a_part.xlsx", 0, "two sheets name the part"},
      {"many_sheets_of_long_texts.xlsx", 256, ""},
      {"every_cell_its_own_text.xlsx", 1, ""},
      {"most_kept_bytes.xlsx", 3, ""},
  };
  testing::ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_LE(fs::file_size(hostile / c.file), 100u << 10);
    const fs::path pdf = dir.path() / "out.pdf";
    const auto run =
        testing::run_command({LORVANE_PRINT_COST, hostile / c.file, pdf});
    ASSERT_EQ(run.status, 0) << run.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        run.out, m, std::regex(R"(grown_kb=(-?\d+) result=(.*)\n)")))
        << run.out;
#if !defined(__SANITIZE_ADDRESS__)  // whose bookkeeping multiplies memory
    EXPECT_LE(std::stol(m[1]), 64 << 10);
#endif
    if (c.pages == 0) {
      EXPECT_THAT(m[2].str(), ::testing::HasSubstr(c.error));
      continue;
    }
    EXPECT_EQ(m[2].str(), "ok");
    EXPECT_THAT(
        testing::run_command({"pdfinfo", pdf}).out,
        ::testing::ContainsRegex("Pages: +" + std::to_string(c.pages) + "\n"));
  }
}

}  // namespace
}  // namespace lorvane
