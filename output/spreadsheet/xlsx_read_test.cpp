/*
 * Checks the xlsx reader against archives built on the spot in a scratch directory and against
 * seed files from the source tree. Most tests take the four parts of package(), change one of them
 * or its sheet XML, zip them with write_zip() and compare what read_xlsx() returns with literal
 * rows counted from 0. Refusals are run from tables: each row makes or names a file, and the Error
 * caught must contain the given piece of text. Column widths are compared through width_map(),
 * column by column, so it does not matter how the ranges are split.
 */
#include "output/spreadsheet/xlsx_read.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <regex>
#include <tuple>

#include "output/common/utf8_path.h"
#include "output/spreadsheet/workbook.h"
#include "testing/test_util.h"

namespace lorvane {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::ScratchDir;

// Writes a zip archive of the given parts (name, bytes), deflated.
void write_zip(const fs::path& file,
               const std::vector<std::pair<std::string, std::string>>& parts) {
  int error = 0;
  zip_t* archive =
      zip_open(path_utf8(file).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  // An ASSERT in a helper leaves only the helper: the calling test goes on, and then fails again
  // when it reads the file.
  ASSERT_NE(archive, nullptr);
  for (const auto& [name, bytes] : parts) {
    // The last argument 0 leaves the buffer with the caller, and libzip reads it only when the
    // archive is closed. So `parts` must stay alive and unchanged until zip_close() below.
    zip_source_t* source =
        zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    // On success the archive owns the source, so it is not freed here. With ZIP_FL_OVERWRITE a
    // name given twice replaces the earlier entry instead of failing.
    ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE), 0);
  }
  // The compressing and writing happen here, so this is where a full disk or an unwritable path
  // would show.
  ASSERT_EQ(zip_close(archive), 0);
}

// First link of the chain the reader follows: this names xl/workbook.xml, the workbook names its
// sheet by rId1, and kWorkbookRels turns rId1 into the sheet's part. The targets must agree with
// the part names in package().
const char kRootRels[] =
    R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)";
const char kWorkbook[] =
    R"(<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Sheet2" sheetId="2" r:id="rId1"/></sheets></workbook>)";
// The target is relative to the workbook's folder, so worksheets/sheet1.xml means the part
// xl/worksheets/sheet1.xml.
const char kWorkbookRels[] =
    R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)";

// `data` goes in as raw XML, unescaped, so that a test can write rows and cells with wrong or
// absent references.
std::string sheet_xml(const std::string& data) {
  return R"(<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" +
         data + "</sheetData></worksheet>";
}

// The sheet's cells in the reader's shape.
XlsxRows cell_map(const Sheet& sheet) {
  // The map holds views of the sheet's texts, so it must not outlive them. A row without cells
  // gets no key, because cells[row] is only touched in the inner loop.
  XlsxRows cells;
  for (const auto& [row, row_cells] : sheet.rows())
    for (const auto& [column, text] : row_cells) cells[row][column] = text;
  return cells;
}

// Each column's width, one entry a column.
std::map<uint16_t, double> width_map(const ColumnWidths& widths) {
  std::map<uint16_t, double> columns;
  // The counter is wider than the uint16_t keys: with `last` at 65535 a 16-bit counter would wrap
  // to 0 and the loop would not end. A range 0 to 6 gives seven entries.
  for (const auto& [first, range] : widths.ranges())
    for (uint32_t c = first; c <= range.last; ++c) columns[c] = range.width;
  return columns;
}

// The parts of a small valid package with the given sheet part.
std::vector<std::pair<std::string, std::string>> package(std::string sheet) {
  // The order matters to the tests that change a part by index: 1 is the workbook, 2 its
  // relationships. The count of four is also the `entries` bound used below.
  return {{"_rels/.rels", kRootRels},
          {"xl/workbook.xml", kWorkbook},
          {"xl/_rels/workbook.xml.rels", kWorkbookRels},
          {"xl/worksheets/sheet1.xml", std::move(sheet)}};
}

