#include "platform/GvfsMounts.h"

#include <gio/gio.h>
#include <locale.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/BoundedCall.h"

namespace platform {

namespace {

std::mutex noticeMutex;  // guards noticeText and noticeSaid
std::string noticeText;
unsigned noticeSaid = 0;  // one bit per kind of reason

enum NoticeKind : unsigned { kNoGvfs = 1, kNoFuse = 2, kNoDaemon = 4 };

void SayOnce(NoticeKind kind, const std::string& text) {
  std::lock_guard<std::mutex> hold(noticeMutex);
  if (noticeSaid & kind) return;
  noticeSaid |= kind;
  noticeText = text;
  std::fprintf(stderr, "orbelin: %s\n", text.c_str());
}

void Wipe(std::string& s) {
  volatile char* p = s.data();
  for (size_t i = 0; i < s.size(); ++i) p[i] = 0;
  s.clear();
}

// GIO without a session bus falls back to local files only; then no smb:// URI can work.
bool SmbSupported() {
  static const bool supported = [] {
    const gchar* const* schemes = g_vfs_get_supported_uri_schemes(g_vfs_get_default());
    for (; schemes && *schemes; ++schemes)
      if (g_strcmp0(*schemes, "smb") == 0) return true;
    return false;
  }();
  if (!supported)
    SayOnce(kNoGvfs,
            "network drives are not available: GIO has no GVfs here (no D-Bus session, or "
            "the gvfs packages are missing)");
  return supported;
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

// Runs the context until *done; the thread-default context is this call's own.
void IterateUntil(GMainContext* ctx, const bool* done) {
  while (!*done) g_main_context_iteration(ctx, TRUE);
}

struct MountJob {
  std::string uri, user, domain, password, path;
  GCancellable* cancellable = g_cancellable_new();
  int asked = 0;
  bool done = false, ok = false;
  GError* error = nullptr;

  // Handed to the caller, who may have given up on the job before it ended.
  std::mutex outcomeLock;  // guards finished and failure
  bool finished = false;
  MountError failure;

  void Finish(const MountError& why) {
    std::lock_guard<std::mutex> hold(outcomeLock);
    failure = why;
    finished = true;
  }
  MountError Failure() {
    std::lock_guard<std::mutex> hold(outcomeLock);
    if (finished) return failure;
    return MountError{MountError::Kind::kNoAnswer, "the server did not answer in time"};
  }

  ~MountJob() {
    Wipe(password);
    g_clear_error(&error);
    g_object_unref(cancellable);
  }

  static void OnAskPassword(GMountOperation* op, const char*, const char*, const char*,
                            GAskPasswordFlags flags, gpointer data) {
    auto* job = static_cast<MountJob*>(data);
    if (++job->asked > 1) {  // asked again: the credentials were refused
      g_mount_operation_reply(op, G_MOUNT_OPERATION_ABORTED);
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
  }

  static void OnMounted(GObject* source, GAsyncResult* res, gpointer data) {
    auto* job = static_cast<MountJob*>(data);
    job->ok = g_file_mount_enclosing_volume_finish(G_FILE(source), res, &job->error);
    if (!job->ok && g_error_matches(job->error, G_IO_ERROR, G_IO_ERROR_ALREADY_MOUNTED)) {
      job->ok = true;
      g_clear_error(&job->error);
    }
    job->done = true;
  }

  bool Run() {
    GMainContext* ctx = g_main_context_new();
    g_main_context_push_thread_default(ctx);
    GFile* file = g_file_new_for_uri(uri.c_str());
    GMountOperation* op = g_mount_operation_new();
    g_signal_connect(op, "ask-password", G_CALLBACK(OnAskPassword), this);
    g_file_mount_enclosing_volume(file, G_MOUNT_MOUNT_NONE, op, cancellable, OnMounted, this);
    IterateUntil(ctx, &done);
    // The operation may still hold the password it was given.
    g_mount_operation_set_password(op, "");
    Wipe(password);
    MountError why;
    if (ok) {
      char* local = g_file_get_path(file);
      if (local) {
        path = local;
        g_free(local);
      } else {
        ok = false;
        const char* noFuse =
            "network drives are not available: gvfsd-fuse is not running, so a mounted "
            "share has no local path";
        SayOnce(kNoFuse, noFuse);
        why = MountError{MountError::Kind::kUnavailable, noFuse};
      }
    } else {
      NoteError(error);
      why = Classify(error, asked);
    }
    Finish(why);
    g_object_unref(op);
    g_object_unref(file);
    g_main_context_pop_thread_default(ctx);
    g_main_context_unref(ctx);
    return ok;
  }
};

struct UnmountJob {
  std::string uri;
  GCancellable* cancellable = g_cancellable_new();
  bool done = false, ok = false;

  ~UnmountJob() { g_object_unref(cancellable); }

  static void OnUnmounted(GObject* source, GAsyncResult* res, gpointer data) {
    auto* job = static_cast<UnmountJob*>(data);
    job->ok = g_mount_unmount_with_operation_finish(G_MOUNT(source), res, nullptr);
    job->done = true;
  }

  static gboolean OnBound(gpointer data) {
    g_cancellable_cancel(static_cast<GCancellable*>(data));
    return G_SOURCE_REMOVE;
  }

  bool Run() {
    GMainContext* ctx = g_main_context_new();
    g_main_context_push_thread_default(ctx);
    GFile* file = g_file_new_for_uri(uri.c_str());
    GMount* mount = g_file_find_enclosing_mount(file, cancellable, nullptr);
    if (mount) {
      // Bounded by itself too: an unmount started without a waiting caller has nobody to cancel
      // it.
      GSource* bound = g_timeout_source_new(static_cast<guint>(kServerCallBound.count()));
      g_source_set_callback(bound, OnBound, cancellable, nullptr);
      g_source_attach(bound, ctx);
      GMountOperation* op = g_mount_operation_new();
      g_mount_unmount_with_operation(mount, G_MOUNT_UNMOUNT_FORCE, op, cancellable, OnUnmounted,
                                     this);
      IterateUntil(ctx, &done);
      g_source_destroy(bound);
      g_source_unref(bound);
      g_object_unref(op);
      g_object_unref(mount);
    }
    g_object_unref(file);
    g_main_context_pop_thread_default(ctx);
    g_main_context_unref(ctx);
    return ok;
  }
};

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
  auto job = std::make_shared<MountJob>();
  job->uri = UriOf(host, share);
  size_t slash = userName.find('\\');
  if (slash == std::string::npos) {
    job->user = userName;
  } else {
    job->domain = userName.substr(0, slash);
    job->user = userName.substr(slash + 1);
  }
  job->password = password;
  std::string key = job->uri;
  const auto began = std::chrono::steady_clock::now();
  bool ok = RunBounded(
      key, [job] { return job->Run(); }, [job] { g_cancellable_cancel(job->cancellable); });
  DriveTrace("mount", key, began, ok);
  if (ok && localPath) *localPath = job->path;
  // A job given up on (or never started for a key still stuck) has not answered.
  if (!ok && error) *error = job->Failure();
  return ok;
}

bool GvfsMounts::Unmount(const std::string& host, const std::string& share) {
  if (host.empty() || share.empty() || !SmbSupported()) return false;
  auto job = std::make_shared<UnmountJob>();
  job->uri = UriOf(host, share);
  std::string key = job->uri;
  const auto began = std::chrono::steady_clock::now();
  const bool ok = RunBounded(
      key, [job] { return job->Run(); }, [job] { g_cancellable_cancel(job->cancellable); });
  DriveTrace("unmount", key, began, ok);
  return ok;
}

void GvfsMounts::StartUnmount(const std::string& host, const std::string& share) {
  if (host.empty() || share.empty() || !SmbSupported()) return;
  auto job = std::make_shared<UnmountJob>();
  job->uri = UriOf(host, share);
  std::string key = job->uri;
  const auto began = std::chrono::steady_clock::now();
  const bool started = StartBounded(key, [job] {
    const auto ran = std::chrono::steady_clock::now();
    const bool ok = job->Run();
    DriveTrace("unmount-done", job->uri, ran, ok);
    return ok;
  });
  DriveTrace("unmount-start", key, began, started);
}

bool GvfsMounts::ShareOfPath(const std::string& path, std::string* host, std::string* share) {
  return ParseSmbMountName(path, host, share);
}

}  // namespace platform
