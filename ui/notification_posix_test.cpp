// The program, started as a desktop starts it, tells each failed run once
// as a desktop notification, through a session bus of the test's own to a
// notification server that records what it is asked to show; and its log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <iostream>
#include <set>
#include <thread>

#include "testing/cupsd.h"
#include "testing/cutting_proxy.h"
#include "testing/loopback_printer.h"
#include "testing/session_bus.h"
#include "testing/snmp_agent.h"
#include "testing/test_util.h"
#include "testing/xvfb.h"

namespace lorvane {
namespace {

namespace fs = std::filesystem;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using testing::NotificationServer;
using testing::PrivateSessionBus;

// What a server that takes markup is sent for a text.
std::string markup_escaped(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '"')
      out += "&quot;";
    else if (c == '\'')
      out += "&#39;";
    else
      out += c;
  }
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// The program with a home folder whose name a markup-taking server would
// misread ("&", "<"), on the test's display, the session bus given (or
// none).
class ToldOnTheDesktop : public ::testing::Test {
 protected:
  ToldOnTheDesktop() { fs::create_directories(home_); }

  void start(const std::string& bus_address,
             const std::string& program = LORVANE_BINARY) {
    testing::EnvChanges env = {"HOME=" + home_.string()};
    env.push_back(bus_address.empty()
                      ? "DBUS_SESSION_BUS_ADDRESS"
                      : "DBUS_SESSION_BUS_ADDRESS=" + bus_address);
    program_ = std::make_unique<testing::ChildProcess>(
        std::vector<std::string>{program}, env);
    window_ = testing::find_window("Lorvanev1.0");
    ASSERT_FALSE(window_.empty()) << program_->err();
  }

  // Clicks "10以内-加法" and waits until the run has written `lines` lines
  // to stderr in all, or has printed `jobs` jobs.
  void click_and_wait(size_t lines) {
    ASSERT_TRUE(testing::click(window_, 60, 150));
    ASSERT_TRUE(testing::eventually(30, [&] {
      return lines_of(program_->err()).size() >= lines;
    })) << program_->err();
  }

  // Closes the window; the program ends as it should.
  void close() {
    ASSERT_TRUE(testing::request_close(window_));
    EXPECT_EQ(program_->wait(10), 0) << program_->err();
  }

  // A fresh home, the default queue "office" on `device` through CUPS's
  // own backend for it (with lpadmin's `options`), and the program started
  // with the session bus given.
  void start_on_office(testing::PrivateCupsd& cupsd, const std::string& device,
                       const PrivateSessionBus& bus,
                       const std::vector<std::string>& options = {}) {
    fs::remove_all(home_);
    fs::create_directories(home_);
    cupsd.add_device_queue("office", device, options);
    cupsd.set_default("office");
    start(bus.address());
  }

  std::vector<std::string> log() {
    const fs::path log = home_ / ".local/state/lorvane/lorvane.log";
    return fs::exists(log) ? lines_of(testing::read_file(log))
                           : std::vector<std::string>{};
  }

