#include "ui/main_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <thread>

#include "testing/cupsd.h"
#include "testing/kept_prints.h"
#include "testing/test_util.h"
#include "testing/xvfb.h"
#include "ui/window_table_test.h"

namespace lorvane {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using testing::ScratchHome;

class Window : public ::testing::Test {
 protected:
  std::string tk(std::initializer_list<std::string_view> words) {
    return window.tcl().eval(words);
  }
  std::string t1() { return tk({".t1", "get", "1.0", "end-1c"}); }

  testing::XvfbDisplay& display = testing::shared_display();
  testing::KeptPrints prints;
  ScratchHome home;
  MainWindow window;
};

TEST_F(Window, HoldsEveryWidgetAsTheTableGivesIt) {
  tk({"update"});
  expect_every_widget_as_the_table_gives_it(window.tcl());
  for (const Expected& w : expected_widgets()) {
    SCOPED_TRACE(w.path);
    EXPECT_EQ(tk({"place", "info", w.path}),
              "-in . -x " + std::to_string(w.x) + " -relx 0 -y " +
                  std::to_string(w.y) +
                  " -rely 0 -width {} -relwidth {} -height {} -relheight {} "
                  "-anchor nw -bordermode inside");
  }
  // No widget but the notice sets a colour or font of its own.
  EXPECT_EQ(tk({".l2", "cget", "-font"}), "TkDefaultFont");
  // Every font, the notice's "20" included, is drawn in one face. The face
  // answers to its English or its Chinese name, whichever language
  // fontconfig took from the process's environment when it started.
  using ::testing::AnyOf;
  for (const char* font : {"TkDefaultFont", "TkTextFont", "20"})
    EXPECT_THAT(tk({"font", "actual", font, "-family"}),
                AnyOf("WenQuanYi Micro Hei", "文泉驿微米黑"))
        << font;
  EXPECT_THAT(tk({"font", "actual", "TkFixedFont", "-family"}),
              AnyOf("WenQuanYi Micro Hei Mono", "文泉驿等宽微米黑"));
  EXPECT_EQ(tk({".t1", "get", "1.0", "end-1c"}), "");
  EXPECT_EQ(window.tcl().get("v"), "1");  // "1张" shows as selected
}

TEST_F(Window, WidgetsKeepPlaceAndSizeWhenTheWindowGrows) {
  tk({"update"});
  auto boxes = [&] {
    std::string all;
    for (const Expected& w : expected_widgets())
      all += tk({"winfo", "geometry", w.path}) + " ";
    return all;
  };
  const std::string before = boxes();
  tk({"wm", "geometry", ".", "900x700"});
  tk({"update"});
  EXPECT_EQ(tk({"winfo", "width", "."}), "900");
  EXPECT_EQ(boxes(), before);
}

TEST_F(Window, CannotBeMadeSmallerThanItsWidgetsNeed) {
  EXPECT_EQ(tk({"wm", "minsize", "."}), "500 345");
  tk({"wm", "geometry", ".", "200x100"});
  tk({"update"});
  EXPECT_EQ(tk({"winfo", "width", "."}), "500");
  EXPECT_EQ(tk({"winfo", "height", "."}), "345");
}

TEST_F(Window, TabMovesFocusInCreationOrder) {
  tk({"update"});  // traversal visits mapped widgets only
  expect_tab_in_creation_order(window.tcl());
}

// Click sequences (as Tk invokes the widgets) and what they leave.
TEST_F(Window, HandlersSetThePageCountAndShowTheNote) {
  struct Case {
    std::vector<const char*> clicks;
    int p;
    const char* v;
    bool xianshi;
    std::string t1;
  } cases[] = {
      {{}, 1, "1", true, ""},
      {{".rdb5"}, 5, "4", true, ""},
      {{".rdb40", ".rdb40"}, 40, "8", true, ""},
      {{".rdb3", ".rdb1"}, 1, "1", true, ""},
      {{".b1_dingzhi"}, 1, "1", false, kNote},
      {{".b1_dingzhi", ".b1_dingzhi"}, 1, "1", true, ""},
      {{".b1_dingzhi", ".b2_dingzhi"}, 1, "1", true, ""},  // one shared flag
      {{".b2_dingzhi", ".b1_dingzhi", ".b2_dingzhi"}, 1, "1", false, kNote},
      {{".b1_dingzhi", ".rdb10"}, 10, "5", false, kNote},  // radio keeps t1
      // A run clears the note but leaves the flag, so the next placeholder
      // click clears and shows nothing.
      {{".b1_dingzhi", ".b6"},
       1,
       "1",
       false,
       "已生成文件 D:/10以内加法100题.xlsx\n文件自动打印中..."},
      {{".b1_dingzhi", ".b6", ".b2_dingzhi"}, 1, "1", true, ""},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const char* click : c.clicks) trace += std::string(click) + " ";
    SCOPED_TRACE(trace);
    ScratchHome run_home;
    MainWindow w;
    for (const char* click : c.clicks) w.tcl().eval({click, "invoke"});
    EXPECT_EQ(w.state().p, c.p);
    EXPECT_EQ(w.tcl().get("v"), c.v);
    EXPECT_EQ(w.state().xianshi, c.xianshi);
    EXPECT_EQ(w.tcl().eval({".t1", "get", "1.0", "end-1c"}), c.t1);
  }
}

