#include "output/print/print_submit.h"

#include <cups/cups.h>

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

  Paper default_paper() override {
    cups_size_t size;
    if (!cupsGetDestMediaDefault(http_, dest_.get(), info_.get(),
                                 CUPS_MEDIA_FLAGS_DEFAULT, &size) ||
        size.width <= 0 || size.length <= 0)
      return kA4;
    // Hundredths of millimetres to points.
    return {size.width * 72.0 / 2540.0, size.length * 72.0 / 2540.0};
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
    // A connection lost while the document went out can still leave CUPS's
    // last status at "successful-ok": ask the server whether it holds it.
    if (documents_of(job) < 1)
      cups_failed(std::string("the document did not reach ") + dest_->name);
  }

 private:
  // How many documents the server holds for the job; -1 when it cannot
  // tell.
  int documents_of(int job) {
    char uri[1024];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr,
                     "localhost", ippPort(), "/jobs/%d", job);
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr,
                 uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME,
                 "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD,
                 "requested-attributes", nullptr, "number-of-documents");
    ipp_t* response = cupsDoRequest(http_, request, "/jobs/");
    int documents = -1;
    if (response != nullptr &&
        ippGetStatusCode(response) <= IPP_STATUS_OK_CONFLICTING) {
      ipp_attribute_t* count =
          ippFindAttribute(response, "number-of-documents", IPP_TAG_INTEGER);
      if (count != nullptr) documents = ippGetInteger(count, 0);
    }
    ippDelete(response);
    return documents;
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
