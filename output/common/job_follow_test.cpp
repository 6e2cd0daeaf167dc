#include "output/common/job_follow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace lorvane {
namespace {

using Job = JobLook::Job;

// What printers say, as CUPS's backends and the Windows spooler (read into
// IPP's words) put it, and what the teacher is told of it.
TEST(JobFollow, WhatAPrinterSaysComesToOneCause) {
  struct Case {
    const char* says;
    JobLook look;
    std::optional<Cause> told;
  };
  const Case cases[] = {
      {"waiting its turn", {Job::pending, {}, false, {}, ""}, std::nullopt},
      {"printing",
       {Job::processing, {"job-printing"}, false, {}, ""},
       std::nullopt},
      {"toner low is only a warning",
       {Job::processing, {}, false, {"toner-low-warning"}, ""},
       std::nullopt},
      {"a backend still connecting: only a wait tells",
       {Job::processing, {}, false, {"connecting-to-device"}, ""},
       std::nullopt},
      {"offline, as CUPS reports it",
       {Job::processing, {}, false, {"offline-report"}, ""},
       Cause::printer_unreachable},
      {"the spooler's offline",
       {Job::pending, {}, false, {"offline"}, ""},
       Cause::printer_unreachable},
      {"out of paper",
       {Job::processing,
        {},
        false,
        {"media-empty-error", "media-needed-error"},
        "Out of paper"},
       Cause::paper_out},
      {"media needed alone",
       {Job::processing, {}, false, {"media-needed"}, ""},
       Cause::paper_out},
      {"jammed, with the tray empty too",
       {Job::processing,
        {},
        false,
        {"media-empty-error", "media-jam-error"},
        ""},
       Cause::paper_jam},
      {"a cover open",
       {Job::processing, {}, false, {"cover-open-error"}, ""},
       Cause::door_open},
      {"toner empty",
       {Job::processing, {}, false, {"toner-empty-error"}, ""},
       Cause::marker_empty},
      {"paused by someone",
       {Job::pending, {}, true, {"paused"}, "Paused"},
       Cause::printer_paused},
      {"stopped by its error policy",
       {Job::pending,
        {"printer-stopped"},
        true,
        {"paused"},
        "Unable to connect to printer"},
       Cause::printer_error},
      {"the spooler's error",
       {Job::pending, {}, false, {"needs-attention"}, ""},
       Cause::printer_error},
      {"given back to be tried again",
       {Job::held,
        {"resources-are-not-ready"},
        false,
        {},
        "Unable to connect to printer"},
       Cause::job_retry_later},
      {"held by someone",
       {Job::held, {"job-hold-until-specified"}, false, {}, ""},
       Cause::job_paused},
      {"a tray out of the printer",
       {Job::processing, {}, false, {"input-tray-missing-error"}, ""},
       Cause::input_tray_missing},
      {"the waste toner box full",
       {Job::processing, {}, false, {"marker-waste-full-error"}, ""},
       Cause::marker_waste_full},
      {"the output tray full",
       {Job::processing, {}, false, {"output-area-full-error"}, ""},
       Cause::output_full},
      {"a jam only warned of: told once the job stalls",
       {Job::processing, {}, false, {"media-jam-warning"}, ""},
       std::nullopt},
      {"a door open reported, by SNMP",
       {Job::processing, {}, false, {"door-open-report"}, ""},
       std::nullopt},
      {"a stopped queue, the tray empty only warned of",
       {Job::pending,
        {"printer-stopped"},
        true,
        {"media-empty-warning", "paused"},
        "Out of paper"},
       Cause::paper_out},
      {"what runs low is no fault",
       {Job::processing,
        {},
        false,
        {"media-low-report", "marker-supply-low-warning",
         "marker-waste-almost-full-warning", "toner-low"},
        ""},
       std::nullopt},
      {"done, the printer out of paper since",
       {Job::completed, {}, false, {"media-empty-error"}, ""},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    EXPECT_EQ(condition_of(c.look), c.told);
  }
}

// What holds a job only when it makes no progress: a fault warned of or
// reported, a backend's own words that it waits for its device (as CUPS
// says them in English and in Chinese).
TEST(JobFollow, WhatOnlyAWaitShows) {
  struct Case {
    const char* says;
    JobLook look;
    std::optional<Cause> warned;
    DeviceWait wait;
  };
  const DeviceWait none = DeviceWait::none;
  const Case cases[] = {
      {"IPP Everywhere out of paper",
       {Job::processing, {}, false, {"media-empty-warning"}, ""},
       Cause::paper_out,
       none},
      {"a cover open, reported",
       {Job::processing, {}, false, {"cover-open-report"}, ""},
       Cause::door_open,
       none},
      {"toner low",
       {Job::processing, {}, false, {"toner-low-warning"}, ""},
       std::nullopt,
       none},
      {"done",
       {Job::completed, {}, false, {"media-empty-warning"}, ""},
       std::nullopt,
       none},
      {"socket: nothing answers",
       {Job::processing,
        {"job-printing"},
        false,
        {},
        "The printer may not exist or is unavailable at this time."},
       std::nullopt,
       DeviceWait::unreached},
      {"the same, from a server in Chinese",
       {Job::processing,
        {"job-printing"},
        false,
        {},
        "打印机暂时不存在或不可用。"},
       std::nullopt,
       DeviceWait::unreached},
      {"usb: unplugged",
       {Job::processing, {}, false, {}, "正在等待打印机变得可用。"},
       std::nullopt,
       DeviceWait::unreached},
      {"a job behind one that waits",
       {Job::pending,
        {},
        false,
        {},
        "Waiting for printer to become available."},
       std::nullopt,
       DeviceWait::unreached},
      {"lpd: the port refuses",
       {Job::processing, {}, false, {}, "The printer is in use."},
       std::nullopt,
       DeviceWait::busy},
      {"lpd, its own words",
       {Job::processing,
        {},
        false,
        {},
        "Network host \"127.0.0.1\" is busy, down, or unreachable; will retry "
        "in 30 seconds."},
       std::nullopt,
       DeviceWait::busy},
      {"connected",
       {Job::processing, {}, false, {}, "Connected to printer."},
       std::nullopt,
       none},
      {"a host name still being looked up",
       {Job::processing,
        {"job-printing"},
        false,
        {"connecting-to-device"},
        "Looking up \"office-printer.local\"..."},
       std::nullopt,
       DeviceWait::unreached},
      {"all sent, the printer finishing",
       {Job::processing,
        {},
        false,
        {"cups-waiting-for-job-completed"},
        "Connecting to printer."},
       std::nullopt,
       none},
      {"held",
       {Job::held, {}, false, {}, "The printer is not responding."},
       std::nullopt,
       none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    EXPECT_EQ(warned_of(c.look), c.warned);
    EXPECT_EQ(device_wait_of(c.look), c.wait);
  }
}

// A watch that answers the looks it is given, in turn, then the last for
// ever; an empty look is a spooler that did not answer.
class ScriptedWatch final : public JobWatch {
 public:
  explicit ScriptedWatch(std::deque<std::optional<JobLook>> looks)
      : looks_(std::move(looks)) {}
  std::optional<JobLook> look() override {
    std::lock_guard<std::mutex> lock(mutex_);
    std::optional<JobLook> next = looks_.front();
    if (looks_.size() > 1) looks_.pop_front();
    return next;
  }

 private:
  std::mutex mutex_;
  std::deque<std::optional<JobLook>> looks_;
};

std::vector<PrintEvent> events_until(
    JobFollower& follower,
    const std::function<bool(const std::vector<PrintEvent>&)>& done) {
  std::vector<PrintEvent> all;
  const auto give_up =
      std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done(all) && std::chrono::steady_clock::now() < give_up) {
    for (PrintEvent& e : follower.take()) all.push_back(std::move(e));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return all;
}

bool ends(const std::vector<PrintEvent>& events) {
  return !events.empty() &&
         (events.back().kind == PrintEvent::Kind::completed ||
          events.back().kind == PrintEvent::Kind::ended);
}

// A job that waits on an empty tray is told once however long it waits,
// again when it changes (jammed as the paper goes in), not again when it
// only goes back to waiting its turn or the spooler misses a look; its
// printing again is told, then its completion.
TEST(JobFollow, EachChangeIsToldOnceUntilTheJobIsOnPaper) {
  // The filters counted no page before the tray was found empty.
  const JobLook empty{Job::processing, {}, false, {"media-empty-error"}, "", 0};
  const JobLook jam{Job::processing, {}, false, {"media-jam-error"}, "", 0};
  const JobLook waiting{Job::pending, {}, false, {}, ""};
  JobLook printing{Job::processing, {"job-printing"}, false, {}, ""};
  JobLook more = printing;
  printing.impressions = 0;
  more.impressions = 1;
  const JobLook done{Job::completed, {}, false, {}, ""};
  std::atomic<int> alerts{0};
  JobFollower follower(std::chrono::milliseconds(5),
                       std::chrono::milliseconds(5), [&] { ++alerts; });
  follower.follow(
      std::make_unique<ScriptedWatch>(std::deque<std::optional<JobLook>>{
          empty, empty, std::nullopt, empty, jam, waiting, jam, printing,
          printing, more, more, done}),
      "a4", "10以内加法100题.xlsx");
  const std::vector<PrintEvent> events = events_until(follower, ends);
  using Kind = PrintEvent::Kind;
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].kind, Kind::condition);
  EXPECT_EQ(events[0].cause, Cause::paper_out);
  EXPECT_EQ(events[1].kind, Kind::condition);
  EXPECT_EQ(events[1].cause, Cause::paper_jam);
  EXPECT_EQ(events[2].kind, Kind::cleared);
  EXPECT_EQ(events[3].kind, Kind::completed);
  for (const PrintEvent& e : events) {
    EXPECT_EQ(e.printer, "a4");
    EXPECT_EQ(e.title, "10以内加法100题.xlsx");
    EXPECT_EQ(e.job, events[0].job);
  }
  EXPECT_GE(alerts.load(), 1);
}

// A printer switched off: its backend's tries, the moment it gives up, the
// job given back between them and taken up again, are one thing to the
// teacher, told once.
TEST(JobFollow, ASwitchedOffPrinterIsToldOnceAcrossItsRetries) {
  const JobLook trying{Job::processing,
                       {},
                       false,
                       {"connecting-to-device"},
                       "Unable to connect to printer"};
  const JobLook given_back{Job::held,
                           {"resources-are-not-ready"},
                           false,
                           {},
                           "Unable to connect to printer"};
  // The backend gone, its reasons with it, the job not yet given back.
  const JobLook giving_up{Job::processing,
                          {"job-printing"},
                          false,
                          {},
                          "Unable to connect to printer"};
  const JobLook released{Job::pending, {}, false, {}, ""};
  const JobLook done{Job::completed, {}, false, {}, ""};
  JobFollower follower(std::chrono::milliseconds(5),
                       std::chrono::milliseconds(5), nullptr);
  follower.follow(
      std::make_unique<ScriptedWatch>(std::deque<std::optional<JobLook>>{
          trying, giving_up, given_back, released, trying, giving_up,
          given_back, released, done}),
      "office", "x.xlsx");
  const std::vector<PrintEvent> events = events_until(follower, ends);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].cause, Cause::job_retry_later);
  EXPECT_EQ(events[1].kind, PrintEvent::Kind::completed);
}

