#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <cstdlib>

#include "output/common/win32_text.h"
#include "ui/notification.h"

namespace lorvane {
namespace {

// The balloon's text holds 255 UTF-16 units, its title 63.
constexpr size_t kBodyLimit = 255;
constexpr UINT kIconId = 1;

// The program's icon in the notification area, made for the first
// notification and taken away at the program's end (end_notifications,
// or at exit), so that no dead icon is left in the tray. Its window only
// owns it: a message-only window of this thread, which Tk's loop serves.
struct TrayIcon {
  HWND window = nullptr;
  bool added = false;
};
TrayIcon tray;

NOTIFYICONDATAW icon_data() {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = tray.window;
  data.uID = kIconId;
  return data;
}

void remove_icon() {
  if (tray.added) {
    NOTIFYICONDATAW data = icon_data();
    Shell_NotifyIconW(NIM_DELETE, &data);
    tray.added = false;
  }
  if (tray.window != nullptr) {
    DestroyWindow(tray.window);
    tray.window = nullptr;
  }
}

bool add_icon() {
  if (tray.added) return true;
  if (tray.window == nullptr) {
    tray.window =
        CreateWindowExW(0, L"STATIC", L"Lorvane", 0, 0, 0, 0, 0, HWND_MESSAGE,
                        nullptr, GetModuleHandleW(nullptr), nullptr);
    if (tray.window == nullptr) return false;
    std::atexit(remove_icon);
  }
  NOTIFYICONDATAW data = icon_data();
  data.uFlags = NIF_ICON | NIF_TIP;
  data.hIcon = static_cast<HICON>(LoadImageW(
      GetModuleHandleW(nullptr), L"LORVANE", IMAGE_ICON,
      GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
  lstrcpynW(data.szTip, L"Lorvane", ARRAYSIZE(data.szTip));
  tray.added = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
  if (data.hIcon != nullptr) DestroyIcon(data.hIcon);
  return tray.added;
}

// `text` in at most `size` - 1 units and its end, cut with "…".
void copy_cut(wchar_t* to, size_t size, std::wstring text) {
  if (text.size() >= size) {
    text.resize(size - 2);
    if (!text.empty() && IS_HIGH_SURROGATE(text.back())) text.pop_back();
    text += L'\u2026';
  }
  lstrcpynW(to, text.c_str(), static_cast<int>(size));
}

}  // namespace

void notify_user(Told told, const std::vector<std::string>& messages) {
  if (!add_icon()) return;
  NOTIFYICONDATAW data = icon_data();
  // Showing a new balloon replaces the one still shown.
  data.uFlags = NIF_INFO;
  copy_cut(data.szInfoTitle, ARRAYSIZE(data.szInfoTitle),
           wide(notification_title(told)));
  copy_cut(data.szInfo, ARRAYSIZE(data.szInfo),
           wide(notification_body(messages, kBodyLimit)));
  data.dwInfoFlags = told == Told::print_notice ? NIIF_INFO : NIIF_WARNING;
  if (Shell_NotifyIconW(NIM_MODIFY, &data)) return;
  // The icon is gone (Explorer was restarted since): made again.
  tray.added = false;
  if (add_icon()) Shell_NotifyIconW(NIM_MODIFY, &data);
}

void withdraw_notification() {
  if (!tray.added) return;
  // A balloon given no text is taken away.
  NOTIFYICONDATAW data = icon_data();
  data.uFlags = NIF_INFO;
  Shell_NotifyIconW(NIM_MODIFY, &data);
}

void end_notifications() { remove_icon(); }

std::chrono::milliseconds notification_stays() {
  return std::chrono::milliseconds(10000);
}

}  // namespace lorvane