TEST(ReadXlsx, AWorkbookWeWroteReadsBackCellForCell) {
  ScratchDir dir;
  Workbook book;
  Sheet& page = book.add_sheet();
  page.write_row("A1", {"班级", "", "姓名"});
  page.write_column("g3", {"9 + 9 = ", "", "12 - 11 = "});
  page.set_column_width("a1:g1", 11.8);
  book.add_sheet().write_row("B2", {"x"});
  // The name is given in lower case on purpose, as "g3" and "a1:g1" are above. The sheets left are
  // Sheet2 and Sheet3, which shows that names are not renumbered after a deletion.
  book.delete_sheet("sheet1");
  book.save((dir.path() / "w.xlsx").string());

  XlsxDocument doc = read_xlsx(dir.path() / "w.xlsx");
  // An ASSERT, since the lines below index both sheets.
  ASSERT_EQ(doc.sheets.size(), 2u);
  EXPECT_EQ(doc.sheets[0].name, "Sheet2");
  EXPECT_EQ(doc.sheets[1].name, "Sheet3");
  for (size_t i = 0; i < 2; ++i)
    EXPECT_EQ(doc.sheets[i].rows, cell_map(*book.sheets()[i])) << i;
  EXPECT_EQ(width_map(doc.sheets[0].widths).size(), 7u);
  // Column 6 is G, the last of a1:g1. The 11.8 set above is stored as 12.5703125, which is
  // 3218/256 and so exact in a double; that is why plain equality works here.
  EXPECT_EQ(doc.sheets[0].widths.width_of(6), 12.5703125);
  EXPECT_TRUE(doc.sheets[1].widths.empty());
}

TEST(ReadXlsx, InlineStringsNumbersAndCellsWithoutReferences) {
  ScratchDir dir;
  write_zip(
      dir.path() / "i.xlsx",
      package(sheet_xml(
          R"(<row r="2"><c r="B2" t="inlineStr"><is><t xml:space="preserve">7 + 3 = </t></is></c><c><v>42</v></c></row><row><c t="b"><v>1</v></c></row>)")));
  XlsxDocument doc = read_xlsx(dir.path() / "i.xlsx");
  ASSERT_EQ(doc.sheets.size(), 1u);
  using Rows = XlsxRows;
  // Row r="2" has key 1 and B2 column 1. The next cell has no reference and takes column 2, the
  // row without a number follows as key 2, and its cell starts at column 0. The boolean 1 reads as
  // TRUE, and the trailing space of the first text is kept.
  EXPECT_EQ(doc.sheets[0].rows,
            (Rows{{1, {{1, "7 + 3 = "}, {2, "42"}}}, {2, {{0, "TRUE"}}}}));
}

