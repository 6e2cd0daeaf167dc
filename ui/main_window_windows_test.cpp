// The window of the Windows program, made in this process under Wine: the
// same widgets at the same places with the same texts and options as on
// Linux, inside 500x345 in its face, Tab in creation order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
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

// At the system's dpi, as the Wine tests set it (LogPixels): the design
// scaled as on Linux. testing/wine_test.sh runs it at 120, 144 and 192 dpi
// with the scale expected in LORVANE_EXPECTED_SCALE.
TEST(WindowOnWindowsAtScale, IsTheDesignScaled) {
  const char* expected = std::getenv("LORVANE_EXPECTED_SCALE");
  if (expected == nullptr) GTEST_SKIP() << "run by testing/wine_test.sh";
  // Read before Tcl starts: it changes the environment, which moves it.
  const double s = std::stod(expected);
  MainWindow window;
  expect_the_design_scaled(window.tcl(), window.scale(), s);
}

}  // namespace
}  // namespace lorvane
