#include "output/print/print_submit.h"

#include <cups/cups.h>

#include <iostream>
#include <optional>

#include "content/error.h"

namespace lorvane {
namespace {

[[noreturn]] void cups_failed(const std::string& what) {
  throw Error("print: " + what + ": " + cupsLastErrorString());
}

class CupsSubmission final : public PrintSubmission {
 public:
  CupsSubmission() {
    dest_.reset(cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr));
    if (!dest_) cups_failed("no default printer");
    info_.reset(cupsCopyDestInfo(http_, dest_.get()));
    if (!info_) cups_failed(std::string("cannot ask ") + dest_->name);
  }

  // The paper is a `media` the user chose (their lpoptions or the queue's
  // own option), else the printer's default media as the server reports
  // it, else A4. (cupsGetDestMediaDefault would fall back to Letter.)
  Paper default_paper() override {
    const char* chosen =
        cupsGetOption("media", dest_->num_options, dest_->options);
    if (auto paper = paper_named(chosen)) return *paper;
    ipp_attribute_t* printer_default =
        cupsFindDestDefault(http_, dest_.get(), info_.get(), CUPS_MEDIA);
    if (printer_default != nullptr) {
      if (auto paper = paper_named(ippGetString(printer_default, 0, nullptr)))
        return *paper;
    }
    return kA4;
  }

  void submit(const std::string& pdf, const std::string& title) override {
    int job = 0;
    if (cupsCreateDestJob(http_, dest_.get(), info_.get(), &job, title.c_str(),
                          dest_->num_options,
                          dest_->options) > IPP_STATUS_OK_CONFLICTING)
      cups_failed(std::string("cannot make a job on ") + dest_->name);
    if (cupsStartDestDocument(http_, dest_.get(), info_.get(), job,
                              title.c_str(), CUPS_FORMAT_PDF, 0, nullptr,
                              1) != HTTP_STATUS_CONTINUE) {
      cancel(job);
      cups_failed("cannot send the document");
    }
    if (cupsWriteRequestData(http_, pdf.data(), pdf.size()) !=
        HTTP_STATUS_CONTINUE) {
      cupsFinishDestDocument(http_, dest_.get(), info_.get());
      cancel(job);
      cups_failed("cannot send the document");
    }
    if (cupsFinishDestDocument(http_, dest_.get(), info_.get()) >
        IPP_STATUS_OK_CONFLICTING)
      cups_failed(std::string("the job was refused by ") + dest_->name);
    check_outcome(job);
  }

 private:
  // The size of the media of that name as the printer offers it.
  std::optional<Paper> paper_named(const char* media) {
    cups_size_t size;
    if (media == nullptr || *media == '\0' ||
        !cupsGetDestMediaByName(http_, dest_.get(), info_.get(), media,
                                CUPS_MEDIA_FLAGS_DEFAULT, &size) ||
        size.width <= 0 || size.length <= 0)
      return std::nullopt;
    // Hundredths of millimetres to points.
    return Paper{size.width * 72.0 / 2540.0, size.length * 72.0 / 2540.0};
  }

  // A connection lost while the document went out can still leave CUPS's
  // last status at "successful-ok", so the job's state is asked of the
  // server, on the connection the job went through. A failure is reported
  // only when the server says the job failed or holds no document; where
  // it cannot tell (it has purged the job, or cannot be reached), the
  // print is not called failed and one line on stderr says so.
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
    std::unique_ptr<ipp_t, decltype(&ippDelete)> response(
        cupsDoRequest(http_, request, "/"), ippDelete);
    if (!response ||
        ippGetStatusCode(response.get()) > IPP_STATUS_OK_CONFLICTING) {
      std::cerr << "lorvane: print: cannot tell whether job " << job << " on "
                << dest_->name << " prints: " << cupsLastErrorString()
                << std::endl;
      return;
    }
    ipp_attribute_t* state =
        ippFindAttribute(response.get(), "job-state", IPP_TAG_ENUM);
    ipp_attribute_t* documents = ippFindAttribute(
        response.get(), "number-of-documents", IPP_TAG_INTEGER);
    if (state != nullptr && ippGetInteger(state, 0) >= IPP_JSTATE_CANCELED &&
        ippGetInteger(state, 0) != IPP_JSTATE_COMPLETED)
      throw Error("print",
                  std::string("the job was stopped on ") + dest_->name + " (" +
                      ippEnumString("job-state", ippGetInteger(state, 0)) +
                      ")");
    if (documents != nullptr && ippGetInteger(documents, 0) < 1)
      throw Error("print",
                  std::string("the document did not reach ") + dest_->name);
  }

  void cancel(int job) { cupsCancelDestJob(http_, dest_.get(), job); }

  struct FreeDest {
    void operator()(cups_dest_t* d) const { cupsFreeDests(1, d); }
  };
  struct FreeInfo {
    void operator()(cups_dinfo_t* i) const { cupsFreeDestInfo(i); }
  };
  std::unique_ptr<cups_dest_t, FreeDest> dest_;
  // Every request goes to the server the user's settings name (CUPS_SERVER,
  // client.conf), never to a host taken from the destination's URI.
  http_t* const http_ = CUPS_HTTP_DEFAULT;
  std::unique_ptr<cups_dinfo_t, FreeInfo> info_;
};

}  // namespace

std::unique_ptr<PrintSubmission> open_default_printer() {
  return std::make_unique<CupsSubmission>();
}

}  // namespace lorvane