TEST(ReadXlsx, MalformedFilesAreErrorsWithAMessage) {
  ScratchDir dir;
  // Each entity is ten of the one before: a is 10 characters, b 100, c 1,000, d 10,000, and the
  // cell names d four times, so 40,000 in all. That is far below the 4 MiB part bound, so it is
  // the declaration itself that must be refused, not the size.
  const std::string laughs =
      R"(<?xml version="1.0"?><!DOCTYPE w [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;"><!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;"><!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;">]><worksheet><sheetData><row><c t="inlineStr"><is><t>&d;&d;&d;&d;</t></is></c></row></sheetData></worksheet>)";
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* message;
  } cases[] = {
      {"not a zip",
       [](const fs::path& f) { testing::write_file(f, "PK no zip at all"); },
       "Not a zip archive"},
      {"empty", [](const fs::path& f) { testing::write_file(f, ""); },
       "Not a zip archive"},
      {"truncated",
       [](const fs::path& f) {
         write_zip(f, package(sheet_xml("")));
         std::string bytes = testing::read_file(f);
         // A zip keeps its directory at the end, so half a file has lost it. Only the general
         // "open workbook" is expected.
         testing::write_file(f, bytes.substr(0, bytes.size() / 2));
       },
       "open workbook"},
      {"a part missing",
       [](const fs::path& f) {
         auto parts = package(sheet_xml(""));
         // Index 1 is xl/workbook.xml; the root relationships still point to it.
         parts.erase(parts.begin() + 1);
         write_zip(f, parts);
       },
       "the part xl/workbook.xml is missing"},
      {"an entity bomb",
       [&](const fs::path& f) { write_zip(f, package(laughs)); },
       "a document type declaration is not allowed"},
      {"a cell far out of range",
       [](const fs::path& f) {
         write_zip(
             f,
             package(sheet_xml(
                 R"(<row><c r="ZZZZ99999999" t="inlineStr"><is><t>x</t></is></c></row>)")));
       },
       "a cell outside the sheet: \"ZZZZ99999999\""},
      {"a row far out of range",
       [](const fs::path& f) {
         // The number does not fit in the 32 bits of a row key, so it must be refused rather than
         // wrapped into some valid row.
         write_zip(f, package(sheet_xml(R"(<row r="99999999999"/>)")));
       },
       "a row outside the sheet"},
      {"a shared string that is not there",
       [](const fs::path& f) {
         // The package has no shared strings part at all, so even index 0 would be out of range.
         write_zip(
             f,
             package(sheet_xml(R"(<row><c r="A1" t="s"><v>3</v></c></row>)")));
       },
       "a shared string index out of range"},
      {"broken XML",
       [](const fs::path& f) {
         // Two elements are left open. The expected text stops after the part's name and colon,
         // leaving the wording of the XML error free.
         write_zip(f, package("<worksheet><sheetData>"));
       },
       "xl/worksheets/sheet1.xml: "},
      {"no workbook named",
       [](const fs::path& f) {
         write_zip(f, {{"_rels/.rels", "<Relationships/>"}});
       },
       "the package names no workbook"},
      {"two sheets of one part",
       [](const fs::path& f) {
         auto parts = package(sheet_xml(""));
         // "$&" stands for the matched element, so it is written twice, both with rId1 and thus
         // the same part. The space after "<sheet" keeps the pattern off the enclosing <sheets>.
         parts[1].second = std::regex_replace(
             parts[1].second, std::regex("<sheet [^>]*/>"), "$&$&");
         write_zip(f, parts);
       },
       "two sheets name the part xl/worksheets/sheet1.xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case writes to this one path, and the name is also looked for in each message below.
    const fs::path file = dir.path() / "bad.xlsx";
    c.make(file);
    try {
      read_xlsx(file);
      ADD_FAILURE() << "read without error";
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
      EXPECT_THAT(e.what(), HasSubstr("bad.xlsx"));
    }
  }
}

// Each bound of the reader on a file of about a kilobyte: at the bound the
// file reads, one past it the reader stops with the bound's message.
TEST(ReadXlsx, EveryBoundStopsTheReaderJustPastIt) {
  ScratchDir dir;
  const fs::path file = dir.path() / "small.xlsx";
  const std::string sheet = sheet_xml(
      R"(<row r="1"><c r="A1" t="inlineStr"><is><t>a</t></is></c><c r="B1" t="inlineStr"><is><t>b</t></is></c><c r="C1" t="inlineStr"><is><t>c</t></is></c></row>)");
  write_zip(file, package(sheet));
  // These are unpacked sizes, which is what the bounds count. Reading at exactly `total` also
  // shows that no part is counted twice.
  uint64_t total = 0, largest = 0;
  for (const auto& [name, bytes] : package(sheet)) {
    total += bytes.size();
    largest = std::max<uint64_t>(largest, bytes.size());
  }
  ASSERT_LT(testing::read_file(file).size(), 2000u);
  struct Case {
    const char* bound;
    // A pointer to the member lets one loop set a different bound in each case.
    uint64_t XlsxLimits::*limit;
    uint64_t at;
    const char* message;
  } cases[] = {
      {"parts in the zip", &XlsxLimits::entries, 4,
       "too many parts in the archive"},
      {"one part unpacked", &XlsxLimits::part_bytes, largest, "is too large"},
      {"all parts unpacked", &XlsxLimits::total_bytes, total,
       "the parts are too large together"},
      {"cells", &XlsxLimits::cells, 3, "too many cells"},
      {"sheets", &XlsxLimits::sheets, 1, "too many sheets"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bound);
    // Fresh limits for each case, so that only the bound under test differs from its default.
    XlsxLimits limits;
    limits.*c.limit = c.at;
    EXPECT_EQ(read_xlsx(file, limits).sheets.at(0).rows.at(0).size(), 3u);
    limits.*c.limit = c.at - 1;
    try {
      read_xlsx(file, limits);
      ADD_FAILURE() << "read past the bound";
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), HasSubstr("open workbook: " + file.string()));
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
  }
}

