#include "output/print/print_layout.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/error.h"

namespace lorvane {
namespace {

// The pages, whose texts point into `document`.
std::vector<PrintPage> pages_of(const XlsxDocument& document,
                                const Paper& printer) {
  std::vector<PrintPage> pages;
  lay_out_print(document, printer,
                [&](const PrintPage& page) { pages.push_back(page); });
  return pages;
}

// One sheet laid out as the program's: the header row and four columns of
// problems on alternate rows, centred across the page at the Normal
// margins; its columns of the default width (64 px, 48 pt).
XlsxSheet program_sheet() {
  XlsxSheet sheet{"Sheet1", {}, {}, {}};
  const char* header[] = {"班级", "姓名", "学号", "得分"};
  for (uint16_t c = 0; c < 4; ++c) sheet.rows[0][uint16_t(c * 2)] = header[c];
  for (uint32_t r = 1; r <= 49; r += 2)
    for (uint16_t c = 0; c < 4; ++c) sheet.rows[r][uint16_t(c * 2)] = "9 - 9 =";
  sheet.page_setup.center_horizontally = true;
  return sheet;
}

// The layout both drawers draw: where each page lies on its paper and
// where each text starts and is clipped.
TEST(PrintLayout, PlacesTheProgramsSheetOnThePrintersPaper) {
  // 50 rows of 15 pt scaled to fit between the margins of 0.75 in; 7
  // columns of 48 pt, so scaled, centred between the margins of 0.7 in.
  struct Case {
    const char* what;
    Paper printer;
    double scale;
  } cases[] = {
      {"A4", kA4, (841.8898 - 108) / 750},
      {"Letter", kLetter, (792.0 - 108) / 750},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const XlsxDocument document({program_sheet()});
    const std::vector<PrintPage> pages = pages_of(document, c.printer);
    ASSERT_EQ(pages.size(), 1u);
    const PrintPage& page = pages[0];
    EXPECT_EQ(page.paper, c.printer);
    EXPECT_FALSE(page.landscape);
    EXPECT_DOUBLE_EQ(page.width, 336);
    EXPECT_DOUBLE_EQ(page.height, 50 * kPrintRowHeight);
    EXPECT_DOUBLE_EQ(page.scale, c.scale);
    EXPECT_NEAR(page.left, 50.4 + (c.printer.width - 100.8 - 336 * c.scale) / 2,
                1e-9);
    EXPECT_DOUBLE_EQ(page.top, 0.75 * 72);
    // Row by row, each text up to the next filled cell of its row.
    ASSERT_EQ(page.cells.size(), 104u);
    EXPECT_EQ(page.cells[0].text, "班级");
    EXPECT_DOUBLE_EQ(page.cells[0].left, 0);
    EXPECT_DOUBLE_EQ(page.cells[0].right, 96);
    EXPECT_DOUBLE_EQ(page.cells[0].bottom, 15);
    EXPECT_EQ(page.cells[3].text, "得分");
    EXPECT_DOUBLE_EQ(page.cells[3].left, 288);
    EXPECT_DOUBLE_EQ(page.cells[3].right, 336);
    EXPECT_EQ(page.cells[103].text, "9 - 9 =");
    EXPECT_DOUBLE_EQ(page.cells[103].left, 288);
    EXPECT_DOUBLE_EQ(page.cells[103].bottom, 50 * kPrintRowHeight);
  }
}

// The paper and orientation a sheet names, its margins and centring, a
// sheet too wide scaled down evenly, and a sheet that holds nothing left
// out.
TEST(PrintLayout, HonoursEachSheetsPageSetup) {
  XlsxSheet plain{"plain", {{0, {{0, "x"}}}}, {}, {}};
  XlsxSheet letter_landscape = plain;
  letter_landscape.page_setup.paper_size = 1;
  letter_landscape.page_setup.landscape = true;
  XlsxSheet centred = plain;
  centred.name = "centred";
  centred.page_setup.left = centred.page_setup.right = 1;
  centred.page_setup.top = centred.page_setup.bottom = 2;
  centred.page_setup.center_horizontally = true;
  centred.page_setup.center_vertically = true;
  XlsxSheet wide = plain;
  wide.rows[0][99] = "y";  // 100 columns of 48 pt
  XlsxSheet empty{"empty", {}, {}, {}};

  const XlsxDocument document({plain, letter_landscape, empty, centred, wide});
  const std::vector<PrintPage> pages = pages_of(document, kA4);
  ASSERT_EQ(pages.size(), 4u);
  EXPECT_EQ(pages[0].paper, kA4);
  EXPECT_EQ(pages[1].paper, (Paper{792, 612}));
  EXPECT_TRUE(pages[1].landscape);
  EXPECT_EQ(pages[2].sheet, "centred");
  EXPECT_DOUBLE_EQ(pages[2].left, 72 + (595.2756 - 144 - 48) / 2);
  EXPECT_DOUBLE_EQ(pages[2].top, 144 + (841.8898 - 288 - 15) / 2);
  EXPECT_DOUBLE_EQ(pages[3].width, 4800);
  EXPECT_DOUBLE_EQ(pages[3].scale, (595.2756 - 100.8) / 4800);
  EXPECT_DOUBLE_EQ(pages[3].cells[0].right, 99 * 48);
}

TEST(PrintLayout, RefusesWhatCannotPrint) {
  XlsxSheet plain{"plain", {{0, {{0, "x"}}}}, {}, {}};
  XlsxSheet no_room = plain;
  no_room.page_setup.left = no_room.page_setup.right = 5;
  XlsxDocument too_many;
  too_many.sheets.assign(kMaxPrintPages + 1, plain);
  struct Case {
    const char* what;
    XlsxDocument document;
    const char* message;
  } cases[] = {
      {"nothing", {{XlsxSheet{"empty", {}, {}, {}}}}, "holds nothing to print"},
      {"no room", {{no_room}}, "its margins leave no room on the paper"},
      {"too many pages", std::move(too_many), "more pages than one print makes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      pages_of(c.document, kA4);
      ADD_FAILURE() << "laid out";
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr(c.message));
    }
  }
}

}  // namespace
}  // namespace lorvane
