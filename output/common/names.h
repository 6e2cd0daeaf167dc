// Names that compare as a spreadsheet application compares them.
#pragma once

#include <algorithm>
#include <string_view>

namespace lorvane {

// Equal but for the case of ASCII letters ("sheet1" and "Sheet1", "close"
// and "Close").
inline bool same_name(std::string_view a, std::string_view b) {
  auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace lorvane
