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
// "media-empty") and how the printer means it. IPP says "-error" only of
// what stops the printer; a printer that holds the job it is printing says
// "-warning" or "-report" (RFC 8011, 5.4.12), as IPP Everywhere printers
// do. CUPS's own keywords and the spooler's status read into IPP's words
// carry no severity, and hold the job as they stand.
enum class Severity { error, warning };
struct Reason {
  std::string_view keyword;
  Severity severity;
};
Reason reason_of(std::string_view keyword) {
  for (std::string_view suffix : {"-error", "-warning", "-report"})
    if (keyword.ends_with(suffix)) {
      keyword.remove_suffix(suffix.size());
      // CUPS says a printer is offline (its SNMP look found it so) as
      // "offline-report": it holds the job as it stands.
      return {keyword, suffix == "-error" || keyword == "offline"
                           ? Severity::error
                           : Severity::warning};
    }
  return {keyword, Severity::error};
}

// The faults of a printer that hold a job, first what the teacher can mend
// at the printer. What only runs low or nearly full ("toner-low",
// "media-low", "marker-waste-almost-full", "marker-supply-low") is no
// fault: the job goes on.
struct Fault {
  Cause cause;
  std::initializer_list<std::string_view> keywords;
};
const Fault kFaults[] = {
    {Cause::printer_unreachable, {"offline", "shutdown", "timed-out"}},
    {Cause::paper_jam, {"media-jam"}},
    {Cause::door_open, {"door-open", "cover-open", "interlock-open"}},
    {Cause::input_tray_missing, {"input-tray-missing"}},
    {Cause::paper_out, {"media-empty", "media-needed"}},
    {Cause::marker_waste_full, {"marker-waste-full"}},
    {Cause::marker_empty,
     {"toner-empty", "marker-supply-empty", "marker-ink-empty",
      "developer-empty", "fuser-failure", "opc-life-over"}},
    {Cause::output_full, {"output-area-full", "output-tray-missing"}},
};

// The first fault of `reasons` at `severity`.
std::optional<Cause> fault_in(const std::vector<std::string>& reasons,
                              Severity severity) {
  for (const Fault& fault : kFaults)
    for (const std::string& r : reasons) {
      const Reason reason = reason_of(r);
      if (reason.severity == severity &&
          std::find(fault.keywords.begin(), fault.keywords.end(),
                    reason.keyword) != fault.keywords.end())
        return fault.cause;
    }
  return std::nullopt;
}

bool has_reason(const std::vector<std::string>& reasons,
                std::string_view keyword) {
  return std::any_of(reasons.begin(), reasons.end(), [&](const auto& r) {
    return reason_of(r).keyword == keyword;
  });
}

}  // namespace

std::optional<Cause> condition_of(const JobLook& look) {
  using Job = JobLook::Job;
  if (look.job == Job::completed || look.job == Job::cancelled ||
      look.job == Job::aborted || look.job == Job::gone ||
      look.job == Job::lost)
    return std::nullopt;
  if (std::optional<Cause> fault =
          fault_in(look.printer_reasons, Severity::error))
    return fault;
  const bool stopped = look.printer_stopped || look.job == Job::stopped ||
                       has_reason(look.job_reasons, "printer-stopped");
  // A stopped queue holds its jobs whatever the printer only warned of.
  if (stopped)
    if (std::optional<Cause> fault =
            fault_in(look.printer_reasons, Severity::warning))
      return fault;
  // A stopped printer: paused by someone (CUPS says "Paused" unless told a
  // reason), or by the printer's error policy after a failure, in which
  // case its message is the failure's (Windows says which in its status).
  if (stopped) {
    if (has_reason(look.printer_reasons, "needs-attention"))
      return Cause::printer_error;
    return look.message.empty() || look.message == "Paused"
               ? Cause::printer_paused
               : Cause::printer_error;
  }
  if (has_reason(look.printer_reasons, "needs-attention"))
    return Cause::printer_error;
  if (look.job == Job::held) {
    if (has_reason(look.job_reasons, "resources-are-not-ready"))
      return Cause::job_retry_later;
    // Held by someone: in the queue's window, or "lp -H hold".
    if (has_reason(look.job_reasons, "job-hold-until-specified") ||
        has_reason(look.job_reasons, "job-suspended"))
      return Cause::job_paused;
  }
  return std::nullopt;
}

std::optional<Cause> warned_of(const JobLook& look) {
  if (look.job != JobLook::Job::processing && look.job != JobLook::Job::pending)
    return std::nullopt;
  return fault_in(look.printer_reasons, Severity::warning);
}

