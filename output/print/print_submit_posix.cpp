#include <cups/cups.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "content/error.h"
#include "output/common/job_follow.h"
#include "output/common/report.h"
#include "output/print/print_submit.h"

namespace lorvane {
namespace {

// How long one print may wait on the print server in all: connecting, each
// request and the job's state together.
constexpr std::chrono::seconds kPatience{15};
constexpr char kA4Media[] = "iso_a4_210x297mm";

// The PWG media a name stands for, however the user gave it: a PWG name
// ("iso_a5_148x210mm"), a PPD name ("A4", "Letter", "Custom.100x150mm") or
// a legacy IPP name ("iso-a4", "na-letter").
const pwg_media_t* media_named(const char* name) {
  if (name == nullptr || *name == '\0') return nullptr;
  if (const pwg_media_t* media = pwgMediaForPWG(name)) return media;
  if (const pwg_media_t* media = pwgMediaForPPD(name)) return media;
  return pwgMediaForLegacy(name);
}

Paper paper_of(const cups_size_t& size) {
  // Hundredths of millimetres to points.
  return {size.width * 72.0 / 2540.0, size.length * 72.0 / 2540.0};
}

// The default printer the user named, as CUPS looks for it: LPDEST, else
// PRINTER (but "lp", the old name of any), else the "Default" of the
// user's lpoptions, else of the system's; empty where none names one.
std::string named_default() {
  for (const char* variable : {"LPDEST", "PRINTER"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0' &&
        !(std::string_view(variable) == "PRINTER" &&
          std::string_view(value) == "lp"))
      return value;
  }
  std::vector<std::string> files;
  if (const char* home = std::getenv("HOME"))
    files.push_back(std::string(home) + "/.cups/lpoptions");
  const char* root = std::getenv("CUPS_SERVERROOT");
  files.push_back(std::string(root != nullptr ? root : "/etc/cups") +
                  "/lpoptions");
  for (const std::string& file : files) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
      if (!line.starts_with("Default ") && !line.starts_with("default "))
        continue;
      std::string name = line.substr(8);
      name = name.substr(0, name.find_first_of(" \t/"));
      if (!name.empty()) return name;
    }
  }
  return {};
}

using Response = std::unique_ptr<ipp_t, decltype(&ippDelete)>;

// The keywords of an attribute, all of them.
std::vector<std::string> keywords_of(ipp_t* response, const char* name) {
  std::vector<std::string> words;
  if (ipp_attribute_t* a = ippFindAttribute(response, name, IPP_TAG_KEYWORD))
    for (int i = 0; i < ippGetCount(a); ++i)
      if (const char* word = ippGetString(a, i, nullptr)) words.push_back(word);
  words.erase(std::remove(words.begin(), words.end(), "none"), words.end());
  return words;
}

// Looks at one job and its printer on a connection of its own to the
// server the print went to, each request bounded (kLookPatience).
class CupsWatch final : public JobWatch {
 public:
  CupsWatch(std::string printer_uri, int job)
      : server_(cupsServer()),
        port_(ippPort()),
        encryption_(cupsEncryption()),
        user_(cupsUser()),
        printer_uri_(std::move(printer_uri)),
        job_(job) {}

