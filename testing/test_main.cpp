// Runs the tests away from the machine's own home folder, display and
// print system, with the classes the program registers at start-up.
#include <gtest/gtest.h>

#include <cups/cups.h>

#include <cstdlib>

#include "output/automation/automation.h"
#include "output/print/print_app.h"
#include "testing/test_util.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  lorvane::register_print_application(lorvane::class_registry());
  lorvane::testing::ScratchDir home;
  setenv("HOME", home.path().c_str(), 1);
  // Nor the desktop's session bus, nor a state folder of the machine's.
  for (const char* name :
       {"DISPLAY", "XAUTHORITY", "LPDEST", "PRINTER", "XDG_CONFIG_HOME",
        "XDG_STATE_HOME", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"})
    unsetenv(name);
  // Until a test starts a print server of its own, printing finds none.
  setenv("CUPS_SERVER", (home.path() / "no-print-server.sock").c_str(), 1);
  // The CUPS library reads HOME (for the user's lpoptions) once, at its
  // first use, and keeps it: used here, it keeps this empty home for the
  // whole run, whichever test comes first. A test that needs lpoptions of
  // its own runs the program in a child with that HOME.
  cupsUser();
  return RUN_ALL_TESTS();
}