DeviceWait device_wait_of(const JobLook& look) {
  // A job waiting its turn behind one that waits on the device waits on it
  // too.
  if ((look.job != JobLook::Job::processing &&
       look.job != JobLook::Job::pending) ||
      has_reason(look.printer_reasons, "cups-waiting-for-job-completed"))
    return DeviceWait::none;
  // What CUPS's socket, ipp, lpd, usb and dnssd backends say while they
  // try the device again and again, in English and as CUPS's own Chinese
  // catalog says it (a server in a Chinese session speaks Chinese).
  struct Words {
    std::string_view text;
    DeviceWait wait;
    bool prefix = false;
  };
  static constexpr Words kWords[] = {
      {"The printer may not exist or is unavailable at this time.",
       DeviceWait::unreached},
      {"打印机暂时不存在或不可用。", DeviceWait::unreached},
      {"The printer is unreachable at this time.", DeviceWait::unreached},
      {"打印机暂时无法访问。", DeviceWait::unreached},
      {"The printer is not responding.", DeviceWait::unreached},
      {"The printer did not respond.", DeviceWait::unreached},
      {"打印机无响应。", DeviceWait::unreached},
      {"The printer is not connected.", DeviceWait::unreached},
      {"打印机未连接。", DeviceWait::unreached},
      {"The printer is offline.", DeviceWait::unreached},
      {"打印机离线。", DeviceWait::unreached},
      {"Waiting for printer to become available.", DeviceWait::unreached},
      {"正在等待打印机变得可用。", DeviceWait::unreached},
      {"Unable to locate printer.", DeviceWait::unreached},
      {"无法定位打印机。", DeviceWait::unreached},
      {"Unable to locate printer \"", DeviceWait::unreached, true},
      {"无法定位打印机“", DeviceWait::unreached, true},
      // Stays while a connection to a printer switched off waits to time
      // out; a printer that is on answers at once.
      {"Connecting to printer.", DeviceWait::unreached},
      {"正在连接到打印机。", DeviceWait::unreached},
      {"Unable to connect to host.", DeviceWait::unreached},
      {"无法连接主机。", DeviceWait::unreached},
      {"The printer is in use.", DeviceWait::busy},
      {"打印机正在使用中。", DeviceWait::busy},
      {"The printer is busy.", DeviceWait::busy},
      {"Network host \"", DeviceWait::busy, true},
  };
  for (const Words& w : kWords)
    if (w.prefix ? look.message.starts_with(w.text) : look.message == w.text)
      return w.wait;
  // CUPS's own word for a backend still looking the printer up or
  // connecting: a host name or an mDNS name that resolves slowly is no
  // printer off, until the bound says so.
  if (has_reason(look.printer_reasons, "connecting-to-device"))
    return DeviceWait::unreached;
  return DeviceWait::none;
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
    case Cause::printer_busy:
      return "takes no connection (busy with another job, or off)";
    case Cause::paper_out:
      return "is out of paper";
    case Cause::input_tray_missing:
      return "has a paper tray out";
    case Cause::marker_waste_full:
      return "has its waste toner box full";
    case Cause::output_full:
      return "has its output tray full";
    case Cause::job_paused:
      return "holds the job: it was paused";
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

// A state seen look after look, and since when: a change starts it anew.
template <class T>
struct Lasting {
  T value{};
  std::chrono::steady_clock::time_point since;
  // Whether `now` has stood for `bound` at the time `at`.
  bool lasted(const T& now, std::chrono::steady_clock::time_point at,
              std::chrono::milliseconds bound) {
    if (!(now == value)) {
      value = now;
      since = at;
      return false;
    }
    return at - since >= bound;
  }
};

}  // namespace

struct JobFollower::State {
  struct Followed {
    std::unique_ptr<JobWatch> watch;
    PrintEvent base;  // printer, title, job, sent
    std::optional<Cause> told;  // what stands told of it
    bool ever_told = false;
    int impressions_told = -1;  // the pages counted when it was told
    std::chrono::steady_clock::time_point seen;  // last answered
    // A fault only warned of, with the pages counted (progress starts the
    // wait anew), and a backend waiting on its device.
    Lasting<std::pair<std::optional<Cause>, int>> warned;
    Lasting<DeviceWait> waiting;
  };

  std::chrono::milliseconds pace, later_pace;
  WaitBounds bounds;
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
    // The job as its server or spooler names it, so that whoever helps can
    // find it there.
    const long id = f.watch->spooler_id();
    const std::string about = "print: job " +
                              (id > 0 ? std::to_string(id) : "?") + " (" +
                              f.base.title + ") on " + f.base.printer;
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
      if (f.ever_told) report_line(about + " printed");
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
    std::optional<Cause> now = condition_of(*look);
    // What only a wait shows: a fault the printer warns of while it holds
    // the job, a backend that cannot reach its device.
    const std::optional<Cause> warned = warned_of(*look);
    if (f.warned.lasted({warned, look->impressions}, now_time, bounds.warned) &&
        !now && warned)
      now = warned;
    const DeviceWait waiting = device_wait_of(*look);
    if (f.waiting.lasted(waiting, now_time, bounds.unreached) && !now &&
        waiting != DeviceWait::none)
      now = waiting == DeviceWait::busy ? Cause::printer_busy
                                        : Cause::printer_unreachable;
    // A printer switched off is tried, given back to be tried later, and
    // tried again: one thing to the teacher. A job between two tries (or
    // waiting its turn again) has not begun to print: nothing cleared yet.
    auto family = [](std::optional<Cause> c) {
      return c == Cause::job_retry_later || c == Cause::printer_busy
                 ? Cause::printer_unreachable
                 : c;
    };
    // What was told is over only once pages come out: the job's count of
    // pages grows past what it was when told (its completion is told
    // apart). A backend that connects, then fails again at each retry, has
    // printed nothing.
    const bool pages_out =
        !now && f.told.has_value() && look->job == Job::processing &&
        f.impressions_told >= 0 && look->impressions > f.impressions_told;
    const bool resume = now && look->printer_stopped &&
                        *now != Cause::printer_paused &&
                        *now != Cause::printer_error;
    const bool changed =
        now ? family(now) != family(f.told) ||
                  (now == f.told && resume != f.base.resume_queue)
            : pages_out;
    if (changed) {
      if (now) {
        report_line(about + ": the printer " + std::string(cause_word(*now)) +
                    (resume ? " and its queue is stopped" : "") + ": " + words);
        event.kind = PrintEvent::Kind::condition;
        event.cause = *now;
        event.resume_queue = f.base.resume_queue = resume;
        f.ever_told = true;
        f.impressions_told = look->impressions;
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
                         std::function<void()> alert, WaitBounds bounds)
    : state_(std::make_shared<State>()) {
  state_->pace = pace;
  state_->bounds = bounds;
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
