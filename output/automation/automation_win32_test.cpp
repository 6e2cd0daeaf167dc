// A run's print against spreadsheet programs as they behave on users' PCs,
// played by the tests' stand-in (testing/windows/spreadsheet_double.cpp):
// busy, stuck in a call or in its start, serving every client from the one
// process the user already has open, registered in both views of the
// registry. The tests register the stand-in themselves, so they run only
// in a Wine prefix of their own: testing/wine_test.sh runs them with
// LORVANE_OWN_PREFIX set.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, whose types it uses.
#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "content/error.h"
#include "content/problem_kind.h"
#include "output/automation/automation.h"
#include "output/common/report.h"
#include "output/common/win32_text.h"
#include "output/print/print_app.h"
#include "output/run/print_workbook.h"
#include "output/run/status_area.h"
#include "output/run/worksheet_run.h"
#include "output/spreadsheet/workbook.h"
#include "ui/main_window.h"

namespace lorvane {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

constexpr char kPath[] = "d:/10以内加法100题.xlsx";
const milliseconds kBound(2000);
// The longest a print past its bound may take: the bound, the wait for a
// call to come back once it was expired, and time for a loaded machine.
const seconds kLetGo(8);

// Sets a variable of the environment (which a process started from here
// inherits) for the scope, and puts back what was there.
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

std::wstring beside_this_program(const wchar_t* name) {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, n);
  return folder.substr(0, folder.find_last_of(L'\\') + 1) + name;
}

const wchar_t kServer64[] = L"spreadsheet_double_server64.exe";
const wchar_t kServer32[] = L"spreadsheet_double_server32.exe";

// The stand-in's class, and the ProgIDs the program tries.
const wchar_t kClsid[] = L"{6C0F9A3E-52B1-4B9E-9D2A-7A1C3E5F0B11}";
const wchar_t* const kProgIds[] = {L"Excel.Application", L"KET.Application",
                                   L"ET.Application"};

// "Excel.Application" registered for the scope, as spreadsheet programs
// register: in process (the 32-bit DLL, in the 32-bit view of the registry:
// a 32-bit program loads no other), or as local servers in either view; the
// tests' keys in both views cleared before and after.
class Registered {
 public:
  struct Server {
    enum { in_process, local } kind;
    REGSAM view;
    const wchar_t* file;
  };
  explicit Registered(std::vector<Server> servers) {
    clear();
    for (const Server& server : servers) {
      const std::wstring clsid_key =
          std::wstring(L"Software\\Classes\\CLSID\\") + kClsid;
      const std::wstring path = beside_this_program(server.file);
      if (server.kind == Server::in_process) {
        set(clsid_key + L"\\InprocServer32", nullptr, path, server.view);
        set(clsid_key + L"\\InprocServer32", L"ThreadingModel", L"Apartment",
            server.view);
      } else {
        set(clsid_key + L"\\LocalServer32", nullptr, path, server.view);
      }
      set(L"Software\\Classes\\Excel.Application\\CLSID", nullptr, kClsid,
          server.view);
    }
  }
  ~Registered() { clear(); }

 private:
  static void set(const std::wstring& key, const wchar_t* name,
                  const std::wstring& value, REGSAM view) {
    HKEY made = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0,
                              KEY_WRITE | view, nullptr, &made, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(made, name, 0, REG_SZ,
                   reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(made);
  }
  static void clear() {
    for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
      std::vector<std::wstring> keys = {
          std::wstring(L"Software\\Classes\\CLSID\\") + kClsid};
      for (const wchar_t* id : kProgIds)
        keys.push_back(std::wstring(L"Software\\Classes\\") + id);
      for (const std::wstring& key : keys) {
        HKEY open = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0,
                          KEY_ALL_ACCESS | view, &open) != ERROR_SUCCESS)
          continue;
        RegDeleteTreeW(open, nullptr);
        RegCloseKey(open);
        const size_t slash = key.find_last_of(L'\\');
        HKEY parent = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.substr(0, slash).c_str(), 0,
                          KEY_ALL_ACCESS | view, &parent) == ERROR_SUCCESS) {
          RegDeleteKeyExW(parent, key.substr(slash + 1).c_str(), view, 0);
          RegCloseKey(parent);
        }
      }
    }
  }
};

const Registered::Server kLocal64{Registered::Server::local, KEY_WOW64_64KEY,
                                  kServer64};
const Registered::Server kLocal32{Registered::Server::local, KEY_WOW64_32KEY,
                                  kServer32};
const Registered::Server kInProcess{Registered::Server::in_process,
                                    KEY_WOW64_32KEY, L"spreadsheet_double.dll"};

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

// The threads this process has now.
int threads_of_this_process() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  int n = 0;
  for (BOOL more = Thread32First(snapshot, &entry); more;
       more = Thread32Next(snapshot, &entry))
    n += entry.th32OwnerProcessID == GetCurrentProcessId();
  CloseHandle(snapshot);
  return n;
}

// Whether, within 10 s, no more than `kept` processes of the stand-in are
// left (those the test itself started as the user's).
bool none_left(int kept = 0) {
  for (int i = 0; i < 100; ++i) {
    if (processes_named(kServer64) + processes_named(kServer32) <= kept)
      return true;
    std::this_thread::sleep_for(milliseconds(100));
  }
  return false;
}

