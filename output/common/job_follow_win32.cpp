// Jobs of the Windows spooler, followed: the program's own print (its job
// id from StartDoc) and a spreadsheet program's PrintOut (its document found
// in the default printer's queue by the file's name).
#include <windows.h>
#include <winspool.h>

#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "output/common/job_follow.h"
#include "output/common/win32_text.h"

namespace lorvane {
namespace {

// The jobs followed, by printer and id, so that a PrintOut of the program's
// own print application (followed where it is sent) is not followed twice.
std::mutex followed_mutex;
std::set<std::pair<std::wstring, DWORD>>& followed_ids() {
  static std::set<std::pair<std::wstring, DWORD>> ids;
  return ids;
}

struct ClosePrinterHandle {
  void operator()(HANDLE printer) const { ClosePrinter(printer); }
};
using PrinterHandle = std::unique_ptr<void, ClosePrinterHandle>;

PrinterHandle open_printer(const std::wstring& name) {
  HANDLE printer = nullptr;
  std::wstring copy = name;
  if (!OpenPrinterW(copy.data(), &printer, nullptr)) return nullptr;
  return PrinterHandle(printer);
}

// The printer's status and attributes (PRINTER_INFO_2); nothing where it
// cannot be asked.
struct PrinterState {
  DWORD status, attributes;
};
std::optional<PrinterState> printer_state(HANDLE printer) {
  DWORD size = 0;
  GetPrinterW(printer, 2, nullptr, 0, &size);
  if (size == 0) return std::nullopt;
  std::vector<BYTE> info(size);
  if (!GetPrinterW(printer, 2, info.data(), size, &size)) return std::nullopt;
  const auto* p = reinterpret_cast<PRINTER_INFO_2W*>(info.data());
  return PrinterState{p->Status, p->Attributes};
}

class SpoolerWatch final : public JobWatch {
 public:
  SpoolerWatch(std::wstring printer, DWORD job)
      : printer_name_(std::move(printer)), job_(job) {
    std::lock_guard<std::mutex> lock(followed_mutex);
    followed_ids().insert({printer_name_, job_});
  }
  // A job no longer followed is forgotten: the set holds what is followed.
  ~SpoolerWatch() override {
    std::lock_guard<std::mutex> lock(followed_mutex);
    followed_ids().erase({printer_name_, job_});
  }

  std::optional<JobLook> look() override {
    if (!printer_) printer_ = open_printer(printer_name_);
    if (!printer_) return std::nullopt;
    const std::optional<PrinterState> printer = printer_state(printer_.get());
    if (!printer) {
      printer_.reset();  // opened again at the next look
      return std::nullopt;
    }
    // Only a job the spooler says it does not have is gone (printed and
    // removed, or cancelled); any other failure of GetJob is a look that
    // did not answer.
    DWORD size = 0;
    if (!GetJobW(printer_.get(), job_, 1, nullptr, 0, &size) &&
        GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
      if (GetLastError() == ERROR_INVALID_PARAMETER)
        return spooler_look(printer->status, std::nullopt, printer->attributes);
      return std::nullopt;
    }
    std::vector<BYTE> info(size);
    if (size == 0 ||
        !GetJobW(printer_.get(), job_, 1, info.data(), size, &size))
      return std::nullopt;
    const auto* job = reinterpret_cast<JOB_INFO_1W*>(info.data());
    return spooler_look(printer->status, job->Status, printer->attributes,
                        static_cast<int>(job->PagesPrinted));
  }

  long spooler_id() const override { return static_cast<long>(job_); }

 private:
  const std::wstring printer_name_;
  const DWORD job_;
  PrinterHandle printer_;
};

constexpr ULONGLONG kFileTimeOfUnixEpoch = 116444736000000000ULL;
constexpr auto kLookingFor = std::chrono::seconds(10);

ULONGLONG file_time_of(const SYSTEMTIME& time) {
  FILETIME file{};
  SystemTimeToFileTime(&time, &file);
  return (ULONGLONG{file.dwHighDateTime} << 32) | file.dwLowDateTime;
}

// Looks for the document of a PrintOut in the default printer's queue,
// then follows it; lost where it never shows in the time given (printed
// and gone before it was looked for, or sent elsewhere).
class PrintOutWatch final : public JobWatch {
 public:
  PrintOutWatch(std::wstring printer, std::wstring file_name,
                std::chrono::system_clock::time_point since)
      : printer_(std::move(printer)),
        file_name_(std::move(file_name)),
        // A second's grace for clocks that round.
        since_(kFileTimeOfUnixEpoch +
               static_cast<ULONGLONG>(
                   std::chrono::duration_cast<std::chrono::microseconds>(
                       since.time_since_epoch())
                       .count()) *
                   10 -
               10000000ULL),
        giving_up_(std::chrono::steady_clock::now() + kLookingFor) {}

  long spooler_id() const override { return found_ ? found_->spooler_id() : 0; }

  std::optional<JobLook> look() override {
    if (found_) return found_->look();
    if (const std::optional<DWORD> job = find()) {
      found_ = std::make_unique<SpoolerWatch>(printer_, *job);
      return found_->look();
    }
    if (std::chrono::steady_clock::now() > giving_up_)
      return JobLook{JobLook::Job::lost, {}, false, {}, {}};
    return JobLook{};  // waiting its turn, as far as anyone can tell
  }

