// Paths are UTF-8 inside the program. These make and read a path as UTF-8
// on every platform (on Windows std::string would mean the ANSI code page).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace lorvane {

inline std::filesystem::path utf8_path(std::string_view text) {
  return std::filesystem::path(std::u8string(
      reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

inline std::string path_utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

}  // namespace lorvane