// A folder of the test's own under %TEMP%, removed with what it holds.
class ScratchFolder {
 public:
  ScratchFolder() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    path_ = std::wstring(temp) + L"lorvane-double-" +
            std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(++made_);
    CreateDirectoryW(path_.c_str(), nullptr);
  }
  ~ScratchFolder() {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((path_ + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        DeleteFileW((path_ + L"\\" + found.cFileName).c_str());
      } while (FindNextFileW(search, &found));
      FindClose(search);
    }
    RemoveDirectoryW(path_.c_str());
  }
  std::string file(const char* name) const {
    return narrow(path_) + "\\" + name;
  }

 private:
  static inline int made_ = 0;
  std::wstring path_;
};

std::string read_file(const std::string& path) {
  std::string text;
  if (FILE* in = _wfopen(wide(path).c_str(), L"rb")) {
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, in)) > 0;)
      text.append(buffer, n);
    fclose(in);
  }
  return text;
}

// Whether `line` is in the file within 10 s.
bool logged(const std::string& file, const std::string& line) {
  for (int i = 0; i < 100; ++i) {
    if (("\n" + read_file(file)).find("\n" + line + "\n") != std::string::npos)
      return true;
    std::this_thread::sleep_for(milliseconds(100));
  }
  return false;
}

// The user's own spreadsheet program, opened as a user opens it (not by
// this process: through "start", as Explorer starts it): visible, holding
// an unsaved workbook, with its own log. With `serves_clients`, it is the
// one process that serves every client, as WPS is. Ended with the test.
class UsersProgram {
 public:
  explicit UsersProgram(const ScratchFolder& scratch, bool serves_clients,
                        const char* hang = "")
      : log_(scratch.file("users.log")) {
    const std::string ready = scratch.file("users.ready");
    ScopedVariable log("LORVANE_DOUBLE_LOG", log_.c_str());
    ScopedVariable ready_file("LORVANE_DOUBLE_READY", ready.c_str());
    ScopedVariable shared("LORVANE_DOUBLE_SHARED", serves_clients ? "1" : "");
    ScopedVariable hangs("LORVANE_DOUBLE_HANG", hang);
    std::wstring line = L"cmd.exe /c start \"\" \"" +
                        beside_this_program(kServer64) + L"\" /user";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &started)) {
      ADD_FAILURE() << "cannot start the user's program";
      return;
    }
    WaitForSingleObject(started.hProcess, 10000);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    // (A fresh Wine session may take its time to start it.)
    for (int i = 0; i < 300 && process_ == nullptr; ++i) {
      const DWORD id = std::strtoul(read_file(ready).c_str(), nullptr, 10);
      if (id != 0)
        process_ = OpenProcess(
            PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE,
            FALSE, id);
      else
        std::this_thread::sleep_for(milliseconds(100));
    }
    if (process_ == nullptr) ADD_FAILURE() << "the user's program is not ready";
  }
  // Closed by its window, as a user closes it; ended where it cannot be
  // (stuck in a call).
  ~UsersProgram() {
    if (process_ == nullptr) return;
    EnumWindows(close_if_of, reinterpret_cast<LPARAM>(process_));
    if (WaitForSingleObject(process_, 3000) != WAIT_OBJECT_0) {
      TerminateProcess(process_, 0);
      WaitForSingleObject(process_, 10000);
    }
    CloseHandle(process_);
  }

  static BOOL CALLBACK close_if_of(HWND window, LPARAM process) {
    DWORD id = 0;
    GetWindowThreadProcessId(window, &id);
    if (id == GetProcessId(reinterpret_cast<HANDLE>(process)))
      PostMessageW(window, WM_CLOSE, 0, 0);
    return TRUE;
  }

  bool running() const {
    return process_ != nullptr &&
           WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
  }
  // What was done to it, from the line after its start on.
  std::string calls() const {
    const std::string text = read_file(log_);
    const size_t first = text.find('\n');
    return first == std::string::npos ? "" : text.substr(first + 1);
  }
  const std::string& log() const { return log_; }

 private:
  std::string log_;
  HANDLE process_ = nullptr;
};

// Lorvane's own print, for the scope, behind the spreadsheet programs, as
// the program registers it: it prints to the default printer of the Wine
// session (the test's print server). The file it is to print is a
// workbook of one sheet, as a run saves it.
class OwnPrint {
 public:
  OwnPrint() {
    fallback_classes().add("Excel.Application", print_application());
    Workbook book;
    book.add_sheet().write_row("A1", {"班级"});
    book.save(kPath);
  }
  ~OwnPrint() { fallback_classes() = saved_; }

 private:
  ClassRegistry saved_ = fallback_classes();
};

// How many instances of the stand-in were made: the lines its log has of
// them.
int made(const std::string& log) {
  const std::string text = "\n" + read_file(log);
  int n = 0;
  for (size_t at = 0;
       (at = text.find("\ncreate Application\n", at)) != std::string::npos;
       ++at)
    ++n;
  return n;
}

// Each test is a session of its own: every program is tried again.
class SpreadsheetPrograms : public testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("LORVANE_OWN_PREFIX") == nullptr)
      GTEST_SKIP() << "run by testing/wine_test.sh, in a prefix of its own";
    take_notices();
    forget_programs_passed_over();
  }
  void TearDown() override {
    forget_programs_passed_over();
    if (std::getenv("LORVANE_OWN_PREFIX") == nullptr) return;
    EXPECT_TRUE(none_left()) << "a spreadsheet process the run started is left";
  }

  ScratchFolder scratch_;
  std::string log_ = scratch_.file("double.log");
  ScopedVariable logs_{"LORVANE_DOUBLE_LOG", log_.c_str()};
  ScopedBound bound_{kBound};
};

