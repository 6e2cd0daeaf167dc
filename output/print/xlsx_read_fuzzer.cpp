// libFuzzer target: the xlsx reader must turn any bytes into a document or
// a Error, never a crash, a leak or a hang.
//
// An input that starts with "PK" is taken as a whole .xlsx file. Any other
// input is a list of parts, "name\x01content\x01name\x01content...", packed
// here into a valid zip first: mutations of deflated parts rarely get past
// the zip's checksums, so this is how they reach the XML.
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "content/error.h"
#include "output/print/xlsx_read.h"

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
    zip_int64_t index =
        zip_file_add(archive, name.c_str(), part, ZIP_FL_OVERWRITE);
    if (index < 0) {
      zip_source_free(part);
      continue;
    }
    zip_set_file_compression(archive, index, ZIP_CM_STORE, 0);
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
  lorvane::XlsxLimits limits;
  limits.part_bytes = 1u << 20;
  limits.total_bytes = 4u << 20;
  limits.cells = 1u << 16;
  try {
    lorvane::read_xlsx_bytes(input, "fuzz.xlsx", limits);
  } catch (const lorvane::Error&) {
  }
  return 0;
}