  testing::XvfbDisplay& display_ = testing::shared_display();
  testing::ScratchDir scratch_;
  const fs::path home_ = scratch_.path() / "家 & <学校>";
  const fs::path d_ = home_ / "D";
  std::unique_ptr<testing::ChildProcess> program_;
  std::string window_;
};

// Each failed run, and a run whose print only goes wrong in part, is one
// notification: its title says what failed, its body says in plain Chinese
// what became of the worksheet, why and what to try, one body to each
// cause, made as a user meets it. No English is in it but the names. The
// program's own line is on stderr and in the log, with its date and time.
TEST_F(ToldOnTheDesktop, EachFailedRunIsToldInTheUsersWords) {
  enum class Server { none, empty, a4 };
  struct Case {
    const char* fault;
    // Makes the fault in the home folder; what it returns undoes it.
    std::function<std::function<void()>(const fs::path& d)> make_d;
    Server server;
    std::function<void(testing::PrivateCupsd&)> print_server;
    const char* title;
    const char* body;  // "{D}" for the folder, "{log}" for the log
  };
  const bool root = geteuid() == 0;
  auto nothing = [](const fs::path&) { return std::function<void()>([] {}); };
  auto mount_tmpfs = [](const fs::path& d, const std::string& options) {
    fs::create_directories(d);
    EXPECT_EQ(testing::run_command(
                  {"mount", "-t", "tmpfs", "-o", options, "tmpfs", d.string()})
                  .status,
              0);
    return std::function<void()>([d] {
      testing::run_command({"umount", "-l", d.string()});
    });
  };
  const Case cases[] = {
      {"D is a file",
       [](const fs::path& d) {
         testing::write_file(d, "not a folder");
         return std::function<void()>([] {});
       },
       Server::a4, nullptr, "文件没有保存",
       "{D} 不是文件夹（有个同名的文件占着这个名字），练习题没有保存，"
       "也没有打印。请把那个文件改名或移走后，再点一次。"},
      {"D is a link to a folder that is gone",
       [](const fs::path& d) {
         fs::create_directory_symlink(d.parent_path() / "gone", d);
         return std::function<void()>([] {});
       },
       Server::a4, nullptr, "文件没有保存",
       "找不到 {D}，练习题没有保存，也没有打印。"
       "请确认 {D} 可以使用后，再点一次。"},
      {"D cannot be written",
       [&](const fs::path& d) {
         if (root) return mount_tmpfs(d, "ro");
         fs::create_directories(d);
         fs::permissions(d, fs::perms(0555));
         return std::function<void()>(
             [d] { fs::permissions(d, fs::perms(0755)); });
       },
       Server::a4, nullptr, "文件没有保存",
       "这台电脑不允许在 {D} 里保存文件，练习题没有保存，也没有打印。"
       "请让管理这台电脑的人打开 {D} 的写入权限后，再点一次。"},
      {"D is full",
       [&](const fs::path& d) {
         if (!root) return std::function<void()>([] {});
         return mount_tmpfs(d, "size=4k");
       },
       Server::a4, nullptr, "文件没有保存",
       "{D} 已经满了，练习题没有保存，也没有打印。"
       "请删掉一些不用的文件，腾出地方后，再点一次。"},
      {"no print server", nothing, Server::none, nullptr, "没有打印",
       "练习题已保存（10以内加法100题.xlsx），但没有打印："
       "这台电脑的打印服务没有运行（或没有响应）。请重新启动电脑后，再点一次；"
       "如果还不行，请把记录文件 {log} 交给帮您维护电脑的人"
       "（它在隐藏的文件夹里：在文件管理器中按 Ctrl+H 就能看到）。"},
      {"a default printer that is gone", nothing, Server::a4,
       [this](testing::PrivateCupsd&) {
         testing::write_file(home_ / ".cups/lpoptions", "Default office\n");
       },
       "没有打印",
       "练习题已保存（10以内加法100题.xlsx），但没有打印："
       "您设的默认打印机“office”已经找不到了（可能被删掉或改了名字）。"
       "请在系统设置里重新选好默认打印机后，再点一次。"},
      {"the server's default deleted", nothing, Server::a4,
       [](testing::PrivateCupsd& cupsd) {
         cupsd.add_queue("other", "A4");
         cupsd.admin({"lpadmin", "-x", "a4"});
       },
       "没有打印",
       "练习题已保存（10以内加法100题.xlsx），但没有打印："
       "您设的默认打印机已经找不到了（可能被删掉或改了名字）。"
       "请在系统设置里重新选好默认打印机后，再点一次。"},
      {"no printer set up", nothing, Server::empty, nullptr, "没有打印",
       "练习题已保存（10以内加法100题.xlsx），但没有打印："
       "这台电脑还没有设好默认打印机。"
       "请在系统设置里选好默认打印机后，再点一次。"},
      {"a queue that refuses jobs", nothing, Server::a4,
       [](testing::PrivateCupsd& cupsd) {
         cupsd.admin({"cupsreject", "a4"});
       },
       "没有打印",
       "练习题已保存（10以内加法100题.xlsx），但没有打印：打印机“a4”"
       "现在不接受打印。请在打印机设置里恢复这台打印机后，再点一次。"},
      {"a paused printer", nothing, Server::a4,
       [](testing::PrivateCupsd& cupsd) {
         cupsd.admin({"cupsdisable", "a4"});
       },
       "还没有打印",
       "打印机“a4”被暂停了。练习题 10以内加法100题.xlsx 还在打印队列里，"
       "恢复后会打印出来。请在打印机设置里恢复这台打印机，不用再点一次。"},
  };
  std::set<std::string> bodies;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    if (std::string_view(c.fault) == "D is full" && !root) {
      std::cout << "not as root: no small file system for \"D is full\"\n";
      continue;
    }
    fs::remove_all(home_);
    fs::create_directories(home_ / ".cups");
    testing::OnExit undo(c.make_d(d_));
    std::unique_ptr<testing::PrivateCupsd> cupsd;
    if (c.server != Server::none) {
      cupsd = std::make_unique<testing::PrivateCupsd>();
      if (c.server == Server::a4) {
        cupsd->add_queue("a4", "A4");
        cupsd->set_default("a4");
      }
      if (c.print_server) c.print_server(*cupsd);
    }
    PrivateSessionBus bus(NotificationServer::recording);
    start(bus.address());
    click_and_wait(1);
    ASSERT_TRUE(
        testing::eventually(10, [&] { return !bus.notifications().empty(); }));
    close();
    // Its own line (libxlsxwriter writes lines of its own to stderr).
    std::vector<std::string> err;
    for (const std::string& line : lines_of(program_->err()))
      if (line.starts_with("lorvane: ")) err.push_back(line);
    ASSERT_EQ(err.size(), 1u) << program_->err();
    const auto told = bus.notifications();
    ASSERT_EQ(told.size(), 1u);
    const PrivateSessionBus::Notification& n = told[0];
    EXPECT_EQ(n.app_name, "Lorvane");
    // Run from its build folder, which no icon theme knows: the picture
    // the build drew, by its path.
    EXPECT_EQ(n.app_icon, LORVANE_BINARY_DIR "/icons/48x48/lorvane.png");
    EXPECT_EQ(n.desktop_entry, "lorvane");
    EXPECT_EQ(n.summary, c.title);
    EXPECT_EQ(n.replaces_id, 0u);
    // The server's own time; a job that waits is told until it prints.
    EXPECT_EQ(n.expire_timeout,
              std::string_view(c.title) == "还没有打印" ? 0 : -1);
    EXPECT_EQ(n.urgency, 1);  // normal
    std::string body = c.body;
    const std::string log_file =
        (home_ / ".local/state/lorvane/lorvane.log").string();
    for (const auto& [name, text] :
         {std::pair<std::string, std::string>{"{D}", d_.string()},
          {"{log}", log_file}})
      for (size_t at; (at = body.find(name)) != std::string::npos;)
        body.replace(at, name.size(), text);
    EXPECT_EQ(n.body, markup_escaped(body)) << err[0];
    bodies.insert(body);
    // No English beyond the names.
    std::string words = body;
    for (const std::string& name :
         {d_.string(), log_file, std::string("xlsx"), std::string("a4"),
          std::string("office"), std::string("Ctrl+H")})
      for (size_t at; (at = words.find(name)) != std::string::npos;)
        words.erase(at, name.size());
    EXPECT_THAT(words, Not(ContainsRegex("[A-Za-z]"))) << words;
    const std::vector<std::string> log = this->log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_THAT(log[0], MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} "
                                     "[0-9]{2}:[0-9]{2}:[0-9]{2} [-+][0-9]{4} "
                                     "lorvane: .*"));
    EXPECT_TRUE(log[0].ends_with(err[0])) << log[0];
  }
  EXPECT_EQ(bodies.size(), std::size(cases) - (root ? 0 : 1));
}

