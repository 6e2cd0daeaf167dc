#include "output/run/print_workbook.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <sstream>
#include <thread>

#include "output/common/job_follow.h"
#include "output/print/print_app.h"
#include "output/run/worksheet_run.h"
#include "output/spreadsheet/workbook.h"
#include "output/spreadsheet/xlsx_read.h"
#include "testing/cupsd.h"
#include "testing/cutting_proxy.h"
#include "testing/kept_prints.h"
#include "testing/pdf_checks.h"
#include "testing/test_util.h"
#include "testing/xvfb.h"

namespace lorvane {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using testing::PrivateCupsd;
using testing::ScratchHome;

const ProblemKind kKind = ProblemKind::in20_jinweijia_and_tuiweijian;
const char kFile[] = "20以内进位加法退位减法混合100题.xlsx";
const std::string kFirstLine =
    "已生成文件 D:/20以内进位加法退位减法混合100题.xlsx";

using testing::pdf_tool;

// The visual lines of one printed page, without blanks: how wide a blank
// looks to pdftotext depends on the face.
std::vector<std::string> page_lines(const fs::path& pdf, int page) {
  std::istringstream text(
      pdf_tool({"pdftotext", "-layout", "-f", std::to_string(page), "-l",
                std::to_string(page), pdf, "-"}));
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) {
    line = std::regex_replace(line, std::regex("[ \f]+"), "");
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// The same lines as the saved sheet holds them: row by row, left to right.
std::vector<std::string> sheet_lines(const XlsxSheet& sheet) {
  std::vector<std::string> lines;
  for (const auto& [row, cells] : sheet.rows) {
    std::string line;
    for (const auto& [column, text] : cells) line += text;
    lines.push_back(std::regex_replace(line, std::regex(" +"), ""));
  }
  return lines;
}

class Printing : public ::testing::Test {
 protected:
  ScratchHome home;  // drive D: of the test's own
  PrivateCupsd cupsd;
  TextStatusArea t1;
};

TEST_F(Printing, ARunPrintsOneJobOfOnePagePerSheet) {
  cupsd.add_queue("a4", "A4");
  cupsd.set_default("a4");
  worksheet_run(kKind, 3, t1);
  EXPECT_EQ(t1.text(), kFirstLine + "\n文件自动打印中...");

  ASSERT_EQ(cupsd.completed_jobs(1).size(), 1u) << cupsd.error_log();
  const fs::path pdf = cupsd.output("a4");
  const std::string info = pdf_tool({"pdfinfo", pdf});
  EXPECT_THAT(info, MatchesRegex("(.|\n)*Pages: +3\n(.|\n)*"));
  EXPECT_THAT(testing::pdf_paper(info), testing::IsPaper(595.28, 841.89, "A4"));
  testing::expect_fonts_embedded(pdf);

  XlsxDocument saved = read_xlsx(home.drive_d() / kFile);
  ASSERT_EQ(saved.sheets.size(), 3u);
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE("page " + std::to_string(k));
    auto lines = page_lines(pdf, k);
    EXPECT_EQ(lines, sheet_lines(saved.sheets[k - 1]));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "班级姓名学号得分");
  }
}

// The left edge of the first word of page 1, as pdftotext boxes it.
double first_word_left(const fs::path& pdf) {
  const std::string boxes =
      pdf_tool({"pdftotext", "-bbox", "-f", "1", "-l", "1", pdf, "-"});
  std::smatch m;
  if (!std::regex_search(boxes, m, std::regex(R"re(<word xMin="([0-9.]+)")re")))
    return -1;
  return std::stod(m[1]);
}

