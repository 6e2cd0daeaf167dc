// The window of the Windows program, made in this process under Wine: the
// same widgets at the same places with the same texts and options as on
// Linux, inside 500x345 in its face, Tab in creation order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "output/common/faces.h"
#include "ui/main_window.h"
#include "ui/window_table_test.h"

namespace lorvane {
namespace {

using ::testing::ElementsAreArray;

class WindowOnWindows : public ::testing::Test {
 protected:
  std::string tk(std::initializer_list<std::string_view> words) {
    return window->tcl().eval(words);
  }
  std::unique_ptr<MainWindow> window = std::make_unique<MainWindow>();
};

TEST_F(WindowOnWindows, HoldsEveryWidgetAsTheTableGivesIt) {
  tk({"update"});
  EXPECT_EQ(tk({"wm", "title", "."}), "Lorvanev1.0");
  EXPECT_EQ(tk({"winfo", "width", "."}), "500");
  EXPECT_EQ(tk({"winfo", "height", "."}), "345");
  std::vector<std::string> order;
  for (const Expected& w : expected_widgets()) order.push_back(w.path);
  std::istringstream children(tk({"winfo", "children", "."}));
  EXPECT_THAT(std::vector<std::string>(
                  std::istream_iterator<std::string>(children), {}),
              ElementsAreArray(order));
  for (const Expected& w : expected_widgets()) {
    SCOPED_TRACE(w.path);
    EXPECT_EQ(tk({"winfo", "class", w.path}), w.tk_class);
    if (w.text) {
      EXPECT_EQ(tk({w.path, "cget", "-text"}), w.text);
    }
    for (const auto& [option, value] : w.options)
      EXPECT_EQ(tk({w.path, "cget", option}), value) << option;
    EXPECT_EQ(tk({"winfo", "x", w.path}), std::to_string(w.x));
    EXPECT_EQ(tk({"winfo", "y", w.path}), std::to_string(w.y));
    EXPECT_LE(std::stoi(tk({"winfo", "x", w.path})) +
                  std::stoi(tk({"winfo", "reqwidth", w.path})),
              500);
    EXPECT_LE(std::stoi(tk({"winfo", "y", w.path})) +
                  std::stoi(tk({"winfo", "reqheight", w.path})),
              345);
  }
  for (const char* font : {"TkDefaultFont", "TkTextFont", "TkFixedFont", "20"})
    EXPECT_EQ(tk({"font", "configure", font, "-family"}), kFaces.text)
        << font;
}

TEST_F(WindowOnWindows, TabMovesFocusInCreationOrder) {
  tk({"update"});
  std::vector<std::string> order;
  std::string at = ".t1";
  for (int i = 0; i < 19; ++i) {
    at = tk({"tk_focusNext", at});
    order.push_back(at);
  }
  EXPECT_THAT(
      order, ElementsAreArray({".rdb1", ".rdb2", ".rdb3", ".rdb5", ".rdb10",
                               ".rdb20", ".rdb30", ".rdb40", ".b1", ".b2",
                               ".b3", ".b4", ".b5", ".b6", ".b7", ".b1_dingzhi",
                               ".b2_dingzhi", ".t1", ".rdb1"}));
}

}  // namespace
}  // namespace lorvane
