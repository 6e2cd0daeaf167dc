// Reads an .xlsx file (Office Open XML) for printing: its sheets in
// workbook order, their texts and column widths.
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

struct XlsxSheet {
  std::string name;
  // Non-empty cells, by row and then column, counted from 0.
  std::map<uint32_t, std::map<uint16_t, std::string>> rows;
  // Widths as the file stores them, by column counted from 0.
  std::map<uint16_t, double> widths;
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