TEST_F(ToldOnTheDesktop, ARunThatPrintsShowsNothing) {
  testing::PrivateCupsd cupsd;
  cupsd.add_queue("a4", "A4");
  cupsd.set_default("a4");
  PrivateSessionBus bus(NotificationServer::recording);
  start(bus.address());
  ASSERT_TRUE(testing::click(window_, 60, 150));
  EXPECT_EQ(cupsd.completed_jobs(1).size(), 1u);
  close();
  EXPECT_EQ(program_->err(), "");
  EXPECT_TRUE(bus.notifications().empty());
  EXPECT_TRUE(log().empty());
}

// What a printer's fault is told as, through CUPS's own backends: the
// body, and the printer's words in the log.
#define KEPT_IN_QUEUE "练习题 10以内加法100题.xlsx 还在打印队列里，"
constexpr const char* kUnreachable =
    "连不上打印机“office”（可能没有开机、没有连好线，或网络断了）"
    "。" KEPT_IN_QUEUE
    "接通后会自动打印出来。请打开打印机、连好线，不用再点一次。";

// A print is followed until it is on paper, through CUPS's own backends as
// a school's printers meet them. A printer switched off (its port refuses),
// one whose backend stopped its queue (the IPP printer at its address has
// no such queue), one paused by someone: each is told once
// within its bound however often the backend tries again, in plain
// Chinese: what happened, that the job is kept and prints once the printer
// is ready, what to do, and that no second click is needed; the notice
// stays until then (no timeout). Once mended the job prints by itself, and
// what was told of it is taken away. Each change is in the log with the
// printer's words and the server's own job id.
TEST_F(ToldOnTheDesktop, APrintIsFollowedToThePaper) {
  using Way = testing::LoopbackPrinter::Way;
  struct Case {
    const char* printer;
    Way way;
    std::vector<std::string> options;
    std::function<void(testing::PrivateCupsd&, testing::LoopbackPrinter&)> make,
        mend;
    const char* body;
    const char* logged;  // the printer's words in the log
    double within;       // seconds from the click
    bool ipp = false;    // on the IPP printer, not the raw port
  };
  // A printer that speaks IPP, as a driverless one does, for CUPS's ipp
  // backend.
  testing::PrivateCupsd ipp_printer("", true);
  auto nothing = [](testing::PrivateCupsd&, testing::LoopbackPrinter&) {};
  auto switch_on = [](testing::PrivateCupsd&, testing::LoopbackPrinter& p) {
    p.become(Way::prints);
  };
  const Case cases[] = {
      {"switched off: its port refuses",
       Way::off,
       {},
       nothing,
       switch_on,
       kUnreachable,
       "The printer may not exist or is unavailable",
       40},
      {"its queue stopped by its backend: no such printer at the address",
       Way::prints,
       {},
       nothing,
       [&](testing::PrivateCupsd& cupsd, testing::LoopbackPrinter&) {
         ipp_printer.add_queue("office", "A4");
         cupsd.admin({"cupsenable", "office"});
       },
       "打印机“office”出了错，停下来了。" KEPT_IN_QUEUE
       "打印机恢复后会打印出来。请检查打印机是否开机、连好线、"
       "有纸，再在打印机设置里恢复这台打印机，不用再点一次。",
       "The printer configuration is incorrect",
       20,
       true},
      {"paused by someone",
       Way::prints,
       {},
       [](testing::PrivateCupsd& cupsd, testing::LoopbackPrinter&) {
         cupsd.admin({"cupsdisable", "office"});
       },
       [](testing::PrivateCupsd& cupsd, testing::LoopbackPrinter&) {
         cupsd.admin({"cupsenable", "office"});
       },
       "打印机“office”被暂停了。" KEPT_IN_QUEUE
       "恢复后会打印出来。请在打印机设置里恢复这台打印机，不用再点一次。",
       "printer says \"Paused\"",
       10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printer);
    testing::LoopbackPrinter printer(c.way);
    testing::PrivateCupsd cupsd;
    PrivateSessionBus bus(NotificationServer::recording);
    start_on_office(cupsd,
                    c.ipp ? "ipp://127.0.0.1:" +
                                std::to_string(ipp_printer.port()) +
                                "/printers/office"
                          : printer.device_uri(),
                    bus, c.options);
    c.make(cupsd, printer);
    ASSERT_TRUE(testing::click(window_, 60, 150));
    ASSERT_TRUE(testing::eventually(c.within,
                                    [&] {
                                      const auto told = bus.notifications();
                                      return !told.empty() &&
                                             told.back().body == c.body;
                                    }))
        << program_->err() << cupsd.error_log();
    // Told once: the printer the same for some looks (and tries) more.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    auto told = bus.notifications();
    ASSERT_EQ(told.size(), 1u) << program_->err();
    EXPECT_EQ(told[0].summary, "还没有打印");
    EXPECT_EQ(told[0].expire_timeout, 0);  // until it is over
    EXPECT_TRUE(cupsd.completed_jobs(0, 0).empty());
    EXPECT_EQ(printer.printed(), 0);
    c.mend(cupsd, printer);
    EXPECT_EQ(cupsd.completed_jobs(1, 45).size(), 1u) << cupsd.error_log();
    EXPECT_EQ(c.ipp ? ipp_printer.completed_jobs(1).size()
                    : static_cast<size_t>(printer.printed()),
              1u);
    // On paper: what was told of it is taken away (a line that it prints
    // again may come between).
    ASSERT_TRUE(testing::eventually(10, [&] { return !bus.closed().empty(); }))
        << program_->err();
    EXPECT_EQ(bus.closed(), std::vector<unsigned>{1u});
    told = bus.notifications();
    for (size_t i = 1; i < told.size(); ++i) {
      EXPECT_EQ(told[i].summary, "打印提示");
      EXPECT_EQ(told[i].body,
                "打印机“office”已恢复，练习题 10以内加法100题.xlsx 正在打印。");
      EXPECT_EQ(told[i].replaces_id, 1u);
    }
    close();
    const std::vector<std::string> log = this->log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_THAT(log[0], HasSubstr(c.logged));
    // The server's own id of the job, as lpstat shows it ("office-1").
    EXPECT_THAT(log[0], HasSubstr("print: job 1 (10以内加法100题.xlsx)"));
    EXPECT_THAT(log.back(), HasSubstr("printed"));
  }
}

