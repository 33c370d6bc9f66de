#include "platform/FuseBridge.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <syslog.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/BoundedCall.h"
#include "platform/GioLoop.h"
#include "platform/SystemLog.h"

namespace platform {

namespace {

// A look at the bridge's root is answered by the bridge itself, never by a server.
constexpr std::chrono::milliseconds kLookBound{2000};
constexpr std::chrono::milliseconds kPollStep{100};

enum class Folder {
  kServed,     // the bridge answers in its folder (or is merely slow)
  kDead,       // its mount is there, but its daemon is gone: every access fails
  kNotMounted  // no bridge mount on the folder at all
};

struct Bridge {
  std::mutex restart;   // held through a restart, so only one runs at a time
  std::mutex mutex;     // guards failed, restarts, failures
  bool failed = false;  // the last restart failed and the bridge has not served since
  int restarts = 0, failures = 0;
};

// Never destroyed: monitors may ask while the process ends.
Bridge& TheBridge() {
  static Bridge* bridge = new Bridge;
  return *bridge;
}

// /proc/self/mountinfo writes a space, tab, newline and backslash in a path as \ooo.
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' &&
        s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
      out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Whether a FUSE file system is mounted on folder. Read from the kernel's table, which never
// asks the bridge itself.
bool FuseMountedOn(const std::string& folder) {
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    if (!(fields >> id >> parent >> device >> root >> point)) continue;
    if (Unescape(point) != folder) continue;
    const size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::istringstream tail(line.substr(dash + 3));
    std::string type;
    tail >> type;
    if (type.rfind("fuse", 0) == 0) return true;
  }
  return false;
}

Folder Look(const std::string& folder) {
  if (!FuseMountedOn(folder)) return Folder::kNotMounted;
  auto failedWith = std::make_shared<int>(0);
  const std::string key = "fuse-bridge:" + folder;
  if (RunBounded(
          key,
          [folder, failedWith] {
            struct stat st;
            if (stat(folder.c_str(), &st) == 0) return true;
            *failedWith = errno;
            return false;
          },
          {}, kLookBound))
    return Folder::kServed;
  // Stuck or slow: a busy bridge, not a gone one.
  if (IsStuck(key)) return Folder::kServed;
  return Folder::kDead;
}

// Detaches a killed bridge's dead mount from the folder: the kernel's lazy unmount for a
// privileged program, else FUSE's own helper, which lets a user unmount the user's own mount.
bool Detach(const std::string& folder, std::string* why) {
  if (umount2(folder.c_str(), MNT_DETACH) == 0) return true;
  for (const char* helper : {"fusermount3", "fusermount"}) {
    const gchar* argv[] = {helper, "-u", "-z", folder.c_str(), nullptr};
    gint status = 0;
    GError* error = nullptr;
    const gboolean ran =
        g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr,
                     static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                              G_SPAWN_STDERR_TO_DEV_NULL),
                     nullptr, nullptr, nullptr, nullptr, &status, &error);
    if (ran && g_spawn_check_wait_status(status, nullptr)) return true;
    if (error) {
      *why = std::string(helper) + ": " + error->message;
      g_clear_error(&error);
    } else {
      *why = std::string(helper) + " could not detach the dead mount";
    }
  }
  return false;
}

// Where the distributions install the bridge.
std::string BridgeProgram() {
  for (const char* path : {"/usr/libexec/gvfsd-fuse", "/usr/lib/gvfs/gvfsd-fuse",
                           "/usr/lib/gvfsd-fuse", "/usr/local/libexec/gvfsd-fuse"})
    if (access(path, X_OK) == 0) return path;
  return {};
}

