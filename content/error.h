// The program's one error type. Every failure that leaves a unit is an
// Error whose message says what failed and why ("save workbook: ...: File
// too large"); at the Tcl boundary it becomes one line on stderr. It carries
// the failure's cause as the user is told it, set where the failure is met
// and kept by every Error that wraps it, and what it names (a printer, a
// program), so that what the user reads is never parsed back out of the
// message.
#pragma once

#include <cerrno>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace lorvane {

// What a failure (or a notice) comes from, in the user's terms.
enum class Cause {
  other,
  // The save.
  drive_missing,   // drive D: (or the folder D) is not there
  not_a_folder,    // something else stands where the folder D should be
  no_permission,   // the folder or the file may not be written
  not_yours,       // the file there belongs to another user of the computer
  disk_full,       // no room left (or the file size limit of the user)
  file_held,       // another program holds the file open
  read_only_file,  // the earlier file is marked read-only
  name_refused,    // the system refuses the name or the path
  // The print.
  no_printer,            // no default printer is set up
  server_unreachable,    // the print service is not running or is silent
  printer_refuses,       // the printer takes no jobs (rejecting them)
  job_stopped,           // the job was cancelled or cut off on its way
  default_printer_gone,  // the default the user named is no printer now
  paper_set_aside,       // notice: the chosen paper is not the printer's
  // What a job sent waits on at the printer (notices: the job is kept).
  printer_unreachable,  // the printer is off, unplugged or off the network
  printer_busy,         // the printer takes no connection: busy, or off
  paper_out,            // no paper in the tray
  input_tray_missing,   // a paper tray is out of the printer
  paper_jam,            // paper jammed
  door_open,            // a door or cover open
  marker_empty,         // toner or ink used up
  marker_waste_full,    // the waste toner (or ink) box is full
  output_full,          // the output tray is full
  printer_error,        // stopped after an error, until it is resumed
  printer_paused,       // paused by someone, until it is resumed
  job_paused,           // this document alone paused (held) by someone
  job_retry_later,      // the job held, to be tried again by itself
  printing_again,       // what held the job is gone: it prints
  // The spreadsheet program that prints.
  program_busy,         // it answered "busy" for as long as it was asked
  program_stuck,        // it did not answer in time, and is left running
  program_stuck_ended,  // it did not answer in time; the run ended it
  program_ended,        // it ended during a call
  program_refuses,      // it answered the call with a failure
  printer_fault,        // it says the printer failed it
  program_left_open,    // notice: it printed, then did not close or quit
  program_still_stuck,  // notice: let go of stuck before, still not asked
  program_not_started,  // notice: it did not start within the bound
  unreadable_file,      // the saved file cannot be read back
};

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message, Cause cause = Cause::other,
                 std::string subject = {})
      : std::runtime_error(message),
        cause_(cause),
        subject_(std::move(subject)) {}
  // "what: why".
  Error(std::string_view what, std::string_view why, Cause cause = Cause::other,
        std::string subject = {})
      : Error(std::string(what) + ": " + std::string(why), cause,
              std::move(subject)) {}
  // "what: " and an inner failure's message; its cause and subject kept.
  Error(std::string_view what, const Error& inner)
      : Error(what, inner.what(), inner.cause(), inner.subject()) {}

  Cause cause() const { return cause_; }
  // The printer or program the failure names; empty where none.
  const std::string& subject() const { return subject_; }

 private:
  Cause cause_;
  std::string subject_;
};

// The cause an errno of a file operation stands for.
inline Cause cause_of_errno(int error) {
  switch (error) {
    case ENOENT:
      return Cause::drive_missing;
    case ENOTDIR:
      return Cause::not_a_folder;
    case EACCES:
    case EPERM:
    case EROFS:
      return Cause::no_permission;
    case ENOSPC:
    case EFBIG:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return Cause::disk_full;
    case EBUSY:
    case ETXTBSY:
      return Cause::file_held;
    case EINVAL:
    case EISDIR:
    case ENAMETOOLONG:
    case EILSEQ:
      return Cause::name_refused;
    default:
      return Cause::other;
  }
}

}  // namespace lorvane