// The CUPS library reads the user's lpoptions from the HOME it saw first, so
// this runs the program itself, as the user would, with lpoptions in its
// HOME: naming another default queue, a paper of their own by any of its
// names (PWG, PPD), one the printer does not offer, and a landscape default,
// on PPD queues (A4 and Letter) and on a driverless queue of an IPP printer
// whose paper is A4. What the printer got is checked: its paper, unturned,
// the page where it belongs.
TEST_F(Printing, TheUsersLpoptionsChooseTheQueueAndItsPaper) {
  testing::shared_display();
  PrivateCupsd printer("", true);  // the network printer, speaking IPP
  printer.add_queue("A4", "A4");
  testing::point_cups_at(cupsd.socket());
  cupsd.add_queue("a4", "A4");
  cupsd.add_queue("letter", "Letter");
  cupsd.add_driverless_queue(
      "ipp_a4",
      "ipp://127.0.0.1:" + std::to_string(printer.port()) + "/printers/A4");
  cupsd.set_default("a4");
  fs::create_directories(home.home() / ".cups");
  struct Paper {
    double width, height;
    const char* name;  // as pdfinfo names it
    bool operator==(const Paper&) const = default;
  };
  const Paper a4{595.28, 841.89, "A4"}, letter{612, 792, "letter"},
      a5{419.53, 595.28, "A5"}, legal{612, 1008, ""};
  struct Choice {
    const char* lpoptions;
    const PrivateCupsd* server;
    const char* queue;  // where the pages land
    Paper paper;
    const char* err;  // a pattern of what stderr says; "" for nothing
  } choices[] = {
      {"Default letter\n", &cupsd, "letter", letter, ""},
      {"Dest a4 media=na_letter_8.5x11in\n", &cupsd, "a4", letter, ""},
      {"Dest a4 media=iso_a5_148x210mm\n", &cupsd, "a4", a5, ""},
      {"Default letter media=A4\n", &cupsd, "letter", a4, ""},
      {"Dest a4 media=Letter\n", &cupsd, "a4", letter, ""},
      {"Dest a4 media=A5\n", &cupsd, "a4", a5, ""},
      {"Dest a4 media=Legal\n", &cupsd, "a4", legal, ""},
      {"Dest a4 orientation-requested=4\n", &cupsd, "a4", a4, ""},
      {"Dest a4 landscape\n", &cupsd, "a4", a4, ""},
      {"Default ipp_a4\n", &printer, "A4", a4, ""},
      {"Default ipp_a4 media=Custom.100x150mm\n", &printer, "A4", a4,
       "lorvane: print: media Custom.100x150mm set aside: ipp_a4 does not "
       "offer it; printing on the printer's default paper\n"},
      {"Default ipp_a4 orientation-requested=4\n", &printer, "A4", a4, ""},
  };
  double plain_left = -1;  // the page as the plain A4 queue printed it
  size_t printed = 0;
  for (const Choice& choice : choices) {
    SCOPED_TRACE(choice.lpoptions);
    testing::write_file(home.home() / ".cups/lpoptions", choice.lpoptions);
    const fs::path out = choice.server->output(choice.queue);
    fs::remove(out);
    testing::ChildProcess program({LORVANE_BINARY},
                                  {"HOME=" + home.home().string()});
    const std::string window = testing::find_window("Lorvanev1.0");
    ASSERT_FALSE(window.empty()) << program.err();
    ASSERT_TRUE(testing::click(window, 60, 150));  // "10以内-加法"
    ASSERT_EQ(cupsd.completed_jobs(++printed).size(), printed)
        << program.err() << cupsd.error_log();
    ASSERT_TRUE(testing::eventually(20, [&] {
      return fs::exists(out) && fs::file_size(out) > 0;
    })) << printer.error_log();
    const std::string info = pdf_tool({"pdfinfo", out});
    EXPECT_THAT(testing::pdf_paper(info),
                testing::IsPaper(choice.paper.width, choice.paper.height,
                                 std::string(choice.paper.name)));
    EXPECT_THAT(info, ::testing::ContainsRegex("Page rot: +0\n"));
    const double left = first_word_left(out);
    if (choice.paper == a4 && plain_left < 0) plain_left = left;
    if (choice.paper == a4) {
      EXPECT_NEAR(left, plain_left, 0.5) << "moved or shrunk";
    }
    ASSERT_TRUE(testing::request_close(window));
    EXPECT_EQ(program.wait(10), 0);
    EXPECT_THAT(program.err(), MatchesRegex(choice.err));
  }
}