// What a print expected to fail threw; an Error saying it printed where
// it did not fail.
Error print_failure(TextStatusArea& t1) {
  try {
    print_workbook(kPath, t1);
  } catch (const Error& e) {
    return e;
  }
  return Error("the print did not fail");
}

seconds took_since(steady_clock::time_point start) {
  return std::chrono::duration_cast<seconds>(steady_clock::now() - start);
}

// The user's program that serves every client from its one process (as WPS
// does) hands the run the instance the user has open: the run prints there
// and leaves it as it was: not hidden, its alerts untouched, the run's
// workbook closed without a question, not quit, still running with the
// user's workbook.
TEST_F(SpreadsheetPrograms, TheUsersProgramServingTheRunIsLeftAsItWas) {
  Registered registered({kLocal64});
  UsersProgram users(scratch_, true);
  TextStatusArea t1;
  ASSERT_NO_THROW(print_workbook(kPath, t1));
  EXPECT_EQ(t1.text(), kPrintingLine);
  ASSERT_TRUE(logged(users.log(), "release Application")) << users.calls();
  EXPECT_EQ(users.calls(),
            "create Application\n"
            "Application.Hwnd\n"
            "Application.Workbooks\n"
            "Workbooks.Open(d:/10以内加法100题.xlsx)\n"
            "release Workbooks\n"
            "Workbook.PrintOut with 0 arguments\n"
            "Workbook.Close with 1 arguments (false)\n"
            "release Workbook\n"
            "release Application\n");
  // (What it logs from here on: closed by the test, as the user closes it.)
  EXPECT_TRUE(users.running());
  EXPECT_EQ(processes_named(kServer64), 1) << "another instance was started";
}

// Stuck in PrintOut, the user's program is let go of, not ended; the run
// says so. The session passes it over from then on: each of the next runs
// prints with Lorvane's own print at once, though that program still
// answers nobody, and the first of them says why. Its file saved, unless
// the stuck program holds it open (as Excel and WPS hold the files they
// open): then its save fails, its line saying which program may hold it.
// (Ended by the test at last, the program stays registered for this
// process under Wine: each case runs in a process of its own.)
class TheUsersStuckProgram : public SpreadsheetPrograms,
                             public testing::WithParamInterface<bool> {};

TEST_P(TheUsersStuckProgram, IsLetGoOfAndTheNextRunIsTold) {
  const bool holds_its_file = GetParam();
  Registered registered({kLocal64});
  ScopedVariable holds("LORVANE_DOUBLE_HOLD", holds_its_file ? "1" : "");
  // The file an earlier run saved, which the program opens.
  if (FILE* earlier = _wfopen(wide(kPath).c_str(), L"wb")) {
    std::fputs("an earlier run's", earlier);
    std::fclose(earlier);
  }
  UsersProgram users(scratch_, true, "PrintOut");
  OwnPrint own;
  TextStatusArea t1;
  auto start = steady_clock::now();
  const Error failure = print_failure(t1);
  EXPECT_STREQ(failure.what(),
               "Excel.Application: Workbook.PrintOut: no answer within 2 s; "
               "left running: not an instance this run started");
  EXPECT_EQ(failure.cause(), Cause::program_stuck);
  EXPECT_LE(took_since(start), kLetGo);
  EXPECT_TRUE(users.running()) << "the user's program was ended";

  // Each of several clicks after it, timed; none leaves a thread behind
  // (counted from the first on, which may start what every print uses).
  int threads = 0;
  for (int click = 1; click <= 3; ++click) {
    SCOPED_TRACE("click " + std::to_string(click));
    if (!holds_its_file) DeleteFileW(wide(kPath).c_str());
    start = steady_clock::now();
    try {
      worksheet_run(ProblemKind::in10_jia, 1, t1);
      // Not asked again, nor a new instance of its class made (which would
      // wait on the same stuck process): passed over at once, said once.
      EXPECT_FALSE(holds_its_file) << "saved over a file it holds";
      EXPECT_EQ(program_printing(), "") << "not printed by our own";
      const std::vector<Notice> notices = take_notices();
      if (click == 1) {
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].cause, Cause::program_still_stuck);
        EXPECT_EQ(notices[0].subject, "Excel.Application");
      } else {
        EXPECT_TRUE(notices.empty()) << notices[0].message;
      }
    } catch (const RunFailure& e) {
      EXPECT_TRUE(holds_its_file) << e.what();
      EXPECT_EQ(e.step(), RunStep::save) << e.what();
      EXPECT_EQ(e.cause(), Cause::file_held) << e.what();
      EXPECT_NE(std::string(e.what()).find(
                    "; Excel.Application may hold it: an earlier print let it "
                    "go when it stopped answering"),
                std::string::npos)
          << e.what();
    }
    EXPECT_LE(took_since(start), kLetGo + seconds(1));  // and the save
    EXPECT_NE(GetFileAttributesW(wide(kPath).c_str()), INVALID_FILE_ATTRIBUTES)
        << "the next run saved nothing";
    if (click == 1)
      threads = threads_of_this_process();
    else
      EXPECT_LE(threads_of_this_process(), threads) << "a thread per click";
  }
  EXPECT_TRUE(users.running()) << "the user's program was ended";
}

INSTANTIATE_TEST_SUITE_P(Stuck, TheUsersStuckProgram, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "HoldingItsFile"
                                                         : "ItsFileFree");
                         });

// The run's own instance stuck while the user opens a program of the same
// image (during the run's creation, or during its stuck call): only the
// run's instance is ended; the user's keeps running.
struct Stuck {
  const char* hang;     // where the run's own instance sticks
  const char* failure;  // what the run's print throws
};

