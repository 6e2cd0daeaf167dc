#include "output/xlsx_write.h"

#include <unistd.h>
#include <xlsxwriter.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>

#include "output/workbook.h"

namespace lorvane {
namespace {

[[noreturn]] void fail(const std::string& what, lxw_error error) {
  std::string why = lxw_strerror(error);
  if (errno != 0) why += std::string(" (") + std::strerror(errno) + ")";
  throw WorkbookError(what + ": " + why);
}

// Owns a libxlsxwriter workbook until it is closed.
struct LxwWorkbook {
  lxw_workbook* handle;
  ~LxwWorkbook() {
    // Only reached on failure: closing still frees it, and the partial file
    // is removed by the caller.
    if (handle != nullptr) workbook_close(handle);
  }
};

}  // namespace

void write_xlsx(const Workbook& workbook, const std::filesystem::path& file) {
  errno = 0;
  // libxlsxwriter assembles every part of the file in a scratch file of its
  // own (some fifty for forty pages); in memory-backed storage that costs
  // far less than on disk.
  lxw_workbook_options options = {};
  static char shared_memory[] = "/dev/shm";
  if (access(shared_memory, W_OK | X_OK) == 0) options.tmpdir = shared_memory;
  LxwWorkbook out{workbook_new_opt(file.c_str(), &options)};
  if (out.handle == nullptr)
    throw WorkbookError(std::string("cannot start the file: ") +
                        std::strerror(errno ? errno : ENOMEM));
  for (const auto& sheet : workbook.sheets()) {
    lxw_worksheet* ws =
        workbook_add_worksheet(out.handle, sheet->name().c_str());
    if (ws == nullptr) throw WorkbookError("cannot add sheet " + sheet->name());
    for (const auto& [row, cells] : sheet->rows()) {
      for (const auto& [column, text] : cells) {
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
      lxw_error error = worksheet_set_column(
          ws, it->first, std::prev(end)->first, it->second, nullptr);
      if (error != LXW_NO_ERROR) fail("width of " + sheet->name(), error);
      it = end;
    }
  }
  errno = 0;
  lxw_error error = workbook_close(out.handle);
  out.handle = nullptr;
  if (error != LXW_NO_ERROR) fail("cannot write the file", error);
}

}  // namespace lorvane
