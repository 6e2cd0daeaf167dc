/*
 * A script-style object tree that turns workbook files into print jobs: an application holds one
 * collection, and the collection reads each file whole into a workbook on opening. Printing then
 * works from that copy in memory and asks the printer opener for a fresh job each time. Closing
 * drops the copy, and quitting or destroying the application closes whatever its collection still
 * lists. Constructors and destructors keep a shared tally of living objects.
 */
#include "output/print/print_app.h"

#include "output/common/drive_d.h"
#include "output/common/utf8_path.h"
#include "output/spreadsheet/xlsx_read.h"

namespace lorvane {
namespace {

PrintObjectCount live;

// An open workbook of the print application.
class PrintWorkbook final : public Object {
 public:
  PrintWorkbook(std::string title, XlsxDocument document,
                PrinterOpener open_printer)
      : Object("Workbook"),
        title_(std::move(title)),
        document_(std::move(document)),
        open_printer_(std::move(open_printer)) {
    ++live.workbooks;
    method("PrintOut", 0, 0, [this](const Args&) {
      print_out();
      return Value();
    });
    method("Close", 0, 0, [this](const Args&) {
      close();
      return Value();
    });
  }

  ~PrintWorkbook() override { --live.workbooks; }

  // Lays every sheet out on one page of the printer's paper and sends the
  // pages as one job.
  void print_out() {
    // close() leaves an empty document behind, so without this check a late PrintOut would go on
    // to print that.
    if (closed_) throw Error("Workbook.PrintOut: the workbook is closed");
    // The job is a temporary that lives to the end of this statement, so it is destroyed even when
    // laying out or finishing throws.
    print_document(document_, *open_printer_(title_));
  }
  void close() {
    // Frees the sheets at once, though a caller may still hold the workbook. Closing twice does no
    // harm.
    document_ = {};
    closed_ = true;
  }

 private:
  std::string title_;
  XlsxDocument document_;
  PrinterOpener open_printer_;
  bool closed_ = false;
};

class Workbooks final : public Object {
 public:
  explicit Workbooks(PrinterOpener open_printer)
      : Object("Workbooks"), open_printer_(std::move(open_printer)) {
    ++live.collections;
    method("Open", 1, 1,
           [this](const Args& args) { return Value(open(args[0].as_text())); });
  }
  ~Workbooks() override { --live.collections; }

  ObjectRef open(const std::string& path) {
    const std::filesystem::path file = map_drive_path(path);
    // The title is the last part of the path: "a/b.xlsx" gives "b.xlsx". A file that fails to read
    // throws here, before anything is listed.
    auto workbook = std::make_shared<PrintWorkbook>(
        path_utf8(file.filename()), read_xlsx(file), open_printer_);
    // This reference keeps the workbook alive, and counted, until close_all(), even after its own
    // Close.
    open_.push_back(workbook);
    return workbook;
  }
  void close_all() {
    for (auto& workbook : open_) workbook->close();
    open_.clear();
  }

 private:
  PrinterOpener open_printer_;
  std::vector<std::shared_ptr<PrintWorkbook>> open_;
};

class PrintApplication final : public Object {
 public:
  explicit PrintApplication(PrinterOpener open_printer)
      : Object("Application"),
        workbooks_(std::make_shared<Workbooks>(std::move(open_printer))) {
    ++live.applications;
    property(
        "Visible", [this] { return Value(visible_); },
        [this](const Value& v) { visible_ = v.as_bool(); });
    property(
        "DisplayAlerts", [this] { return Value(display_alerts_); },
        [this](const Value& v) { display_alerts_ = v.as_bool(); });
    property("Workbooks", [this] { return Value(ObjectRef(workbooks_)); });
    method("Quit", 0, 0, [this](const Args&) {
      workbooks_->close_all();
      return Value();
    });
  }
  ~PrintApplication() override {
    // A caller may still hold the collection or a workbook, so their documents are not left to the
    // members' destruction.
    workbooks_->close_all();
    --live.applications;
  }

 private:
  bool visible_ = false;
  bool display_alerts_ = true;  // it never asks anything anyway
  std::shared_ptr<Workbooks> workbooks_;
};

}  // namespace

PrintObjectCount live_print_objects() { return live; }

ClassRegistry::Factory print_application(PrinterOpener open_printer) {
  // Captured by value and copied per call, as the factory can run many times.
  return [open_printer] {
    return std::make_shared<PrintApplication>(open_printer);
  };
}

void register_print_application(ClassRegistry& registry,
                                PrinterOpener open_printer) {
  registry.add("Excel.Application", print_application(std::move(open_printer)));
}

}  // namespace lorvane