void PrintTo(const Stuck& stuck, std::ostream* out) { *out << stuck.hang; }

class TheUsersOwnSurvives : public SpreadsheetPrograms,
                            public testing::WithParamInterface<Stuck> {};

TEST_P(TheUsersOwnSurvives, WhenTheRunsInstanceIsEnded) {
  Registered registered({kLocal64});
  ScopedVariable hang("LORVANE_DOUBLE_HANG", GetParam().hang);
  std::optional<UsersProgram> users;
  std::thread opens([&] {
    std::this_thread::sleep_for(milliseconds(700));
    ScopedVariable no_hang("LORVANE_DOUBLE_HANG", "");
    users.emplace(scratch_, false);
  });
  TextStatusArea t1;
  auto start = steady_clock::now();
  EXPECT_STREQ(print_failure(t1).what(), GetParam().failure);
  EXPECT_LE(took_since(start), kLetGo);
  opens.join();
  ASSERT_TRUE(users.has_value());
  EXPECT_TRUE(none_left(1)) << "the run's own instance was not ended";
  EXPECT_TRUE(users->running()) << "the user's program was ended";
  // The next print is told within the bound as well. (Under Wine a creation
  // left behind holds the class's next ones until Wine gives up on it, at
  // 30 s: till then the program passes that class over.)
  start = steady_clock::now();
  try {
    print_workbook(kPath, t1);
  } catch (const Error&) {
  }
  EXPECT_LE(took_since(start), kLetGo);
  users.reset();
}

// (Under Wine a start that never finishes holds the class's later
// creations in this process for 30 s: that row runs in a process of its
// own.)
INSTANTIATE_TEST_SUITE_P(
    RunsOwnStuck, TheUsersOwnSurvives,
    testing::Values(
        Stuck{"PrintOut",
              "Excel.Application: Workbook.PrintOut: no answer within 2 s; "
              "the instance this run started was ended"},
        // Its start never finishes: passed over, as a program that fails to
        // start.
        Stuck{"start", "no class is registered as \"Excel.Application\""}),
    [](const testing::TestParamInfo<Stuck>& info) {
      return std::string(info.param.hang);
    });

// Windows' way of starting a local server, for the scope: from its COM
// launch service, never as the client's child (as Wine starts it). The
// tests' stand-in for that service (testing/windows/com_launcher.cpp) runs
// as the service "DcomLaunch", which a Wine prefix lacks, and the
// stand-in's starts go through it.
class StartedAsWindowsStartsThem {
 public:
  StartedAsWindowsStartsThem() {
    manager_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    EXPECT_NE(manager_, nullptr);
    const std::wstring path =
        L"\"" + beside_this_program(L"com_launcher.exe") + L"\"";
    service_ = CreateServiceW(
        manager_, L"DcomLaunch", L"COM launch service (the tests' stand-in)",
        SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
        SERVICE_ERROR_IGNORE, path.c_str(), nullptr, nullptr, nullptr, nullptr,
        nullptr);
    EXPECT_NE(service_, nullptr) << GetLastError();
    EXPECT_TRUE(service_ != nullptr && StartServiceW(service_, 0, nullptr))
        << GetLastError();
    EXPECT_TRUE(running()) << "the stand-in for DcomLaunch did not start";
  }
  ~StartedAsWindowsStartsThem() {
    if (service_ != nullptr) {
      SERVICE_STATUS status;
      ControlService(service_, SERVICE_CONTROL_STOP, &status);
      DeleteService(service_);
      CloseServiceHandle(service_);
    }
    if (manager_ != nullptr) CloseServiceHandle(manager_);
  }

 private:
  bool running() const {
    for (int i = 0; i < 100 && service_ != nullptr; ++i) {
      SERVICE_STATUS_PROCESS status = {};
      DWORD needed = 0;
      if (QueryServiceStatusEx(service_, SC_STATUS_PROCESS_INFO,
                               reinterpret_cast<BYTE*>(&status), sizeof status,
                               &needed) &&
          status.dwCurrentState == SERVICE_RUNNING)
        return true;
      std::this_thread::sleep_for(milliseconds(100));
    }
    return false;
  }

  SC_HANDLE manager_ = nullptr, service_ = nullptr;
  ScopedVariable launched_{"LORVANE_DOUBLE_LAUNCHER", "1"};
};

// The stand-in's log says the launcher started its server.
void expect_started_by_the_launcher(const std::string& log) {
  EXPECT_NE(read_file(log).find("started by the launcher as process"),
            std::string::npos)
      << "not started as Windows starts it:\n"
      << read_file(log);
}

// A program busy from its start, one process per creation (as Excel), its
// server started as Windows starts it: the click's instance is the run's
// own though it is not this program's child, and is ended at the bound; the
// click prints with Lorvane's own print, and so do the next without
// starting another. None is left.
TEST_F(SpreadsheetPrograms,
       StartedAsWindowsStartsThemABusyOneIsEndedAndPassedOver) {
  StartedAsWindowsStartsThem windows;
  Registered registered({kLocal64});
  ScopedVariable busy("LORVANE_DOUBLE_BUSY", "ever");
  OwnPrint own;
  for (int click = 1; click <= 3; ++click) {
    SCOPED_TRACE("click " + std::to_string(click));
    TextStatusArea t1;
    const auto start = steady_clock::now();
    EXPECT_NO_THROW(print_workbook(kPath, t1));
    EXPECT_EQ(t1.text(), kPrintingLine);
    EXPECT_LE(took_since(start), kLetGo);
    EXPECT_TRUE(none_left()) << "a busy instance was left running";
  }
  EXPECT_EQ(made(log_), 1) << read_file(log_);
  expect_started_by_the_launcher(log_);
}

