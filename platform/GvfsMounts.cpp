#include "platform/GvfsMounts.h"

#include <gio/gio.h>
#include <locale.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/BoundedCall.h"
#include "platform/FuseBridge.h"
#include "platform/GioLoop.h"
#include "platform/Notice.h"

namespace platform {

namespace {

std::mutex noticeMutex;  // guards noticeText and noticeSaid
std::string noticeText;
unsigned noticeSaid = 0;  // one bit per kind of reason

enum NoticeKind : unsigned { kNoGvfs = 1, kNoFuse = 2, kNoDaemon = 4 };

void SayOnce(NoticeKind kind, const std::string& text) {
  {
    std::lock_guard<std::mutex> hold(noticeMutex);
    if (noticeSaid & kind) return;
    noticeSaid |= kind;
    noticeText = text;
  }
  const Notice notice = kind == kNoGvfs   ? Notice::kNoGvfs
                        : kind == kNoFuse ? Notice::kNoGvfsFuse
                                          : Notice::kNoGvfsDaemon;
  platform::SayOnce(notice, text);
}

void Wipe(std::string& s) {
  volatile char* p = s.data();
  for (size_t i = 0; i < s.size(); ++i) p[i] = 0;
  s.clear();
}

const char* const kNoFuseText =
    "network drives are not available: gvfsd-fuse is not running, so a mounted share has no "
    "local path";

// GIO without a session bus falls back to local files only; then no smb:// URI can work. Asked
// on the GIO loop, so GVfs's first connections belong to the loop's context.
bool SmbSupported() {
  static std::atomic<int> known{-1};  // -1 not asked yet, else 0 or 1
  if (known.load() < 0) {
    struct Answer {
      std::atomic<bool> given{false}, smb{false};
    };
    auto answer = std::make_shared<Answer>();
    RunBoundedAsync("gvfs:schemes", [answer](Finish finish) {
      return OnGioLoop([answer, finish] {
        const gchar* const* schemes = g_vfs_get_supported_uri_schemes(g_vfs_get_default());
        for (; schemes && *schemes; ++schemes)
          if (g_strcmp0(*schemes, "smb") == 0) answer->smb = true;
        answer->given = true;
        finish(true);
      });
    });
    // Asked again next time when the loop did not answer in time.
    if (!answer->given) return false;
    int unknown = -1;
    known.compare_exchange_strong(unknown, answer->smb ? 1 : 0);
  }
  if (known.load() == 0)
    SayOnce(kNoGvfs,
            "network drives are not available: GIO has no GVfs here (no D-Bus session, or "
            "the gvfs packages are missing)");
  return known.load() == 1;
}

void NoteError(const GError* err) {
  if (!err) return;
  if (err->domain == G_DBUS_ERROR || g_error_matches(err, G_IO_ERROR, G_IO_ERROR_DBUS_ERROR) ||
      g_error_matches(err, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED))
    SayOnce(kNoDaemon, std::string("network drives are not available: the GVfs daemon does not "
                                   "answer (") +
                           err->message + ")");
}

bool EndsWith(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  return n > 0 && s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// GVfs words the SMB library's errors as "...: <strerror>", in the daemon's language: the
// session's, which is ours, or untranslated.
bool SaysErrno(const std::string& message, int code) {
  if (EndsWith(message, g_strerror(code))) return true;
  static const locale_t plain = newlocale(LC_ALL_MASK, "C", nullptr);
  return plain != nullptr && EndsWith(message, strerror_l(code, plain));
}

// What a failed mount's error means to the user; asked > 1: the credentials were refused.
MountError Classify(const GError* err, int asked) {
  using Kind = MountError::Kind;
  MountError e;
  e.kind = Kind::kOther;
  e.message = err ? err->message : "the mount failed";
  if (asked > 1 || g_error_matches(err, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED)) {
    e.kind = Kind::kLoginRefused;
  } else if (!err) {
    return e;
  } else if (err->domain == G_DBUS_ERROR ||
             g_error_matches(err, G_IO_ERROR, G_IO_ERROR_DBUS_ERROR) ||
             g_error_matches(err, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED)) {
    e.kind = Kind::kUnavailable;
  } else if (g_error_matches(err, G_IO_ERROR, G_IO_ERROR_NOT_FOUND) ||
             SaysErrno(e.message, ENOENT)) {
    e.kind = Kind::kShareNotFound;
  } else if (SaysErrno(e.message, EACCES) || SaysErrno(e.message, EPERM)) {
    e.kind = Kind::kLoginRefused;
  } else if (g_error_matches(err, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
             g_error_matches(err, G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE) ||
             g_error_matches(err, G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE) ||
             g_error_matches(err, G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED) ||
             g_error_matches(err, G_IO_ERROR, G_IO_ERROR_HOST_NOT_FOUND) ||
             SaysErrno(e.message, ETIMEDOUT) || SaysErrno(e.message, EHOSTUNREACH) ||
             SaysErrno(e.message, EHOSTDOWN) || SaysErrno(e.message, ENETUNREACH) ||
             SaysErrno(e.message, ECONNREFUSED)) {
    e.kind = Kind::kNoAnswer;
  }
  return e;
}

// GMountOperation's own handler of a question it was asked, which runs after ours unless stopped,
// answers "unhandled" from an idle source on the process's global default context, holding the
// operation: a context the headless program never runs, so every operation asked a question
// (every fresh mount) stayed with its D-Bus wrapper. Ours answer, and the default never runs.
void StopDefaultHandler(GMountOperation* op, const char* signal) {
  g_signal_stop_emission_by_name(op, signal);
}

// The questions nobody is there to answer (a server's certificate, programs that keep a share
// busy): unhandled, as the default handler would answer, but at once.
void OnUnanswerable(GMountOperation* op, gpointer signal) {
  g_mount_operation_reply(op, G_MOUNT_OPERATION_UNHANDLED);
  StopDefaultHandler(op, static_cast<const char*>(signal));
}

GMountOperation* NewMountOperation() {
  GMountOperation* op = g_mount_operation_new();
  g_signal_connect(op, "ask-question", G_CALLBACK(+[](GMountOperation* o, char*, char**, gpointer) {
                     OnUnanswerable(o, const_cast<char*>("ask-question"));
                   }),
                   nullptr);
  g_signal_connect(op, "show-processes",
                   G_CALLBACK(+[](GMountOperation* o, char*, GArray*, char**, gpointer) {
                     OnUnanswerable(o, const_cast<char*>("show-processes"));
                   }),
                   nullptr);
  return op;
}

// Every GIO object of a job is made, used and released on the GIO loop; the caller keeps a
// reference to the job only to read its result and to cancel it at its bound
// (g_cancellable_cancel may be called from any thread). The loop's callbacks hold a reference of
// their own (a heap copy of the shared pointer, as user data) until the job's last callback, so
// a job given up by its caller ends, and frees everything it made, when GIO finishes it.
template <typename Job>
std::shared_ptr<Job>* Hold(const std::shared_ptr<Job>& job) {
  return new std::shared_ptr<Job>(job);
}
template <typename Job>
std::shared_ptr<Job> Take(gpointer data) {
  std::unique_ptr<std::shared_ptr<Job>> held(static_cast<std::shared_ptr<Job>*>(data));
  return *held;
}

struct MountJob {
  std::string uri, user, domain, password;
  GCancellable* const cancellable = g_cancellable_new();
  Finish finish;
  // Loop only:
  GFile* file = nullptr;
  GMountOperation* op = nullptr;
  int asked = 0;
  // Written on the loop before finish; read by the caller only after the call has ended.
  std::string path;

  // How the mount ended, for a caller who may have given up on it before it did.
  std::mutex outcomeLock;  // guards finished, noPath, failure
  bool finished = false;
  bool noPath = false;  // mounted, but GVfs knows no FUSE bridge that gives it a path
  MountError failure;

  void Ended(bool withoutPath, const MountError& why) {
    std::lock_guard<std::mutex> hold(outcomeLock);
    noPath = withoutPath;
    failure = why;
    finished = true;
  }
  // Why it failed; a job given up on (or never begun for a key still stuck) has not answered.
  MountError Failure(bool* withoutPath) {
    std::lock_guard<std::mutex> hold(outcomeLock);
    *withoutPath = finished && noPath;
    if (finished) return failure;
    return MountError{MountError::Kind::kNoAnswer, "the server did not answer in time"};
  }

  ~MountJob() {
    Wipe(password);
    g_object_unref(cancellable);
  }

  static void OnAskPassword(GMountOperation* op, const char*, const char*, const char*,
                            GAskPasswordFlags flags, gpointer data) {
    auto* job = static_cast<MountJob*>(data);
    if (++job->asked > 1) {  // asked again: the credentials were refused
      g_mount_operation_reply(op, G_MOUNT_OPERATION_ABORTED);
      StopDefaultHandler(op, "ask-password");
      return;
    }
    if (job->user.empty() && (flags & G_ASK_PASSWORD_ANONYMOUS_SUPPORTED)) {
      g_mount_operation_set_anonymous(op, TRUE);
    } else {
      g_mount_operation_set_anonymous(op, FALSE);
      g_mount_operation_set_username(op, job->user.c_str());
      g_mount_operation_set_domain(op, job->domain.c_str());
      g_mount_operation_set_password(op, job->password.c_str());
    }
    g_mount_operation_set_password_save(op, G_PASSWORD_SAVE_NEVER);
    g_mount_operation_reply(op, G_MOUNT_OPERATION_HANDLED);
    StopDefaultHandler(op, "ask-password");
  }

  static void Begin(const std::shared_ptr<MountJob>& job) {
    job->file = g_file_new_for_uri(job->uri.c_str());
    job->op = NewMountOperation();
    g_signal_connect(job->op, "ask-password", G_CALLBACK(OnAskPassword), job.get());
    g_file_mount_enclosing_volume(job->file, G_MOUNT_MOUNT_NONE, job->op, job->cancellable,
                                  OnMounted, Hold(job));
  }

  static void OnMounted(GObject* source, GAsyncResult* res, gpointer data) {
    std::shared_ptr<MountJob> job = Take<MountJob>(data);
    GError* error = nullptr;
    bool ok = g_file_mount_enclosing_volume_finish(G_FILE(source), res, &error);
    if (!ok && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_ALREADY_MOUNTED)) {
      ok = true;
      g_clear_error(&error);
    }
    // The operation may still hold the password it was given, and GVfs may keep the operation a
    // little longer: it forgets the password and never calls back into this job again.
    g_signal_handlers_disconnect_by_data(job->op, job.get());
    g_mount_operation_set_password(job->op, "");
    Wipe(job->password);
    bool noPath = false;
    MountError why;
    if (ok) {
      // Answered from GVfs's record of its mounts: no server is asked.
      char* local = g_file_get_path(job->file);
      if (local) {
        job->path = local;
        g_free(local);
      } else {
        ok = false;
        noPath = true;
        why = MountError{MountError::Kind::kUnavailable, kNoFuseText};
      }
    } else {
      NoteError(error);
      why = Classify(error, job->asked);
    }
    job->Ended(noPath, why);
    g_clear_error(&error);
    g_clear_object(&job->op);
    g_clear_object(&job->file);
    job->finish(ok);
  }
};

struct UnmountJob {
  std::string uri;
  GCancellable* const cancellable = g_cancellable_new();
  Finish finish;
  GSource* bound = nullptr;  // loop only

  ~UnmountJob() { g_object_unref(cancellable); }

  static gboolean OnBound(gpointer data) {
    g_cancellable_cancel(static_cast<GCancellable*>(data));
    return G_SOURCE_REMOVE;
  }

  static void Begin(const std::shared_ptr<UnmountJob>& job) {
    // Bounded by itself too: an unmount started without a waiting caller has nobody to cancel
    // it.
    job->bound = g_timeout_source_new(static_cast<guint>(kServerCallBound.count()));
    g_source_set_callback(job->bound, OnBound, g_object_ref(job->cancellable), g_object_unref);
    g_source_attach(job->bound, GioLoopContext());
    // GVfs answers which mount holds the share from its own record (no server is asked). Its
    // asynchronous form never called back here, so the short synchronous one runs on the loop.
    GFile* file = g_file_new_for_uri(job->uri.c_str());
    GMount* mount = g_file_find_enclosing_mount(file, job->cancellable, nullptr);
    g_object_unref(file);
    if (!mount) {
      End(job, false);
      return;
    }
    GMountOperation* op = NewMountOperation();
    g_mount_unmount_with_operation(mount, G_MOUNT_UNMOUNT_FORCE, op, job->cancellable, OnUnmounted,
                                   Hold(job));
    g_object_unref(op);
    g_object_unref(mount);
  }

  static void OnUnmounted(GObject* source, GAsyncResult* res, gpointer data) {
    std::shared_ptr<UnmountJob> job = Take<UnmountJob>(data);
    End(job, g_mount_unmount_with_operation_finish(G_MOUNT(source), res, nullptr) != FALSE);
  }

  static void End(const std::shared_ptr<UnmountJob>& job, bool ok) {
    g_source_destroy(job->bound);
    g_source_unref(job->bound);
    job->bound = nullptr;
    job->finish(ok);
  }
};

// Begins the job on the loop; false when the loop could not be started.
template <typename Job>
bool BeginOnLoop(const std::shared_ptr<Job>& job, Finish finish) {
  job->finish = std::move(finish);
  return OnGioLoop([job] { Job::Begin(job); });
}

}  // namespace

std::string NetworkMountNotice() {
  std::lock_guard<std::mutex> hold(noticeMutex);
  return noticeText;
}

std::string GvfsMounts::UriOf(const std::string& host, const std::string& share) {
  char* escaped =
      g_uri_escape_string(share.c_str(), G_URI_RESERVED_CHARS_ALLOWED_IN_PATH_ELEMENT, TRUE);
  std::string uri = "smb://" + host + "/" + escaped + "/";
  g_free(escaped);
  return uri;
}

namespace {

// One mount call; *noPath when the share is mounted but has no local path.
bool MountOnce(const std::string& host, const std::string& share, const std::string& userName,
               const std::string& password, std::string* localPath, bool* noPath,
               MountError* error) {
  auto job = std::make_shared<MountJob>();
  job->uri = GvfsMounts::UriOf(host, share);
  size_t slash = userName.find('\\');
  if (slash == std::string::npos) {
    job->user = userName;
  } else {
    job->domain = userName.substr(0, slash);
    job->user = userName.substr(slash + 1);
  }
  job->password = password;
  const std::string key = job->uri;
  const auto began = std::chrono::steady_clock::now();
  const bool ok = RunBoundedAsync(
      key, [job](Finish finish) { return BeginOnLoop(job, std::move(finish)); },
      [job] { g_cancellable_cancel(job->cancellable); });
  DriveTrace("mount", key, began, ok);
  *noPath = false;
  if (ok && localPath) *localPath = job->path;
  if (!ok) {
    const MountError why = job->Failure(noPath);
    if (error) *error = why;
  }
  return ok;
}

}  // namespace

bool GvfsMounts::Mount(const std::string& host, const std::string& share,
                       const std::string& userName, const std::string& password,
                       std::string* localPath, MountError* error) {
  if (host.empty() || share.empty()) {
    if (error) *error = MountError{MountError::Kind::kShareNotFound, "no host or share given"};
    return false;
  }
  if (!SmbSupported()) {
    if (error) *error = MountError{MountError::Kind::kUnavailable, NetworkMountNotice()};
    return false;
  }
  bool noPath = false;
  if (!MountOnce(host, share, userName, password, localPath, &noPath, error) && !noPath)
    return false;
  // A share's path leads through the FUSE bridge: when the bridge has gone, the path is dead
  // (or GVfs gives none) although the share is mounted. The bridge is brought back first.
  if (!EnsureFuseBridge()) {
    if (error)
      *error = MountError{MountError::Kind::kUnavailable,
                          "the GVfs FUSE bridge (gvfsd-fuse) has ended and could not be started "
                          "again"};
    return false;
  }
  if (!noPath) return true;
  if (MountOnce(host, share, userName, password, localPath, &noPath, error)) return true;
  if (noPath) SayOnce(kNoFuse, kNoFuseText);
  return false;
}

bool GvfsMounts::Unmount(const std::string& host, const std::string& share) {
  if (host.empty() || share.empty() || !SmbSupported()) return false;
  auto job = std::make_shared<UnmountJob>();
  job->uri = UriOf(host, share);
  const std::string key = job->uri;
  const auto began = std::chrono::steady_clock::now();
  const bool ok = RunBoundedAsync(
      key, [job](Finish finish) { return BeginOnLoop(job, std::move(finish)); },
      [job] { g_cancellable_cancel(job->cancellable); });
  DriveTrace("unmount", key, began, ok);
  return ok;
}

void GvfsMounts::StartUnmount(const std::string& host, const std::string& share) {
  if (host.empty() || share.empty() || !SmbSupported()) return;
  auto job = std::make_shared<UnmountJob>();
  job->uri = UriOf(host, share);
  const std::string key = job->uri;
  const auto began = std::chrono::steady_clock::now();
  const bool started = StartBoundedAsync(key, [job, began](Finish finish) {
    return BeginOnLoop(job, [job = job.get(), began, finish](bool ok) {
      DriveTrace("unmount-done", job->uri, began, ok);
      finish(ok);
    });
  });
  DriveTrace("unmount-start", key, began, started);
}

bool GvfsMounts::ShareOfPath(const std::string& path, std::string* host, std::string* share) {
  return ParseSmbMountName(path, host, share);
}

}  // namespace platform