 private:
  std::optional<DWORD> find() {
    PrinterHandle printer = open_printer(printer_);
    if (!printer) return std::nullopt;
    DWORD size = 0, count = 0;
    EnumJobsW(printer.get(), 0, 256, 1, nullptr, 0, &size, &count);
    if (size == 0) return std::nullopt;
    std::vector<BYTE> info(size);
    if (!EnumJobsW(printer.get(), 0, 256, 1, info.data(), size, &size, &count))
      return std::nullopt;
    const auto* jobs = reinterpret_cast<JOB_INFO_1W*>(info.data());
    // The programs name the document by the file, with their own words
    // around it ("Microsoft Excel - 10以内加法100题.xlsx"), some without
    // its extension; failing that, the one document of this user that came
    // since PrintOut began is its.
    const std::wstring stem = file_name_.substr(0, file_name_.rfind(L'.'));
    wchar_t user[257] = {};
    DWORD user_size = static_cast<DWORD>(std::size(user));
    if (!GetUserNameW(user, &user_size)) user[0] = L'\0';
    std::lock_guard<std::mutex> lock(followed_mutex);
    std::optional<DWORD> newest, only_mine;
    ULONGLONG newest_time = 0;
    int mine = 0;
    for (DWORD i = 0; i < count; ++i) {
      const JOB_INFO_1W& job = jobs[i];
      const ULONGLONG submitted = file_time_of(job.Submitted);
      if (followed_ids().count({printer_, job.JobId}) > 0 ||
          submitted < since_)
        continue;
      const std::wstring_view document =
          job.pDocument != nullptr ? job.pDocument : L"";
      if (!stem.empty() && document.find(stem) != std::wstring_view::npos &&
          submitted >= newest_time) {
        newest = job.JobId;
        newest_time = submitted;
      }
      if (user[0] != L'\0' && job.pUserName != nullptr &&
          _wcsicmp(job.pUserName, user) == 0) {
        ++mine;
        only_mine = job.JobId;
      }
    }
    if (newest) return newest;
    return mine == 1 ? only_mine : std::nullopt;
  }

  const std::wstring printer_, file_name_;
  const ULONGLONG since_;
  const std::chrono::steady_clock::time_point giving_up_;
  std::unique_ptr<SpoolerWatch> found_;
};

void add(std::vector<std::string>& reasons, bool when, const char* keyword) {
  if (when) reasons.push_back(keyword);
}

}  // namespace

JobLook spooler_look(unsigned long printer_status,
                     std::optional<unsigned long> job_status,
                     unsigned long printer_attributes, int pages_printed) {
  JobLook look;
  const DWORD p = printer_status;
  const DWORD j = job_status.value_or(0);
  look.impressions = pages_printed;
  // A printed job is being removed (Windows 10 and 11 show every finished
  // job PRINTED, then DELETING): printed wins.
  if (!job_status)
    look.job = JobLook::Job::gone;
  else if (j & (JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE))
    look.job = JobLook::Job::completed;
  else if (j & (JOB_STATUS_DELETING | JOB_STATUS_DELETED))
    look.job = JobLook::Job::cancelled;
  else if (j & JOB_STATUS_PAUSED && !(p & PRINTER_STATUS_PAUSED)) {
    // This document paused, not the printer.
    look.job = JobLook::Job::held;
    look.job_reasons.push_back("job-hold-until-specified");
  }
  else if (j & JOB_STATUS_PRINTING)
    look.job = JobLook::Job::processing;
  // What the job's status says of the printer counts as the printer's.
  std::vector<std::string>& r = look.printer_reasons;
  add(r,
      p & (PRINTER_STATUS_OFFLINE | PRINTER_STATUS_NOT_AVAILABLE |
           PRINTER_STATUS_SERVER_UNKNOWN) ||
          printer_attributes & PRINTER_ATTRIBUTE_WORK_OFFLINE ||
          j & JOB_STATUS_OFFLINE,
      "offline");
  add(r, p & PRINTER_STATUS_PAPER_JAM, "media-jam");
  add(r, p & PRINTER_STATUS_DOOR_OPEN, "door-open");
  add(r,
      p & (PRINTER_STATUS_PAPER_OUT | PRINTER_STATUS_PAPER_PROBLEM) ||
          j & JOB_STATUS_PAPEROUT,
      "media-empty");
  add(r, p & PRINTER_STATUS_NO_TONER, "toner-empty");
  add(r, p & PRINTER_STATUS_OUTPUT_BIN_FULL, "output-area-full");
  add(r,
      p & (PRINTER_STATUS_ERROR | PRINTER_STATUS_USER_INTERVENTION) ||
          j & (JOB_STATUS_ERROR | JOB_STATUS_USER_INTERVENTION |
               JOB_STATUS_BLOCKED_DEVQ),
      "needs-attention");
  if (p & PRINTER_STATUS_PAUSED) {
    look.printer_stopped = true;
    r.push_back("paused");
    look.message = "Paused";
  }
  return look;
}

std::unique_ptr<JobWatch> spooler_watch(const std::wstring& printer,
                                        unsigned long job) {
  return std::make_unique<SpoolerWatch>(printer, job);
}

void follow_printout(const std::string& file_name,
                     std::chrono::system_clock::time_point since) {
  DWORD size = 0;
  GetDefaultPrinterW(nullptr, &size);
  std::wstring printer(size, L'\0');
  if (size == 0 || !GetDefaultPrinterW(printer.data(), &size)) return;
  printer.resize(size > 0 ? size - 1 : 0);
  follow_job(std::make_unique<PrintOutWatch>(printer, wide(file_name), since),
             narrow(printer), file_name);
}

}  // namespace lorvane