// Jobs are followed side by side; one cancelled ends unprinted, one gone
// from the spooler (Windows drops a printed job) counts as printed.
TEST(JobFollow, JobsEndCancelledOrGone) {
  JobFollower follower(std::chrono::milliseconds(5),
                       std::chrono::milliseconds(5), nullptr);
  follower.follow(
      std::make_unique<ScriptedWatch>(std::deque<std::optional<JobLook>>{
          JobLook{Job::pending, {}, true, {"paused"}, "Paused"},
          JobLook{Job::cancelled, {}, true, {"paused"}, ""}}),
      "a", "one.xlsx");
  follower.follow(
      std::make_unique<ScriptedWatch>(std::deque<std::optional<JobLook>>{
          JobLook{Job::processing, {}, false, {}, ""},
          JobLook{Job::gone, {}, false, {}, ""}}),
      "b", "two.xlsx");
  const std::vector<PrintEvent> events = events_until(
      follower, [](const std::vector<PrintEvent>& e) { return e.size() >= 3; });
  ASSERT_EQ(events.size(), 3u);
  std::map<std::string, std::vector<PrintEvent::Kind>> by_title;
  std::map<std::string, int> job_of;
  for (const PrintEvent& e : events) {
    by_title[e.title].push_back(e.kind);
    job_of[e.title] = e.job;
  }
  using Kind = PrintEvent::Kind;
  EXPECT_EQ(by_title["one.xlsx"],
            (std::vector<Kind>{Kind::condition, Kind::ended}));
  EXPECT_EQ(by_title["two.xlsx"], std::vector<Kind>{Kind::completed});
  EXPECT_NE(job_of["one.xlsx"], job_of["two.xlsx"]);
}

