// Reads an .xlsx file (Office Open XML) for printing: its sheets in
// workbook order, their texts, column widths and page setup.
//
// The files come from outside, so everything is bounded: the number of
// parts, the unpacked size of each part and of all together, the sheets, the
// cells, every byte the document keeps, and no XML document may declare a
// DTD. A malformed file is an Error.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane {

// How a sheet asks to be printed; what a sheet without page setup gets is
// the spreadsheet's Normal margins, portrait, the printer's paper. Whatever
// fit to pages a file names, a sheet prints on one page, so that is not
// kept.
struct XlsxPageSetup {
  double left = 0.7, right = 0.7, top = 0.75, bottom = 0.75;  // inches
  bool landscape = false;
  int paper_size = 0;  // the file's paperSize code; 0 when it names none
  bool center_horizontally = false, center_vertically = false;
  friend bool operator==(const XlsxPageSetup&, const XlsxPageSetup&) = default;
};

// Column widths as a file stores them: ranges of columns, a later range
// over an earlier one where they meet, kept as disjoint ranges.
class ColumnWidths {
 public:
  struct Range {
    uint16_t last;  // the first is the key
    double width;
    friend bool operator==(const Range&, const Range&) = default;
  };
  // Columns counted from 0, first <= last.
  void set(uint16_t first, uint16_t last, double width);
  std::optional<double> width_of(uint16_t column) const;
  const std::map<uint16_t, Range>& ranges() const { return ranges_; }
  bool empty() const { return ranges_.empty(); }
  friend bool operator==(const ColumnWidths&, const ColumnWidths&) = default;

 private:
  std::map<uint16_t, Range> ranges_;
};

// Non-empty cells, by row and then column, counted from 0. The texts are
// views of the document's own (a text shared by many cells is kept once).
using XlsxRows = std::map<uint32_t, std::map<uint16_t, std::string_view>>;

struct XlsxSheet {
  std::string name;
  XlsxRows rows;
  ColumnWidths widths;
  XlsxPageSetup page_setup;
};

struct XlsxDocument {
  XlsxDocument() = default;
  XlsxDocument(std::vector<XlsxSheet> s) : sheets(std::move(s)) {}
  // Moved, never copied: the sheets' texts are views of its own.
  XlsxDocument(XlsxDocument&&) = default;
  XlsxDocument& operator=(XlsxDocument&&) = default;
  XlsxDocument(const XlsxDocument&) = delete;
  XlsxDocument& operator=(const XlsxDocument&) = delete;

  // Keeps `text` as long as the document; its view for the cells.
  std::string_view keep(std::string text) {
    return texts.emplace_back(std::move(text));
  }

  std::vector<XlsxSheet> sheets;
  std::deque<std::string> texts;  // stays where it is as it grows
};

// The program's own workbooks (40 sheets of 104 cells, some 600 KB
// unpacked) lie far inside these.
struct XlsxLimits {
  uint64_t part_bytes = 4u << 20;    // one unpacked part
  uint64_t total_bytes = 16u << 20;  // all parts read, unpacked
  uint64_t entries = 1000;           // entries in the zip
  uint64_t sheets = 256;             // sheets of the workbook
  uint64_t cells = 1u << 15;         // cells of all sheets
  uint64_t kept_bytes = 16u << 20;   // all the document keeps
};

XlsxDocument read_xlsx(const std::filesystem::path& file,
                       const XlsxLimits& limits = {});
// The same for a file's bytes; `name` stands for the file in messages.
XlsxDocument read_xlsx_bytes(std::string_view bytes, const std::string& name,
                             const XlsxLimits& limits = {});

}  // namespace lorvane