TEST_F(Window, PageCountOutlivesRunsAndTypedTextIsCleared) {
  tk({".rdb5", "invoke"});
  tk({".t1", "insert", "end", "typed by the user"});
  tk({".b7", "invoke"});
  tk({".b7", "invoke"});
  EXPECT_EQ(t1(), "已生成文件 D:/10以内减法100题.xlsx\n文件自动打印中...");
  auto dump = testing::openpyxl_dump(home.drive_d() / "10以内减法100题.xlsx");
  EXPECT_EQ(std::count_if(dump.begin(), dump.end(),
                          [](const std::string& l) {
                            return l.rfind("sheet\t", 0) == 0;
                          }),
            5);
}

// The program itself, under the test's display, clicked with a real pointer,
// printing to the test's own print server.
TEST(Program, RealClicksMakeTheFilesAndPrintThem) {
  testing::XvfbDisplay& display = testing::shared_display();
  ScratchHome home;
  testing::PrivateCupsd cupsd;
  cupsd.add_queue("a4", "A4");
  cupsd.set_default("a4");
  testing::ChildProcess program({LORVANE_BINARY},
                                {"HOME=" + home.home().string()});
  const std::string window_id = testing::find_window("Lorvanev1.0");
  ASSERT_FALSE(window_id.empty()) << program.err();
  auto click = [&](int x, int y) {
    ASSERT_TRUE(testing::click(window_id, x, y));
  };
  const fs::path file = home.drive_d() / "10以内加法100题.xlsx";
  click(20 + 40, 140 + 10);  // "10以内-加法"
  ASSERT_TRUE(testing::eventually(20, [&] { return fs::exists(file); }))
      << program.err();
  EXPECT_EQ(testing::openpyxl_dump(file).front(), "sheet\tSheet2");
  EXPECT_EQ(cupsd.completed_jobs(1).size(), 1u) << program.err();

  fs::remove(file);
  click(185 + 12, 50 + 10);  // "5张"
  click(20 + 40, 140 + 10);
  ASSERT_TRUE(testing::eventually(20, [&] { return fs::exists(file); }));
  auto dump = testing::openpyxl_dump(file);
  EXPECT_EQ(std::count_if(dump.begin(), dump.end(),
                          [](const std::string& l) {
                            return l.rfind("sheet\t", 0) == 0;
                          }),
            5);
  EXPECT_EQ(cupsd.completed_jobs(2).size(), 2u) << program.err();
  EXPECT_EQ(program.err(), "");
  // The picture of the window for the README.
  testing::run_command(
      {"import", "-window", window_id, LORVANE_BINARY_DIR "/window.png"});
  (void)display;
}