// An Excel that never answers, as an Office waiting for its activation is
// busy from its start on many school PCs, and a teacher clicking 20 times:
// the first click waits one bound for it, ends the instance it started and
// prints with Lorvane's own print, telling once why; the session passes
// Excel over from then on, so each later click prints without starting it
// again. A new session tries it again. Every click is one job on the test's
// print server (testing/wine_test.sh counts them: 21).
class PassedOver : public SpreadsheetPrograms {};

TEST_F(PassedOver, AProgramBusyForEverCostsOneBoundThenOurOwnPrints) {
  Registered registered({kLocal64});
  ScopedVariable busy("LORVANE_DOUBLE_BUSY", "ever");
  OwnPrint own;
  const ProblemKind kind = ProblemKind::in10_jia;
  const std::string printed =
      first_status_line(kind) + std::string(kPrintingLine);
  for (int click = 1; click <= 20; ++click) {
    SCOPED_TRACE("click " + std::to_string(click));
    TextStatusArea t1;
    const auto start = steady_clock::now();
    ASSERT_NO_THROW(worksheet_run(kind, 1, t1));
    EXPECT_EQ(t1.text(), printed);
    EXPECT_EQ(program_printing(), "");
    const std::vector<Notice> notices = take_notices();
    if (click == 1) {
      EXPECT_LE(took_since(start), kLetGo + seconds(5));  // and the print
      ASSERT_EQ(notices.size(), 1u);
      EXPECT_EQ(notices[0].cause, Cause::program_busy);
      EXPECT_EQ(notices[0].subject, "Excel.Application");
    } else {
      EXPECT_TRUE(notices.empty()) << notices[0].message;
    }
  }
  EXPECT_EQ(made(log_), 1) << "Excel was started again: " << read_file(log_);
  EXPECT_TRUE(none_left()) << "a busy instance was left running";

  forget_programs_passed_over();
  TextStatusArea t1;
  ASSERT_NO_THROW(worksheet_run(kind, 1, t1));
  EXPECT_EQ(t1.text(), printed);
  EXPECT_EQ(made(log_), 2) << "a new session did not try Excel again";
  const std::vector<Notice> notices = take_notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].cause, Cause::program_busy);
}

// A start that never finishes, its server started as Windows starts it:
// passed over at the bound and ended.
TEST_F(SpreadsheetPrograms, StartedAsWindowsStartsThemANeverReadyOneIsEnded) {
  StartedAsWindowsStartsThem windows;
  Registered registered({kLocal64});
  ScopedVariable hang("LORVANE_DOUBLE_HANG", "start");
  TextStatusArea t1;
  const auto start = steady_clock::now();
  EXPECT_STREQ(print_failure(t1).what(),
               "no class is registered as \"Excel.Application\"");
  EXPECT_LE(took_since(start), kLetGo);
  EXPECT_TRUE(none_left()) << "the start was left running";
  expect_started_by_the_launcher(log_);
}

// A program that answers each call just inside the bound: the print waits
// for it no longer than twice the bound in all (it used to wait the bound
// for each call: about ten of them), ends the run's instance, and, the
// program not having taken the print, prints with Lorvane's own.
TEST_F(SpreadsheetPrograms, OneBoundHoldsForTheWholePrint) {
  Registered registered({kLocal64});
  ScopedVariable slow("LORVANE_DOUBLE_SLOW", "*:1700");
  OwnPrint own;
  TextStatusArea t1;
  const auto start = steady_clock::now();
  EXPECT_NO_THROW(print_workbook(kPath, t1));
  EXPECT_LE(took_since(start), 2 * kBound + kLetGo);
  EXPECT_EQ(t1.text(), kPrintingLine);
  EXPECT_EQ(read_file(log_).find("PrintOut"), std::string::npos)
      << "it was asked to print: " << read_file(log_);
  const std::vector<Notice> notices = take_notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].cause, Cause::program_stuck_ended);
}

// A program that is installed and never serves, given up by COM before the
// bound (by Wine at 30 s): what this program started for it is ended, and
// it is told; the print goes on without it.
TEST_F(SpreadsheetPrograms, AStartGivenUpBeforeTheBoundLeavesNothingAndIsTold) {
  Registered registered({kLocal64});
  ScopedVariable hang("LORVANE_DOUBLE_HANG", "start");
  ScopedBound long_bound(seconds(90));
  TextStatusArea t1;
  const auto start = steady_clock::now();
  EXPECT_STREQ(print_failure(t1).what(),
               "no class is registered as \"Excel.Application\"");
  EXPECT_LT(took_since(start), seconds(80)) << "not given up before the bound";
  const std::vector<Notice> notices = take_notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].cause, Cause::program_not_started);
  EXPECT_EQ(notices[0].subject, "Excel.Application");
  EXPECT_EQ(notices[0].message.rfind("Excel.Application: did not start: ", 0),
            0u)
      << notices[0].message;
  EXPECT_TRUE(none_left()) << "the server it started was left running";
  // Passed over for the rest of the session, not waited for again, told no
  // more.
  const auto again = steady_clock::now();
  EXPECT_STREQ(print_failure(t1).what(),
               "no class is registered as \"Excel.Application\"");
  EXPECT_LT(took_since(again), seconds(10)) << "its start was waited for again";
  EXPECT_TRUE(take_notices().empty());
}

