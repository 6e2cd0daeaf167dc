// The window of the Windows program, made in this process under Wine: the
// same widgets at the same places with the same texts and options as on
// Linux, inside 500x345 in its face, Tab in creation order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "output/common/faces.h"
#include "ui/main_window.h"
#include "ui/window_table_test.h"

namespace lorvane {
namespace {

class WindowOnWindows : public ::testing::Test {
 protected:
  std::string tk(std::initializer_list<std::string_view> words) {
    return window->tcl().eval(words);
  }
  std::unique_ptr<MainWindow> window = std::make_unique<MainWindow>();
};

TEST_F(WindowOnWindows, HoldsEveryWidgetAsTheTableGivesIt) {
  tk({"update"});
  expect_every_widget_as_the_table_gives_it(window->tcl());
  for (const Expected& w : expected_widgets()) {
    SCOPED_TRACE(w.path);
    EXPECT_EQ(tk({"winfo", "x", w.path}), std::to_string(w.x));
    EXPECT_EQ(tk({"winfo", "y", w.path}), std::to_string(w.y));
  }
  for (const char* font : {"TkDefaultFont", "TkTextFont", "TkFixedFont", "20"})
    EXPECT_EQ(tk({"font", "configure", font, "-family"}), kFaces.text) << font;
}

TEST_F(WindowOnWindows, TabMovesFocusInCreationOrder) {
  tk({"update"});
  expect_tab_in_creation_order(window->tcl());
}

}  // namespace
}  // namespace lorvane
