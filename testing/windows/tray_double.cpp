// The Wine tests' stand-in for the taskbar's notification area, as Wine's
// shell32 talks to it: Shell_NotifyIconW finds the window of class
// "Shell_TrayWnd" and hands it each request as WM_COPYDATA (dwData the
// NIM_ message, the data in Wine's own layout, below).
//   tray_double.exe record FILE  records each request as one UTF-8 line of
//     FILE ("ADD <id>", "MODIFY <id> <info flags>\t<title>\t<text>" for a
//     balloon, "DELETE <id>"), and makes FILE.ready once Shell_NotifyIconW
//     would find it, not Wine's own tray; it runs until it is ended.
//   tray_double.exe close TITLE  asks the window titled TITLE to close, as
//     its close button does (WM_CLOSE).
//   tray_double.exe endsession TITLE  tells that window the session ends,
//     as Windows asks each top-level window at a logoff (WM_QUERYENDSESSION,
//     sent and its answer waited for).
#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <cstdio>
#include <string>

namespace {

// What Wine's shell32 sends (programs/explorer/systray.c reads the same):
// the request without its handles, then the icon's bits.
struct WineNotifyData {
  LONG hWnd;
  UINT uID;
  UINT uFlags;
  UINT uCallbackMessage;
  WCHAR szTip[128];
  DWORD dwState;
  DWORD dwStateMask;
  WCHAR szInfo[256];
  UINT uTimeout;
  WCHAR szInfoTitle[64];
  DWORD dwInfoFlags;
  GUID guidItem;
  UINT width, height, planes, bpp;
};

std::wstring record_file;

std::string utf8(const WCHAR* text) {
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

void record(const std::string& line) {
  if (FILE* f = _wfopen(record_file.c_str(), L"ab")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

LRESULT CALLBACK tray_proc(HWND window, UINT message, WPARAM wparam,
                           LPARAM lparam) {
  if (message != WM_COPYDATA)
    return DefWindowProcW(window, message, wparam, lparam);
  const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
  if (copy->cbData < sizeof(WineNotifyData)) return FALSE;
  const auto* data = static_cast<const WineNotifyData*>(copy->lpData);
  const std::string id = std::to_string(data->uID);
  switch (copy->dwData) {
    case NIM_ADD:
      record("ADD " + id);
      break;
    case NIM_MODIFY:
      if (data->uFlags & NIF_INFO)
        record("MODIFY " + id + " " + std::to_string(data->dwInfoFlags) + "\t" +
               utf8(data->szInfoTitle) + "\t" + utf8(data->szInfo));
      else
        record("MODIFY " + id);
      break;
    case NIM_DELETE:
      record("DELETE " + id);
      break;
    default:
      record("OTHER " + std::to_string(copy->dwData));
  }
  return TRUE;
}

int record_requests(const wchar_t* file) {
  record_file = file;
  WNDCLASSW tray_class{};
  tray_class.lpfnWndProc = tray_proc;
  tray_class.hInstance = GetModuleHandleW(nullptr);
  tray_class.lpszClassName = L"Shell_TrayWnd";
  if (!RegisterClassW(&tray_class)) return 1;
  // Above Wine's own tray window, so that it is the one found.
  HWND tray = CreateWindowExW(
      WS_EX_TOPMOST | WS_EX_NOACTIVATE, L"Shell_TrayWnd", nullptr, WS_POPUP,
      -100, -100, 1, 1, nullptr, nullptr, tray_class.hInstance, nullptr);
  if (tray == nullptr) return 1;
  SetWindowPos(tray, HWND_TOPMOST, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  if (FindWindowW(L"Shell_TrayWnd", nullptr) != tray) {
    std::fprintf(stderr, "tray_double: Wine's own tray is found first\n");
    return 1;
  }
  if (FILE* f = _wfopen((record_file + L".ready").c_str(), L"wb"))
    std::fclose(f);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wstring(argv[1]) == L"record")
    return record_requests(argv[2]);
  if (argc == 3 && std::wstring(argv[1]) == L"close") {
    HWND window = FindWindowW(nullptr, argv[2]);
    return window != nullptr && PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
  }
  // As Windows asks it: sent, the answer waited for 5 s at most (a window
  // that does not answer by then is taken for hung).
  if (argc == 3 && std::wstring(argv[1]) == L"endsession") {
    HWND window = FindWindowW(nullptr, argv[2]);
    DWORD_PTR answer = 0;
    return window != nullptr &&
                   SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0,
                                       ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG,
                                       5000, &answer) != 0
               ? 0
               : 1;
  }
  std::fprintf(stderr,
               "usage: tray_double record FILE | close TITLE | "
               "endsession TITLE\n");
  return 2;
}