// The teacher's own client of the spreadsheet program, as a program of
// hers (or the shell opening a file she double-clicks) joins the one that
// serves every client: on a thread of its own, once the log `log` has the
// line `once`, it opens her gradebook there and shows the program, and
// holds them until it is destroyed.
class TeachersClient {
 public:
  TeachersClient(std::string log, std::string once, std::string gradebook)
      : thread_([this, log, once, gradebook] {
          run([&] { logged(log, once); }, gradebook);
        }) {}
  ~TeachersClient() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  bool joined() {
    std::lock_guard<std::mutex> lock(mutex_);
    return joined_;
  }

 private:
  static HRESULT invoke(IDispatch* object, const wchar_t* name, WORD flags,
                        VARIANT* argument, VARIANT* result) {
    DISPID id = 0;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    HRESULT hr =
        object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) return hr;
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params = {
        argument, flags == DISPATCH_PROPERTYPUT ? &put : nullptr,
        argument ? 1u : 0u, flags == DISPATCH_PROPERTYPUT ? 1u : 0u};
    return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params,
                          result, nullptr, nullptr);
  }

  void run(const std::function<void()>& wait, const std::string& gradebook) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    wait();
    CLSID clsid;
    CLSIDFromString(kClsid, &clsid);
    IDispatch* app = nullptr;
    IDispatch* book = nullptr;
    if (SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER,
                                   IID_IDispatch,
                                   reinterpret_cast<void**>(&app)))) {
      VARIANT books;
      VariantInit(&books);
      if (SUCCEEDED(invoke(app, L"Workbooks", DISPATCH_PROPERTYGET, nullptr,
                           &books))) {
        VARIANT path;
        path.vt = VT_BSTR;
        path.bstrVal = SysAllocString(wide(gradebook).c_str());
        VARIANT opened;
        VariantInit(&opened);
        if (SUCCEEDED(invoke(books.pdispVal, L"Open", DISPATCH_METHOD, &path,
                             &opened)))
          book = opened.pdispVal;
        VariantClear(&path);
        VariantClear(&books);
      }
      VARIANT shown;
      shown.vt = VT_BOOL;
      shown.boolVal = VARIANT_TRUE;
      const bool done = book != nullptr &&
                        SUCCEEDED(invoke(app, L"Visible", DISPATCH_PROPERTYPUT,
                                         &shown, nullptr));
      std::lock_guard<std::mutex> lock(mutex_);
      joined_ = done;
    }
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return done_; });
    }
    if (book != nullptr) book->Release();
    if (app != nullptr) app->Release();
    CoUninitialize();
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool joined_ = false, done_ = false;
  std::thread thread_;
};

// A program that serves every client from its one process (as WPS does),
// started for the run: the teacher joins it while it prints, opening her
// unsaved gradebook and showing it. From then on it is hers: the run's
// workbook is closed without saving, her alerts put back as they were, the
// program shown and not quit; and where the print then sticks, the
// program, showing her window, is let go of, never ended, and handed back
// so all the same once its PrintOut is back.
class TheTeacherJoins : public SpreadsheetPrograms,
                        public testing::WithParamInterface<bool> {};

TEST_P(TheTeacherJoins, TheRunsInstanceWhileItPrints) {
  const bool sticks = GetParam();
  Registered registered({kLocal64});
  ScopedVariable shared("LORVANE_DOUBLE_SHARED", "1");
  // Inside the bound, or past it and past the calls' letting go.
  ScopedVariable slow("LORVANE_DOUBLE_SLOW",
                      sticks ? "PrintOut:7000" : "PrintOut:1500");
  TextStatusArea t1;
  {
    TeachersClient teacher(log_, "Workbook.PrintOut with 0 arguments",
                           scratch_.file("gradebook.xlsx"));
    if (sticks) {
      const Error failure = print_failure(t1);
      EXPECT_EQ(failure.cause(), Cause::program_stuck) << failure.what();
      EXPECT_EQ(std::string(failure.what()).find("was ended"),
                std::string::npos)
          << failure.what();
    } else {
      ASSERT_NO_THROW(print_workbook(kPath, t1));
      EXPECT_EQ(t1.text(), kPrintingLine);
    }
    EXPECT_TRUE(teacher.joined());
    EXPECT_EQ(processes_named(kServer64), 1) << "her program was ended";
    ASSERT_TRUE(logged(log_, "Workbook.Close with 1 arguments (false)"))
        << read_file(log_);
    ASSERT_TRUE(logged(log_, "Application.DisplayAlerts=true"))
        << read_file(log_);
    const std::string calls = read_file(log_);
    EXPECT_EQ(calls.find("Application.Quit"), std::string::npos) << calls;
    EXPECT_EQ(calls.find("unsaved work lost"), std::string::npos) << calls;
    // (Handed back late, her alerts come back after the run's workbook is
    // closed.)
    if (sticks) {
      EXPECT_LT(calls.rfind("Workbook.Close"),
                calls.rfind("Application.DisplayAlerts=true"))
          << calls;
    }
  }
  // Once she lets go of it, it ends as her program would.
}

INSTANTIATE_TEST_SUITE_P(Joined, TheTeacherJoins, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "AndThePrintSticks"
                                                         : "AndItPrints");
                         });

