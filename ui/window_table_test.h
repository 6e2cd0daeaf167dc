// The window as the user is to get it, for the window tests of each
// platform, and the checks they share.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/tcl_interp.h"

namespace lorvane {

// One widget's row in the table: its Tk path, its class and what cget must return for it. The
// position is in pixels at scale 1; the scaled check multiplies it.
struct Expected {
  const char* path;
  const char* tk_class;
  // Null for the text area, which has no -text option to ask for.
  const char* text;
  std::vector<std::pair<const char*, const char*>> options;
  int x, y;
};

inline constexpr char kNote[] = "此按钮功能更新中...敬请关注!";
// The label on both placeholder buttons, shorter than kNote, which is what a click writes to the
// text area.
inline constexpr char kPlaceholder[] = "此按钮功能更新中...!";

// The width counts characters and the height lines, as Tk does for buttons that show text.
inline std::vector<std::pair<const char*, const char*>> btn(
    const char* command) {
  return {{"-width", "27"}, {"-height", "1"}, {"-command", command}};
}
// The radio buttons share the variable v, which makes them exclude one another. The value is the
// button's place in the row, not its number of pages: .rdb5 has value 4, while its command
// five_page stands for 5 pages.
inline std::vector<std::pair<const char*, const char*>> rdb(
    const char* value, const char* command) {
  return {{"-variable", "v"}, {"-value", value}, {"-command", command}};
}

// The window as the user is to get it, in creation order.
inline const std::vector<Expected>& expected_widgets() {
  // The order of the rows matters: it is compared with Tk's list of children, and the Tab order
  // follows from it. Built on the first call and kept, so the returned reference stays valid.
  static const std::vector<Expected> widgets = {
      {".l",
       "Label",
       "运行程序时必须电脑里已经安装了office或wps等办公软件",
       {{"-bg", "orange"}, {"-font", "20"}},
       40,
       5},
      {".l2", "Label", "每一张的题目都不一样", {}, 180, 30},
      {".l3", "Label", "作者:Oskivar", {}, 413, 320},
      {".t1", "Text", nullptr, {{"-width", "58"}, {"-height", "3"}}, 45, 85},
      {".rdb1", "Radiobutton", "1张", rdb("1", "one_page"), 16, 50},
      {".rdb2", "Radiobutton", "2张", rdb("2", "two_page"), 72, 50},
      {".rdb3", "Radiobutton", "3张", rdb("3", "three_page"), 128, 50},
      {".rdb5", "Radiobutton", "5张", rdb("4", "five_page"), 185, 50},
      {".rdb10", "Radiobutton", "10张", rdb("5", "ten_page"), 245, 50},
      {".rdb20", "Radiobutton", "20张", rdb("6", "twenty_page"), 305, 50},
      {".rdb30", "Radiobutton", "30张", rdb("7", "thirty_page"), 365, 50},
      {".rdb40", "Radiobutton", "40张", rdb("8", "forty_page"), 430, 50},
      {".b1", "Button", "10以内-加法减法混合", btn("in10_jia_and_jian"), 20,
       210},
      {".b2", "Button", "20以内-加法减法混合", btn("in20_jia_and_jian"), 275,
       140},
      {".b3", "Button", "20以内-进位加法", btn("in20_jinweijia"), 275, 175},
      {".b4", "Button", "20以内-退位减法", btn("in20_tuiweijian"), 275, 210},
      {".b5", "Button", "20以内-进位加法退位减法混合",
       btn("in20_jinweijia_and_tuiweijian"), 275, 245},
      {".b6", "Button", "10以内-加法", btn("in10_jia"), 20, 140},
      {".b7", "Button", "10以内-减法", btn("in10_jian"), 20, 175},
      {".b1_dingzhi", "Button", kPlaceholder, btn("b1_dingzhi"), 20, 280},
      {".b2_dingzhi", "Button", kPlaceholder, btn("b2_dingzhi"), 275, 280},
  };
  return widgets;
}

// The title, 500x345, the widgets in creation order, each of its class with
// its text and options, wholly inside the window at its requested size.
inline void expect_every_widget_as_the_table_gives_it(TclInterp& tcl) {
  auto tk = [&](std::initializer_list<std::string_view> words) {
    return tcl.eval(words);
  };
  EXPECT_EQ(tk({"wm", "title", "."}), "Lorvanev1.0");
  EXPECT_EQ(tk({"winfo", "width", "."}), "500");
  EXPECT_EQ(tk({"winfo", "height", "."}), "345");
  std::vector<std::string> order;
  for (const Expected& w : expected_widgets()) order.push_back(w.path);
  // Splitting at blanks is enough to read Tcl's list here, since the expected paths contain no
  // blanks or braces.
  std::istringstream children(tk({"winfo", "children", "."}));
  EXPECT_THAT(std::vector<std::string>(
                  std::istream_iterator<std::string>(children), {}),
              ::testing::ElementsAreArray(order));
  for (const Expected& w : expected_widgets()) {
    SCOPED_TRACE(w.path);
    EXPECT_EQ(tk({"winfo", "class", w.path}), w.tk_class);
    if (w.text) {
      EXPECT_EQ(tk({w.path, "cget", "-text"}), w.text);
    }
    // Compared as strings, because cget gives an option back as text: a font set as 20 has to read
    // "20".
    for (const auto& [option, value] : w.options)
      EXPECT_EQ(tk({w.path, "cget", option}), value) << option;
    // Uses the size the widget asks for, not the one it was given, so a text too long for its
    // place shows up here. For example .b2 at x 275 may ask for at most 225 pixels, and .l3 at 413
    // for at most 87.
    int right = std::stoi(tk({"winfo", "x", w.path})) +
                std::stoi(tk({"winfo", "reqwidth", w.path}));
    int bottom = std::stoi(tk({"winfo", "y", w.path})) +
                 std::stoi(tk({"winfo", "reqheight", w.path}));
    EXPECT_LE(right, 500);
    EXPECT_LE(bottom, 345);
  }
}

// Tab from the text area goes through the widgets in creation order and
// round to it again.
inline void expect_tab_in_creation_order(TclInterp& tcl) {
  std::vector<std::string> order;
  std::string at = ".t1";
  // Eighteen widgets take the focus: the text area, eight radio buttons and nine buttons; the
  // labels are passed over. Step 18 is back at .t1, and step 19 shows that the round begins again.
  for (int i = 0; i < 19; ++i) {
    // Only computes the next widget and does not move the focus, so the answer is fed back in as
    // the next start. Tk skips windows that are not viewable, so the window must be on screen by
    // now.
    at = tcl.eval({"tk_focusNext", at});
    order.push_back(at);
  }
  EXPECT_THAT(order,
              ::testing::ElementsAreArray(
                  {".rdb1", ".rdb2", ".rdb3", ".rdb5", ".rdb10", ".rdb20",
                   ".rdb30", ".rdb40", ".b1", ".b2", ".b3", ".b4", ".b5", ".b6",
                   ".b7", ".b1_dingzhi", ".b2_dingzhi", ".t1", ".rdb1"}));
}

// The window at the scale `s` it should have (and has: `scale`): that many
// times 500x345 (within 1 %; at 1 exactly), every widget at its place
// scaled, wholly inside, at least its requested size and overlapping no
// other.
inline void expect_the_design_scaled(TclInterp& tcl, double scale, double s) {
  auto tk = [&](std::initializer_list<std::string_view> words) {
    return tcl.eval(words);
  };
  auto number = [&](std::initializer_list<std::string_view> words) {
    return std::stoi(tk(words));
  };
  // Lets Tk finish pending layout and resizing; the sizes read below could otherwise be those from
  // before the scaling.
  tk({"update"});
  EXPECT_EQ(scale, s);
  const int width = number({"winfo", "width", "."});
  const int height = number({"winfo", "height", "."});
  // At scale 1.5 this allows 750 give or take 7.5, and the height 517.5 give or take 5.175.
  EXPECT_NEAR(width, 500 * s, 5 * s);
  EXPECT_NEAR(height, 345 * s, 3.45 * s);
  if (s == 1) {  // the design itself, to the pixel
    EXPECT_EQ(width, 500);
    EXPECT_EQ(height, 345);
  }
  // Tk answers with width and height separated by a blank. Halves round away from zero, so scale
  // 1.5 gives "750 518".
  EXPECT_EQ(tk({"wm", "minsize", "."}),
            std::to_string(std::lround(500 * s)) + " " +
                std::to_string(std::lround(345 * s)));
  // A placed widget's edges; right and bottom are the first pixels beyond it.
  struct Box {
    std::string path;
    int left, top, right, bottom;
  };
  std::vector<Box> boxes;
  for (const Expected& w : expected_widgets()) {
    SCOPED_TRACE(w.path);
    const int x = number({"winfo", "x", w.path});
    const int y = number({"winfo", "y", w.path});
    // Each coordinate is rounded by itself from the design: at scale 1.25, .rdb5 moves from 185,
    // 50 to 231, 63.
    EXPECT_EQ(x, std::lround(w.x * s));
    EXPECT_EQ(y, std::lround(w.y * s));
    const int w_now = number({"winfo", "width", w.path});
    const int h_now = number({"winfo", "height", w.path});
    // The given size may be larger than the requested one but not smaller, or part of the text
    // would be hidden.
    EXPECT_GE(w_now, number({"winfo", "reqwidth", w.path})) << "cut short";
    EXPECT_GE(h_now, number({"winfo", "reqheight", w.path})) << "cut short";
    EXPECT_LE(x + w_now, width);
    EXPECT_LE(y + h_now, height);
    // Two boxes are apart if one lies wholly to a side of the other. Shared edges pass, since the
    // right and bottom edges are exclusive.
    for (const Box& other : boxes)
      EXPECT_TRUE(x >= other.right || x + w_now <= other.left ||
                  y >= other.bottom || y + h_now <= other.top)
          << "overlaps " << other.path;
    // Added after the comparison, so a widget is not tested against itself and each pair is tested
    // once.
    boxes.push_back({w.path, x, y, x + w_now, y + h_now});
  }
}

}  // namespace lorvane
