// popnote: shows its arguments as one desktop notification (org.freedesktop.Notifications on the
// session bus, summary "ORBELIN"), each '|' a line break. With no session bus, no notification
// service, or no answer within a short bound, the text goes to standard output instead, so an
// action never hangs and its message is never lost. Exit status 0 when the text was shown or
// printed, 2 without arguments.

#include <gio/gio.h>

#include <cstdio>
#include <string>

namespace {

// How long the bus and the notification service together may take before the text is printed.
constexpr guint kAnswerBoundMs = 2000;

struct Note {
  GMainLoop* loop = nullptr;
  std::string body;
  bool shown = false;
  guint bound = 0;  // the timeout source while it is pending
};

// The arguments as one text, '|' as line breaks, without the trailing blanks and breaks that the
// default action's parameter text ends with.
std::string BodyOf(int argc, char** argv) {
  std::string body;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) body += ' ';
    body += argv[i];
  }
  for (char& c : body) {
    if (c == '|') c = '\n';
  }
  const size_t end = body.find_last_not_of(" \t\n");
  body.erase(end == std::string::npos ? 0 : end + 1);
  // D-Bus strings must be UTF-8; arguments are whatever bytes the action expanded to.
  gchar* valid = g_utf8_make_valid(body.c_str(), static_cast<gssize>(body.size()));
  std::string result(valid);
  g_free(valid);
  return result;
}

void OnNotified(GObject* source, GAsyncResult* res, gpointer data) {
  auto* note = static_cast<Note*>(data);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error);
  if (reply != nullptr) {
    note->shown = true;
    g_variant_unref(reply);
  } else {
    g_error_free(error);
  }
  g_main_loop_quit(note->loop);
}

void OnBus(GObject*, GAsyncResult* res, gpointer data) {
  auto* note = static_cast<Note*>(data);
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(res, &error);
  if (bus == nullptr) {
    g_error_free(error);
    g_main_loop_quit(note->loop);
    return;
  }
  // Servers that support body markup would read '<' and '&' as tags and entities.
  gchar* escaped = g_markup_escape_text(note->body.c_str(), -1);
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("orbelin"));
  GVariant* args = g_variant_new("(susssasa{sv}i)", "ORBELIN", 0u, "orbelin", "ORBELIN", escaped,
                                 &actions, &hints, -1);
  g_free(escaped);
  g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                         "org.freedesktop.Notifications", "Notify", args, G_VARIANT_TYPE("(u)"),
                         G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(kAnswerBoundMs), nullptr,
                         OnNotified, note);
  g_object_unref(bus);
}

gboolean OnBoundPassed(gpointer data) {
  auto* note = static_cast<Note*>(data);
  note->bound = 0;
  g_main_loop_quit(note->loop);
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: popnote TEXT...  ('|' starts a new line)\n");
    return 2;
  }
  Note note;
  note.body = BodyOf(argc, argv);
  note.loop = g_main_loop_new(nullptr, FALSE);
  note.bound = g_timeout_add(kAnswerBoundMs, OnBoundPassed, &note);
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, OnBus, &note);
  g_main_loop_run(note.loop);
  // Nothing runs the loop again, so callbacks still pending never see `note` after this.
  if (!note.shown) {
    std::printf("%s\n", note.body.c_str());
    std::fflush(stdout);
  }
  if (note.bound != 0) g_source_remove(note.bound);
  g_main_loop_unref(note.loop);
  return 0;
}