// A network printer's faults as its SNMP agent shows them to CUPS's socket
// backend (hrPrinterDetectedErrorState, the toner's level), reported as
// "-warning" or "-report" while the printer holds the job it has taken:
// each is told once the job has made no progress for a while, in the words
// on a printer, and taken away once the printer, mended, prints it. In a
// network namespace of the test's own, where its agent, print server and
// printer have the loopback to themselves.
TEST_F(ToldOnTheDesktop, APrintersFaultsAreToldAsItsAgentReportsThem) {
  if (auto outside = testing::run_in_own_network(
          "ToldOnTheDesktop.APrintersFaultsAreToldAsItsAgentReportsThem")) {
    EXPECT_EQ(outside->status, 0) << outside->out << outside->err;
    EXPECT_THAT(outside->out, HasSubstr("[  PASSED  ] 1 test."));
    return;
  }
  if (!testing::in_own_network())
    GTEST_SKIP() << "not as root: no network of the test's own for port 161";
  const struct {
    const char* fault;
    const char* body;
  } cases[] = {
      {"no-paper", "打印机“office”没有纸了。" KEPT_IN_QUEUE
                   "放好纸后会自动打印出来。请在纸盒里放好纸，不用再点一次。"},
      {"jammed", "打印机“office”卡纸了。" KEPT_IN_QUEUE
                 "取出卡住的纸后会自动打印出来。请按打印机上的提示取出卡纸，"
                 "不用再点一次。"},
      {"door-open", "打印机“office”的前盖或盖板开着。" KEPT_IN_QUEUE
                    "关好后会自动打印出来。请把打印机的前盖、盖板都关好，"
                    "不用再点一次。"},
      {"toner-empty", "打印机“office”的墨粉或墨水用完了。" KEPT_IN_QUEUE
                      "换上新的后会自动打印出来。请换上新的粉盒或墨盒，"
                      "不用再点一次。"},
      {"input-tray-missing",
       "打印机“office”的纸盒没有装好。" KEPT_IN_QUEUE
       "装好后会自动打印出来。请把纸盒推回打印机里装好，不用再点一次。"},
      {"output-full", "打印机“office”的出纸托盘满了。" KEPT_IN_QUEUE
                      "拿走后会接着打印。请把出纸托盘上打好的纸拿走，"
                      "不用再点一次。"},
  };
  testing::SnmpAgent agent;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    agent.show({c.fault});
    // It takes the connection and holds the job, as a printer with a fault
    // does.
    testing::LoopbackPrinter printer(testing::LoopbackPrinter::Way::stalled);
    testing::PrivateCupsd cupsd;
    PrivateSessionBus bus(NotificationServer::recording);
    start_on_office(cupsd, printer.device_uri(), bus);
    ASSERT_TRUE(testing::click(window_, 60, 150));
    ASSERT_TRUE(
        testing::eventually(25, [&] { return !bus.notifications().empty(); }))
        << program_->err() << cupsd.error_log() << agent.log();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const auto told = bus.notifications();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].summary, "还没有打印");
    EXPECT_EQ(told[0].body, c.body);
    agent.show({});
    printer.become(testing::LoopbackPrinter::Way::prints);
    EXPECT_EQ(cupsd.completed_jobs(1, 30).size(), 1u) << cupsd.error_log();
    EXPECT_EQ(printer.printed(), 1);
    ASSERT_TRUE(testing::eventually(10, [&] { return !bus.closed().empty(); }))
        << program_->err();
    close();
  }
}

