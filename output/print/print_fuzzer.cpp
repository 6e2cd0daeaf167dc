// libFuzzer target: the whole path a print takes — the xlsx reader at the
// program's own bounds, the page layout and the rendering into a PDF in
// memory — must turn any bytes into pages or an Error, never a crash, a
// leak, a hang or memory out of all proportion (the test command runs it
// with RSS and time limits).
//
// An input that starts with "PK" is taken as a whole .xlsx file. Any other
// input is a list of parts, "name\x01content\x01name\x01content...", packed
// here into a valid zip first, deflated as real files are: mutations of
// deflated parts rarely get past the zip's checksums, so this is how they
// reach the XML and the pages.
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "content/error.h"
#include "output/print/print_render.h"
#include "output/spreadsheet/xlsx_read.h"

namespace {

// The parts packed as a zip archive, or empty when libzip refuses them.
std::string pack(std::string_view input) {
  std::vector<std::string_view> fields;
  for (size_t start = 0;;) {
    size_t end = input.find('\x01', start);
    fields.push_back(input.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_error_fini(&error);
  if (out == nullptr) return {};
  zip_source_keep(out);
  zip_t* archive = zip_open_from_source(out, ZIP_TRUNCATE, nullptr);
  if (archive == nullptr) {
    zip_source_free(out);
    return {};
  }
  for (size_t i = 0; i + 1 < fields.size(); i += 2) {
    zip_source_t* part = zip_source_buffer(archive, fields[i + 1].data(),
                                           fields[i + 1].size(), 0);
    std::string name(fields[i]);
    if (part == nullptr) continue;
    if (zip_file_add(archive, name.c_str(), part, ZIP_FL_OVERWRITE) < 0)
      zip_source_free(part);
  }
  std::string bytes;
  if (zip_close(archive) != 0) {
    zip_discard(archive);
  } else if (zip_source_open(out) == 0) {
    char buffer[65536];
    for (zip_int64_t n; (n = zip_source_read(out, buffer, sizeof buffer)) > 0;)
      bytes.append(buffer, static_cast<size_t>(n));
    zip_source_close(out);
  }
  zip_source_free(out);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string packed;
  if (input.substr(0, 2) != "PK") {
    packed = pack(input);
    input = packed;
  }
  try {
    lorvane::render_print_pdf(lorvane::read_xlsx_bytes(input, "fuzz.xlsx"),
                              lorvane::kA4, "fuzz");
  } catch (const lorvane::Error&) {
  }
  return 0;
}
