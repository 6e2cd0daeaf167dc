#include "output/common/job_follow.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>

#include "output/common/report.h"

namespace lorvane {
namespace {

// A reason's keyword without its severity ("media-empty-error" is
// "media-empty"), and whether the printer only warns or reports it: a
// toner running low is no reason to stop anything. CUPS says a printer is
// offline as "offline-report", which counts.
struct Reason {
  std::string_view keyword;
  bool serious;
};
Reason reason_of(std::string_view keyword) {
  for (std::string_view severity : {"-error", "-warning", "-report"})
    if (keyword.ends_with(severity)) {
      keyword.remove_suffix(severity.size());
      return {keyword, severity == "-error" || keyword == "offline"};
    }
  return {keyword, true};
}

bool has_reason(const std::vector<std::string>& reasons,
                std::initializer_list<std::string_view> keywords) {
  return std::any_of(reasons.begin(), reasons.end(), [&](const auto& r) {
    const Reason reason = reason_of(r);
    return reason.serious && std::find(keywords.begin(), keywords.end(),
                                       reason.keyword) != keywords.end();
  });
}

}  // namespace

std::optional<Cause> condition_of(const JobLook& look) {
  using Job = JobLook::Job;
  if (look.job == Job::completed || look.job == Job::cancelled ||
      look.job == Job::aborted || look.job == Job::gone ||
      look.job == Job::lost)
    return std::nullopt;
  // What stands at the printer first: it is what the teacher can mend.
  struct Row {
    Cause cause;
    std::initializer_list<std::string_view> keywords;
  };
  static const Row kRows[] = {
      {Cause::printer_unreachable,
       {"offline", "connecting-to-device", "shutdown", "timed-out"}},
      {Cause::paper_jam, {"media-jam"}},
      {Cause::door_open, {"door-open", "cover-open", "interlock-open"}},
      {Cause::paper_out, {"media-empty", "media-needed", "input-tray-missing"}},
      {Cause::marker_empty,
       {"toner-empty", "marker-supply-empty", "marker-ink-empty",
        "marker-waste-full"}},
  };
  for (const Row& row : kRows)
    if (has_reason(look.printer_reasons, row.keywords)) return row.cause;
  // A stopped printer: paused by someone (CUPS says "Paused" unless told a
  // reason), or by the printer's error policy after a failure, in which
  // case its message is the failure's (Windows says which in its status).
  if (look.printer_stopped || look.job == Job::stopped ||
      has_reason(look.job_reasons, {"printer-stopped"})) {
    if (has_reason(look.printer_reasons, {"needs-attention"}))
      return Cause::printer_error;
    return look.message.empty() || look.message == "Paused"
               ? Cause::printer_paused
               : Cause::printer_error;
  }
  if (has_reason(look.printer_reasons, {"needs-attention"}))
    return Cause::printer_error;
  if (look.job == Job::held &&
      has_reason(look.job_reasons, {"resources-are-not-ready"}))
    return Cause::job_retry_later;
  return std::nullopt;
}

namespace {

constexpr auto kEndPatience = std::chrono::milliseconds(500);
constexpr auto kFirstMinutes = std::chrono::minutes(2);
// A job whose spooler does not answer for so long is no longer followed.
constexpr auto kUnseenBound = std::chrono::minutes(10);

std::string_view cause_word(Cause cause) {
  switch (cause) {
    case Cause::printer_unreachable:
      return "cannot be reached";
    case Cause::paper_out:
      return "is out of paper";
    case Cause::paper_jam:
      return "has a paper jam";
    case Cause::door_open:
      return "has a door or cover open";
    case Cause::marker_empty:
      return "is out of toner or ink";
    case Cause::printer_error:
      return "stopped after an error";
    case Cause::printer_paused:
      return "is paused";
    case Cause::job_retry_later:
      return "could not print it; the job is held to be tried again";
    default:
      return "needs attention";
  }
}

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : ",") + w;
  return out.empty() ? "none" : out;
}

}  // namespace

struct JobFollower::State {
  struct Followed {
    std::unique_ptr<JobWatch> watch;
    PrintEvent base;  // printer, title, job, sent
    std::optional<Cause> told;
    std::chrono::steady_clock::time_point seen;  // last answered
    int clear_looks = 0;  // looks in a row that found the job printing clear
  };

  std::chrono::milliseconds pace, later_pace;
  std::function<void()> alert;
  std::mutex mutex;
  std::condition_variable wake, ended;
  std::vector<Followed> incoming;
  std::vector<PrintEvent> events;
  int next_job = 1;
  bool stopping = false, finished = false;

  // The alert is made under the lock, so that none comes after end().
  void hand_on(std::vector<PrintEvent> news) {
    if (news.empty()) return;
    std::lock_guard<std::mutex> lock(mutex);
    if (stopping) return;
    events.insert(events.end(), news.begin(), news.end());
    if (alert) alert();
  }

