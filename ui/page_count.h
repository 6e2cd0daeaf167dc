// The page-count choice and the two placeholder buttons.
#pragma once

#include <array>
#include <string_view>

#include "output/run/status_area.h"

namespace lorvane {

// The process-wide state the window's handlers share.
struct WindowState {
  int p = 1;            // pages the next run makes
  bool xianshi = true;  // the next placeholder click shows the note
};

// The eight radio handlers, in the order of their row.
struct PageChoice {
  std::string_view handler;  // "one_page" ...
  int pages;                 // what it sets p to
};
inline constexpr std::array<PageChoice, 8> kPageChoices = {{
    {"one_page", 1},
    {"two_page", 2},
    {"three_page", 3},
    {"five_page", 5},
    {"ten_page", 10},
    {"twenty_page", 20},
    {"thirty_page", 30},
    {"forty_page", 40},
}};

inline constexpr std::string_view kPlaceholderNote =
    "此按钮功能更新中...敬请关注!";

// What both placeholder buttons do: clear t1, then every other click
// (starting with the first) write the note. One flag serves both.
void dingzhi(WindowState& state, StatusArea& t1);

}  // namespace lorvane
