// Runs the tests away from the machine's own home folder, display and
// print system.
#include <gtest/gtest.h>

#include <cstdlib>

#include "testing/test_util.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  lorvane::testing::ScratchDir home;
  setenv("HOME", home.path().c_str(), 1);
  for (const char* name : {"DISPLAY", "XAUTHORITY", "CUPS_SERVER", "LPDEST",
                           "PRINTER", "XDG_CONFIG_HOME"})
    unsetenv(name);
  return RUN_ALL_TESTS();
}
