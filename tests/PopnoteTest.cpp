// popnote, the default action's notifier: the note it sends to a notification service on a
// private session bus (the test owns org.freedesktop.Notifications there), and the text it
// prints instead when no service owns the name, when the service never answers, or when there is
// no session bus at all (PopnoteNoBus, run by without-session-bus.sh).

#include <gio/gio.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace {

// The status stays -1 when the program could not be started or was ended by a signal, so a check
// for exit code 0 or 2 fails in both cases.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
  double seconds = 0;
};

// Runs the program to its end and collects its exit code, both output streams and the wall-clock
// time. It blocks the calling thread, which is why NotificationService has to serve from a thread
// of its own.
Outcome Popnote(const std::vector<std::string>& args) {
  std::vector<gchar*> argv;
  std::string program = ORBELIN_POPNOTE;
  argv.push_back(program.data());
  // argv holds pointers to writable characters, so they point into this copy, which must stay
  // alive and unchanged until the spawn returns.
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  Outcome run;
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint wait = 0;
  GError* error = nullptr;
  const auto start = std::chrono::steady_clock::now();
  // The null environment lets the child inherit ours, including the address of the session bus.
  // G_SPAWN_DEFAULT does no PATH search, so the program is named by its path.
  const gboolean ok = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr,
                                   &out, &err, &wait, &error);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // On failure GLib leaves out and err unset; only the error text is there to report.
  if (!ok) {
    run.err = error->message;
    g_error_free(error);
    return run;
  }
  run.out = out;
  run.err = err;
  g_free(out);
  g_free(err);
  if (WIFEXITED(wait)) run.status = WEXITSTATUS(wait);
  return run;
}

// GIO checks a call's argument types against this signature before OnCall runs, so OnCall can pick
// out its strings by position without checking them.
constexpr char kInterface[] =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='Notify'>"
    "<arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
    "<arg type='u' direction='out'/></method>"
    "</interface></node>";

// A notification service of the test's own on the session bus, on a thread with its own main
// context. It records every Notify call and answers it, or never answers when told so.
class NotificationService {
 public:
  struct Note {
    std::string appName, icon, summary, body;
  };

  // Returns only after Serve has set up the connection and tried for the name, so a program
  // started afterwards finds the service in place.
  explicit NotificationService(bool answer) : answer_(answer) {
    thread_ = std::thread([this] { Serve(); });
    std::unique_lock<std::mutex> lock(mutex_);
    while (!ready_) ready_changed_.wait(lock);
  }
  ~NotificationService() {
    // The quit is queued on the service's context instead of called from here. ready_ is set
    // before the loop runs, and a direct quit in that gap would be lost, leaving the join waiting
    // forever.
    g_main_context_invoke(
        context_,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
  }
  // Needs no lock: the value is written before ready_ is set under mutex_, and the constructor has
  // seen ready_ by then.
  bool Owned() const { return owned_; }
  // Returns a copy, as OnCall may append on the service thread while the caller reads.
  std::vector<Note> Notes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return notes_;
  }

 private:
  static void OnCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                     const gchar* method, GVariant* params, GDBusMethodInvocation* invocation,
                     gpointer self) {
    auto* service = static_cast<NotificationService*>(self);
    if (g_strcmp0(method, "Notify") != 0) {
      g_dbus_method_invocation_return_dbus_error(invocation,
                                                 "org.freedesktop.DBus.Error.UnknownMethod", "");
      return;
    }
    // "&s" borrows the text from params instead of copying it; the strings in Note make the copies
    // that outlive the call.
    const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    g_variant_get_child(params, 0, "&s", &app);
    g_variant_get_child(params, 2, "&s", &icon);
    g_variant_get_child(params, 3, "&s", &summary);
    g_variant_get_child(params, 4, "&s", &body);
    {
      // The note is recorded before the answer goes out, so a caller that has its answer can rely
      // on Notes() holding it.
      std::lock_guard<std::mutex> lock(service->mutex_);
      service->notes_.push_back({app, icon, summary, body});
    }
    if (service->answer_) {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 7u));
    } else {
      // Keeping the invocation leaves the caller without any reply. Answering consumes an
      // invocation, so Serve still has to answer these when the loop ends.
      service->unanswered_.push_back(invocation);
    }
  }

  void Serve() {
    context_ = g_main_context_new();
    // GDBus delivers calls to the context that is thread-default when the object is registered.
    // Without this push they would go to the global context, which nothing here runs.
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GDBusConnection* bus = nullptr;
    guint registration = 0;
    if (address != nullptr) {
      // A connection of its own, not GIO's shared one, can be closed at the end of a test. If
      // connecting fails, bus stays null and Owned() reports false.
      bus = g_dbus_connection_new_for_address_sync(
          address,
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, nullptr);
      g_free(address);
    }
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kInterface, nullptr);
    if (bus != nullptr && info != nullptr) {
      static const GDBusInterfaceVTable vtable = {OnCall, nullptr, nullptr, {}};
      // The object is registered before the name is requested, so no call can reach the name while
      // there is no handler.
      registration =
          g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications",
                                            info->interfaces[0], &vtable, this, nullptr, nullptr);
      // Flag 4 asks the bus not to queue us behind a present owner, and reply 1 means primary
      // owner. With another service on the name, owned_ stays false and the tests stop at their
      // ASSERT.
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", "org.freedesktop.Notifications", 4u),
          G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
      if (reply != nullptr) {
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        owned_ = result == 1;
        g_variant_unref(reply);
      }
    }
    {
      // Setting the flag under the mutex keeps the constructor from missing the wake-up between
      // its check and its wait.
      std::lock_guard<std::mutex> lock(mutex_);
      ready_ = true;
    }
    ready_changed_.notify_all();
    g_main_loop_run(loop_);
    for (GDBusMethodInvocation* invocation : unanswered_) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                 "gone");
    }
    if (registration != 0) g_dbus_connection_unregister_object(bus, registration);
    if (bus != nullptr) {
      // Closing the connection makes the bus drop the name, which the tests that expect no owner
      // depend on.
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    if (info != nullptr) g_dbus_node_info_unref(info);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  const bool answer_;
  std::thread thread_;
  // Constant once the constructor has returned.
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  bool owned_ = false;
  // Touched on the service thread only.
  std::vector<GDBusMethodInvocation*> unanswered_;
  // Guarded by mutex_.
  std::mutex mutex_;
  std::condition_variable ready_changed_;
  bool ready_ = false;
  std::vector<Note> notes_;
};

