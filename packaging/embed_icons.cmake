# Writes OUT, a header holding the PNG files given in PNGS (a list of
# "size=file") as kWindowIcons, smallest first.
string(REPLACE "," ";" PNGS "${PNGS}")
set(body "")
set(entries "")
foreach(pair ${PNGS})
  string(REPLACE "=" ";" parts "${pair}")
  list(GET parts 0 size)
  list(GET parts 1 file)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" length)
  math(EXPR bytes "${length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  string(APPEND body "inline constexpr char kIcon${size}[] = \"${escaped}\";\n")
  string(APPEND entries "    {${size}, {kIcon${size}, ${bytes}}},\n")
endforeach()
file(WRITE "${OUT}.tmp"
"// Generated from packaging/lorvane.svg by the build; not to be edited.
#pragma once

#include <string_view>

namespace lorvane {

${body}
struct WindowIcon {
  int size;
  std::string_view png;
};
inline constexpr WindowIcon kWindowIcons[] = {
${entries}};

}  // namespace lorvane
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
