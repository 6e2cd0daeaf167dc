// Lorvane: start-up of the window, then its event loop until it is closed.
#include <iostream>

#include "ui/main_window.h"

int main() {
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
