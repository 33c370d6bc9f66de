/*
 * Keeps one process-wide record of the notices said and passes each new one to standard error, the
 * journal and the registered sink. SayOnce decides under the lock whether a notice is new, and a
 * repeat returns before anything is written. SetNoticeSink replays the log under the same lock, so
 * a notice said by another thread during registration is neither lost nor delivered twice.
 */
#include "platform/Notice.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "platform/SystemLog.h"

namespace platform {
namespace {

// Function-local, so notices said while other files' statics are still being built find it.
struct NoticeState {
  std::mutex lock;
  // Guarded by lock:
  std::set<std::pair<Notice, std::string>> said;  // kind, and subject where it counts
  std::vector<SaidNotice> log;
  NoticeSink sink;
};

NoticeState& State() {
  static NoticeState* state = new NoticeState;  // never destroyed: threads may say at exit
  return *state;
}

}  // namespace

const char* NoticeName(Notice kind) {
  switch (kind) {
    case Notice::kShareFileRefused:
      return "share-file-refused";
    case Notice::kActionFileRefused:
      return "action-file-refused";
    case Notice::kDataFolderReadOnly:
      return "data-folder-read-only";
    case Notice::kShareSaveFailed:
      return "share-save-failed";
    case Notice::kActionSaveFailed:
      return "action-save-failed";
    case Notice::kNoGvfs:
      return "no-gvfs";
    case Notice::kNoGvfsFuse:
      return "no-gvfs-fuse";
    case Notice::kNoGvfsDaemon:
      return "no-gvfs-daemon";
    case Notice::kProbeFallback:
      return "probe-fallback";
    case Notice::kNoKeyring:
      return "no-keyring";
    case Notice::kKeyringLocked:
      return "keyring-locked";
    case Notice::kKeyringRefused:
      return "keyring-refused";
    case Notice::kUnreadableText:
      return "unreadable-text";
  }
  return "unknown";
}

bool SayOnce(Notice kind, const std::string& text, const std::string& subject) {
  NoticeState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  // Other kinds share an empty key: a second kNoGvfs with a new subject is dropped, while
  // kUnreadableText for two subjects is said twice.
  const std::string key = kind == Notice::kUnreadableText ? subject : std::string();
  if (!state.said.insert({kind, key}).second) return false;
  SaidNotice notice{kind, text, subject};
  // Logged even when no sink is set, because SetNoticeSink replays from here.
  state.log.push_back(notice);
  // One write, so lines of several threads never mix.
  const std::string line = "orbelin: " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  SendNoticeEntry(kNoticeMessageId, NoticeName(kind), text);
  // The mutex is not recursive, so a sink that calls SaidNotices or SetNoticeSink from here would
  // block on its own thread.
  if (state.sink) state.sink(notice);
  return true;
}

void SetNoticeSink(NoticeSink sink) {
  NoticeState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  state.sink = std::move(sink);
  if (!state.sink) return;
  for (const SaidNotice& earlier : state.log) state.sink(earlier);
}

std::vector<SaidNotice> SaidNotices() {
  NoticeState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  return state.log;
}

void ForgetNoticesForTests() {
  NoticeState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  // The sink stays registered; clearing the keys lets the same notices reach it again.
  state.said.clear();
  state.log.clear();
}

}  // namespace platform
