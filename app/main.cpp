// Lorvane: start-up (the classes the program offers by ProgID, then the
// window), then the window's event loop until it is closed.
#include <iostream>

#include "output/automation/automation.h"
#include "output/print/print_app.h"
#include "ui/main_window.h"

int main() {
  lorvane::register_print_application(lorvane::class_registry());
  try {
    lorvane::MainWindow window;
    window.run();
  } catch (const std::exception& e) {
    std::cerr << lorvane::failure_line(std::string("cannot open the window: ") +
                                       e.what())
              << std::endl;
    return 1;
  }
  return 0;
}