// A text many cells share is kept once: a file whose one string of 64 KiB
// 2 000 cells name reads within a tenth of what copies would take.
TEST(ReadXlsx, ASharedStringIsKeptOnceHoweverManyCellsNameIt) {
  ScratchDir dir;
  std::string cells;
  // 200 rows of 10 cells make the 2,000 cells, all naming string 0. The cells carry no reference,
  // so they fall into columns 0 to 9 by position.
  for (int r = 1; r <= 200; ++r) {
    cells += "<row r=\"" + std::to_string(r) + "\">";
    for (int c = 0; c < 10; ++c) cells += R"(<c t="s"><v>0</v></c>)";
    cells += "</row>";
  }
  auto parts = package(sheet_xml(cells));
  parts.push_back({"xl/sharedStrings.xml",
                   "<sst><si><t>" + std::string(64 << 10, 'x') + "</t></si></sst>"});
  // A part counts only when a relationship names it, so the new one goes in before the closing
  // tag, which "$&" puts back.
  parts[2].second = std::regex_replace(
      parts[2].second, std::regex("</Relationships>"),
      R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>$&)");
  const fs::path file = dir.path() / "shared.xlsx";
  write_zip(file, parts);
  XlsxLimits limits;
  // 2,000 copies of 65,536 bytes would be 131,072,000; a tenth is 13,107,200, room for just 200
  // copies. A reader that copied the text for each cell would stop at this bound.
  limits.kept_bytes = 2000 * (64 << 10) / 10;
  const XlsxDocument doc = read_xlsx(file, limits);
  ASSERT_EQ(doc.sheets.at(0).rows.size(), 200u);
  EXPECT_EQ(doc.sheets[0].rows.at(199).at(9).size(), 64u << 10);
  // Equal addresses, not just equal texts: the first and last cell view the same stored string.
  EXPECT_EQ(doc.sheets[0].rows.at(0).at(0).data(),
            doc.sheets[0].rows.at(199).at(9).data());
}

// Phonetic runs are left out of a text, and one outside any cell takes
// nothing from the texts after it.
TEST(ReadXlsx, AStrayPhoneticRunEndTakesNothingAway) {
  ScratchDir dir;
  const fs::path file = dir.path() / "rph.xlsx";
  // The first run sits in the row but outside any cell, so its "x" must not appear in A1. The
  // second sits inside A1's string, and only the character before it is kept.
  write_zip(file, package(sheet_xml(
                      R"(<row r="1"><rPh><t>x</t></rPh><c r="A1" t="inlineStr"><is><t>漢</t><rPh><t>かん</t></rPh></is></c><c r="B1" t="inlineStr"><is><t>b</t></is></c></row>)")));
  EXPECT_EQ(read_xlsx(file).sheets.at(0).rows,
            (XlsxRows{{0, {{0, "漢"}, {1, "b"}}}}));
}