// One click, one print: a real double-click on a kind button with 40 pages
// chosen makes one job of 40 pages (its second click is dropped, whether
// it comes during the run or after), and two clicks further apart than a
// double-click make two jobs.
TEST_F(Printing, OneClickIsOnePrintAndADoubleClickToo) {
  testing::shared_display();
  cupsd.add_queue("a4", "A4");
  cupsd.set_default("a4");
  testing::ChildProcess program({LORVANE_BINARY},
                                {"HOME=" + home.home().string()});
  const std::string window = testing::find_window("Lorvanev1.0");
  ASSERT_FALSE(window.empty()) << program.err();
  ASSERT_TRUE(testing::click(window, 445, 60));          // "40张"
  ASSERT_TRUE(testing::click(window, 60, 150, 2, 120));  // "10以内-加法"
  ASSERT_EQ(cupsd.completed_jobs(1).size(), 1u) << program.err();
  // Whatever the clicks left to do is done once the window answers again.
  ASSERT_TRUE(testing::answers_ping(window, 20));
  EXPECT_EQ(cupsd.completed_jobs(2, 3).size(), 1u);
  EXPECT_THAT(pdf_tool({"pdfinfo", cupsd.output("a4")}),
              ::testing::ContainsRegex("Pages: +40\n"));

  ASSERT_TRUE(testing::click(window, 445 - 370, 60));  // "2张"
  ASSERT_TRUE(testing::click(window, 60, 150));
  ASSERT_EQ(cupsd.completed_jobs(2).size(), 2u) << program.err();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_TRUE(testing::click(window, 60, 150));
  EXPECT_EQ(cupsd.completed_jobs(3).size(), 3u) << program.err();
}