// A run that fails says so in one line on stderr and nowhere else; the
// window takes the next click.
TEST(Program, AFailingRunWritesOneLineAndTheWindowGoesOn) {
  testing::shared_display();
  ScratchHome home;
  testing::write_file(home.drive_d(), "a file where drive D: should be");
  testing::ChildProcess program({LORVANE_BINARY},
                                {"HOME=" + home.home().string()});
  const std::string window_id = testing::find_window("Lorvanev1.0");
  ASSERT_FALSE(window_id.empty()) << program.err();
  auto click_b6 = [&] { ASSERT_TRUE(testing::click(window_id, 60, 150)); };
  click_b6();
  const fs::path d = home.drive_d();
  ASSERT_TRUE(testing::eventually(10, [&] { return !program.err().empty(); }));
  EXPECT_EQ(program.err(),
            "lorvane: save workbook: " + (d / "10以内加法100题.xlsx").string() +
                ": cannot write in " + d.string() + ": Not a directory\n");
  fs::remove(d);
  // Further apart than a double-click, whose second click is no run.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  click_b6();
  ASSERT_TRUE(testing::eventually(
      20, [&] { return fs::exists(d / "10以内加法100题.xlsx"); }));
  // This run saved its file; with no print server its print fails, alone
  // on a line of its own.
  ASSERT_TRUE(testing::eventually(10, [&] {
    const std::string err = program.err();
    return std::count(err.begin(), err.end(), '\n') == 2;
  }));
  EXPECT_THAT(program.err(),
              HasSubstr("\nlorvane: print: no default printer: "));
}

TEST(WindowScale, FollowsTheDesktopsDpiInQuarterStepsNeverBelowOne) {
  struct Case {
    std::optional<double> desktop;
    double screen, scale;
  } cases[] = {
      {std::nullopt, 96, 1}, {std::nullopt, 100, 1}, {std::nullopt, 192, 2},
      {std::nullopt, 72, 1}, {192, 96, 2},           {144, 96, 1.5},
      {120, 192, 1.25},      {110, 96, 1.25},        {72, 192, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(window_scale(c.desktop, c.screen), c.scale)
        << c.desktop.value_or(0) << " " << c.screen;
}

// The window as a child run of this test finds it on its display: at the
// scale LORVANE_EXPECTED_SCALE it is that many times 500x345 (within 1 %),
// every widget at its place scaled, wholly inside, at least its requested
// size and overlapping no other.
TEST(WindowAtScale, IsTheDesignScaled) {
  const char* expected = std::getenv("LORVANE_EXPECTED_SCALE");
  if (expected == nullptr)
    GTEST_SKIP() << "run by WindowOnADesktop.FollowsItsScale";
  const double s = std::stod(expected);
  // The suite's start-up leaves no display; the parent names its own.
  testing::ScopedEnv display("DISPLAY", std::getenv("LORVANE_DISPLAY"));
  testing::ScopedEnv auth("XAUTHORITY", std::getenv("LORVANE_XAUTHORITY"));
  testing::KeptPrints prints;
  MainWindow window;
  expect_the_design_scaled(window.tcl(), window.scale(), s);
  if (const char* shot = std::getenv("LORVANE_SCREENSHOT")) {
    testing::run_command(
        {"import", "-window", window.tcl().eval({"winfo", "id", "."}), shot});
  }
}

// The window follows the desktop's scale: on an X screen of 192 dpi, on a
// 96-dpi screen whose desktop asks for 192 or 144 (Xft.dpi), and on a plain
// 96-dpi screen, where it is exactly the table's. Each in a display of its
// own, the window made by a child run of IsTheDesignScaled. The 2x window
// is kept as window-2x.png in the build folder.
TEST(WindowOnADesktop, FollowsItsScale) {
  struct Case {
    const char* desktop;
    std::vector<std::string> server_args;
    const char* xft_dpi;  // nullptr: the desktop names none
    const char* scale;
  } cases[] = {
      {"an X screen of 192 dpi", {"-dpi", "192"}, nullptr, "2"},
      {"Xft.dpi 192 on 96 dpi", {"-dpi", "96"}, "192", "2"},
      {"Xft.dpi 144 on 96 dpi", {"-dpi", "96"}, "144", "1.5"},
      {"a plain 96-dpi screen", {"-dpi", "96"}, nullptr, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.desktop);
    // The suite's display comes back for the tests after this one.
    testing::ScopedEnv display("DISPLAY", std::getenv("DISPLAY"));
    testing::ScopedEnv auth("XAUTHORITY", std::getenv("XAUTHORITY"));
    testing::XvfbDisplay own(c.server_args);
    if (c.xft_dpi != nullptr) {
      ASSERT_TRUE(own.set_resources(std::string("Xft.dpi:\t") + c.xft_dpi +
                                    "\nXft.antialias:\t1\n"));
    }
    testing::EnvChanges env = {
        "LORVANE_DISPLAY=" + own.name(),
        "LORVANE_XAUTHORITY=" + own.xauthority().string(),
        std::string("LORVANE_EXPECTED_SCALE=") + c.scale};
    if (std::string_view(c.scale) == "2" && c.xft_dpi != nullptr)
      env.push_back("LORVANE_SCREENSHOT=" LORVANE_BINARY_DIR "/window-2x.png");
    const auto run =
        testing::run_command({fs::read_symlink("/proc/self/exe"),
                              "--gtest_filter=WindowAtScale.IsTheDesignScaled"},
                             env);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr("[  PASSED  ] 1 test"));
  }
}

// The program itself under the test's display, with a scratch home folder
// and no printer, its window found.
class ProgramWindow : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(window_id.empty()) << program.err(); }

  testing::XvfbDisplay& display = testing::shared_display();
  ScratchHome home;
  testing::ChildProcess program{{LORVANE_BINARY},
                                {"HOME=" + home.home().string()}};
  const std::string window_id = testing::find_window("Lorvanev1.0");
};

