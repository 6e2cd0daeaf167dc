/*
 * Feeds files on disk to read_xlsx and checks the document or the error that comes back. One test
 * saves a Workbook and compares what is read with the book itself. The others build packages by
 * hand: sheet_xml makes the sheet part, package adds the fixed parts that lead to it, and
 * write_zip puts them on disk. The malformed cases spoil a part, the package or the raw bytes, and
 * the message must name both the fault and the file.
 */
#include "output/print/xlsx_read.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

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
  // ZIP_TRUNCATE drops what the file held before, which matters because the malformed cases write
  // the same bad.xlsx again and again.
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  for (const auto& [name, bytes] : parts) {
    // The source only points at the bytes (the 0 tells libzip not to free them) and they are read
    // at zip_close, so `parts` must live until then.
    zip_source_t* source =
        zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE), 0);
  }
  ASSERT_EQ(zip_close(archive), 0);
}

// The reader gets to the sheet by links: _rels/.rels names xl/workbook.xml, whose sheet carries
// r:id rId1, and the workbook's own rels resolve rId1 to worksheets/sheet1.xml, relative to xl/.
// Changing an id or target in one constant breaks the chain.
const char kRootRels[] =
    R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)";
const char kWorkbook[] =
    R"(<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Sheet2" sheetId="2" r:id="rId1"/></sheets></workbook>)";
const char kWorkbookRels[] =
    R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)";

// `data` is pasted in unescaped, so it must be row markup, with any special characters in its text
// already escaped.
std::string sheet_xml(const std::string& data) {
  return R"(<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" +
         data + "</sheetData></worksheet>";
}

// The sheet's cells in the reader's shape.
std::map<uint32_t, std::map<uint16_t, std::string>> cell_map(
    const Sheet& sheet) {
  std::map<uint32_t, std::map<uint16_t, std::string>> cells;
  // Each row is copied cell by cell, so EXPECT_EQ compares two maps of the same type.
  for (const auto& [row, row_cells] : sheet.rows())
    cells[row].insert(row_cells.begin(), row_cells.end());
  return cells;
}

// The parts of a small valid package with the given sheet part.
std::vector<std::pair<std::string, std::string>> package(std::string sheet) {
  // The order counts: the case of the missing part erases the second entry, the workbook.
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
  // The two added sheets are Sheet2 and Sheet3; the one the book started with goes here, by its
  // name in lower case.
  book.delete_sheet("sheet1");
  book.save((dir.path() / "w.xlsx").string());

  XlsxDocument doc = read_xlsx(dir.path() / "w.xlsx");
  ASSERT_EQ(doc.sheets.size(), 2u);
  EXPECT_EQ(doc.sheets[0].name, "Sheet2");
  EXPECT_EQ(doc.sheets[1].name, "Sheet3");
  for (size_t i = 0; i < 2; ++i)
    EXPECT_EQ(doc.sheets[i].rows, cell_map(*book.sheets()[i])) << i;
  EXPECT_EQ(doc.sheets[0].widths.size(), 7u);
  // The file holds a converted width, not the 11.8 that was set. 12.5703125 is 3218/256, exact in
  // a double, so plain equality works.
  EXPECT_EQ(doc.sheets[0].widths.at(6), 12.5703125);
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
  using Rows = std::map<uint32_t, std::map<uint16_t, std::string>>;
  // Row 2 and column B become 1 and 1. The cell without a reference follows at column 2, the row
  // without a number follows at 2 and its first cell is column 0. The blank ending "7 + 3 = " must
  // survive.
  EXPECT_EQ(doc.sheets[0].rows,
            (Rows{{1, {{1, "7 + 3 = "}, {2, "42"}}}, {2, {{0, "TRUE"}}}}));
}

TEST(ReadXlsx, MalformedFilesAreErrorsWithAMessage) {
  ScratchDir dir;
  // Each entity is ten of the one before, so d is 10,000 characters and the cell 40,000. That is
  // far below the size limits: the declaration itself has to be refused.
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
         // Half the file loses the zip's directory end record, which sits at the tail.
         testing::write_file(f, bytes.substr(0, bytes.size() / 2));
       },
       "open workbook"},
      {"a part missing",
       [](const fs::path& f) {
         auto parts = package(sheet_xml(""));
         parts.erase(parts.begin() + 1);
         write_zip(f, parts);
       },
       "the part xl/workbook.xml is missing"},
      {"a part inflating past the bound",
       [](const fs::path& f) {
         // 40 MiB of blanks deflate to a small file but pass the default 32 MiB for one part.
         // Blanks are valid there, so only the bound can object.
         write_zip(f, package(sheet_xml(std::string(40u << 20, ' '))));
       },
       "the part xl/worksheets/sheet1.xml is too large"},
      {"an entity bomb",
       [&](const fs::path& f) { write_zip(f, package(laughs)); },
       "a document type declaration is not allowed"},
      {"a cell far out of range",
       [](const fs::path& f) {
         // Column ZZZZ is number 475,254, more than the uint16_t column key can hold.
         write_zip(
             f,
             package(sheet_xml(
                 R"(<row><c r="ZZZZ99999999" t="inlineStr"><is><t>x</t></is></c></row>)")));
       },
       "a cell outside the sheet: \"ZZZZ99999999\""},
      {"a row far out of range",
       [](const fs::path& f) {
         // The number exceeds uint32_t, and the row is refused although it has no cells.
         write_zip(f, package(sheet_xml(R"(<row r="99999999999"/>)")));
       },
       "a row outside the sheet"},
      {"a shared string that is not there",
       [](const fs::path& f) {
         // The package has no shared strings part, so index 3 points at nothing.
         write_zip(
             f,
             package(sheet_xml(R"(<row><c r="A1" t="s"><v>3</v></c></row>)")));
       },
       "a shared string index out of range"},
      {"broken XML",
       [](const fs::path& f) {
         // The elements are never closed. Only the part's name is expected, not the wording of the
         // complaint after it.
         write_zip(f, package("<worksheet><sheetData>"));
       },
       "xl/worksheets/sheet1.xml: "},
      {"no workbook named",
       [](const fs::path& f) {
         write_zip(f, {{"_rels/.rels", "<Relationships/>"}});
       },
       "the package names no workbook"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir.path() / "bad.xlsx";
    c.make(file);
    try {
      read_xlsx(file);
      // Reached only when read_xlsx returns, so a bad file that is accepted fails the case.
      ADD_FAILURE() << "read without error";
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
      EXPECT_THAT(e.what(), HasSubstr("bad.xlsx"));
    }
  }
}

}  // namespace
}  // namespace lorvane
