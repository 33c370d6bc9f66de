// The machine's change watcher against the real kernel and a real bus (with-change-net.sh): in a
// network namespace of its own the test adds and removes addresses and routes, and on a system
// bus of its own it plays logind, owning org.freedesktop.login1 and announcing sleep and resume.
// What counts is seen once per burst; an address announced again, another route, sleep, and a
// resume announced by anyone but logind's owner are not.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>

#include "platform/SystemChangeWatcher.h"

namespace {

using platform::Change;
using std::chrono::milliseconds;

// What the watcher called, in order.
class Calls {
 public:
  std::function<void(Change)> Hook() {
    return [this](Change c) {
      std::lock_guard<std::mutex> hold(mutex_);
      calls_.push_back(c);
      cv_.notify_all();
    };
  }
  // The next call within the time, or none.
  bool Next(Change* c, milliseconds within) {
    std::unique_lock<std::mutex> hold(mutex_);
    if (!cv_.wait_for(hold, within, [&] { return !calls_.empty(); })) return false;
    *c = calls_.front();
    calls_.pop_front();
    return true;
  }
  // True when no call comes within the time.
  bool Quiet(milliseconds within) {
    Change c;
    return !Next(&c, within);
  }

 private:
  std::mutex mutex_;  // guards calls_
  std::condition_variable cv_;
  std::deque<Change> calls_;
};

constexpr milliseconds kSeen{2000};
constexpr milliseconds kQuiet{500};

bool InNamespace() {
  const char* v = std::getenv("ORBELIN_CHANGE_NS");
  return v != nullptr && std::string(v) == "1";
}

int Ip(const std::string& args) {
  return std::system(("ip " + args + " 2>&1").c_str());
}

TEST(ChangeWatcher, AddressesAndTheDefaultRouteAreSeenOncePerChange) {
  if (!InNamespace()) GTEST_SKIP() << "needs a network namespace (with-change-net.sh as root)";
  Calls calls;
  platform::SystemChangeWatcher watcher;
  watcher.Start(calls.Hook());
  ASSERT_TRUE(watcher.WatchesNetwork());
  const struct {
    const char* what;
    std::string command;
    bool seen;
  } rows[] = {
      {"an address comes", "addr add 10.77.0.1/32 dev lo", true},
      {"the same address again, new lifetime",
       "addr change 10.77.0.1/32 dev lo valid_lft 900 preferred_lft 900", false},
      {"a route that is not the default", "route add 10.88.0.0/16 dev lo", false},
      {"a default route comes", "route add default dev lo", true},
      {"a second address and its local route", "addr add 10.77.0.2/24 dev lo", true},
      {"the default route goes", "route del default dev lo", true},
      {"an address goes", "addr del 10.77.0.1/32 dev lo", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_EQ(Ip(row.command), 0) << row.command;
    Change c = Change::kResumed;
    if (row.seen) {
      ASSERT_TRUE(calls.Next(&c, kSeen));
      EXPECT_EQ(c, Change::kNetwork);
    }
    EXPECT_TRUE(calls.Quiet(kQuiet)) << "more than one call";
  }
  watcher.Stop();
  ASSERT_EQ(Ip("addr add 10.77.0.3/32 dev lo"), 0);
  EXPECT_TRUE(calls.Quiet(kQuiet)) << "a call after Stop";
}

// A connection of the test's own on the test's system bus.
class Bus {
 public:
  Bus() {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (address != nullptr) {
      connection_ = g_dbus_connection_new_for_address_sync(
          address,
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &error);
      g_free(address);
    }
    g_clear_error(&error);
  }
  ~Bus() {
    if (connection_ != nullptr) {
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
  }
  bool Up() const { return connection_ != nullptr; }
  // RequestName without queueing: true when this connection is the owner now.
  bool Own(const char* name) {
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", name, 4u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply == nullptr) return false;
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    return result == 1;
  }
  void AnnounceSleep(bool goingToSleep) {
    g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/login1",
                                  "org.freedesktop.login1.Manager", "PrepareForSleep",
                                  g_variant_new("(b)", goingToSleep ? TRUE : FALSE), nullptr);
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
  }

 private:
  GDBusConnection* connection_ = nullptr;
};

TEST(ChangeWatcher, AResumeIsTakenFromLogindsOwnerAlone) {
  Bus stranger, logind;
  if (!logind.Up()) GTEST_SKIP() << "no system bus of the test's own (with-change-net.sh)";
  ASSERT_TRUE(stranger.Up());
  ASSERT_TRUE(logind.Own("org.freedesktop.login1"));
  Calls calls;
  platform::SystemChangeWatcher watcher;
  watcher.Start(calls.Hook());
  ASSERT_TRUE(watcher.WatchesResume());

  stranger.AnnounceSleep(false);
  EXPECT_TRUE(calls.Quiet(kQuiet)) << "a resume from a connection that is not logind";
  logind.AnnounceSleep(true);
  EXPECT_TRUE(calls.Quiet(kQuiet)) << "going to sleep is no resume";
  logind.AnnounceSleep(false);
  Change c = Change::kNetwork;
  ASSERT_TRUE(calls.Next(&c, kSeen));
  EXPECT_EQ(c, Change::kResumed);
  EXPECT_TRUE(calls.Quiet(kQuiet));
  watcher.Stop();
  logind.AnnounceSleep(false);
  EXPECT_TRUE(calls.Quiet(kQuiet)) << "a call after Stop";
}

TEST(ChangeWatcher, WithoutASystemBusItStartsAndStopsAndWatchesNoResume) {
  const char* saved = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  const std::string keep = saved != nullptr ? saved : "";
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/orbelin-no-bus", 1);
  Calls calls;
  {
    platform::SystemChangeWatcher watcher;
    const auto began = std::chrono::steady_clock::now();
    watcher.Start(calls.Hook());
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2));
    EXPECT_FALSE(watcher.WatchesResume());
    watcher.Stop();
    watcher.Stop();  // twice is fine
  }
  if (saved != nullptr)
    setenv("DBUS_SYSTEM_BUS_ADDRESS", keep.c_str(), 1);
  else
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  EXPECT_TRUE(calls.Quiet(milliseconds(100)));
}

}  // namespace
