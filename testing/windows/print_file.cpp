// Prints one workbook through the program's own print application, as a
// run does (Workbooks.Open, PrintOut, Close, Quit), for the Wine tests'
// files the program does not make itself: print_file.exe FILE.xlsx.
// Failures go to stderr in one line, and the exit code is 1.
#include <iostream>

#include "content/error.h"
#include "output/print/print_app.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: print_file FILE.xlsx\n";
    return 2;
  }
  try {
    lorvane::ObjectRef application = lorvane::print_application()();
    lorvane::ObjectRef workbook = application->get("Workbooks")
                                      .as_object()
                                      ->call("Open", {argv[1]})
                                      .as_object();
    workbook->call("PrintOut");
    workbook->call("Close");
    application->call("Quit");
  } catch (const lorvane::Error& e) {
    std::cerr << "print_file: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
