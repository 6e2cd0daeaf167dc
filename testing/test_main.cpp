// Runs the tests away from the machine's own home folder, display and
// print system, with the classes the program registers at start-up.
#include <gtest/gtest.h>

#include <cstdlib>

#include "output/automation/automation.h"
#include "output/print/print_app.h"
#include "testing/test_util.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  lorvane::register_print_application(lorvane::class_registry());
  lorvane::testing::ScratchDir home;
  setenv("HOME", home.path().c_str(), 1);
  for (const char* name :
       {"DISPLAY", "XAUTHORITY", "LPDEST", "PRINTER", "XDG_CONFIG_HOME"})
    unsetenv(name);
  // Until a test starts a print server of its own, printing finds none.
  // The CUPS library is not touched yet: it reads HOME (for the user's
  // lpoptions) once, on first use, which each test is to decide.
  setenv("CUPS_SERVER", (home.path() / "no-print-server.sock").c_str(), 1);
  return RUN_ALL_TESTS();
}