// Clicks made while a run goes (here held up by a print server that never
// answers) are dropped, not run one after another once it ends: the window
// answers again at once, and one run's failure line is all stderr holds.
TEST_F(Printing, ClicksMadeWhileARunGoesAreDropped) {
  testing::shared_display();
  testing::ScratchDir elsewhere;
  testing::SilentServer silent(elsewhere.path() / "silent.sock");
  testing::ChildProcess program(
      {LORVANE_BINARY},
      {"HOME=" + home.home().string(),
       "CUPS_SERVER=" + (elsewhere.path() / "silent.sock").string()});
  const std::string window = testing::find_window("Lorvanev1.0");
  ASSERT_FALSE(window.empty()) << program.err();
  ASSERT_TRUE(testing::click(window, 60, 150));  // "10以内-加法"
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ASSERT_TRUE(testing::click(window, 60, 150));
  ASSERT_TRUE(testing::click(window, 60, 175));  // "10以内-减法"
  ASSERT_TRUE(testing::eventually(30, [&] {
    return program.err().find("did not answer") != std::string::npos;
  }));
  EXPECT_TRUE(testing::answers_ping(window, 3)) << "a dropped click ran";
  const std::string err = program.err();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// A print server that takes its time over each answer (loaded, or far
// away) is waited for within the print's patience: the run prints, and
// nothing is said of it.
TEST_F(Printing, ASlowServerIsWaitedFor) {
  cupsd.add_queue("a4", "A4");
  cupsd.set_default("a4");
  testing::ScratchDir elsewhere;
  testing::SlowProxy slow(elsewhere.path() / "slow.sock", cupsd.socket(), 0.6);
  testing::point_cups_at(elsewhere.path() / "slow.sock");
  ::testing::internal::CaptureStderr();
  try {
    worksheet_run(kKind, 1, t1);
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  testing::point_cups_at(cupsd.socket());
  EXPECT_GT(slow.paused(), 3);
  EXPECT_EQ(t1.text(), kFirstLine + "\n文件自动打印中...");
  EXPECT_EQ(cupsd.completed_jobs(1).size(), 1u);
}

// A stopped printer holds the job until it is started again: the run
// counts as printed, and the job is followed: its printer told as paused
// within seconds, then the job on paper once it is started again.
TEST_F(Printing, AStoppedPrinterHoldsTheJobWhichIsFollowedToThePaper) {
  cupsd.add_queue("a4", "A4");
  cupsd.set_default("a4");
  cupsd.admin({"cupsdisable", "a4"});
  take_print_events();  // none of earlier tests'
  worksheet_run(kKind, 1, t1);
  EXPECT_EQ(t1.text(), kFirstLine + "\n文件自动打印中...");
  std::vector<PrintEvent> events;
  auto has = [&](PrintEvent::Kind kind) {
    for (PrintEvent& e : take_print_events()) events.push_back(e);
    return std::any_of(events.begin(), events.end(), [&](const auto& e) {
      return e.kind == kind && e.printer == "a4" && e.title == file_name(kKind);
    });
  };
  ASSERT_TRUE(testing::eventually(
      10, [&] { return has(PrintEvent::Kind::condition); }));
  EXPECT_EQ(events[0].cause, Cause::printer_paused);
  cupsd.admin({"cupsenable", "a4"});
  EXPECT_EQ(cupsd.completed_jobs(1).size(), 1u);
  EXPECT_TRUE(testing::eventually(
      10, [&] { return has(PrintEvent::Kind::completed); }));
}

// The file stays saved, t1 shows the first line alone, the error says why,
// and once the fault is mended the next run prints.
TEST_F(Printing, FailuresLeaveTheFileSavedAndTheNextRunPrints) {
  testing::ScratchDir elsewhere;  // for the sockets of faults
  std::unique_ptr<testing::CuttingProxy> proxy;
  std::unique_ptr<testing::SilentServer> silent;
  // The print server behind a proxy that cuts it off `bytes` into the
  // document, and the server reached directly again.
  auto cut_after = [&](size_t bytes) {
    return [&, bytes] {
      proxy = std::make_unique<testing::CuttingProxy>(
          elsewhere.path() / "proxy.sock", cupsd.socket(), "%PDF-", bytes);
      testing::point_cups_at(elsewhere.path() / "proxy.sock");
    };
  };
  auto mend_cut = [&] {
    EXPECT_TRUE(proxy->cut());
    proxy.reset();
    testing::point_cups_at(cupsd.socket());
  };
  struct Fault {
    const char* what;
    std::function<void()> make;
    std::function<void()> mend;
    const char* message;  // a pattern
  } faults[] = {
      {"no default destination", [] {},
       [&] {
         cupsd.add_queue("a4", "A4");
         cupsd.set_default("a4");
       },
       "print: no default printer"},
      {"a queue that rejects jobs",
       [&] {
         cupsd.admin({"cupsreject", "a4"});
       },
       [&] {
         cupsd.admin({"cupsaccept", "a4"});
       },
       "print: cannot make a job on a4"},
      {"no print server",
       [&] { testing::point_cups_at(elsewhere.path() / "none.sock"); },
       [&] { testing::point_cups_at(cupsd.socket()); },
       "print: no default printer"},
      {"a server that goes away as the document starts", cut_after(0), mend_cut,
       "print: (cannot send the document|the document did not reach a4)"},
      {"a server that goes away in the middle of the document",
       cut_after(6 << 10), mend_cut,
       "print: (cannot send the document|the document did not reach a4)"},
      {"a server that takes the connection and never answers",
       [&] {
         silent = std::make_unique<testing::SilentServer>(elsewhere.path() /
                                                          "silent.sock");
         testing::point_cups_at(elsewhere.path() / "silent.sock");
       },
       [&] {
         silent.reset();
         testing::point_cups_at(cupsd.socket());
       },
       "print: no default printer: the print server did not answer within "
       "15 s"},
  };
  size_t printed = 0;
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.what);
    fault.make();
    try {
      worksheet_run(kKind, 2, t1);
      ADD_FAILURE() << "the run did not fail";
    } catch (const std::exception& e) {
      EXPECT_THAT(e.what(), ::testing::ContainsRegex(fault.message));
      EXPECT_EQ(t1.text(), kFirstLine);
    }

    EXPECT_EQ(read_xlsx(home.drive_d() / kFile).sheets.size(), 2u);
    EXPECT_EQ(live_print_objects(), PrintObjectCount{});
    fault.mend();
    worksheet_run(kKind, 1, t1);
    EXPECT_EQ(t1.text(), kFirstLine + "\n文件自动打印中...");
    EXPECT_EQ(cupsd.completed_jobs(++printed).size(), printed);
  }
}

