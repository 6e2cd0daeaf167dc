/*
 * Checks that texts cross into Tcl and back unaltered, and that a C++ exception ends as an Error
 * or as one stderr line. The first tests need a bare interpreter only; the WindowBoundary tests
 * build the whole window on a virtual display. StderrCapture redirects the process's real file
 * descriptor, so output is caught whichever stream wrote it.
 */
#include "ui/tcl_interp.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "output/common/report.h"
#include "testing/kept_prints.h"
#include "testing/test_util.h"
#include "testing/xvfb.h"
#include "ui/main_window.h"

namespace lorvane {
namespace {

// What the process writes to stderr while it lives.
class StderrCapture {
 public:
  StderrCapture() : file_(dir_.path() / "stderr") {
    saved_ = dup(STDERR_FILENO);
    int fd = open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // From here descriptor 2 refers to the file, so the extra descriptor can be closed.
    dup2(fd, STDERR_FILENO);
    close(fd);
  }
  ~StderrCapture() { restore(); }
  std::string text() {
    // Reading ends the capture: later output goes to the real stderr again.
    restore();
    return testing::read_file(file_);
  }

 private:
  void restore() {
    // Makes a second call harmless, as when the destructor runs after text().
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
  }
  // Declared before file_, whose path is built from it in the constructor.
  testing::ScratchDir dir_;
  std::filesystem::path file_;
  int saved_ = -1;
};

TEST(TclInterp, TextsPassToAndFromTclUnchanged) {
  TclInterp tcl;
  // Each would change or fail if it were parsed as script: braces, command and variable
  // substitution, backslashes, quotes and newlines.
  const std::string texts[] = {"{",
                               "}",
                               "[exec rm -rf /]",
                               "$HOME",
                               "a\\b",
                               "\"quoted\"",
                               "two\nlines\n",
                               "{unbalanced} }",
                               "班级 7 + 3 = ",
                               ""};
  for (const std::string& text : texts) {
    tcl.eval({"set", "x", text});
    EXPECT_EQ(tcl.get("x"), text);
    EXPECT_EQ(tcl.eval({"string", "length", text}),
              tcl.eval({"string", "length", tcl.get("x")}));
  }
}

TEST(TclInterp, ACommandThatThrowsBecomesATclErrorWithItsMessage) {
  TclInterp tcl;
  tcl.create_command("boom", [] { throw std::runtime_error("it broke"); });
  try {
    tcl.eval({"boom"});
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "it broke");
  }
  EXPECT_EQ(failure_line("one\ntwo"), "lorvane: one two");
}

class WindowBoundary : public ::testing::Test {
 protected:
  testing::XvfbDisplay& display = testing::shared_display();
  testing::KeptPrints prints;
  testing::ScratchHome home;
  // Declared last, so it is built after the display and the scratch objects and destroyed before
  // them.
  MainWindow window;
};

TEST_F(WindowBoundary, T1KeepsEveryTextAsAppended) {
  const std::string text = "{ } [ ] $ \\ \" \n[.t1 delete 1.0 end] $v {";
  window.t1().append(text);
  window.t1().append("尾");
  // The text widget ends its content with a newline of its own; end-1c leaves that out.
  EXPECT_EQ(window.tcl().eval({".t1", "get", "1.0", "end-1c"}), text + "尾");
}

TEST_F(WindowBoundary, AThrowingHandlerReachesStderrNotADialog) {
  window.tcl().create_command("throwing_handler", [] {
    throw std::runtime_error("save workbook: /x/D/a.xlsx: disk full");
  });
  const std::string children = window.tcl().eval({"winfo", "children", "."});
  StderrCapture err;
  // As a button's command does on a click: run from the event loop.
  window.tcl().eval({"after", "0", "throwing_handler"});
  // Runs the due timer and then the error report that its failure queues, so both are over before
  // stderr is read.
  window.tcl().eval({"update"});
  EXPECT_EQ(err.text(), "lorvane: save workbook: /x/D/a.xlsx: disk full\n");
  EXPECT_EQ(window.tcl().eval({"winfo", "children", "."}), children);
  EXPECT_EQ(window.tcl().eval({"winfo", "exists", ".bgerrorDialog"}), "0");
  // The window takes the next click.
  window.tcl().eval({".b1_dingzhi", "invoke"});
  // The note appears because this is the first placeholder click and the flag starts out true.
  EXPECT_EQ(window.tcl().eval({".t1", "get", "1.0", "end-1c"}),
            "此按钮功能更新中...敬请关注!");
}

}  // namespace
}  // namespace lorvane
