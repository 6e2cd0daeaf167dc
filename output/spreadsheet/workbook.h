// The driving layer over the spreadsheet application: a hidden instance with
// one new workbook, sheets of text cells and column widths, saved as .xlsx.
//
// It keeps the whole workbook in memory and writes the file only on save, so
// sheets can be deleted before saving and a failed save leaves any earlier
// file at the path whole.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "content/error.h"
#include "content/page_grid.h"

namespace lorvane {

class Sheet final : public PageSheet {
 public:
  explicit Sheet(std::string name) : name_(std::move(name)) {}

  const std::string& name() const { return name_; }

  // Texts into consecutive cells from `start` ("A1", "a3"), going right or
  // down. An empty text leaves its cell empty; every other text is kept as
  // it is, trailing blanks included.
  void write_row(std::string_view start,
                 const std::vector<std::string>& texts) override;
  void write_column(std::string_view start,
                    const std::vector<std::string>& texts) override;
  // Every column the range ("a1:g1") spans gets the width, in characters.
  void set_column_width(std::string_view range, double width) override;

  // The rows that hold text, in row order, each with its cells in column
  // order; rows and columns counted from 0. Flat vectors rather than maps:
  // a page writes its cells in nearly that order, so most writes append.
  using Cells = std::vector<std::pair<uint16_t, std::string>>;
  using Rows = std::vector<std::pair<uint32_t, Cells>>;
  const Rows& rows() const { return rows_; }
  const std::map<uint16_t, double>& column_widths() const { return widths_; }
  // The text of a cell, empty when the cell is empty.
  std::string_view text(std::string_view cell) const;

 private:
  void write(uint32_t row, uint16_t column, const std::string& text);
  void write_line(const char* operation, std::string_view start,
                  const std::vector<std::string>& texts, bool down);

  std::string name_;
  Rows rows_;
  std::map<uint16_t, double> widths_;
};

class Workbook {
 public:
  Workbook();

  // A new, empty sheet after the others, named as a spreadsheet application
  // names it ("Sheet2", "Sheet3", ...).
  Sheet& add_sheet();
  // Removes the sheet that answers to the name, in any case ("sheet1").
  void delete_sheet(std::string_view name);
  // Writes the workbook as Office Open XML at `path` ("d:/..." or a plain
  // file name): to a temporary file beside it, renamed over it once whole.
  void save(std::string_view path) const;
  // Frees the workbook; every later use is an error.
  void close();

  const std::vector<std::unique_ptr<Sheet>>& sheets() const { return sheets_; }

 private:
  void check_open(const char* operation) const;

  std::vector<std::unique_ptr<Sheet>> sheets_;
  int next_sheet_number_ = 1;
  bool closed_ = false;
};

// A hidden instance of the spreadsheet application, used by one run alone.
class SpreadsheetApp {
 public:
  // Start hidden instance: it comes with one new workbook whose initial
  // sheet is "Sheet1".
  static std::unique_ptr<SpreadsheetApp> start_hidden();

  Workbook& first_workbook();
  // Ends the instance and closes what it still holds.
  void quit();

 private:
  SpreadsheetApp() = default;
  std::unique_ptr<Workbook> workbook_ = std::make_unique<Workbook>();
};

}  // namespace lorvane
