/*
 * Holds each sheet as rows and cells in vectors sorted by zero-based index, and turns references
 * such as "B2" into those indexes. Row and column writes both go through write_line, which checks
 * the whole run before write stores or clears one cell at a time. A workbook starts with one sheet
 * and refuses to add, delete or save once it is closed. Saving maps the path, prepares the folder
 * and lets save_carefully call write_xlsx on a temporary path.
 */
#include "output/spreadsheet/workbook.h"

#include <algorithm>
#include <system_error>

#include "output/common/careful_save.h"
#include "output/common/cell_ref.h"
#include "output/common/drive_d.h"
#include "output/common/names.h"
#include "output/common/utf8_path.h"
#include "output/spreadsheet/xlsx_write.h"

namespace lorvane {
namespace {

namespace fs = std::filesystem;

CellRef start_cell(const char* operation, std::string_view start) {
  auto cell = parse_cell(start);
  if (!cell)
    throw Error(std::string(operation) + ": \"" + std::string(start) +
                "\" is no cell reference");
  return *cell;
}

// The first element whose key is not below `key`, in a vector sorted by key.
// Writes mostly go past the end, so that is checked first.
template <class Pairs, class Key>
auto position(Pairs& pairs, Key key) {
  // A result other than end() may hold a larger key, so callers compare the key before using it.
  // Among keys 0, 2 and 5, asking for 3 gives the element with 5, which is also the place to
  // insert 3.
  if (pairs.empty() || pairs.back().first < key) return pairs.end();
  return std::lower_bound(
      pairs.begin(), pairs.end(), key,
      [](const auto& pair, Key k) { return pair.first < k; });
}

}  // namespace

// Keeps two rules for readers of rows(): no stored text is empty, and no stored row is without
// cells.
void Sheet::write(uint32_t row, uint16_t column, const std::string& text) {
  auto row_at = position(rows_, row);
  const bool row_found = row_at != rows_.end() && row_at->first == row;
  if (text.empty()) {
    if (!row_found) return;
    Cells& cells = row_at->second;
    auto cell_at = position(cells, column);
    if (cell_at != cells.end() && cell_at->first == column)
      cells.erase(cell_at);
    if (cells.empty()) rows_.erase(row_at);
    return;
  }
  if (!row_found) {
    // Inserting may move the rows, so the iterator from before is replaced by the one emplace
    // returns.
    row_at = rows_.emplace(row_at, row, Cells());
    // Room for a few cells at once: growing one cell at a time would cost
    // more than the cells themselves.
    row_at->second.reserve(4);
  }
  Cells& cells = row_at->second;
  auto cell_at = position(cells, column);
  if (cell_at != cells.end() && cell_at->first == column)
    cell_at->second = text;
  else
    cells.emplace(cell_at, column, text);
}

void Sheet::write_line(const char* operation, std::string_view start,
                       const std::vector<std::string>& texts, bool down) {
  CellRef cell = start_cell(operation, start);
  // Indexes count from 0, so the sum is one past the last cell used: two texts from XFD1 give
  // 16383 + 2 = 16385, one column too many. Checking ahead of the loop means a refused run writes
  // nothing, and the narrowing casts below lose nothing.
  if ((down ? cell.row + texts.size() > kMaxRows
            : cell.column + texts.size() > kMaxColumns))
    throw Error(std::string(operation) + ": " + std::to_string(texts.size()) +
                " texts from " + std::string(start) + " run past the last " +
                (down ? "row" : "column"));
  for (size_t i = 0; i < texts.size(); ++i)
    write(down ? static_cast<uint32_t>(cell.row + i) : cell.row,
          down ? cell.column : static_cast<uint16_t>(cell.column + i),
          texts[i]);
}

void Sheet::write_row(std::string_view start,
                      const std::vector<std::string>& texts) {
  write_line("write row", start, texts, false);
}

void Sheet::write_column(std::string_view start,
                         const std::vector<std::string>& texts) {
  write_line("write column", start, texts, true);
}

void Sheet::set_column_width(std::string_view range, double width) {
  auto span = parse_range(range);
  if (!span)
    throw Error("set column width: \"" + std::string(range) +
                "\" is no cell range");
  // Written as a negated range so that NaN, which fails every comparison, is refused too.
  if (!(width >= 0 && width <= 255))
    throw Error("set column width: " + std::to_string(width) +
                " is no column width (0 to 255)");
  for (uint32_t c = span->first.column; c <= span->last.column; ++c)
    widths_[static_cast<uint16_t>(c)] = width;
}

// The view points into the stored cell and holds only until the sheet is next written to. A
// malformed reference gives an empty text here, whereas the writes throw.
std::string_view Sheet::text(std::string_view cell) const {
  auto ref = parse_cell(cell);
  if (!ref) return {};
  auto row = position(rows_, ref->row);
  if (row == rows_.end() || row->first != ref->row) return {};
  auto it = position(row->second, ref->column);
  return it == row->second.end() || it->first != ref->column
             ? std::string_view()
             : std::string_view(it->second);
}

Workbook::Workbook() { add_sheet(); }

void Workbook::check_open(const char* operation) const {
  if (closed_) throw Error(std::string(operation) + ": the workbook is closed");
}

// The vector holds pointers, so the returned reference survives later additions; it ends with
// delete_sheet for that sheet or with close.
Sheet& Workbook::add_sheet() {
  check_open("add sheet");
  std::string name;
  do {
    // The number only goes up, so a deleted sheet's name is not handed out again: after Sheet1 to
    // Sheet3, deleting Sheet1 still makes the next one Sheet4.
    name = "Sheet" + std::to_string(next_sheet_number_++);
  } while (std::any_of(sheets_.begin(), sheets_.end(), [&](const auto& s) {
    return same_name(s->name(), name);
  }));
  sheets_.push_back(std::make_unique<Sheet>(name));
  return *sheets_.back();
}

void Workbook::delete_sheet(std::string_view name) {
  check_open("delete sheet");
  auto it = std::find_if(sheets_.begin(), sheets_.end(), [&](const auto& s) {
    return same_name(s->name(), name);
  });
  if (it == sheets_.end())
    throw Error("delete sheet: the workbook has no sheet \"" +
                std::string(name) + "\"");
  // Comes after the lookup, so an unknown name is reported as unknown even when a single sheet is
  // left.
  if (sheets_.size() == 1)
    throw Error("delete sheet: a workbook keeps at least one sheet");
  sheets_.erase(it);
}

void Workbook::save(std::string_view path) const {
  check_open("save workbook");
  // Mapped outside the try because the handler needs the target for its message; an Error from the
  // mapping itself passes on without the "save workbook" prefix.
  const fs::path target = map_drive_path(path);
  try {
    // A bare file name has no parent path and means the current folder.
    const fs::path folder =
        target.has_parent_path() ? target.parent_path() : fs::path(".");
    prepare_drive_folder(folder);
    std::error_code error;
    // With an error_code, a target that does not exist yet simply counts as no folder instead of
    // throwing.
    if (fs::is_directory(target, error))
      throw Error("a folder stands at that path", Cause::name_refused);
    save_carefully(target,
                   [this](const fs::path& temp) { write_xlsx(*this, temp); });
  } catch (const Error& e) {
    throw Error("save workbook: " + path_utf8(target), e);
  }
}

// Destroys the sheets, so references from add_sheet are dead afterwards. The flag is what later
// operations test through check_open.
void Workbook::close() {
  sheets_.clear();
  closed_ = true;
}

std::unique_ptr<SpreadsheetApp> SpreadsheetApp::start_hidden() {
  return std::unique_ptr<SpreadsheetApp>(new SpreadsheetApp());
}

Workbook& SpreadsheetApp::first_workbook() {
  if (!workbook_) throw Error("first workbook: the instance has quit");
  return *workbook_;
}

// Destroys the workbook with its sheets; references from first_workbook() end here, and asking for
// it again throws.
void SpreadsheetApp::quit() { workbook_.reset(); }

}  // namespace lorvane
