// The tests' stand-in for Windows' COM launch service, which starts local
// servers on Windows (Wine starts them from the client): installed by the
// tests as the service "DcomLaunch" in their own Wine prefix, it starts
// each command line a server relays to it over its pipe, with the
// environment sent along, as a child of its own, and answers with the
// process id. (output/automation/automation_win32_test.cpp,
// testing/windows/spreadsheet_double.cpp with LORVANE_DOUBLE_LAUNCHER.)
#include <windows.h>

#include <string>
#include <vector>

namespace {

const wchar_t kName[] = L"DcomLaunch";
const wchar_t kPipe[] = L"\\\\.\\pipe\\lorvane-com-launcher";

SERVICE_STATUS_HANDLE status_handle = nullptr;

void set_state(DWORD state) {
  SERVICE_STATUS status = {};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted =
      state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
  SetServiceStatus(status_handle, &status);
}

DWORD WINAPI control(DWORD code, DWORD, void*, void*) {
  if (code != SERVICE_CONTROL_STOP) return NO_ERROR;
  set_state(SERVICE_STOPPED);
  ExitProcess(0);
}

// One start: the command line, a NUL, then the environment block.
void serve(HANDLE pipe) {
  std::vector<wchar_t> message(1 << 16);
  DWORD read = 0;
  if (!ReadFile(pipe, message.data(),
                static_cast<DWORD>(message.size() * sizeof(wchar_t)), &read,
                nullptr))
    return;
  const size_t n = read / sizeof(wchar_t);
  std::wstring command(message.data());
  if (command.size() + 1 >= n) return;
  std::vector<wchar_t> environment(message.begin() + command.size() + 1,
                                   message.begin() + n);
  environment.push_back(L'\0');
  environment.push_back(L'\0');
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started = {};
  DWORD id = 0;
  if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE,
                     CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr,
                     &startup, &started)) {
    id = started.dwProcessId;
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
  }
  DWORD written = 0;
  WriteFile(pipe, &id, sizeof id, &written, nullptr);
  FlushFileBuffers(pipe);
}

void WINAPI service_main(DWORD, wchar_t**) {
  status_handle = RegisterServiceCtrlHandlerExW(kName, control, nullptr);
  if (status_handle == nullptr) return;
  set_state(SERVICE_RUNNING);
  for (;;) {
    HANDLE pipe =
        CreateNamedPipeW(kPipe, PIPE_ACCESS_DUPLEX,
                         PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                         1, 1 << 17, 1 << 17, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) break;
    if (ConnectNamedPipe(pipe, nullptr) ||
        GetLastError() == ERROR_PIPE_CONNECTED)
      serve(pipe);
    DisconnectNamedPipe(pipe);
    CloseHandle(pipe);
  }
  set_state(SERVICE_STOPPED);
}

}  // namespace

int wmain() {
  SERVICE_TABLE_ENTRYW table[] = {{const_cast<wchar_t*>(kName), service_main},
                                  {nullptr, nullptr}};
  return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
