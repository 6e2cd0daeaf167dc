// The class behind "Excel.Application": a hidden application that opens
// .xlsx workbooks and prints them, every sheet on one page, as one job.
#pragma once

#include <functional>
#include <memory>

#include "output/automation/automation.h"
#include "output/print/print_job.h"

namespace lorvane {

// The factory of the print application. Its members: Visible and
// DisplayAlerts (kept; nothing is ever shown or asked), Workbooks.Open(path)
// ("d:/..." or a plain file name), PrintOut() on a workbook (to the printer
// that `open_printer` gives), Close() and Quit().
ClassRegistry::Factory print_application(
    PrinterOpener open_printer = open_print_job);

// Registers print_application(open_printer) as "Excel.Application".
void register_print_application(
    ClassRegistry& registry, PrinterOpener open_printer = open_print_job);

// How many print applications, Workbooks collections and workbooks of them
// exist right now: every object a caller holds a reference to counts, so
// all are 0 again only once a print, however it ended, has let go of each.
struct PrintObjectCount {
  int applications, collections, workbooks;
  friend bool operator==(const PrintObjectCount&,
                         const PrintObjectCount&) = default;
};
PrintObjectCount live_print_objects();

}  // namespace lorvane