bool OnSessionBus() {
  return std::getenv("ORBELIN_TEST_SESSION_BUS") != nullptr;
}

// The words are joined by single blanks, a bar becomes a line break, and blanks and a bar at the
// end are dropped: "Drive", "G:|CONNECT", "OK" gives "Drive G:", then "CONNECT OK" on the next
// line.
struct TextCase {
  const char* name;
  std::vector<std::string> args;
  const char* shown;  // the text as it reaches the note; printed, it ends with a line break
};

// The default action's expansion first: its parameter text ends in four blanks and a bar.
const TextCase kTexts[] = {
    {"DefaultAction", {"Drive E:|FAILOVER OK    |"}, "Drive E:\nFAILOVER OK"},
    {"Error", {"Drive F:|ERROR FAIL    |"}, "Drive F:\nERROR FAIL"},
    {"WordsJoined", {"Drive", "G:|CONNECT", "OK"}, "Drive G:\nCONNECT OK"},
    {"Umlauts", {"Laufwerk H:|Verbindung hergestellt"}, "Laufwerk H:\nVerbindung hergestellt"},
    {"MarkupCharacters", {"a <b> & c"}, "a <b> & c"},
};

class PopnoteText : public ::testing::TestWithParam<TextCase> {};

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
std::string CaseName(const ::testing::TestParamInfo<TextCase>& row) {
  return row.param.name;
}

TEST_P(PopnoteText, PrintedWhenNoServiceOwnsTheName) {
  if (!OnSessionBus()) GTEST_SKIP() << "needs a private session bus (with-session-bus.sh)";
  const Outcome run = Popnote(GetParam().args);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, std::string(GetParam().shown) + "\n");
  // Stays below the least time the never-answering case must take, so waiting out a reply would
  // fail here.
  EXPECT_LT(run.seconds, 1.5);
}

TEST_P(PopnoteText, SentAsOneNote) {
  if (!OnSessionBus()) GTEST_SKIP() << "needs a private session bus (with-session-bus.sh)";
  NotificationService service(true);
  ASSERT_TRUE(service.Owned());
  const Outcome run = Popnote(GetParam().args);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  const auto notes = service.Notes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].summary, "ORBELIN");
  EXPECT_EQ(notes[0].appName, "ORBELIN");
  EXPECT_EQ(notes[0].icon, "orbelin");
  // Servers may read the body as markup: its text arrives escaped.
  gchar* escaped = g_markup_escape_text(GetParam().shown, -1);
  // For the MarkupCharacters row the body must be "a &lt;b&gt; &amp; c".
  EXPECT_EQ(notes[0].body, escaped);
  g_free(escaped);
}

INSTANTIATE_TEST_SUITE_P(Texts, PopnoteText, ::testing::ValuesIn(kTexts), CaseName);

TEST(Popnote, ServiceThatNeverAnswersGetsTheTextPrintedWithinTheBound) {
  if (!OnSessionBus()) GTEST_SKIP() << "needs a private session bus (with-session-bus.sh)";
  NotificationService service(false);
  ASSERT_TRUE(service.Owned());
  const Outcome run = Popnote({"Drive E:|FAILOVER OK    |"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Drive E:\nFAILOVER OK\n");
  // The note did arrive, and only once: the text is printed in addition to it, without a second
  // attempt.
  EXPECT_EQ(service.Notes().size(), 1u);
  // The lower bound shows that the program really waited for a reply, the upper one that it gave
  // up by itself.
  EXPECT_GE(run.seconds, 1.5);
  EXPECT_LT(run.seconds, 4.0);
}

// Runs with or without a bus, as the missing arguments alone decide the result.
TEST(Popnote, NoArgumentsIsAUsageError) {
  const Outcome run = Popnote({});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("usage"), std::string::npos);
}

TEST(PopnoteNoBus, PrintsAtOnce) {
  if (std::getenv("ORBELIN_TEST_NO_BUS") == nullptr) {
    GTEST_SKIP() << "needs a machine without a session bus (without-session-bus.sh)";
  }
  const Outcome run = Popnote({"Drive E:|FAILOVER OK    |"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Drive E:\nFAILOVER OK\n");
  // A missing bus counts as a normal case: the text is printed and nothing is reported on the
  // error stream.
  EXPECT_EQ(run.err, "");
  EXPECT_LT(run.seconds, 1.5);
}

}  // namespace
