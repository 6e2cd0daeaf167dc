// Each print followed from the moment it is sent until it is on paper (or
// cancelled, aborted, or the program ends), off the window's thread: what
// the job and its printer say is read at a steady pace, and what needs the
// teacher (the printer off, out of paper, jammed, paused...) is handed to
// the window once, as it happens, and again when it changes. The platform
// looks at a job its own way (CUPS: IPP's job and printer attributes;
// Windows: the spooler's status, read into IPP's words); what a look comes
// to for the teacher is decided here, once for both.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "content/error.h"

namespace lorvane {

// One look at a job and its printer, in IPP's terms.
struct JobLook {
  enum class Job {
    pending,     // waiting its turn
    held,        // held (to be tried again later, or by someone)
    processing,  // printing
    stopped,     // stopped by the printer's state
    completed,
    cancelled,
    aborted,
    gone,  // the spooler has no such job any more (Windows drops a job
           // once printed)
    lost,  // the job was never found in the spooler: nothing to tell
  };
  Job job = Job::pending;
  std::vector<std::string> job_reasons;      // job-state-reasons
  bool printer_stopped = false;              // printer-state "stopped"
  std::vector<std::string> printer_reasons;  // printer-state-reasons
  std::string message;  // printer-state-message: the printer's own words
  // Pages the printer (or the filters before it) counted of the job so far:
  // job-impressions-completed, or the spooler's pages printed; -1 unknown.
  int impressions = -1;
};

// What needs the teacher in a look, as a cause of notices: the printer
// cannot be reached, out of paper, jammed, a door open, toner or ink
// empty, stopped after an error, paused by someone, the job held to be
// tried again later. Nothing where the job goes on by itself (waiting its
// turn, printing, done) or has ended (see JobLook::job).
std::optional<Cause> condition_of(const JobLook& look);

// What a fault the printer only warns of or reports would hold the job by
// (an IPP Everywhere printer out of paper says "media-empty-warning" while
// it keeps the job processing): the follower tells it once the job has made
// no progress for a while with it. Nothing for what only runs low.
std::optional<Cause> warned_of(const JobLook& look);

// Whether the printer's message is its backend's own that it waits for the
// device (CUPS's backends keep a job processing and retry by themselves,
// saying so only in words, in the server's language: English or Chinese):
// the printer not reached, or busy with someone else's job.
enum class DeviceWait { none, unreached, busy };
DeviceWait device_wait_of(const JobLook& look);

// How long a job may wait on a device its backend cannot reach, or on a
// fault the printer only warns of, without progress, before the teacher is
// told: a healthy printer starts within seconds.
struct WaitBounds {
  std::chrono::milliseconds unreached{std::chrono::seconds(25)};
  std::chrono::milliseconds warned{std::chrono::seconds(10)};
};

// Looks at one job; std::nullopt where it could not look this time (the
// spooler did not answer), which is tried again at the next look.
class JobWatch {
 public:
  virtual ~JobWatch() = default;
  virtual std::optional<JobLook> look() = 0;
  // The job's own id at its print server or spooler, once known; 0 before.
  virtual long spooler_id() const { return 0; }
};

// What the window hears of a followed job.
struct PrintEvent {
  enum class Kind {
    condition,  // `cause` needs the teacher; the job is kept
    cleared,    // what needed her is gone: the job prints
    completed,  // on paper
    ended,      // cancelled or aborted: it will not print
  };
  Kind kind = Kind::condition;
  Cause cause = Cause::other;  // for a condition
  // For a condition of the device on a printer that also stopped its queue:
  // the queue must be resumed too once it is mended.
  bool resume_queue = false;
  std::string printer;
  std::string title;  // the job's name: the workbook's file name
  int job = 0;        // the follower's own number for the job, from 1
  // When the job was sent: a completed job takes away what was shown of
  // failures before it.
  std::chrono::steady_clock::time_point sent;
};

// Follows jobs on a thread of its own, each from the moment it is given
// until it has ended, looking at each in turn every `pace` (slower, every
// `later_pace`, once a job has been followed two minutes). Every change is
// reported (report_line: stderr and the log, with the printer's own words)
// and kept as a PrintEvent for take(); `alert` is called on the follower's
// thread whenever events wait to be taken.
class JobFollower {
 public:
  JobFollower(std::chrono::milliseconds pace,
              std::chrono::milliseconds later_pace, std::function<void()> alert,
              WaitBounds bounds = {});
  // Stops following, waiting for a look under way no longer than half a
  // second; a follower still waiting on the spooler then is left to the
  // process's end (end() is false) and hands on nothing more.
  ~JobFollower();
  bool end();

  void follow(std::unique_ptr<JobWatch> watch, std::string printer,
              std::string title);
  // The events since the last call, oldest first.
  std::vector<PrintEvent> take();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// The program's follower, made at its first job (every second, every five
// seconds after two minutes).
void follow_job(std::unique_ptr<JobWatch> watch, std::string printer,
                std::string title);
// Called (on the follower's thread) whenever events wait to be taken; the
// window wakes its own thread with it; nullptr: nobody hears.
void on_print_events(std::function<void()> alert);
std::vector<PrintEvent> take_print_events();
// At the program's end: no event is handed on after it.
void end_following();

// Follows the job a spreadsheet program's PrintOut sent for the file named
// `file_name` to the default printer, sent since `since`: on Windows, the
// newest such document in the printer's queue that is not followed yet,
// looked for on the follower's thread for a few seconds. Elsewhere nothing:
// the program's own print follows its jobs where it sends them.
void follow_printout(const std::string& file_name,
                     std::chrono::system_clock::time_point since);

#ifdef _WIN32
// A look at a job (JOB_INFO_1's Status; none: not in the queue) and its
// printer (PRINTER_INFO_2's Status) of the Windows spooler, in IPP's words.
// The printer's attributes say whether someone chose "Use printer offline";
// the job's pages printed are its progress (-1: unknown).
JobLook spooler_look(unsigned long printer_status,
                     std::optional<unsigned long> job_status,
                     unsigned long printer_attributes = 0,
                     int pages_printed = -1);
// Looks at job `job` of `printer` through the spooler.
std::unique_ptr<JobWatch> spooler_watch(const std::wstring& printer,
                                        unsigned long job);
#endif

}  // namespace lorvane
