// Reads an .xlsx file (Office Open XML) for printing: its sheets in
// workbook order, their texts, column widths and page setup.
//
// The files come from outside, so everything is bounded: the number of
// parts, the unpacked size of each part and of all together, the cells, and
// no XML document may declare a DTD. A malformed file is a Error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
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

struct XlsxSheet {
  std::string name;
  // Non-empty cells, by row and then column, counted from 0.
  std::map<uint32_t, std::map<uint16_t, std::string>> rows;
  // Widths as the file stores them, by column counted from 0.
  std::map<uint16_t, double> widths;
  XlsxPageSetup page_setup;
};

struct XlsxDocument {
  std::vector<XlsxSheet> sheets;
};

struct XlsxLimits {
  uint64_t part_bytes = 32u << 20;    // one unpacked part
  uint64_t total_bytes = 256u << 20;  // all parts read, unpacked
  uint64_t entries = 10000;           // entries in the zip
  uint64_t cells = 4u << 20;          // cells of all sheets
};

XlsxDocument read_xlsx(const std::filesystem::path& file,
                       const XlsxLimits& limits = {});
// The same for a file's bytes; `name` stands for the file in messages.
XlsxDocument read_xlsx_bytes(std::string_view bytes, const std::string& name,
                             const XlsxLimits& limits = {});

}  // namespace lorvane
