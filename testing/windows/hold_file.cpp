// Holds a file open as a virus scanner or a backup program does, sharing
// nothing, so that nobody can replace or remove it meanwhile, for the Wine
// tests: hold_file.exe FILE MILLISECONDS (0: until it is ended). Makes
// FILE.held once it holds the file.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: hold_file FILE MILLISECONDS\n");
    return 2;
  }
  HANDLE file = CreateFileW(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  HANDLE held =
      CreateFileW((std::wstring(argv[1]) + L".held").c_str(), GENERIC_WRITE, 0,
                  nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  const long ms = std::wcstol(argv[2], nullptr, 10);
  Sleep(ms > 0 ? static_cast<DWORD>(ms) : INFINITE);
  CloseHandle(file);
  return 0;
}
