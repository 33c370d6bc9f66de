#include "platform/Sound.h"

#include <canberra.h>

#include <mutex>

namespace platform {
namespace {

std::mutex contextLock;
ca_context* context = nullptr;  // guarded by contextLock; null until a server answered

// The connection to the sound server, opened on first use. A failed open leaves nothing behind,
// so the next sound tries again (the server may start after us).
ca_context* Context() {
  if (context != nullptr) return context;
  ca_context* c = nullptr;
  if (ca_context_create(&c) != CA_SUCCESS) return nullptr;
  ca_context_change_props(c, CA_PROP_APPLICATION_NAME, "ORBELIN", CA_PROP_APPLICATION_ID, "orbelin",
                          nullptr);
  if (ca_context_open(c) != CA_SUCCESS) {
    ca_context_destroy(c);
    return nullptr;
  }
  context = c;
  return context;
}

}  // namespace

bool PlaySoundAsync(const std::string& waveFile) {
  if (waveFile.empty()) return false;
  std::lock_guard<std::mutex> lock(contextLock);
  ca_context* c = Context();
  if (c == nullptr) return false;
  // Streamed each time, not kept in the server's sample cache: the user may change the file.
  int rc = ca_context_play(c, 0, CA_PROP_MEDIA_FILENAME, waveFile.c_str(), CA_PROP_MEDIA_ROLE,
                           "event", CA_PROP_CANBERRA_CACHE_CONTROL, "never", nullptr);
  if (rc == CA_ERROR_DISCONNECTED || rc == CA_ERROR_STATE) {
    // The server went away since the connection was opened; start afresh next time.
    ca_context_destroy(c);
    context = nullptr;
  }
  return rc == CA_SUCCESS;
}

}  // namespace platform
