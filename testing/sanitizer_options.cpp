// In the sanitizer build's every program: UndefinedBehaviorSanitizer's
// options as the tests want them, whoever starts the program (ctest, a
// test's child, a shell test), with a stack for each report.
extern "C" const char* __ubsan_default_options() {
  return "print_stacktrace=1:halt_on_error=1";
}