  std::optional<JobLook> look() override {
    if (!connected()) return std::nullopt;
    static const char* const kJob[] = {"job-state", "job-state-reasons",
                                       "job-impressions-completed"};
    Response job = ask(IPP_OP_GET_JOB_ATTRIBUTES, kJob, std::size(kJob));
    if (job && ippGetStatusCode(job.get()) == IPP_STATUS_ERROR_NOT_FOUND)
      return JobLook{JobLook::Job::gone, {}, false, {}, {}};
    static const char* const kPrinter[] = {
        "printer-state", "printer-state-reasons", "printer-state-message"};
    Response printer =
        job ? ask(IPP_OP_GET_PRINTER_ATTRIBUTES, kPrinter, std::size(kPrinter))
            : Response(nullptr, ippDelete);
    if (!job || !printer ||
        ippGetStatusCode(job.get()) > IPP_STATUS_OK_CONFLICTING ||
        ippGetStatusCode(printer.get()) > IPP_STATUS_OK_CONFLICTING) {
      connection().reset();  // made again at the next look
      return std::nullopt;
    }
    JobLook look;
    ipp_attribute_t* state =
        ippFindAttribute(job.get(), "job-state", IPP_TAG_ENUM);
    switch (state ? ippGetInteger(state, 0) : IPP_JSTATE_PENDING) {
      case IPP_JSTATE_HELD:
        look.job = JobLook::Job::held;
        break;
      case IPP_JSTATE_PROCESSING:
        look.job = JobLook::Job::processing;
        break;
      case IPP_JSTATE_STOPPED:
        look.job = JobLook::Job::stopped;
        break;
      case IPP_JSTATE_CANCELED:
        look.job = JobLook::Job::cancelled;
        break;
      case IPP_JSTATE_ABORTED:
        look.job = JobLook::Job::aborted;
        break;
      case IPP_JSTATE_COMPLETED:
        look.job = JobLook::Job::completed;
        break;
      default:
        look.job = JobLook::Job::pending;
    }
    look.job_reasons = keywords_of(job.get(), "job-state-reasons");
    if (ipp_attribute_t* pages = ippFindAttribute(
            job.get(), "job-impressions-completed", IPP_TAG_INTEGER))
      look.impressions = ippGetInteger(pages, 0);
    ipp_attribute_t* printer_state =
        ippFindAttribute(printer.get(), "printer-state", IPP_TAG_ENUM);
    look.printer_stopped =
        printer_state != nullptr &&
        ippGetInteger(printer_state, 0) == IPP_PSTATE_STOPPED;
    look.printer_reasons = keywords_of(printer.get(), "printer-state-reasons");
    if (ipp_attribute_t* message = ippFindAttribute(
            printer.get(), "printer-state-message", IPP_TAG_TEXT))
      if (const char* text = ippGetString(message, 0, nullptr))
        look.message = text;
    return look;
  }

  long spooler_id() const override { return job_; }

 private:
  static constexpr int kLookPatienceMs = 5000;

  // The looks at every job go through one connection to each server,
  // the follower's thread's own, kept between looks.
  struct Connection {
    std::string server;
    int port;
    std::unique_ptr<http_t, decltype(&httpClose)> http{nullptr, httpClose};
  };
  static std::vector<Connection>& connections() {
    thread_local std::vector<Connection> kept;
    return kept;
  }
  std::unique_ptr<http_t, decltype(&httpClose)>& connection() {
    for (Connection& c : connections())
      if (c.server == server_ && c.port == port_) return c.http;
    connections().push_back({server_, port_});
    return connections().back().http;
  }

  bool connected() {
    auto& connection = this->connection();
    if (!connection)
      connection.reset(httpConnect2(server_.c_str(), port_, nullptr, AF_UNSPEC,
                                    encryption_, 1, kLookPatienceMs, nullptr));
    if (connection)
      httpSetTimeout(connection.get(), kLookPatienceMs / 1000.0, nullptr,
                     nullptr);
    return connection != nullptr;
  }

  Response ask(ipp_op_t operation, const char* const* wanted, size_t count) {
    ipp_t* request = ippNewRequest(operation);
    ippAddString(
        request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
        printer_uri_.empty() ? "ipp://localhost/" : printer_uri_.c_str());
    if (operation == IPP_OP_GET_JOB_ATTRIBUTES)
      ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id",
                    job_);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME,
                 "requesting-user-name", nullptr, user_.c_str());
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD,
                  "requested-attributes", static_cast<int>(count), nullptr,
                  wanted);
    return Response(cupsDoRequest(connection().get(), request, "/"), ippDelete);
  }

  const std::string server_;
  const int port_;
  const http_encryption_t encryption_;
  const std::string user_, printer_uri_;
  const int job_;
};