// Registered in both views under two images (a 32-bit WPS beside a 64-bit
// Office): the run proves the instance COM serves it from its own view its
// own, hides and quits it, and ends it when it sticks.
TEST_F(SpreadsheetPrograms, BothViewsTheirImagesKnownApart) {
  Registered registered({kLocal64, kLocal32});
  TextStatusArea t1;
  ASSERT_NO_THROW(print_workbook(kPath, t1));
  ASSERT_TRUE(logged(log_, "release Application")) << read_file(log_);
  const std::string calls = read_file(log_);
  EXPECT_NE(calls.find("Application.Visible=0\n"), std::string::npos) << calls;
  EXPECT_NE(calls.find("Application.Quit with 0 arguments\n"),
            std::string::npos)
      << calls;
  EXPECT_TRUE(none_left());
  ScopedVariable hang("LORVANE_DOUBLE_HANG", "PrintOut");
  EXPECT_THROW(print_workbook(kPath, t1), Error);
  EXPECT_TRUE(none_left()) << "the stuck instance was not ended";
}

// In process, a stuck call holds a thread of the program's, never the
// caller: the run fails past its bound, and the next session's prints
// there.
TEST_F(SpreadsheetPrograms, InProcessStuckTheNextPrintWorks) {
  Registered registered({kInProcess});
  const std::string once = scratch_.file("once");
  ScopedVariable hang("LORVANE_DOUBLE_HANG", "PrintOut");
  ScopedVariable just_once("LORVANE_DOUBLE_ONCE", once.c_str());
  TextStatusArea t1;
  const auto start = steady_clock::now();
  EXPECT_STREQ(print_failure(t1).what(),
               "Excel.Application: Workbook.PrintOut: no answer within 2 s; "
               "left running inside this program");
  EXPECT_LE(took_since(start), kLetGo);
  forget_programs_passed_over();
  EXPECT_NO_THROW(print_workbook(kPath, t1));
  EXPECT_EQ(t1.text(), kPrintingLine);
  EXPECT_EQ(program_printing(), "Excel.Application");
}

// Calls past their bound in the run's own instance, as a local server,
// once it took the print. Past the bound the call fails saying so (once
// PrintOut went well, it is a notice: the file printed), the instance is
// ended (holding no file), and it is never printed again elsewhere. The
// next print of the session prints with Lorvane's own print, not asking
// the program; a new session's asks it again.
struct Bounded {
  const char* variable;
  const char* value;
  const char* failure;  // what the run's print throws
  bool printed;         // whether it got as far as the printing line
};

void PrintTo(const Bounded& bounded, std::ostream* out) {
  *out << bounded.variable << "=" << bounded.value;
}

class BoundedCalls : public SpreadsheetPrograms,
                     public testing::WithParamInterface<Bounded> {};

