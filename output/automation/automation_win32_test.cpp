// A run's print against spreadsheet programs that are busy or stop
// answering, as the tests' stand-in (testing/windows/spreadsheet_double.cpp)
// behaves when told to: registered as a local server by testing/wine_test.sh,
// which runs these with LORVANE_DOUBLE_LOCAL set.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, whose types it uses.
#include <tlhelp32.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "content/error.h"
#include "output/automation/automation.h"
#include "output/common/report.h"
#include "output/run/print_workbook.h"
#include "output/run/status_area.h"

namespace lorvane {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Sets a variable of the environment (which a local server started from
// here inherits) for the scope, and puts back what was there.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* before = std::getenv(name)) before_ = before;
    _putenv_s(name, value);
  }
  ~ScopedVariable() { _putenv_s(name_, before_ ? before_->c_str() : ""); }

 private:
  const char* name_;
  std::optional<std::string> before_;
};

class ScopedBound {
 public:
  explicit ScopedBound(milliseconds bound) { set_system_call_bound(bound); }
  ~ScopedBound() { set_system_call_bound(kSystemCallBound); }
};

int processes_named(const wchar_t* image) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  int n = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry))
    n += _wcsicmp(entry.szExeFile, image) == 0;
  CloseHandle(snapshot);
  return n;
}

// Whether no process of the stand-in is left within 10 s.
bool none_left() {
  for (int i = 0; i < 100; ++i) {
    if (processes_named(L"spreadsheet_double_server64.exe") == 0) return true;
    std::this_thread::sleep_for(milliseconds(100));
  }
  return false;
}

struct Stuck {
  const char* variable;
  const char* value;
  const char* failure;  // what the run's print throws
  bool printed;         // whether it got as far as the printing line
  int at_most_s = 15;   // how long the run may take in all
};

void PrintTo(const Stuck& stuck, std::ostream* out) {
  *out << stuck.variable << "=" << stuck.value;
}

class BoundedCalls : public testing::TestWithParam<Stuck> {
 protected:
  void SetUp() override {
    if (std::getenv("LORVANE_DOUBLE_LOCAL") == nullptr)
      GTEST_SKIP() << "run by testing/wine_test.sh";
  }
};

// Past the bound the call fails saying so (once PrintOut went well, it is
// a notice: the file printed), no spreadsheet process is left (the hidden
// instance is ended, holding no file), and the next print works.
TEST_P(BoundedCalls, EndTheStuckInstanceAndTheNextPrintWorks) {
  const Stuck& stuck = GetParam();
  ScopedBound bound(milliseconds(2000));
  {
    ScopedVariable told(stuck.variable, stuck.value);
    TextStatusArea t1;
    const auto start = steady_clock::now();
    take_notices();
    // Once PrintOut went well, a program stuck after it is a notice.
    try {
      print_workbook("d:/10以内加法100题.xlsx", t1);
      if (!stuck.printed) ADD_FAILURE() << "the print did not fail";
    } catch (const Error& e) {
      EXPECT_FALSE(stuck.printed) << e.what();
      EXPECT_EQ(e.what(), std::string(stuck.failure));
    }
    const std::vector<Notice> notices = take_notices();
    if (stuck.printed) {
      ASSERT_EQ(notices.size(), 1u);
      EXPECT_EQ(notices[0].message, stuck.failure);
      EXPECT_EQ(notices[0].cause, Cause::program_left_open);
      EXPECT_EQ(notices[0].subject, "Excel.Application");
    } else {
      EXPECT_TRUE(notices.empty());
    }
    const auto took = steady_clock::now() - start;
    EXPECT_GE(took, milliseconds(2000));
    EXPECT_LT(took, std::chrono::seconds(stuck.at_most_s))
        << "the bound did not hold";
    EXPECT_EQ(t1.text(), stuck.printed ? std::string(kPrintingLine) : "");
  }
  EXPECT_TRUE(none_left()) << "the stuck instance was not ended";
  TextStatusArea t1;
  EXPECT_NO_THROW(print_workbook("d:/10以内加法100题.xlsx", t1));
  EXPECT_EQ(t1.text(), kPrintingLine);
  EXPECT_TRUE(none_left()) << "the instance of the next print is left";
}

INSTANTIATE_TEST_SUITE_P(
    StuckPrograms, BoundedCalls,
    testing::Values(
        Stuck{"LORVANE_DOUBLE_HANG", "PrintOut",
              "Excel.Application: Workbook.PrintOut: no answer within 2 s; "
              "the instance this run started was ended",
              false},
        // A question nobody sees, on closing the printed workbook.
        Stuck{"LORVANE_DOUBLE_HANG", "Close",
              "Excel.Application: Workbook.close: no answer within 2 s; "
              "the instance this run started was ended",
              true},
        // Never started: ended, and passed over as a program that fails to
        // start. (Wine's COM gives up waiting for a server on its own clock,
        // at 30 s, even once it is gone.)
        Stuck{"LORVANE_DOUBLE_HANG", "start",
              "no class is registered as \"Excel.Application\"", false, 40},
        Stuck{"LORVANE_DOUBLE_BUSY", "ever",
              "Excel.Application: Application.Visible: busy for 2 s; the "
              "instance this run started was ended",
              false}));

}  // namespace
}  // namespace lorvane