  // One look at a job: what changed, reported and kept; false once it has
  // ended.
  bool look_at(Followed& f, std::vector<PrintEvent>& news) {
    const std::optional<JobLook> look = f.watch->look();
    const std::string about = "print: job " + std::to_string(f.base.job) +
                              " (" + f.base.title + ") on " + f.base.printer;
    const auto now_time = std::chrono::steady_clock::now();
    if (!look) {
      if (now_time - f.seen < kUnseenBound) return true;
      report_line(about +
                  " is no longer followed: the spooler has not "
                  "answered for " +
                  std::to_string(kUnseenBound.count()) + " minutes");
      return false;
    }
    f.seen = now_time;
    const std::string words = "printer says \"" + look->message +
                              "\"; printer reasons " +
                              joined(look->printer_reasons) + "; job reasons " +
                              joined(look->job_reasons);
    PrintEvent event = f.base;
    using Job = JobLook::Job;
    // Not in the queue (printed and gone before it was looked for, or sent
    // elsewhere): nothing to tell, nor to log.
    if (look->job == Job::lost) return false;
    if (look->job == Job::completed || look->job == Job::gone) {
      if (f.told) report_line(about + " printed");
      event.kind = PrintEvent::Kind::completed;
      news.push_back(event);
      return false;
    }
    if (look->job == Job::cancelled || look->job == Job::aborted) {
      report_line(about + " was " +
                  (look->job == Job::cancelled ? "cancelled" : "aborted") +
                  ": " + words);
      event.kind = PrintEvent::Kind::ended;
      event.cause = Cause::job_stopped;
      news.push_back(event);
      return false;
    }
    const std::optional<Cause> now = condition_of(*look);
    // A printer switched off is tried, given back to be tried later, and
    // tried again: one thing to the teacher. A job between two tries (or
    // waiting its turn again) has not begun to print: nothing cleared yet.
    auto family = [](std::optional<Cause> c) {
      return c == Cause::job_retry_later ? Cause::printer_unreachable : c;
    };
    // A fault is gone once the job prints without it at two looks in a
    // row: a backend that gives up leaves the job printing, its reasons
    // cleared, for a moment before the job is given back.
    const bool printing_clear =
        !now && f.told.has_value() && look->job == Job::processing;
    f.clear_looks = printing_clear ? f.clear_looks + 1 : 0;
    const bool changed =
        now ? family(now) != family(f.told) : f.clear_looks >= 2;
    if (changed) {
      if (now) {
        report_line(about + ": the printer " + std::string(cause_word(*now)) +
                    ": " + words);
        event.kind = PrintEvent::Kind::condition;
        event.cause = *now;
      } else {
        report_line(about + " goes on printing: " + words);
        event.kind = PrintEvent::Kind::cleared;
        event.cause = Cause::printing_again;
      }
      news.push_back(event);
      f.told = now;
    }
    return true;
  }

  void serve() {
    std::vector<Followed> followed;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      // A new job is looked at at once, the others at the pace.
      const auto now = std::chrono::steady_clock::now();
      const bool all_later = std::all_of(
          followed.begin(), followed.end(),
          [&](const Followed& f) { return now - f.base.sent > kFirstMinutes; });
      auto woken = [&] { return stopping || !incoming.empty(); };
      if (followed.empty())
        wake.wait(lock, woken);
      else
        wake.wait_for(lock, all_later ? later_pace : pace, woken);
      if (stopping) break;
      for (Followed& f : incoming) followed.push_back(std::move(f));
      incoming.clear();
      lock.unlock();
      std::vector<PrintEvent> news;
      followed.erase(
          std::remove_if(followed.begin(), followed.end(),
                         [&](Followed& f) { return !look_at(f, news); }),
          followed.end());
      hand_on(std::move(news));
      lock.lock();
    }
    finished = true;
    ended.notify_all();
  }
};

JobFollower::JobFollower(std::chrono::milliseconds pace,
                         std::chrono::milliseconds later_pace,
                         std::function<void()> alert)
    : state_(std::make_shared<State>()) {
  state_->pace = pace;
  state_->later_pace = later_pace;
  state_->alert = std::move(alert);
  // The thread shares the state: one left waiting on the spooler at the
  // end keeps it alive.
  std::thread([state = state_] { state->serve(); }).detach();
}

JobFollower::~JobFollower() { end(); }

bool JobFollower::end() {
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->stopping = true;
  state_->events.clear();
  state_->wake.notify_all();
  return state_->ended.wait_for(lock, kEndPatience,
                                [this] { return state_->finished; });
}

void JobFollower::follow(std::unique_ptr<JobWatch> watch, std::string printer,
                         std::string title) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->stopping) return;
  State::Followed f;
  f.watch = std::move(watch);
  f.base.printer = std::move(printer);
  f.base.title = std::move(title);
  f.base.job = state_->next_job++;
  f.base.sent = f.seen = std::chrono::steady_clock::now();
  state_->incoming.push_back(std::move(f));
  state_->wake.notify_all();
}

std::vector<PrintEvent> JobFollower::take() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  std::vector<PrintEvent> taken;
  taken.swap(state_->events);
  return taken;
}

namespace {

std::mutex program_mutex;
JobFollower* program_follower = nullptr;
bool program_ended = false;
// Whom the program's follower alerts, as the window last said: taken under
// a lock of its own, which the follower's takes before (never after).
std::mutex alert_mutex;
std::function<void()> program_alert;

void alert_program() {
  std::lock_guard<std::mutex> lock(alert_mutex);
  if (program_alert) program_alert();
}

}  // namespace

void follow_job(std::unique_ptr<JobWatch> watch, std::string printer,
                std::string title) {
  std::lock_guard<std::mutex> lock(program_mutex);
  if (program_ended) return;
  if (program_follower == nullptr)
    program_follower = new JobFollower(std::chrono::seconds(1),
                                       std::chrono::seconds(5), alert_program);
  program_follower->follow(std::move(watch), std::move(printer),
                           std::move(title));
}

void on_print_events(std::function<void()> alert) {
  std::lock_guard<std::mutex> lock(alert_mutex);
  program_alert = std::move(alert);
}

std::vector<PrintEvent> take_print_events() {
  std::lock_guard<std::mutex> lock(program_mutex);
  return program_follower != nullptr ? program_follower->take()
                                     : std::vector<PrintEvent>{};
}

void end_following() {
  std::lock_guard<std::mutex> lock(program_mutex);
  program_ended = true;
  if (program_follower != nullptr) {
    program_follower->end();
    delete program_follower;
    program_follower = nullptr;
  }
  on_print_events(nullptr);
}

}  // namespace lorvane
