/*
 * Turns A1-style text into cells counted from 0, and column numbers back into letters. A range is
 * split at its colon and both halves go through the single-cell parser, so one set of sheet limits
 * covers both corners. Text that does not fit gives an empty optional.
 */
#include "output/common/cell_ref.h"

#include <algorithm>

namespace lorvane {

std::optional<CellRef> parse_cell(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && text[i] == '$') ++i;
  uint32_t column = 0;
  size_t letters = 0;
  // Four letters are enough to refuse a column: "AAAA" is already 18279, past kMaxColumns. The cap
  // also keeps the sum far from overflowing.
  for (; i < text.size() && letters < 4; ++i, ++letters) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') break;
    column = column * 26 + static_cast<uint32_t>(c - 'A' + 1);
  }
  if (letters == 0 || column > kMaxColumns) return std::nullopt;
  if (i < text.size() && text[i] == '$') ++i;
  uint64_t row = 0;
  size_t digits = 0;
  for (; i < text.size() && digits < 8; ++i, ++digits) {
    char c = text[i];
    if (c < '0' || c > '9') break;
    row = row * 10 + static_cast<uint64_t>(c - '0');
  }
  // Requiring the end of the text rejects "A1B" and also numbers longer than the eight digits
  // read.
  if (i != text.size() || digits == 0 || row == 0 || row > kMaxRows)
    return std::nullopt;
  return CellRef{static_cast<uint32_t>(row - 1),
                 static_cast<uint16_t>(column - 1)};
}

std::optional<CellRange> parse_range(std::string_view text) {
  size_t colon = text.find(':');
  auto first = parse_cell(text.substr(0, colon));
  if (!first) return std::nullopt;
  auto last = colon == std::string_view::npos
                  ? first
                  : parse_cell(text.substr(colon + 1));
  if (!last) return std::nullopt;
  return CellRange{
      {std::min(first->row, last->row), std::min(first->column, last->column)},
      {std::max(first->row, last->row), std::max(first->column, last->column)}};
}

std::string column_name(uint16_t column) {
  std::string name;
  // There is no zero digit, hence the n - 1: column 26 starts as n = 27, gives 'A', then n = 1
  // gives another 'A'.
  for (uint32_t n = column + 1u; n > 0; n = (n - 1) / 26)
    name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
  return name;
}

}  // namespace lorvane
