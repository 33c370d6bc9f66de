// A stand-in for the desktop's prompter, for the tests that lock the real keyring and watch what
// asks it to unlock.
#pragma once

#include <gio/gio.h>

#include <atomic>

namespace testenv {

// A stand-in for the desktop's prompter (the name gnome-keyring asks to show its unlock prompt),
// on a bus connection of its own: it records each call it gets and answers none of them.
class PromptWatcher {
 public:
  PromptWatcher() {
    GError* err = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (address) {
      bus_ = g_dbus_connection_new_for_address_sync(
          address,
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &err);
      g_free(address);
    }
    if (err) g_error_free(err);
    if (!bus_) return;
    filter_ = g_dbus_connection_add_filter(bus_, &PromptWatcher::Filter, this, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.gnome.keyring.SystemPrompter", 4u),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (reply) {
      guint32 code = 0;
      g_variant_get(reply, "(u)", &code);
      owned_ = code == 1;  // primary owner
      g_variant_unref(reply);
    }
  }
  ~PromptWatcher() {
    if (!bus_) return;
    g_dbus_connection_remove_filter(bus_, filter_);
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
  }
  bool Owned() const { return owned_; }
  int Calls() const { return calls_.load(); }

 private:
  static GDBusMessage* Filter(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                              gpointer self) {
    if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL &&
        g_strcmp0(g_dbus_message_get_member(message), "BeginPrompting") == 0) {
      static_cast<PromptWatcher*>(self)->calls_.fetch_add(1);
    }
    return message;
  }
  GDBusConnection* bus_ = nullptr;
  guint filter_ = 0;
  bool owned_ = false;
  std::atomic<int> calls_{0};
};

}  // namespace testenv