// A printer the backend cannot reach that has no port to refuse: a USB
// printer unplugged (the usb backend waits for it), a print port that
// takes no connection through lpd. Told within the bound (a second click
// meanwhile is told as a second copy waiting), and told again once the job
// is cancelled: it will not print.
TEST_F(ToldOnTheDesktop, APrinterUnpluggedOrBusyIsToldWithinItsBound) {
  testing::LoopbackPrinter refusing(testing::LoopbackPrinter::Way::off);
  const struct {
    const char* printer;
    std::string device;
    const char* body;
  } cases[] = {
      {"a USB printer unplugged",
       "usb://HP/LaserJet%20P1102?serial=LORVANE0TEST", kUnreachable},
      {"an lpd port that refuses",
       "lpd://127.0.0.1:" + std::to_string(refusing.port()) + "/queue",
       "打印机“office”一直没有接收这份练习题（它可能正在打印别人的文件，"
       "也可能没有开机）。" KEPT_IN_QUEUE "打印机空下来后会自动打印出来。"
       "如果打印机没有在打印，请打开它、连好线，不用再点一次。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.printer);
    testing::PrivateCupsd cupsd;
    PrivateSessionBus bus(NotificationServer::recording);
    start_on_office(cupsd, c.device, bus);
    const auto clicked = std::chrono::steady_clock::now();
    ASSERT_TRUE(testing::click(window_, 60, 150));
    ASSERT_TRUE(
        testing::eventually(40, [&] { return !bus.notifications().empty(); }))
        << program_->err() << cupsd.error_log();
    // Not before the bound: a printer that is there starts within it.
    EXPECT_GE(std::chrono::steady_clock::now() - clicked,
              std::chrono::seconds(20));
    auto told = bus.notifications();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].summary, "还没有打印");
    EXPECT_EQ(told[0].body, c.body);
    size_t jobs = 1;
    if (std::string_view(c.body) == kUnreachable) {
      // She clicks again: the second copy waits behind the first, and she
      // is told so.
      ASSERT_TRUE(testing::click(window_, 60, 150));
      ++jobs;
      ASSERT_TRUE(testing::eventually(40, [&] {
        return bus.notifications().size() == 2;
      })) << program_->err();
      told = bus.notifications();
      EXPECT_EQ(told[1].summary, "还没有打印");
      EXPECT_EQ(
          told[1].body,
          std::string(c.body) +
              "现在共有 2 份练习题在等这台打印机，好了以后都会打印出来。");
      EXPECT_EQ(told[1].replaces_id, 1u);
    }
    // Each job cancelled is told (two at once may be one notification: the
    // later replaces the earlier before it is shown).
    cupsd.admin({"cancel", "-a", "office"});
    ASSERT_TRUE(testing::eventually(10, [&] {
      told = bus.notifications();
      return told.size() > jobs && told.back().summary == "没有打印";
    })) << program_->err();
    told = bus.notifications();
    EXPECT_EQ(told.back().summary, "没有打印");
    EXPECT_THAT(told.back().body, HasSubstr("被取消或中断了"));
    EXPECT_EQ(told.back().replaces_id, 1u);
    close();
  }
}