// Column ranges are kept as ranges, a later one over an earlier one where
// they meet, whatever their number: 20 000 ranges over every column cost
// no more than one.
TEST(ColumnWidths, ALaterRangeWinsWhereRangesMeet) {
  struct Case {
    const char* name;
    // Calls to set() in order, as first, last, width. In "inside", 2 to 2 cuts 0 to 4 into 0 to 1,
    // 2, and 3 to 4; in "over both ends", 0 to 3 swallows column 1 and leaves only column 4 of the
    // range 3 to 4.
    std::vector<std::tuple<uint16_t, uint16_t, double>> sets;
    std::map<uint16_t, double> expected;
  } cases[] = {
      {"apart", {{0, 1, 5}, {3, 3, 7}}, {{0, 5}, {1, 5}, {3, 7}}},
      {"inside", {{0, 4, 5}, {2, 2, 7}}, {{0, 5}, {1, 5}, {2, 7}, {3, 5}, {4, 5}}},
      {"over both ends", {{1, 1, 5}, {3, 4, 6}, {0, 3, 7}},
       {{0, 7}, {1, 7}, {2, 7}, {3, 7}, {4, 6}}},
      {"the same range again", {{2, 3, 5}, {2, 3, 9}}, {{2, 9}, {3, 9}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ColumnWidths widths;
    for (auto [first, last, width] : c.sets) widths.set(first, last, width);
    EXPECT_EQ(width_map(widths), c.expected);
    // No case reaches column 5, so it must have no width at all rather than some default.
    EXPECT_EQ(widths.width_of(5), std::nullopt);
  }
  ColumnWidths every;
  // 16383 is the last of a sheet's 16,384 columns. The widths run from 1 to 200 and start again,
  // so each call changes the value over the same range; the last, k = 19999, leaves 199 + 1 = 200.
  for (int k = 0; k < 20000; ++k) every.set(0, 16383, k % 200 + 1);
  EXPECT_EQ(every.ranges().size(), 1u);
  EXPECT_EQ(every.width_of(16383), 19999 % 200 + 1);
}

// The fuzzer's seed files, each with what the reader makes of it: relative
// and absolute part names, phonetic runs left out, rich text runs joined,
// formula results, numbers and booleans as text, and the files it refuses.
TEST(ReadXlsx, TheSeedFilesReadAsExpected) {
  using Rows = XlsxRows;
  const fs::path corpus =
      LORVANE_SOURCE_DIR "/output/spreadsheet/testdata/xlsx_corpus";
  ColumnWidths seven_widths;
  seven_widths.set(0, 6, 12.5703125);
  struct Case {
    const char* file;
    const char* error;  // empty when it reads
    // The expected texts are views of string literals, so these sheets need no document to own
    // them.
    std::vector<XlsxSheet> sheets;
  } cases[] = {
      {"hand_made.xlsx",
       "",
       {{"Sheet2",
         Rows{{0, {{0, "班级"}, {2, "姓名"}}},
              {2, {{0, "7 + 3 = "}, {1, "3.5"}, {2, "FALSE"}}}},
         seven_widths,
         {}},
        {"B", Rows{{1, {{1, "2"}}}}, {}, {}}}},
      {"doctype.xlsx", "a document type declaration is not allowed", {}},
      {"missing_part.xlsx", "the part xl/workbook.xml is missing", {}},
      {"not_a_zip.xlsx", "Not a zip archive", {}},
      {"out_of_range.xlsx", "a cell outside the sheet: \"XFE5\"", {}},
  };
  // In out_of_range.xlsx the cell XFE5 lies one column past XFD, the 16,384th and last, so the
  // limit is tried right at its edge.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    try {
      XlsxDocument doc = read_xlsx(corpus / c.file);
      // Fails a case that should have been refused but was read.
      EXPECT_STREQ(c.error, "") << "read without error";
      ASSERT_EQ(doc.sheets.size(), c.sheets.size());
      for (size_t i = 0; i < c.sheets.size(); ++i) {
        EXPECT_EQ(doc.sheets[i].name, c.sheets[i].name);
        EXPECT_EQ(doc.sheets[i].rows, c.sheets[i].rows);
        EXPECT_EQ(width_map(doc.sheets[i].widths),
                  width_map(c.sheets[i].widths));
        EXPECT_EQ(doc.sheets[i].page_setup, XlsxPageSetup());  // none named
      }
    } catch (const Error& e) {
      // Needed beside the next check, because every message contains the empty text: without it, a
      // refused file that should read would pass.
      EXPECT_STRNE(c.error, "") << e.what();
      EXPECT_THAT(e.what(), HasSubstr(c.error));
    }
  }
  // The two pages a spreadsheet application saved and the three the
  // program saved: header and 100 problems on each.
  for (auto [file, pages] : {std::pair{"real_two_pages.xlsx", 2u},
                             std::pair{"saved_three_pages.xlsx", 3u}}) {
    SCOPED_TRACE(file);
    XlsxDocument real = read_xlsx(corpus / file);
    ASSERT_EQ(real.sheets.size(), pages);
    for (const XlsxSheet& sheet : real.sheets) {
      size_t cells = 0;
      for (const auto& [row, row_cells] : sheet.rows) cells += row_cells.size();
      // The 100 problems and four header cells.
      EXPECT_EQ(cells, 104u) << sheet.name;
      EXPECT_EQ(sheet.rows.at(0).at(6), "得分");
      EXPECT_EQ(width_map(sheet.widths), width_map(seven_widths));
    }
  }
}

}  // namespace
}  // namespace lorvane
