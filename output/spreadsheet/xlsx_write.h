// Writes a workbook of the driving layer as an .xlsx file.
#pragma once

#include <filesystem>

namespace lorvane {

class Workbook;

// Writes every sheet, in order, with its texts and column widths and the
// page setup that prints it on one page, to `file`. Throws Error with the cause
// (libxlsxwriter's reason) on failure; the file may then be left partly
// written.
void write_xlsx(const Workbook& workbook, const std::filesystem::path& file);

// Where libxlsxwriter assembles the parts of a file, each in a scratch file
// of its own (some fifty for forty pages): writers_scratch_folder(), or
// libxlsxwriter's default (nullptr) where there is none.
char* xlsx_scratch_folder();

}  // namespace lorvane