TEST_P(BoundedCalls, EndTheStuckInstanceAndTheNextPrintWorks) {
  const Bounded& stuck = GetParam();
  Registered registered({kLocal64});
  {
    ScopedVariable told(stuck.variable, stuck.value);
    TextStatusArea t1;
    const auto start = steady_clock::now();
    try {
      print_workbook(kPath, t1);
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
    EXPECT_GE(took, kBound);
    EXPECT_LE(took, kLetGo) << "the bound did not hold";
    EXPECT_EQ(t1.text(), stuck.printed ? std::string(kPrintingLine) : "");
  }
  EXPECT_TRUE(none_left()) << "the stuck instance was not ended";
  {
    OwnPrint own;
    TextStatusArea t1;
    EXPECT_NO_THROW(print_workbook(kPath, t1));
    EXPECT_EQ(t1.text(), kPrintingLine);
    EXPECT_EQ(program_printing(), "");
    EXPECT_EQ(made(log_), 1) << "asked again: " << read_file(log_);
  }
  forget_programs_passed_over();
  TextStatusArea t1;
  EXPECT_NO_THROW(print_workbook(kPath, t1));
  EXPECT_EQ(t1.text(), kPrintingLine);
  EXPECT_EQ(made(log_), 2) << read_file(log_);
}

INSTANTIATE_TEST_SUITE_P(
    StuckPrograms, BoundedCalls,
    testing::Values(
        Bounded{"LORVANE_DOUBLE_HANG", "PrintOut",
                "Excel.Application: Workbook.PrintOut: no answer within 2 s; "
                "the instance this run started was ended",
                false},
        // A question nobody sees, on closing the printed workbook.
        Bounded{"LORVANE_DOUBLE_HANG", "Close",
                "Excel.Application: Workbook.close: no answer within 2 s; "
                "the instance this run started was ended",
                true}));

// A click of the mouse's left button in the middle of a widget's window,
// as a hand makes it.
void click_on(HWND widget) {
  RECT area{};
  GetClientRect(widget, &area);
  POINT point{area.right / 2, area.bottom / 2};
  ClientToScreen(widget, &point);
  SetCursorPos(point.x, point.y);
  INPUT click[2] = {};
  click[0].type = click[1].type = INPUT_MOUSE;
  click[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  click[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(2, click, sizeof(INPUT));
}

HWND window_of(const std::string& id) {
  return reinterpret_cast<HWND>(std::stoull(id, nullptr, 0));
}

// The window while a kind button's print waits on a program stuck in
// PrintOut (the run's own instance, or the user's program serving every
// client), as the desktop and a teacher use it: it repaints, its status
// area holding the line of the file already saved; another kind button
// clicked meanwhile reaches it and starts no second run, and a
// placeholder's click is not run during the run. Closed by her, the window
// goes at once but the print is waited for to its bound (a slow print is
// not lost), its failure told, and then the program goes. Windows ending
// the session ends it at once, not at the bound: the run's own instance
// ended, the user's program let go of and running, nothing else tried,
// nothing told. (A program killed stuck holds Wine's COM for the rest of
// its process: each case runs in a process of its own.)
struct Ending {
  bool users_program;
  bool session_ends;  // by WM_QUERYENDSESSION, else closed (WM_CLOSE)
};

void PrintTo(const Ending& ending, std::ostream* out) {
  *out << (ending.users_program ? "the user's" : "the run's own")
       << (ending.session_ends ? ", the session ends" : ", closed");
}

class TheWindowWhileAProgramIsWaitedFor
    : public SpreadsheetPrograms,
      public testing::WithParamInterface<Ending> {};

TEST_P(TheWindowWhileAProgramIsWaitedFor, RepaintsTakesClicksAndEnds) {
  const bool users_program = GetParam().users_program;
  const bool session_ends = GetParam().session_ends;
  Registered registered({kLocal64});
  std::optional<UsersProgram> users;
  if (users_program) users.emplace(scratch_, true, "PrintOut");
  ScopedVariable hang("LORVANE_DOUBLE_HANG", users_program ? "" : "PrintOut");
  const std::string& log = users_program ? users->log() : log_;
  // Past what the desktop below does before it ends the window.
  const milliseconds bound = session_ends ? seconds(60) : seconds(8);
  ScopedBound scoped_bound(bound);
  auto window = std::make_unique<MainWindow>();
  TclInterp& tcl = window->tcl();
  tcl.eval({"update"});
  const HWND frame = window_of(tcl.eval({"wm", "frame", "."}));
  const HWND t1 = window_of(tcl.eval({"winfo", "id", ".t1"}));
  const HWND kind = window_of(tcl.eval({"winfo", "id", ".b7"}));
  const HWND placeholder = window_of(tcl.eval({"winfo", "id", ".b1_dingzhi"}));
  tcl.eval({"set", "presses", "0"});
  for (const char* button : {".b7", ".b1_dingzhi"})
    tcl.eval({"bind", button, "<ButtonPress-1>", "+incr presses"});
  // What the status area holds, looked at as the window's events come.
  tcl.eval({"set", "looking", "1"});
  tcl.eval(
      {"proc", "look", "",
       "if {$::looking} {set ::seen [.t1 get 1.0 end-1c]; after 100 look}"});
  tcl.eval({"look"});

  bool printing = false, painted = false, shown_after = true;
  steady_clock::time_point printing_at, ended_at;
  std::thread desktop([&] {
    printing = logged(log, "Workbook.PrintOut with 0 arguments");
    printing_at = steady_clock::now();
    std::this_thread::sleep_for(milliseconds(500));
    InvalidateRect(t1, nullptr, TRUE);
    std::this_thread::sleep_for(milliseconds(1000));
    painted = !GetUpdateRect(t1, nullptr, FALSE);
    click_on(kind);
    std::this_thread::sleep_for(milliseconds(700));
    click_on(placeholder);
    std::this_thread::sleep_for(milliseconds(700));
    ended_at = steady_clock::now();
    // (Windows sends its question and waits for the answer; a close is
    // posted.)
    if (session_ends) {
      DWORD_PTR answer = 0;
      SendMessageTimeoutW(frame, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF,
                          SMTO_ABORTIFHUNG, 5000, &answer);
    } else {
      PostMessageW(frame, WM_CLOSE, 0, 0);
    }
    std::this_thread::sleep_for(milliseconds(1000));
    shown_after = IsWindowVisible(frame);
  });
  tcl.eval({".b6", "invoke"});
  const auto returned_at = steady_clock::now();
  desktop.join();
  ASSERT_TRUE(printing) << read_file(log);
  const std::string shown = tcl.eval({".t1", "get", "1.0", "end-1c"});
  // (A placeholder's click, run meanwhile, would have cleared it.)
  EXPECT_NE(shown.find("10以内加法100题.xlsx"), std::string::npos) << shown;
  EXPECT_EQ(tcl.eval({"set", "seen"}), shown) << "no event while it waited";
  EXPECT_TRUE(painted) << "not repainted while it waited";
  EXPECT_EQ(tcl.eval({"set", "presses"}), "2") << "a click did not reach it";
  if (session_ends) {
    EXPECT_LT(returned_at - ended_at, seconds(2)) << "the session's end waited";
  } else {
    EXPECT_FALSE(shown_after) << "closed, the window stayed on the screen";
    // Waited for to the bound, not cut short by the close.
    EXPECT_GE(returned_at - printing_at, bound - milliseconds(500))
        << "the close cut the print short";
    EXPECT_LE(returned_at - printing_at, bound + kLetGo);
  }
  const std::string calls = read_file(log);
  EXPECT_EQ(calls.find("create Application"), calls.rfind("create Application"))
      << "a second run: " << calls;
  EXPECT_TRUE(take_notices().empty());
  tcl.eval({"set", "looking", "0"});
  // Gone once what was told has been on the screen for its while.
  for (int i = 0; i < 300 && IsWindow(frame); ++i) {
    tcl.eval({"update"});
    std::this_thread::sleep_for(milliseconds(100));
  }
  EXPECT_FALSE(IsWindow(frame)) << "the window stayed";
  window.reset();
  if (users_program) {
    EXPECT_TRUE(users->running()) << "the user's program was ended";
    EXPECT_TRUE(none_left(1)) << "another instance was started";
  } else {
    EXPECT_TRUE(none_left()) << "the run's own instance was not ended";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Window, TheWindowWhileAProgramIsWaitedFor,
    testing::Values(Ending{false, false}, Ending{true, false},
                    Ending{false, true}, Ending{true, true}),
    [](const testing::TestParamInfo<Ending>& info) {
      return std::string(info.param.users_program ? "TheUsers" : "TheRunsOwn") +
             (info.param.session_ends ? "SessionEnds" : "Closed");
    });

}  // namespace
}  // namespace lorvane
