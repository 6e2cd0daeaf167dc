#include "output/spreadsheet/xlsx_write.h"

#include <xlsxwriter.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include "output/common/careful_save.h"
#include "output/common/utf8_path.h"
#include "output/spreadsheet/workbook.h"

namespace lorvane {
namespace {

// The errors that come of a failing file or memory call, after which errno
// tells why; after any other, errno is whatever an earlier call left.
bool errno_tells(lxw_error error) {
  switch (error) {
    case LXW_ERROR_MEMORY_MALLOC_FAILED:
    case LXW_ERROR_CREATING_XLSX_FILE:
    case LXW_ERROR_CREATING_TMPFILE:
    case LXW_ERROR_READING_TMPFILE:
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_FILE_ADD:
    case LXW_ERROR_ZIP_CLOSE:
      return true;
    default:
      return false;
  }
}

// `error` came of a call made with errno cleared just before it.
[[noreturn]] void fail(const std::string& what, lxw_error error) {
  std::string why = lxw_strerror(error);
  Cause cause = Cause::other;
  if (errno != 0 && errno_tells(error)) {
    why += std::string(" (") + std::strerror(errno) + ")";
    cause = cause_of_errno(errno);
  }
  throw Error(what, why, cause);
}

// Frees a workbook that was never closed, without writing anything.
struct FreeWorkbook {
  void operator()(lxw_workbook* workbook) const { lxw_workbook_free(workbook); }
};
using LxwWorkbook = std::unique_ptr<lxw_workbook, FreeWorkbook>;

// The page setup of a page sheet, as a spreadsheet application prints it
// on one page: portrait, fit to 1 page wide by 1 tall, Normal margins
// (0.7 in left and right, 0.75 in top and bottom), centred horizontally,
// gridlines on screen but not on paper; the paper is left to the printer.
void set_one_page_setup(lxw_worksheet* ws) {
  worksheet_set_portrait(ws);
  worksheet_fit_to_pages(ws, 1, 1);
  worksheet_set_margins(ws, 0.7, 0.7, 0.75, 0.75);
  worksheet_center_horizontally(ws);
  worksheet_gridlines(ws, LXW_SHOW_SCREEN_GRIDLINES);
}

}  // namespace

char* xlsx_scratch_folder() {
  static std::string folder;
  folder = narrow_path(writers_scratch_folder());
  // libxlsxwriter only reads it.
  return folder.empty() ? nullptr : folder.data();
}

void write_xlsx(const Workbook& workbook, const std::filesystem::path& file) {
  errno = 0;
  lxw_workbook_options options = {};
  options.tmpdir = xlsx_scratch_folder();
  const std::string name = path_utf8(file);
  LxwWorkbook out(workbook_new_opt(name.c_str(), &options));
  if (!out)
    throw Error("cannot start the file", std::strerror(errno ? errno : ENOMEM),
                cause_of_errno(errno));
  for (const auto& sheet : workbook.sheets()) {
    lxw_worksheet* ws =
        workbook_add_worksheet(out.get(), sheet->name().c_str());
    if (ws == nullptr) throw Error("cannot add sheet " + sheet->name());
    for (const auto& [row, cells] : sheet->rows()) {
      for (const auto& [column, text] : cells) {
        errno = 0;
        lxw_error error =
            worksheet_write_string(ws, row, column, text.c_str(), nullptr);
        if (error != LXW_NO_ERROR) fail("cell of " + sheet->name(), error);
      }
    }
    // Neighbouring columns of one width go out as one span.
    const auto& widths = sheet->column_widths();
    for (auto it = widths.begin(); it != widths.end();) {
      auto end = std::next(it);
      while (end != widths.end() && end->first == std::prev(end)->first + 1 &&
             end->second == it->second)
        ++end;
      errno = 0;
      lxw_error error = worksheet_set_column(
          ws, it->first, std::prev(end)->first, it->second, nullptr);
      if (error != LXW_NO_ERROR) fail("width of " + sheet->name(), error);
      it = end;
    }
    set_one_page_setup(ws);
  }
  // Closing writes the file and frees the workbook, whether it succeeds or
  // not.
  errno = 0;
  lxw_error error = workbook_close(out.release());
  if (error != LXW_NO_ERROR) fail("cannot write the file", error);
}

}  // namespace lorvane