// A wait that only time shows is told once it has lasted its bound: a
// backend that cannot reach its printer, one whose port is busy, a fault
// only warned of while the job makes no progress. A job that makes progress
// with a warning, or starts within the bound, is told nothing.
TEST(JobFollow, WhatOnlyAWaitShowsIsToldAfterItsBound) {
  JobLook unreached{Job::processing,
                    {"job-printing"},
                    false,
                    {},
                    "The printer may not exist or is unavailable at this time.",
                    3};
  JobLook busy = unreached;
  busy.message = "The printer is in use.";
  JobLook warned{Job::processing, {}, false, {"media-empty-warning"}, "", 0};
  JobLook done{Job::completed, {}, false, {}, ""};
  const WaitBounds bounds{std::chrono::milliseconds(200),
                          std::chrono::milliseconds(200)};
  JobFollower follower(std::chrono::milliseconds(5),
                       std::chrono::milliseconds(5), nullptr, bounds);
  auto held_for = [](JobLook look, int looks) {
    std::deque<std::optional<JobLook>> script(looks, look);
    return script;
  };
  // Held long past the bound, then printed.
  for (const JobLook& look : {unreached, busy, warned}) {
    auto script = held_for(look, 200);
    script.push_back(done);
    follower.follow(std::make_unique<ScriptedWatch>(script), "office",
                    look.message + "x.xlsx");
  }
  // Started within the bound; printing with a warning, page after page.
  {
    auto script = held_for(unreached, 5);
    script.push_back(
        JobLook{Job::processing, {}, false, {}, "Connected to printer.", 3});
    for (int page = 0; page < 200; ++page)
      script.push_back(JobLook{
          Job::processing, {}, false, {"media-empty-warning"}, "", page});
    script.push_back(done);
    follower.follow(std::make_unique<ScriptedWatch>(script), "office",
                    "quick.xlsx");
  }
  const std::vector<PrintEvent> events =
      events_until(follower, [](const std::vector<PrintEvent>& e) {
        return std::count_if(e.begin(), e.end(), [](const PrintEvent& p) {
                 return p.kind == PrintEvent::Kind::completed;
               }) == 4;
      });
  std::map<std::string, std::vector<std::optional<Cause>>> told;
  for (const PrintEvent& e : events)
    told[e.title].push_back(e.kind == PrintEvent::Kind::condition
                                ? std::optional<Cause>(e.cause)
                                : std::nullopt);
  using Told = std::vector<std::optional<Cause>>;
  EXPECT_EQ(told[unreached.message + "x.xlsx"],
            (Told{Cause::printer_unreachable, std::nullopt}));
  EXPECT_EQ(told[busy.message + "x.xlsx"],
            (Told{Cause::printer_busy, std::nullopt}));
  EXPECT_EQ(told["x.xlsx"], (Told{Cause::paper_out, std::nullopt}));
  EXPECT_EQ(told["quick.xlsx"], Told{std::nullopt});
}