// A printer that is there is told nothing, however long it takes the job:
// one that prints, and one that has taken the whole job and not yet said
// it is done (its backend "waiting for the printer to finish").
TEST_F(ToldOnTheDesktop, APrinterThatHasTheJobIsToldNothing) {
  using Way = testing::LoopbackPrinter::Way;
  for (Way way : {Way::prints, Way::stalled}) {
    SCOPED_TRACE(way == Way::prints ? "prints" : "stalled");
    testing::LoopbackPrinter printer(way);
    testing::PrivateCupsd cupsd;
    PrivateSessionBus bus(NotificationServer::recording);
    start_on_office(cupsd, printer.device_uri(), bus);
    ASSERT_TRUE(testing::click(window_, 60, 150));
    if (way == Way::prints) {
      EXPECT_EQ(cupsd.completed_jobs(1, 20).size(), 1u);
      EXPECT_EQ(printer.printed(), 1);
    } else {
      // Past the bound of a printer not reached.
      std::this_thread::sleep_for(std::chrono::seconds(35));
      EXPECT_TRUE(cupsd.completed_jobs(0, 0).empty());
    }
    close();
    EXPECT_TRUE(bus.notifications().empty());
    EXPECT_TRUE(log().empty()) << log()[0];
  }
}

// A print that goes through takes away a failure still on screen from the
// runs before it.
TEST_F(ToldOnTheDesktop, APrintOnPaperTakesAwayAnEarlierFailure) {
  testing::PrivateCupsd cupsd;
  cupsd.add_queue("a4", "A4");
  cupsd.set_default("a4");
  testing::write_file(d_, "not a folder");
  PrivateSessionBus bus(NotificationServer::recording);
  start(bus.address());
  click_and_wait(1);
  ASSERT_TRUE(
      testing::eventually(10, [&] { return bus.notifications().size() == 1; }));
  EXPECT_EQ(bus.notifications()[0].summary, "文件没有保存");
  fs::remove(d_);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  ASSERT_TRUE(testing::click(window_, 60, 150));
  EXPECT_EQ(cupsd.completed_jobs(1).size(), 1u);
  ASSERT_TRUE(testing::eventually(10, [&] { return !bus.closed().empty(); }));
  close();
  EXPECT_EQ(bus.closed(), std::vector<unsigned>{1u});
  EXPECT_EQ(bus.notifications().size(), 1u);
}