bool Start(const std::string& folder, Folder state, std::string* why) {
  if (std::getenv("GVFS_DISABLE_FUSE") != nullptr) {
    *why = "GVFS_DISABLE_FUSE is set";
    return false;
  }
  const std::string program = BridgeProgram();
  if (program.empty()) {
    *why = "gvfsd-fuse is not installed (the gvfs-fuse package)";
    return false;
  }
  if (state == Folder::kDead && !Detach(folder, why)) return false;
  if (!g_file_test(folder.c_str(), G_FILE_TEST_EXISTS)) g_mkdir(folder.c_str(), 0700);
  // As gvfsd starts it: in the foreground, its output discarded; in a session of its own, so a
  // terminal's interrupt meant for this program does not end the bridge the whole desktop uses.
  const gchar* argv[] = {program.c_str(), "-f", folder.c_str(), nullptr};
  GPid pid = 0;
  GError* error = nullptr;
  if (!g_spawn_async(
          nullptr, const_cast<gchar**>(argv), nullptr,
          static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL |
                                   G_SPAWN_STDERR_TO_DEV_NULL),
          [](gpointer) { setsid(); }, nullptr, &pid, &error)) {
    *why = error ? error->message : "it could not be started";
    g_clear_error(&error);
    return false;
  }
  // Reaped on the GIO loop whenever it ends, so it never stays a zombie of ours.
  auto reaped = std::make_shared<std::atomic<bool>>(false);
  OnGioLoop([pid, reaped] {
    GSource* watch = g_child_watch_source_new(pid);
    g_source_set_callback(
        watch, G_SOURCE_FUNC(+[](GPid ended, gint, gpointer data) {
          static_cast<std::shared_ptr<std::atomic<bool>>*>(data)->get()->store(true);
          g_spawn_close_pid(ended);
        }),
        new std::shared_ptr<std::atomic<bool>>(reaped),
        [](gpointer data) { delete static_cast<std::shared_ptr<std::atomic<bool>>*>(data); });
    g_source_attach(watch, GioLoopContext());
    g_source_unref(watch);
  });
  const auto end = std::chrono::steady_clock::now() + kBridgeStartBound;
  for (;;) {
    if (Look(folder) == Folder::kServed) return true;
    if (std::chrono::steady_clock::now() >= end) break;
    std::this_thread::sleep_for(kPollStep);
  }
  // A bridge that does not serve is no bridge: it is ended rather than left to hold the folder.
  // Not once it has been reaped: its number may belong to another process by then.
  if (!reaped->load()) kill(pid, SIGTERM);
  *why = "it did not serve " + folder + " within " +
         std::to_string(kBridgeStartBound.count() / 1000) + " s";
  return false;
}

// Standard error always; the journal when the program's log is the system log.
void Say(bool failure, const std::string& text) {
  const std::string line = "orbelin: " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  if (!SystemLogChosen()) return;
  sd_journal_send("MESSAGE=%s", text.c_str(), "PRIORITY=%i", failure ? LOG_WARNING : LOG_INFO,
                  "SYSLOG_IDENTIFIER=ORBELIN", "ORBELIN_NOTICE=%s",
                  failure ? "fuse-bridge-failed" : "fuse-bridge-restarted", nullptr);
}

}  // namespace

std::string FuseBridgeFolder() {
  // gvfsd's own rule: without a runtime folder GLib answers the cache folder, and the bridge
  // then lives in the old place.
  const gchar* runtime = g_get_user_runtime_dir();
  if (g_strcmp0(runtime, g_get_user_cache_dir()) == 0)
    return std::string(g_get_home_dir()) + "/.gvfs";
  return std::string(runtime) + "/gvfs";
}

bool EnsureFuseBridge() {
  Bridge& b = TheBridge();
  const std::string folder = FuseBridgeFolder();
  Folder state = Look(folder);
  if (state != Folder::kServed) {
    std::lock_guard<std::mutex> one(b.restart);
    // Another caller may have brought it back while this one waited.
    state = Look(folder);
    if (state != Folder::kServed) {
      {
        std::lock_guard<std::mutex> hold(b.mutex);
        if (b.failed) return false;  // said already; not tried again for this disappearance
      }
      std::string why;
      const bool started = Start(folder, state, &why);
      {
        std::lock_guard<std::mutex> hold(b.mutex);
        b.failed = !started;
        ++(started ? b.restarts : b.failures);
      }
      if (started)
        Say(false, "the GVfs FUSE bridge (gvfsd-fuse) had ended; started it again on " + folder);
      else
        Say(true, "the GVfs FUSE bridge (gvfsd-fuse) has ended and could not be started again (" +
                      why + "); network drives stay on their failovers");
      return started;
    }
  }
  std::lock_guard<std::mutex> hold(b.mutex);
  b.failed = false;  // serving again: a later disappearance is handled afresh
  return true;
}

int FuseBridgeRestarts() {
  Bridge& b = TheBridge();
  std::lock_guard<std::mutex> hold(b.mutex);
  return b.restarts;
}

int FuseBridgeFailures() {
  Bridge& b = TheBridge();
  std::lock_guard<std::mutex> hold(b.mutex);
  return b.failures;
}

}  // namespace platform