// What a desktop matches the window to its menu entry and process by: the
// class of the desktop entry's StartupWMClass, the pid, the icon.
TEST_F(ProgramWindow, TheDesktopKnowsItByClassPidAndIcon) {
  auto prop = [&](const char* name) {
    return testing::run_command({"xprop", "-id", window_id, name}).out;
  };
  EXPECT_EQ(prop("WM_CLASS"), "WM_CLASS(STRING) = \"lorvane\", \"Lorvane\"\n");
  EXPECT_EQ(prop("_NET_WM_PID"),
            "_NET_WM_PID(CARDINAL) = " + std::to_string(program.pid()) + "\n");
  // A window manager keeps it from being made smaller than its widgets.
  EXPECT_THAT(prop("WM_NORMAL_HINTS"),
              HasSubstr("program specified minimum size: 500 by 345"));
  // The icon at each size the program carries, 16 to 128 pixels.
  const std::string icon = prop("_NET_WM_ICON");
  for (int size : {16, 32, 48, 64, 128})
    EXPECT_THAT(icon, HasSubstr("Icon (" + std::to_string(size) + " x " +
                                std::to_string(size) + "):"));
}

TEST_F(ProgramWindow, ClosingItEndsTheProgram) {
  ASSERT_TRUE(testing::request_close(window_id));
  EXPECT_EQ(program.wait(10), 0) << program.err();
  EXPECT_EQ(program.err(), "");
}

TEST(Program, WithoutADisplaySaysSoAndFails) {
  auto result = testing::run_command({LORVANE_BINARY}, {"DISPLAY"});
  EXPECT_NE(result.status, 0);
  EXPECT_THAT(result.err, ::testing::MatchesRegex(
                              "lorvane: cannot open the window: [^\n]*\n"));
}

}  // namespace
}  // namespace lorvane
