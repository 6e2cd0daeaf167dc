#include <libnotify/notify.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "ui/notification.h"

namespace lorvane {
namespace {

// A body longer than this is cut: servers show a few lines at most.
constexpr size_t kBodyLimit = 400;
// How long the program's end waits for a notification under way.
constexpr std::chrono::milliseconds kEndPatience{500};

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

void drop_log_message(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

// This program's file; empty where it cannot be read.
std::filesystem::path own_program() {
  std::error_code error;
  std::filesystem::path program =
      std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : program;
}

// The desktop entry the program's notifications come from: its own name,
// "lorvane", or, installed as an app-store package, its app id (the
// store's rules name the binary, the desktop file and the icon by it).
std::string desktop_id(const std::filesystem::path& program) {
  return program.empty() ? "lorvane" : program.filename().string();
}

// The icon a notification names: installed, the icon theme's (by the
// desktop entry's name); run from its build folder, where no theme has it,
// the picture the build drew beside the program, by its path; from an
// app-store package, the one in its entries, by its path too.
std::string icon_name(const std::filesystem::path& program) {
  if (program.empty()) return "lorvane";
  std::error_code error;
  const std::string id = desktop_id(program);
  for (const std::filesystem::path& drawn :
       {program.parent_path() / "icons" / "48x48" / "lorvane.png",
        program.parent_path() / ".." / ".." / "entries" / "icons" / "hicolor" /
            "48x48" / "apps" / (id + ".png")})
    if (std::filesystem::is_regular_file(drawn, error))
      return drawn.lexically_normal().string();
  return id;
}

// The desktop is told on a thread of its own. Every call of libnotify waits
// for the bus (up to D-Bus's 25 s for a server that does not answer, for
// ever for a bus that takes the connection and never speaks); the window's
// thread only hands over what to show and goes on. A notification not yet
// sent when the next comes is replaced by it, as it would be on the screen.
class Teller {
 public:
  Teller() : thread_([this] { serve(); }) {}

  void tell(Told told, std::string body) {
    std::lock_guard<std::mutex> lock(mutex_);
    next_ = Request{told, std::move(body)};
    wake_.notify_one();
  }
  // Takes away what was shown; a notification not yet sent is not sent.
  void withdraw() {
    std::lock_guard<std::mutex> lock(mutex_);
    next_ = Request{Told::failure, {}, true};
    wake_.notify_one();
  }

  // Waits a moment for what is under way, and for what was handed over
  // and not yet sent, which is sent first; true if the thread ended, false
  // if it still waits on the bus (it is then left to the process's end).
  bool end() {
    std::unique_lock<std::mutex> lock(mutex_);
    stopping_ = true;
    wake_.notify_one();
    if (!ended_.wait_for(lock, kEndPatience, [this] { return finished_; }))
      return false;
    lock.unlock();
    thread_.join();
    return true;
  }

 private:
  struct Request {
    Told told;
    std::string body;
    bool withdraw = false;
  };

  void serve() {
    // What the bus says is handed to this thread's own main context.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    for (;;) {
      std::optional<Request> request;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || next_.has_value(); });
        if (!next_) break;  // stopping, with nothing left to send
        request.swap(next_);
      }
      if (request->withdraw)
        close_shown();
      else
        show(*request);
    }
    if (notification_ != nullptr) g_object_unref(notification_);
    if (notify_is_initted()) notify_uninit();
    // What the bus's proxies let go of is freed from this context, once it
    // runs.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    ended_.notify_all();
  }

  void close_shown() {
    if (notification_ == nullptr) return;
    GError* error = nullptr;
    if (!notify_notification_close(notification_, &error))
      g_clear_error(&error);
  }

  void show(const Request& request) {
    if (!notify_is_initted()) {
      // A desktop without a notification server is no failure of the run:
      // libnotify's warnings of it stay off stderr, whose lines are ours.
      g_log_set_handler("libnotify",
                        static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING |
                                                    G_LOG_LEVEL_MESSAGE),
                        drop_log_message, nullptr);
      if (!notify_init("Lorvane")) return;
    }
    // What the bus said meanwhile, among it the news that the server was
    // restarted, without which the notification would go to the one that
    // is gone. What else it said (a notification closed) is of no use here.
    while (
        g_main_context_iteration(g_main_context_get_thread_default(), FALSE)) {
    }
    // Asked once a run of the program: a server that does not answer costs
    // its wait once, not at every failure.
    if (!asked_) {
      asked_ = true;
      GList* caps = notify_get_server_caps();
      for (GList* c = caps; c != nullptr; c = c->next)
        if (std::string_view(static_cast<const char*>(c->data)) ==
            "body-markup")
          markup_ = true;
      g_list_free_full(caps, g_free);
    }
    std::string body = request.body;
    if (markup_) {
      gchar* escaped = g_markup_escape_text(body.c_str(), -1);
      body = escaped;
      g_free(escaped);
    }
    const std::string title(notification_title(request.told));
    if (notification_ == nullptr)
      notification_ =
          notify_notification_new(title.c_str(), body.c_str(), icon_.c_str());
    else
      notify_notification_update(notification_, title.c_str(), body.c_str(),
                                 icon_.c_str());
    notify_notification_set_urgency(notification_, NOTIFY_URGENCY_NORMAL);
    // A job that waits on its printer is told until it prints or is given
    // up (then replaced or taken away): a notice gone after the server's
    // few seconds, while the printer stays off for minutes, looks like a
    // print lost, and a second click makes a second copy. Servers that keep
    // notifications in a tray keep it there ("resident").
    const bool stays = request.told == Told::print_waiting;
    notify_notification_set_timeout(
        notification_, stays ? NOTIFY_EXPIRES_NEVER : NOTIFY_EXPIRES_DEFAULT);
    notify_notification_set_hint(notification_, "resident",
                                 stays ? g_variant_new_boolean(TRUE) : nullptr);
    notify_notification_set_hint(notification_, "desktop-entry",
                                 g_variant_new_string(desktop_id_.c_str()));
    GError* error = nullptr;
    if (!notify_notification_show(notification_, &error)) g_clear_error(&error);
  }

  std::mutex mutex_;
  std::condition_variable wake_, ended_;
  std::optional<Request> next_;
  bool stopping_ = false, finished_ = false;
  // The teller's thread's own: the one notification of the process, shown
  // again for each failure so that the server replaces what it showed
  // last, and whether the server takes markup in bodies (then our text is
  // escaped).
  NotifyNotification* notification_ = nullptr;
  bool asked_ = false, markup_ = false;
  const std::filesystem::path program_ = own_program();
  const std::string icon_ = icon_name(program_);
  const std::string desktop_id_ = desktop_id(program_);
  std::thread thread_;  // started last, once the rest is made
};

// Made at the first notification. A teller still waiting on the bus at the
// program's end is not destroyed: its thread goes with the process.
Teller* teller = nullptr;

}  // namespace

void notify_user(Told told, const std::vector<std::string>& messages) {
  if (!session_bus_named()) return;
  if (teller == nullptr) teller = new Teller;
  teller->tell(told, notification_body(messages, kBodyLimit));
}

void withdraw_notification() {
  if (teller != nullptr) teller->withdraw();
}

void end_notifications() {
  if (teller != nullptr && teller->end()) {
    delete teller;
    teller = nullptr;
  }
}

std::chrono::milliseconds notification_stays() {
  return std::chrono::milliseconds(0);
}

}  // namespace lorvane
