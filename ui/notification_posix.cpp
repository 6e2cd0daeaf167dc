#include <libnotify/notify.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "ui/notification.h"

namespace lorvane {
namespace {

// A body longer than this is cut: servers show a few lines at most.
constexpr size_t kBodyLimit = 400;

// Whether this session has a bus to ask. Without one, GLib would try to
// launch a bus of its own (dbus-launch) that outlives the program.
bool session_bus_named() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return false;
  struct stat st;
  return stat((std::string(runtime) + "/bus").c_str(), &st) == 0 &&
         S_ISSOCK(st.st_mode);
}

// The one notification of the process, shown again for each failure so
// that the server replaces what it showed last; and whether the server
// takes markup in bodies (then our text is escaped).
struct Shown {
  NotifyNotification* notification = nullptr;
  bool asked = false;
  bool markup = false;
};
Shown shown;

void ask_capabilities() {
  GList* caps = notify_get_server_caps();
  if (caps == nullptr) return;  // no server yet: asked again next time
  shown.asked = true;
  for (GList* c = caps; c != nullptr; c = c->next)
    if (std::string_view(static_cast<const char*>(c->data)) == "body-markup")
      shown.markup = true;
  g_list_free_full(caps, g_free);
}

void drop_log_message(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

}  // namespace

void notify_user(Told told, const std::vector<std::string>& messages) {
  if (!session_bus_named()) return;
  if (!notify_is_initted()) {
    // A desktop without a notification server is no failure of the run:
    // libnotify's warnings of it stay off stderr, whose lines are ours.
    g_log_set_handler(
        "libnotify",
        static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE),
        drop_log_message, nullptr);
    if (!notify_init("Lorvane")) return;
  }
  // GLib hands what the bus said meanwhile to a main loop, which the
  // program does not run (Tk's is its loop): among it the news that the
  // server was restarted, without which the notification would go to the
  // one that is gone. What else it said (a notification closed) is of no
  // use here.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  if (!shown.asked) ask_capabilities();
  std::string body = notification_body(messages, kBodyLimit);
  if (shown.markup) {
    gchar* escaped = g_markup_escape_text(body.c_str(), -1);
    body = escaped;
    g_free(escaped);
  }
  const std::string title(notification_title(told));
  if (shown.notification == nullptr)
    shown.notification =
        notify_notification_new(title.c_str(), body.c_str(), "lorvane");
  else
    notify_notification_update(shown.notification, title.c_str(), body.c_str(),
                               "lorvane");
  notify_notification_set_urgency(shown.notification, NOTIFY_URGENCY_NORMAL);
  notify_notification_set_timeout(shown.notification, NOTIFY_EXPIRES_DEFAULT);
  notify_notification_set_hint(shown.notification, "desktop-entry",
                               g_variant_new_string("lorvane"));
  GError* error = nullptr;
  if (!notify_notification_show(shown.notification, &error))
    g_clear_error(&error);
}

void end_notifications() {
  if (shown.notification != nullptr) g_object_unref(shown.notification);
  shown = Shown{};
  if (notify_is_initted()) notify_uninit();
}

}  // namespace lorvane
