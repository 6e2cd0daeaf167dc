// The window as the user is to get it, for the window tests of each
// platform.
#pragma once

#include <utility>
#include <vector>

namespace lorvane {

struct Expected {
  const char* path;
  const char* tk_class;
  const char* text;
  std::vector<std::pair<const char*, const char*>> options;
  int x, y;
};

inline constexpr char kNote[] = "此按钮功能更新中...敬请关注!";
inline constexpr char kPlaceholder[] = "此按钮功能更新中...!";

inline std::vector<std::pair<const char*, const char*>> btn(
    const char* command) {
  return {{"-width", "27"}, {"-height", "1"}, {"-command", command}};
}
inline std::vector<std::pair<const char*, const char*>> rdb(
    const char* value, const char* command) {
  return {{"-variable", "v"}, {"-value", value}, {"-command", command}};
}

// The window as the user is to get it, in creation order.
inline const std::vector<Expected>& expected_widgets() {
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

}  // namespace lorvane