std::unique_ptr<JobWatch> cups_watch(std::string printer_uri, int job) {
  return std::make_unique<CupsWatch>(std::move(printer_uri), job);
}

class CupsSubmission final : public PrintSubmission {
 public:
  CupsSubmission() : deadline_(std::chrono::steady_clock::now() + kPatience) {
    const int wait_ms =
        static_cast<int>(std::chrono::milliseconds(kPatience).count());
    connection_.reset(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC,
                                   cupsEncryption(), 1, wait_ms, nullptr));
    http_ = connection_.get();
    if (http_ == nullptr)
      fail("no default printer: cannot reach the print server " +
               std::string(cupsServer()),
           Cause::server_unreachable);
    wait_for_the_rest();
    dest_.reset(cupsGetNamedDest(http_, nullptr, nullptr));
    if (!dest_ && !timed_out()) {
      const std::string named = named_default();
      if (!named.empty())
        throw Error("print: no default printer",
                    "the default the user named, " + named +
                        ", is no printer of " + cupsServer(),
                    Cause::default_printer_gone, named);
      // Printers, and none the default: the one that was is gone (deleted
      // on the server), which is not a computer with no printer set up.
      cups_dest_t* dests = nullptr;
      const int count = cupsGetDests2(http_, &dests);
      cupsFreeDests(count, dests);
      if (count > 0 && !timed_out())
        throw Error("print: no default printer",
                    "the print server has " + std::to_string(count) +
                        " printer(s) and none is the default",
                    Cause::default_printer_gone);
    }
    if (!dest_)
      fail("no default printer",
           timed_out() ? Cause::server_unreachable : Cause::no_printer);
    wait_for_the_rest();
    info_.reset(cupsCopyDestInfo(http_, dest_.get()));
    if (!info_)
      fail(std::string("cannot ask ") + dest_->name, Cause::server_unreachable);
  }

  // The paper is a `media` the user chose (their lpoptions or the queue's
  // own option) by any of its names, where the printer offers it; else the
  // printer's default media as the server reports it; else A4. A chosen
  // media the printer does not offer is set aside with one line on stderr.
  // (cupsGetDestMediaDefault would fall back to Letter.)
  Paper default_paper() override {
    if (!media_.empty()) return paper_;
    const char* chosen =
        cupsGetOption("media", dest_->num_options, dest_->options);
    if (chosen != nullptr && *chosen != '\0') {
      const pwg_media_t* media = media_named(chosen);
      if (media != nullptr && offered(media)) return paper_;
      report_notice("print: media " + std::string(chosen) + " set aside: " +
                        (media == nullptr ? "no paper has that name"
                                          : std::string(dest_->name) +
                                                " does not offer it") +
                        "; printing on the printer's default paper",
                    Cause::paper_set_aside, dest_->name);
    }
    wait_for_the_rest();
    ipp_attribute_t* printer_default =
        cupsFindDestDefault(http_, dest_.get(), info_.get(), CUPS_MEDIA);
    const pwg_media_t* media =
        printer_default ? media_named(ippGetString(printer_default, 0, nullptr))
                        : nullptr;
    if (media != nullptr && offered(media)) return paper_;
    media_ = kA4Media;
    paper_ = kA4;
    return paper_;
  }

  void submit(const std::string& pdf, const std::string& title,
              bool landscape) override {
    default_paper();
    // The job names the paper it was drawn on and the orientation the
    // sheets give, so that no option of the queue or the user turns, shrinks
    // or moves the pages.
    cups_option_t* options = nullptr;
    int count = 0;
    for (int i = 0; i < dest_->num_options; ++i) {
      const std::string_view name = dest_->options[i].name;
      if (name != "media" && name != "landscape" &&
          name != "orientation-requested" && name != "PageSize" &&
          name != "fit-to-page" && name != "scaling")
        count = cupsAddOption(dest_->options[i].name, dest_->options[i].value,
                              count, &options);
    }
    count = cupsAddOption("media", media_.c_str(), count, &options);
    count = cupsAddOption("orientation-requested", landscape ? "4" : "3", count,
                          &options);
    struct FreeOptions {
      int count;
      cups_option_t* options;
      ~FreeOptions() { cupsFreeOptions(count, options); }
    } free_options{count, options};

    int job = 0;
    wait_for_the_rest();
    if (cupsCreateDestJob(http_, dest_.get(), info_.get(), &job, title.c_str(),
                          count, options) > IPP_STATUS_OK_CONFLICTING)
      fail(std::string("cannot make a job on ") + dest_->name,
           timed_out() ? Cause::server_unreachable : Cause::printer_refuses);
    wait_for_the_rest();
    if (cupsStartDestDocument(http_, dest_.get(), info_.get(), job,
                              title.c_str(), CUPS_FORMAT_PDF, 0, nullptr,
                              1) != HTTP_STATUS_CONTINUE)
      fail_and_cancel("cannot send the document", job);
    wait_for_the_rest();
    if (cupsWriteRequestData(http_, pdf.data(), pdf.size()) !=
        HTTP_STATUS_CONTINUE)
      fail_and_cancel("cannot send the document", job);
    // The document is whole at the server only once the server has said
    // so: without its answer (the connection broken at any point of the
    // sending) the print failed.
    const std::string resource = std::string("/printers/") + dest_->name;
    wait_for_the_rest();
    std::unique_ptr<ipp_t, decltype(&ippDelete)> answer(
        cupsGetResponse(http_, resource.c_str()), ippDelete);
    if (!answer || ippGetStatusCode(answer.get()) > IPP_STATUS_OK_CONFLICTING)
      fail_and_cancel(std::string("the document did not reach ") + dest_->name,
                      job);
    answer.reset();
    title_ = title;
    check_outcome(job);
  }

 private:
  // Whether the printer lists a paper of that media's size (within a
  // millimetre); if so, it is the print's paper. A size only inside a
  // printer's custom range is not taken: printers answer such jobs by
  // cancelling them or by printing on their default paper.
  bool offered(const pwg_media_t* media) {
    // A custom size lives in CUPS's scratch space, which the calls below
    // write over.
    const int width = media->width, length = media->length;
    wait_for_the_rest();
    const int count = cupsGetDestMediaCount(http_, dest_.get(), info_.get(),
                                            CUPS_MEDIA_FLAGS_DEFAULT);
    for (int i = 0; i < count; ++i) {
      cups_size_t size;
      if (cupsGetDestMediaByIndex(http_, dest_.get(), info_.get(), i,
                                  CUPS_MEDIA_FLAGS_DEFAULT, &size) &&
          std::abs(size.width - width) <= 100 &&
          std::abs(size.length - length) <= 100) {
        media_ = size.media;
        paper_ = paper_of(size);
        return true;
      }
    }
    return false;
  }

  // Before each request: its every wait on the server may take what is left
  // of the print's time. That is the timeout CUPS waits with, and not a
  // shorter one with still_waiting asked to go on, because CUPS's reader of
  // IPP answers takes a timeout as the end: an answer whose body comes more
  // than that after its header (a loaded or distant server) would be lost
  // as "Unable to read response".
  void wait_for_the_rest() {
    const std::chrono::duration<double> left =
        deadline_ - std::chrono::steady_clock::now();
    httpSetTimeout(http_, std::max(left.count(), 0.001), still_waiting, this);
  }

  // Called by CUPS when a wait ran out: past the print's time, it stops.
  static int still_waiting(http_t*, void* data) {
    auto* self = static_cast<CupsSubmission*>(data);
    if (self->timed_out()) return 0;
    self->wait_for_the_rest();
    return 1;
  }

  bool timed_out() const {
    return std::chrono::steady_clock::now() >= deadline_;
  }

  // CUPS's own account of what went wrong, read before any other call.
  std::string why() const {
    if (timed_out())
      return "the print server did not answer within " +
             std::to_string(kPatience.count()) + " s";
    return cupsLastErrorString();
  }
  [[noreturn]] void fail(const std::string& what, Cause cause) const {
    throw Error("print: " + what, why(), cause, dest_ ? dest_->name : "");
  }
  // A job cut off on its way, cancelled.
  [[noreturn]] void fail_and_cancel(const std::string& what, int job) {
    const std::string reason = why();
    const Cause cause =
        timed_out() ? Cause::server_unreachable : Cause::job_stopped;
    wait_for_the_rest();
    cupsCancelDestJob(http_, dest_.get(), job);
    throw Error("print: " + what, reason, cause, dest_->name);
  }

  // The document reached the server whole; what became of the job is asked
  // of it on the same connection. A failure is reported only when the
  // server says the job failed or holds no document; where it cannot tell
  // (it has purged the job, or cannot be reached any more), the print is
  // not called failed and one line on stderr says so. From then on the job
  // is followed until it is on paper (a stopped printer, one out of paper,
  // ... told as it happens).
  void check_outcome(int job) {
    const char* printer_uri = cupsGetOption("printer-uri-supported",
                                            dest_->num_options, dest_->options);
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri",
                 nullptr, printer_uri ? printer_uri : "ipp://localhost/");
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME,
                 "requesting-user-name", nullptr, cupsUser());
    static const char* const kWanted[] = {"job-state", "number-of-documents"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD,
                  "requested-attributes", 2, nullptr, kWanted);
    wait_for_the_rest();
    std::unique_ptr<ipp_t, decltype(&ippDelete)> response(
        cupsDoRequest(http_, request, "/"), ippDelete);
    if (!response ||
        ippGetStatusCode(response.get()) > IPP_STATUS_OK_CONFLICTING) {
      report_notice("print: cannot tell whether job " + std::to_string(job) +
                    " on " + dest_->name + " prints: " + why());
      return;
    }
    ipp_attribute_t* state =
        ippFindAttribute(response.get(), "job-state", IPP_TAG_ENUM);
    ipp_attribute_t* documents = ippFindAttribute(
        response.get(), "number-of-documents", IPP_TAG_INTEGER);
    const int job_state = state ? ippGetInteger(state, 0) : 0;
    if (job_state >= IPP_JSTATE_CANCELED && job_state != IPP_JSTATE_COMPLETED)
      throw Error("print",
                  std::string("the job was stopped on ") + dest_->name + " (" +
                      ippEnumString("job-state", job_state) + ")",
                  Cause::job_stopped, dest_->name);
    if (documents != nullptr && ippGetInteger(documents, 0) < 1)
      throw Error("print",
                  std::string("the document did not reach ") + dest_->name,
                  Cause::job_stopped, dest_->name);
    follow_job(cups_watch(printer_uri ? printer_uri : "", job), dest_->name,
               title_);
  }
  struct FreeDest {
    void operator()(cups_dest_t* d) const { cupsFreeDests(1, d); }
  };
  struct FreeInfo {
    void operator()(cups_dinfo_t* i) const { cupsFreeDestInfo(i); }
  };
  const std::chrono::steady_clock::time_point deadline_;
  // Our own connection to the server the user's settings name (CUPS_SERVER,
  // client.conf), never to a host taken from the destination's URI; every
  // request of the print goes through it, under the deadline.
  std::unique_ptr<http_t, decltype(&httpClose)> connection_{nullptr, httpClose};
  http_t* http_ = nullptr;
  std::unique_ptr<cups_dest_t, FreeDest> dest_;
  std::unique_ptr<cups_dinfo_t, FreeInfo> info_;
  std::string media_;  // the PWG name of the paper, once chosen
  std::string title_;  // the job's
  Paper paper_ = kA4;
};

}  // namespace

std::unique_ptr<PrintSubmission> open_default_printer() {
  return std::make_unique<CupsSubmission>();
}

}  // namespace lorvane