// A server that forgets its jobs once they are done cannot say how a job
// ended; that is no failure.
TEST(PrintingOnAForgetfulServer, AJobWhoseStateIsGoneStillCountsAsPrinted) {
  ScratchHome home;
  PrivateCupsd cupsd("PreserveJobHistory No\n");
  cupsd.add_queue("a4", "A4");
  cupsd.set_default("a4");
  TextStatusArea t1;
  for (int run = 0; run < 3; ++run) {
    ::testing::internal::CaptureStderr();
    worksheet_run(kKind, 1, t1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(t1.text(), kFirstLine + "\n文件自动打印中...");
    EXPECT_THAT(err, MatchesRegex("(lorvane: print: cannot tell whether job "
                                  "[0-9]+ on a4 prints: [^\n]*\n)?"));
  }
  EXPECT_TRUE(testing::eventually(20, [&] {
    return fs::exists(cupsd.output("a4")) &&
           testing::read_file(cupsd.output("a4")).size() > 0;
  }));
}

TEST(PrintingWithoutServer, TheFileStaysSavedAndT1ShowsTheFirstLine) {
  ScratchHome home;
  TextStatusArea t1;
  try {
    worksheet_run(kKind, 1, t1);
    ADD_FAILURE() << "the run did not fail";
  } catch (const std::exception& e) {
    EXPECT_THAT(e.what(), HasSubstr("print: no default printer"));
  }
  EXPECT_EQ(t1.text(), kFirstLine);
  EXPECT_EQ(read_xlsx(home.drive_d() / kFile).sheets.size(), 1u);
}

TEST(PrintWorkbook, AFileThatCannotBeOpenedIsAnError) {
  ScratchHome home;
  TextStatusArea t1;
  fs::create_directories(home.drive_d());
  testing::write_file(home.drive_d() / "x.xlsx", "not a workbook");
  try {
    print_workbook("d:/x.xlsx", t1);
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_THAT(e.what(), HasSubstr("x.xlsx: Not a zip archive"));
  }
  EXPECT_EQ(t1.text(), "");
}

// Stands in for "Excel.Application" and writes down what is called on it.
class RecordingApp : public Object {
 public:
  RecordingApp(std::vector<std::string>& log, const TextStatusArea& t1,
               bool print_out_fails = false)
      : Object("Application") {
    property(
        "Visible", [] { return Value(false); },
        [&log](const Value& v) {
          log.push_back("Visible=" + std::to_string(v.as_int()));
        });
    property(
        "DisplayAlerts", [] { return Value(true); },
        [&log](const Value& v) {
          log.push_back("DisplayAlerts=" + std::to_string(v.as_int()));
        });
    property("Workbooks", [this, &log] {
      log.push_back("Workbooks");
      return Value(workbooks_);
    });
    method("Quit", 0, 0, [&log](const Args&) {
      log.push_back("Quit");
      return Value();
    });
    workbooks_ =
        std::make_shared<Recording>("Workbooks", log, t1, print_out_fails);
  }

 private:
  class Recording : public Object {
   public:
    Recording(const char* name, std::vector<std::string>& log,
              const TextStatusArea& t1, bool print_out_fails)
        : Object(name) {
      method("Open", 1, 1, [&log, &t1, print_out_fails](const Args& a) {
        log.push_back("Open(" + a[0].as_text() + ")");
        auto workbook =
            std::make_shared<Recording>("Workbook", log, t1, print_out_fails);
        return Value(ObjectRef(workbook));
      });
      method("PrintOut", 0, 0, [&log, print_out_fails](const Args&) {
        log.push_back("PrintOut");
        if (print_out_fails) throw Error("PrintOut", "the printer is on fire");
        return Value();
      });
      method("Close", 0, 0, [&log, &t1](const Args&) {
        log.push_back("Close with t1 \"" + t1.text() + "\"");
        return Value();
      });
    }
  };
  ObjectRef workbooks_;
};

TEST(PrintWorkbook, CallsTheApplicationInItsOrder) {
  std::vector<std::string> log;
  TextStatusArea t1;
  t1.append("first line");
  testing::ScopedClass recording("Excel.Application", [&] {
    return std::make_shared<RecordingApp>(log, t1);
  });
  print_workbook("d:/10以内加法100题.xlsx", t1);
  EXPECT_THAT(log,
              ::testing::ElementsAre(
                  "Visible=0", "DisplayAlerts=0", "Workbooks",
                  "Open(d:/10以内加法100题.xlsx)", "PrintOut",
                  "Close with t1 \"first line\n文件自动打印中...\"", "Quit"));
}

// A PrintOut that fails still closes the workbook and quits the
// application, so no hidden instance is left; the failure is what the
// caller hears of, and t1 keeps only what it had.
TEST(PrintWorkbook, AFailingPrintOutStillClosesAndQuits) {
  std::vector<std::string> log;
  TextStatusArea t1;
  t1.append("first line");
  testing::ScopedClass recording("Excel.Application", [&] {
    return std::make_shared<RecordingApp>(log, t1, true);
  });
  try {
    print_workbook("d:/10以内加法100题.xlsx", t1);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_THAT(e.what(), HasSubstr("the printer is on fire"));
  }
  EXPECT_THAT(
      log, ::testing::ElementsAre("Visible=0", "DisplayAlerts=0", "Workbooks",
                                  "Open(d:/10以内加法100题.xlsx)", "PrintOut",
                                  "Close with t1 \"first line\"", "Quit"));
  EXPECT_EQ(t1.text(), "first line");
}

// A spreadsheet program the user can reach too, started for the run (as
// Excel or WPS serve a run), which she may join while it prints: she opens
// her gradebook in it and shows it, in PrintOut or in Close.
class SharedApp : public Object {
 public:
  enum class Joins {
    never,
    never_and_no_user_control,
    in_print_out,
    in_close,
    in_print_out_and_sticks,  // then PrintOut sticks past its bound
  };
  SharedApp(std::vector<std::string>& log, Joins joins)
      : Object("Application"), log_(log), joins_(joins) {
    property(
        "Visible", [this] { return Value(visible_); },
        [this](const Value& v) {
          visible_ = v.as_bool();
          log_.push_back("Visible=" + std::to_string(v.as_int()));
        });
    if (joins != Joins::never_and_no_user_control)
      property("UserControl", [this] { return Value(visible_ && joined_); });
    property(
        "DisplayAlerts", [this] { return Value(alerts_); },
        [this](const Value& v) {
          alerts_ = v.as_bool();
          log_.push_back("DisplayAlerts=" + std::to_string(v.as_int()));
        });
    property("Workbooks", [this] { return Value(workbooks()); });
    method("Quit", 0, 0, [this](const Args&) {
      log_.push_back(workbooks_ > 1 || joined_ ? "Quit: her work lost"
                                               : "Quit");
      return Value();
    });
  }
  bool started_for_this_run() const override { return true; }
  bool shared_with_user() const override { return true; }
  void hand_to_user() override { log_.push_back("handed to her"); }

 private:
  void join() {
    joined_ = true;
    visible_ = true;
    ++workbooks_;
  }
  ObjectRef workbooks() {
    auto books = std::make_shared<Object>("Workbooks");
    struct Open : Object {
      explicit Open(SharedApp& app) : Object("Workbooks") {
        method("Open", 1, 1, [&app](const Args&) {
          ++app.workbooks_;
          auto book = std::make_shared<Book>(app);
          return Value(ObjectRef(book));
        });
        property("Count", [&app] { return Value(int64_t{app.workbooks_}); });
      }
    };
    return std::make_shared<Open>(*this);
  }
  struct Book : Object {
    explicit Book(SharedApp& app) : Object("Workbook") {
      method("PrintOut", 0, 0, [&app](const Args&) {
        app.log_.push_back("PrintOut");
        if (app.joins_ == Joins::in_print_out) app.join();
        if (app.joins_ == Joins::in_print_out_and_sticks) {
          app.join();
          app.stuck_ = true;
          throw Error("PrintOut", "no answer within 2 s; left running",
                      Cause::program_stuck);
        }
        return Value();
      });
      method("Close", 0, 1, [&app](const Args& a) {
        app.log_.push_back(a.empty() ? "Close" : "Close(SaveChanges=false)");
        --app.workbooks_;
        if (app.joins_ == Joins::in_close) app.join();
        return Value();
      });
    }
  };

  std::vector<std::string>& log_;
  const Joins joins_;
  bool visible_ = false, alerts_ = true, joined_ = false;
  int workbooks_ = 0;

 protected:
  bool stuck_ = false;
};

// An instance the run started that becomes the teacher's while it prints
// (she opens her gradebook in it and shows it) is handed to her from that
// moment: the run's own workbook closed without saving, her alerts as they
// were, shown, never quit; one that stays the run's is quit.
TEST(PrintWorkbook, AnInstanceThatBecomesHersIsHandedToHer) {
  using Joins = SharedApp::Joins;
  struct Case {
    const char* when;
    Joins joins;
    std::vector<std::string> calls;
  } cases[] = {
      {"she never joins",
       Joins::never,
       {"Visible=0", "DisplayAlerts=0", "PrintOut", "Close", "Quit"}},
      {"she never joins, the program has no UserControl",
       Joins::never_and_no_user_control,
       {"Visible=0", "DisplayAlerts=0", "PrintOut", "Close", "Quit"}},
      {"she joins while it prints",
       Joins::in_print_out,
       {"Visible=0", "DisplayAlerts=0", "PrintOut", "handed to her",
        "DisplayAlerts=1", "Visible=1", "Close(SaveChanges=false)"}},
      {"she joins as it closes",
       Joins::in_close,
       {"Visible=0", "DisplayAlerts=0", "PrintOut", "Close", "handed to her",
        "DisplayAlerts=1", "Visible=1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    std::vector<std::string> log;
    TextStatusArea t1;
    testing::ScopedClass shared("Excel.Application", [&] {
      return std::make_shared<SharedApp>(log, c.joins);
    });
    print_workbook("d:/10以内加法100题.xlsx", t1);
    EXPECT_EQ(log, c.calls);
    EXPECT_EQ(t1.text(), "\n文件自动打印中...");
  }
}

// The teacher joins the run's instance while it prints, and its PrintOut
// then sticks past its bound: the program is let go of, not ended. It is
// handed back all the same, once that call is back (the double makes the
// later calls at once): the run's workbook closed without saving, then her
// alerts as they were, shown; never quit.
class StuckAfterSheJoins : public SharedApp {
 public:
  explicit StuckAfterSheJoins(std::vector<std::string>& log)
      : SharedApp(log, Joins::in_print_out_and_sticks) {}
  bool let_go_of() const override { return stuck_; }
};

// A program that fails as told at one of its members, with the cause, as
// the system's objects fail (automation_win32.cpp): their words, and what
// becomes of the program. One busy or stuck past its bound and ended, or
// ended during the call, answers nothing more; one stuck and left running
// answers nothing more and is let go of; one that refuses a call goes on
// answering. It writes down what it is asked.
class FailingApp : public Object {
 public:
  FailingApp(std::vector<std::string>& log, std::string fails_at, Cause cause)
      : Object("Application"), state_(std::make_shared<State>()) {
    auto step = [&log, fails_at, cause,
                 state = state_](const std::string& member) {
      const std::string what = "Excel.Application: " + member;
      if (state->answers_no_more)
        throw Error(what, "not asked: the program no longer answers",
                    Cause::program_stuck, "Excel.Application");
      log.push_back(member);
      if (member != fails_at) return Value();
      state->answers_no_more = cause != Cause::program_refuses;
      state->let_go_of = cause == Cause::program_stuck;
      throw Error(what, why(cause), cause, "Excel.Application");
    };
    property(
        "Visible", [] { return Value(false); },
        [step](const Value&) { step("Visible"); });
    property(
        "DisplayAlerts", [] { return Value(true); },
        [step](const Value&) { step("DisplayAlerts"); });
    method("Quit", 0, 0, [step](const Args&) { return step("Quit"); });
    struct Book : Object {
      explicit Book(std::function<Value(const std::string&)> step)
          : Object("Workbook") {
        method("PrintOut", 0, 0,
               [step](const Args&) { return step("PrintOut"); });
        method("Close", 0, 1, [step](const Args&) { return step("Close"); });
      }
    };
    struct Books : Object {
      explicit Books(std::function<Value(const std::string&)> step)
          : Object("Workbooks") {
        method("Open", 1, 1, [step](const Args&) {
          step("Open");
          return Value(ObjectRef(std::make_shared<Book>(step)));
        });
      }
    };
    property("Workbooks", [step] {
      return Value(ObjectRef(std::make_shared<Books>(step)));
    });
  }
  bool let_go_of() const override { return state_->let_go_of; }
  bool shared_with_user() const override { return true; }

 private:
  struct State {
    bool answers_no_more = false, let_go_of = false;
  };
  static std::string why(Cause cause) {
    switch (cause) {
      case Cause::program_busy:
        return "busy for 2 s; the instance this run started was ended";
      case Cause::program_stuck:
        return "no answer within 2 s; left running: not an instance this "
               "run started";
      case Cause::program_stuck_ended:
        return "no answer within 2 s; the instance this run started was "
               "ended";
      case Cause::program_ended:
        return "the program ended during the call: 远程过程调用失败。 "
               "(0x800706BE)";
      default:
        return "拒绝访问。 (0x80070005)";
    }
  }
  std::shared_ptr<State> state_;
};

// A program busy, stuck or not starting before it took the print is passed
// over within the same print, for what create_object gives next (on
// Windows the next program, at last the program's own print); once
// PrintOut may have started, the print is never made again elsewhere.
TEST(PrintWorkbook, AProgramThatDidNotTakeThePrintIsPassedOver) {
  struct Case {
    const char* fails_at;
    Cause cause;
    bool passed_over;
  } cases[] = {
      {"Visible", Cause::program_busy, true},
      {"Open", Cause::program_stuck, true},
      {"Open", Cause::program_stuck_ended, true},
      // Turned away for all of it: never taken.
      {"PrintOut", Cause::program_busy, true},
      {"PrintOut", Cause::program_stuck_ended, false},
      {"PrintOut", Cause::program_stuck, false},
      // Not a program that is passed over: a crash, a refusal.
      {"Open", Cause::program_ended, false},
      {"Open", Cause::program_refuses, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fails_at) + " " +
                 std::to_string(static_cast<int>(c.cause)));
    std::vector<std::string> failing_log, next_log;
    TextStatusArea t1;
    int made = 0;
    testing::ScopedClass programs("Excel.Application", [&]() -> ObjectRef {
      if (made++ == 0)
        return std::make_shared<FailingApp>(failing_log, c.fails_at, c.cause);
      return std::make_shared<RecordingApp>(next_log, t1);
    });
    try {
      print_workbook("d:/10以内加法100题.xlsx", t1);
      EXPECT_TRUE(c.passed_over) << "printed elsewhere after " << c.fails_at;
      EXPECT_EQ(t1.text(), "\n文件自动打印中...");
      EXPECT_EQ(std::count(next_log.begin(), next_log.end(), "PrintOut"), 1);
    } catch (const Error& e) {
      EXPECT_FALSE(c.passed_over) << e.what();
      EXPECT_EQ(e.cause(), c.cause);
      EXPECT_EQ(made, 1) << "another program was tried";
    }
    // The program passed over asked nothing after its failure but its
    // release.
    const auto failed =
        std::find(failing_log.begin(), failing_log.end(), c.fails_at);
    ASSERT_NE(failed, failing_log.end());
    EXPECT_EQ(std::count(failing_log.begin(), failing_log.end(), "PrintOut"),
              std::string(c.fails_at) == "PrintOut" ? 1 : 0);
  }
}

TEST(PrintWorkbook, AnInstanceOfHersLetGoOfIsHandedBackOnceItAnswers) {
  std::vector<std::string> log;
  TextStatusArea t1;
  testing::ScopedClass shared("Excel.Application", [&] {
    return std::make_shared<StuckAfterSheJoins>(log);
  });
  try {
    print_workbook("d:/10以内加法100题.xlsx", t1);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.cause(), Cause::program_stuck);
  }
  EXPECT_EQ(
      log, (std::vector<std::string>{"Visible=0", "DisplayAlerts=0", "PrintOut",
                                     "Close(SaveChanges=false)",
                                     "DisplayAlerts=1", "Visible=1"}));
}

// The count of print objects sees any one reference a caller keeps — to
// the application, its Workbooks or a workbook — after Quit, and is back
// at nothing once that one goes too.
TEST(PrintApplication, TheObjectCountTellsAKeptReferenceFromAReleasedOne) {
  ScratchHome home;
  Workbook book;
  book.add_sheet().write_row("A1", {"x"});
  book.save("d:/k.xlsx");
  ASSERT_EQ(live_print_objects(), PrintObjectCount{});
  for (const char* kept : {"application", "Workbooks", "workbook"}) {
    SCOPED_TRACE(kept);
    ObjectRef app = create_object("Excel.Application");
    ObjectRef workbooks = app->get("Workbooks").as_object();
    ObjectRef workbook = workbooks->call("Open", {"d:/k.xlsx"}).as_object();
    workbook->call("Close");
    app->call("Quit");
    ObjectRef held = kept[0] == 'a'   ? app
                     : kept[0] == 'W' ? workbooks
                                      : workbook;
    app.reset();
    workbooks.reset();
    workbook.reset();
    EXPECT_NE(live_print_objects(), PrintObjectCount{});
    held.reset();
    EXPECT_EQ(live_print_objects(), PrintObjectCount{});
  }
}

}  // namespace
}  // namespace lorvane
