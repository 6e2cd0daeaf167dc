// A notification server of the tests' own: it takes the name
// org.freedesktop.Notifications on the session bus of
// DBUS_SESSION_BUS_ADDRESS and records each Notify call as one line of the
// file argv[1] (app name, replaces id, icon, summary, body, timeout,
// desktop-entry hint and urgency hint, tab-separated, with "\n" and "\t"
// in texts written as such), answering as a server that shows bodies with
// markup does. It makes argv[1].ready once it holds the name, and runs
// until it is ended. With "--silent" before the file it records the calls
// and answers none of them, as a hung server does.
#include <gio/gio.h>

#include <cstdio>
#include <string>

namespace {

constexpr char kInterface[] = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg direction="in" type="s"/><arg direction="in" type="u"/>
      <arg direction="in" type="s"/><arg direction="in" type="s"/>
      <arg direction="in" type="s"/><arg direction="in" type="as"/>
      <arg direction="in" type="a{sv}"/><arg direction="in" type="i"/>
      <arg direction="out" type="u"/>
    </method>
    <method name="CloseNotification"><arg direction="in" type="u"/></method>
    <method name="GetCapabilities"><arg direction="out" type="as"/></method>
    <method name="GetServerInformation">
      <arg direction="out" type="s"/><arg direction="out" type="s"/>
      <arg direction="out" type="s"/><arg direction="out" type="s"/>
    </method>
  </interface>
</node>)";

std::string record_file;
guint32 last_id = 0;
bool silent = false;

std::string escaped(const char* text) {
  std::string out;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c == '\n')
      out += "\\n";
    else if (*c == '\t')
      out += "\\t";
    else
      out += *c;
  }
  return out;
}

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
             const gchar* method, GVariant* parameters,
             GDBusMethodInvocation* invocation, gpointer) {
  const std::string name = method;
  if (silent) {
    // Kept unanswered: the caller waits for its own timeout.
    g_object_ref(invocation);
    if (name != "Notify") return;
  }
  if (name == "Notify") {
    const gchar *app, *icon, *summary, *body;
    guint32 replaces;
    GVariant* actions;
    GVariant* hints;
    gint32 timeout;
    g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon,
                  &summary, &body, &actions, &hints, &timeout);
    const gchar* entry = "";
    g_variant_lookup(hints, "desktop-entry", "&s", &entry);
    guchar urgency = 255;
    g_variant_lookup(hints, "urgency", "y", &urgency);
    const guint32 id = replaces != 0 ? replaces : ++last_id;
    if (FILE* f = std::fopen(record_file.c_str(), "a")) {
      std::fprintf(f, "%s\t%u\t%s\t%s\t%s\t%d\t%s\t%d\n", escaped(app).c_str(),
                   replaces, escaped(icon).c_str(), escaped(summary).c_str(),
                   escaped(body).c_str(), timeout, escaped(entry).c_str(),
                   urgency);
      std::fclose(f);
    }
    g_variant_unref(actions);
    g_variant_unref(hints);
    if (silent) return;
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
  } else if (name == "CloseNotification") {
    guint32 id = 0;
    g_variant_get(parameters, "(u)", &id);
    if (FILE* f = std::fopen((record_file + ".closed").c_str(), "a")) {
      std::fprintf(f, "%u\n", id);
      std::fclose(f);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (name == "GetCapabilities") {
    const gchar* caps[] = {"body", "body-markup", nullptr};
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(^as)", caps));
  } else if (name == "GetServerInformation") {
    g_dbus_method_invocation_return_value(
        invocation,
        g_variant_new("(ssss)", "recorder", "lorvane-tests", "1", "1.2"));
  } else {
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  silent = argc == 3 && std::string(argv[1]) == "--silent";
  if (argc != 2 + silent) return 2;
  record_file = argv[argc - 1];
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::fprintf(stderr, "recorder: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
  static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
  g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications",
                                    node->interfaces[0], &vtable, nullptr,
                                    nullptr, nullptr);
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
      "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.freedesktop.Notifications", 4u),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  guint32 result = 0;
  if (reply != nullptr) g_variant_get(reply, "(u)", &result);
  if (result != 1) {  // DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER
    std::fprintf(stderr, "recorder: the name is not ours\n");
    return 1;
  }
  g_variant_unref(reply);
  if (FILE* f = std::fopen((record_file + ".ready").c_str(), "w"))
    std::fclose(f);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}
