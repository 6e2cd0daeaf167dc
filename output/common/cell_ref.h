// A1-style cell references, in either case ("a3", "G51", "a1:g1").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lorvane {

// The largest sheet a spreadsheet application keeps: XFD1048576.
inline constexpr uint32_t kMaxRows = 1048576;
inline constexpr uint16_t kMaxColumns = 16384;

// A cell, counted from 0.
struct CellRef {
  uint32_t row;
  uint16_t column;
  friend bool operator==(const CellRef&, const CellRef&) = default;
};

struct CellRange {
  CellRef first, last;
};

// Parses "A1" .. "XFD1048576", letters in either case, "$" allowed before
// either part. Empty when the text is no cell inside the sheet.
std::optional<CellRef> parse_cell(std::string_view text);
// Parses "a1:g1" or a single cell; the corners are put in order.
std::optional<CellRange> parse_range(std::string_view text);

// "A".."XFD" for columns 0..16383.
std::string column_name(uint16_t column);

}  // namespace lorvane
