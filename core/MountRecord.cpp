#include "core/MountRecord.h"

namespace {

std::string Folded(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

CMountRecord& CMountRecord::Process() {
  static CMountRecord record;
  return record;
}

std::unique_lock<std::mutex> CMountRecord::Turn(const std::string& host, const std::string& share) {
  // Host and share names hold no '/', so the pair is one key.
  const std::string key = Folded(host) + "/" + Folded(share);
  std::mutex* turn = nullptr;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    std::unique_ptr<std::mutex>& entry = turns_[key];
    if (!entry) entry = std::make_unique<std::mutex>();
    turn = entry.get();
  }
  // The entry is never removed, so the mutex outlives every turn on it.
  return std::unique_lock<std::mutex>(*turn);
}
