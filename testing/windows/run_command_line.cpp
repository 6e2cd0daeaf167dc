// Runs one command line exactly as given, as Windows' own programs start
// each other (CreateProcess), and exits with its exit code: for the Wine
// tests, whose "wine" would quote an argument such as the uninstaller's
// "_?=C:\Program Files (x86)\Lorvane", which must stand unquoted and last.
//   run_command_line.exe "<command line>"
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: run_command_line \"COMMAND LINE\"\n");
    return 2;
  }
  std::wstring line = argv[1];
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process)) {
    std::fprintf(stderr, "run_command_line: cannot start it (%lu)\n",
                 GetLastError());
    return 2;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}