// A printer that takes the job and drops it at each retry has printed
// nothing: told once, never "printing again" between the retries. A fault
// on a stopped queue says that the queue is to be resumed too.
TEST(JobFollow, RetriesThatPrintNothingAreOneWait) {
  const JobLook connected{
      Job::processing, {"job-printing"}, false, {}, "Connected to printer.", 1};
  const JobLook given_back{Job::held, {"resources-are-not-ready"},  false,
                           {},        "Unable to write print data", 1};
  const JobLook stopped_empty{Job::pending,   {"printer-stopped"},
                              true,           {"media-empty-error", "paused"},
                              "Out of paper", 1};
  std::deque<std::optional<JobLook>> script;
  for (int i = 0; i < 4; ++i)
    for (const JobLook& look : {given_back, connected, connected, connected})
      script.push_back(look);
  script.push_back(stopped_empty);
  script.push_back(JobLook{Job::completed, {}, false, {}, ""});
  JobFollower follower(std::chrono::milliseconds(5),
                       std::chrono::milliseconds(5), nullptr);
  follower.follow(std::make_unique<ScriptedWatch>(script), "office", "x.xlsx");
  const std::vector<PrintEvent> events = events_until(follower, ends);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].cause, Cause::job_retry_later);
  EXPECT_FALSE(events[0].resume_queue);
  EXPECT_EQ(events[1].cause, Cause::paper_out);
  EXPECT_TRUE(events[1].resume_queue);
  EXPECT_EQ(events[2].kind, PrintEvent::Kind::completed);
}

// A spooler that never answers holds neither the program's end nor the
// window: end() comes back within its half second, and nothing is handed
// on after it.
TEST(JobFollow, AStuckSpoolerDoesNotHoldTheEnd) {
  class Stuck final : public JobWatch {
   public:
    std::optional<JobLook> look() override {
      std::this_thread::sleep_for(std::chrono::seconds(3));
      return JobLook{Job::processing, {}, false, {"media-jam-error"}, ""};
    }
  };
  std::atomic<int> alerts{0};
  auto follower = std::make_unique<JobFollower>(std::chrono::milliseconds(5),
                                                std::chrono::milliseconds(5),
                                                [&] { ++alerts; });
  follower->follow(std::make_unique<Stuck>(), "a4", "x.xlsx");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(follower->end());
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(900));
  follower.reset();
  std::this_thread::sleep_for(std::chrono::seconds(4));
  EXPECT_EQ(alerts.load(), 0);
}

}  // namespace
}  // namespace lorvane