// A program that cannot open its window (no display) tells the desktop
// before it ends: what it was given is delivered, not dropped at the end.
TEST_F(ToldOnTheDesktop, AWindowThatCannotOpenIsToldOnTheDesktop) {
  PrivateSessionBus bus(NotificationServer::recording);
  testing::ChildProcess program({LORVANE_BINARY},
                                {"HOME=" + home_.string(), "DISPLAY=:4093",
                                 "DBUS_SESSION_BUS_ADDRESS=" + bus.address()});
  EXPECT_EQ(program.wait(10), 1);
  EXPECT_THAT(program.err(), HasSubstr("lorvane: cannot open the window: "));
  const auto told = bus.notifications();
  ASSERT_EQ(told.size(), 1u) << program.err();
  EXPECT_EQ(told[0].summary, "Lorvane 出错了");
}

// The same failure on click after click replaces what was shown, never
// piles up.
TEST_F(ToldOnTheDesktop, ABurstOfFailuresReplacesTheLastNotification) {
  testing::write_file(d_, "not a folder");
  PrivateSessionBus bus(NotificationServer::recording);
  start(bus.address());
  for (size_t run = 1; run <= 3; ++run) {
    // Further apart than a double-click, whose second click is no run.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    click_and_wait(run);
    ASSERT_TRUE(testing::eventually(
        10, [&] { return bus.notifications().size() >= run; }));
  }
  close();
  const auto told = bus.notifications();
  ASSERT_EQ(told.size(), 3u);
  EXPECT_EQ(told[0].replaces_id, 0u);
  EXPECT_EQ(told[1].replaces_id, 1u);
  EXPECT_EQ(told[2].replaces_id, 1u);
  EXPECT_EQ(log().size(), 3u);
}

// A notification server that crashed and was started again while the
// program runs gets the next notification, not the one that is gone.
TEST_F(ToldOnTheDesktop, AServerStartedAgainGetsTheNextNotification) {
  testing::write_file(d_, "not a folder");
  PrivateSessionBus bus(NotificationServer::recording);
  start(bus.address());
  click_and_wait(1);
  ASSERT_TRUE(
      testing::eventually(10, [&] { return bus.notifications().size() == 1; }));
  bus.restart_notification_server();
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  click_and_wait(2);
  ASSERT_TRUE(
      testing::eventually(10, [&] { return bus.notifications().size() == 2; }));
  close();
  EXPECT_EQ(bus.notifications()[1].summary, "文件没有保存");
}

// A program installed where no picture was drawn beside it names the icon
// theme's "lorvane", which its package installs.
TEST_F(ToldOnTheDesktop, AnInstalledProgramNamesTheThemesIcon) {
  testing::write_file(d_, "not a folder");
  const fs::path bin = scratch_.path() / "usr/bin";
  fs::create_directories(bin);
  fs::copy_file(LORVANE_BINARY, bin / "lorvane");
  PrivateSessionBus bus(NotificationServer::recording);
  start(bus.address(), bin / "lorvane");
  click_and_wait(1);
  ASSERT_TRUE(
      testing::eventually(10, [&] { return !bus.notifications().empty(); }));
  close();
  EXPECT_EQ(bus.notifications()[0].app_icon, "lorvane");
}

