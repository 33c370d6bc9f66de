#include "platform/Sound.h"

#include <canberra.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// How long a caller waits for the sound server to take a sound. A server that has stopped
// answering (a frozen sound daemon) blocks libcanberra without any time limit, and the callers
// are monitor threads holding their share's lock.
constexpr auto kAnswerLimit = std::chrono::milliseconds(200);

// The one thread that talks to the sound server, so a server that hangs holds up only it.
class SoundWorker {
 public:
  bool Play(const std::string& file) {
    std::unique_lock<std::mutex> l(lock_);
    if (!started_ && !Start()) return false;
    auto deadline = Clock::now() + kAnswerLimit;
    // One sound at a time; a sound that has been in the server's hands too long means the
    // server is stuck, and then nobody waits for it.
    if (busy_ && Clock::now() - busySince_ > kAnswerLimit) return false;
    if (!idle_.wait_until(l, deadline, [this] { return !busy_; })) return false;
    busy_ = true;
    busySince_ = Clock::now();
    file_ = file;
    uint64_t ticket = ++requested_;
    wake_.notify_one();
    if (!idle_.wait_until(l, deadline, [&] { return answered_ >= ticket; })) return false;
    return result_;
  }

 private:
  bool Start() {
    try {
      std::thread([this] { Run(); }).detach();
    } catch (const std::system_error&) {
      return false;
    }
    started_ = true;
    return true;
  }

  void Run() {
    std::unique_lock<std::mutex> l(lock_);
    for (;;) {
      wake_.wait(l, [this] { return requested_ > answered_; });
      std::string file = file_;
      uint64_t ticket = requested_;
      l.unlock();
      bool played = PlayNow(file);
      l.lock();
      result_ = played;
      answered_ = ticket;
      busy_ = false;
      idle_.notify_all();
    }
  }

  // The connection to the sound server, opened on first use. A failed open leaves nothing
  // behind, so the next sound tries again (the server may start after us).
  ca_context* Context() {
    if (context_ != nullptr) return context_;
    ca_context* c = nullptr;
    if (ca_context_create(&c) != CA_SUCCESS) return nullptr;
    ca_context_change_props(c, CA_PROP_APPLICATION_NAME, "ORBELIN", CA_PROP_APPLICATION_ID,
                            "orbelin", nullptr);
    if (ca_context_open(c) != CA_SUCCESS) {
      ca_context_destroy(c);
      return nullptr;
    }
    context_ = c;
    return context_;
  }

  bool PlayNow(const std::string& file) {
    ca_context* c = Context();
    if (c == nullptr) return false;
    // Streamed each time, not kept in the server's sample cache: the user may change the file.
    int rc = ca_context_play(c, 0, CA_PROP_MEDIA_FILENAME, file.c_str(), CA_PROP_MEDIA_ROLE,
                             "event", CA_PROP_CANBERRA_CACHE_CONTROL, "never", nullptr);
    if (rc == CA_ERROR_DISCONNECTED || rc == CA_ERROR_STATE) {
      // The server went away since the connection was opened; start afresh next time.
      ca_context_destroy(c);
      context_ = nullptr;
    }
    return rc == CA_SUCCESS;
  }

  // Only the worker thread touches the context.
  ca_context* context_ = nullptr;

  std::mutex lock_;
  std::condition_variable wake_;  // a request is waiting for the worker
  std::condition_variable idle_;  // the worker answered a request
  // Guarded by lock_:
  bool started_ = false;
  bool busy_ = false;
  Clock::time_point busySince_;
  std::string file_;
  uint64_t requested_ = 0;
  uint64_t answered_ = 0;
  bool result_ = false;
};

// Never destroyed: its thread may still be inside the sound library when the program ends.
SoundWorker& Worker() {
  static SoundWorker* worker = new SoundWorker;
  return *worker;
}

}  // namespace

bool PlaySoundAsync(const std::string& waveFile) {
  if (waveFile.empty()) return false;
  return Worker().Play(waveFile);
}

}  // namespace platform