// On the notification server of Debian's own desktop packages
// (notification-daemon, on the test's display) the notification shows as a
// window of its own, with the program's icon (run from the build folder:
// the picture drawn there). The picture is kept as notification.png in the
// build folder, for the README.
TEST_F(ToldOnTheDesktop, ARealServerShowsItWithItsIcon) {
  testing::write_file(d_, "not a folder");
  PrivateSessionBus bus(NotificationServer::none);
  const testing::EnvChanges env = {"DBUS_SESSION_BUS_ADDRESS=" + bus.address(),
                                   "HOME=" + home_.string(), "NO_AT_BRIDGE=1"};
  testing::ChildProcess server(
      {"/usr/lib/notification-daemon/notification-daemon"}, env);
  ASSERT_TRUE(testing::eventually(10, [&] {
    return testing::run_command(
               {"dbus-send", "--print-reply", "--dest=org.freedesktop.DBus",
                "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                "string:org.freedesktop.Notifications"},
               env)
               .out.find("boolean true") != std::string::npos;
  })) << server.err();
  start(bus.address());
  click_and_wait(1);
  ASSERT_TRUE(testing::eventually(10, [&] {
    return testing::run_command({"xwininfo", "-root", "-tree"})
               .out.find("\"Notification\": (\"notification-daemon\"") !=
           std::string::npos;
  })) << server.err();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // drawn
  testing::run_command({"import", "-window", "root", "-crop", "1024x345+0+0",
                        LORVANE_BINARY_DIR "/notification.png"});
  close();
}

// A desktop that does not answer never holds the window: a notification
// server that takes every call and answers none (D-Bus would wait 25 s for
// each), a service the bus starts that never takes the name (the bus
// waits 25 s for it), and a bus that takes the connection and never speaks
// (for ever). Each failed click is told on stderr and in the log, the
// window answers at once after it and takes the next click, and it closes
// without waiting for the desktop.
TEST_F(ToldOnTheDesktop, ADesktopThatDoesNotAnswerNeverHoldsTheWindow) {
  struct Case {
    const char* desktop;
    NotificationServer server;  // none: a bus that never speaks
  } cases[] = {
      {"a notification server that never answers", NotificationServer::silent},
      {"a service that never starts", NotificationServer::never_starting},
      {"a bus that never speaks", NotificationServer::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.desktop);
    fs::remove_all(home_);
    fs::create_directories(home_);
    testing::write_file(d_, "not a folder");
    std::unique_ptr<PrivateSessionBus> bus;
    std::unique_ptr<testing::SilentServer> mute;
    std::string address;
    if (c.server == NotificationServer::none) {
      mute = std::make_unique<testing::SilentServer>(scratch_.path() /
                                                     "mute.sock");
      address = "unix:path=" + (scratch_.path() / "mute.sock").string();
    } else {
      bus = std::make_unique<PrivateSessionBus>(c.server);
      address = bus->address();
    }
    start(address);
    for (size_t run = 1; run <= 3; ++run) {
      // Further apart than a double-click, whose second click is no run.
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
      click_and_wait(run);
      EXPECT_TRUE(testing::answers_ping(window_, 2)) << "after click " << run;
    }
    if (c.server == NotificationServer::never_starting) {
      EXPECT_TRUE(bus->service_started());
    }
    const auto closing = std::chrono::steady_clock::now();
    close();
    EXPECT_LT(std::chrono::steady_clock::now() - closing,
              std::chrono::seconds(3));
    EXPECT_EQ(log().size(), 3u);
  }
}

// Without a session bus, or with no notification server on it, a failed
// run is what it was: its line on stderr, the window going on; the log
// still gets the line.
TEST_F(ToldOnTheDesktop, WithoutABusOrServerTheRunGoesOnAndTheLogHasTheLine) {
  for (bool bus_there : {false, true}) {
    SCOPED_TRACE(bus_there ? "a bus without a notification server"
                           : "no session bus");
    fs::remove_all(home_);
    fs::create_directories(home_);
    testing::write_file(d_, "not a folder");
    std::unique_ptr<PrivateSessionBus> bus;
    if (bus_there)
      bus = std::make_unique<PrivateSessionBus>(NotificationServer::none);
    start(bus ? bus->address() : "");
    click_and_wait(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    click_and_wait(2);
    close();
    const std::vector<std::string> err = lines_of(program_->err());
    ASSERT_EQ(err.size(), 2u) << program_->err();
    EXPECT_THAT(err[0], HasSubstr("lorvane: save workbook: "));
    const std::vector<std::string> log = this->log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_TRUE(log[1].ends_with(err[1]));
  }
}

}  // namespace
}  // namespace lorvane
