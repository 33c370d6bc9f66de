#include "core/SharePasswords.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/ShareFile.h"
#include "platform/FixedText.h"
#include "platform/Notice.h"

namespace {

using platform::KeyringState;
using Clock = std::chrono::steady_clock;

// How often the watcher looks at a locked keyring while passwords wait and no bind asks for one,
// and how soon it looks again when a bind does. A look is a few calls to a local daemon.
constexpr auto kLookPeriod = std::chrono::seconds(30);
constexpr auto kLookGap = std::chrono::seconds(2);

constexpr int kTargets = 2;

ShareTarget& TargetOf(ShareRecord& rec, int t) {
  return t == 0 ? rec.primary : rec.failover;
}
const ShareTarget& TargetOf(const ShareRecord& rec, int t) {
  return t == 0 ? rec.primary : rec.failover;
}

// A bind of this target uses a password: a share reached with a user name. A guest share or a
// local folder binds without one, so it never makes anyone wait for the keyring.
bool NeedsPassword(const ShareTarget& t) {
  return t.targetType == 0 && t.host[0] != 0 && t.userName[0] != 0;
}

// The folder as one absolute path, whatever way it was named ("./", a link, a trailing slash).
std::string AbsoluteFolder(const std::string& folder) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::weakly_canonical(folder, ec);
  if (ec) p = std::filesystem::absolute(folder, ec).lexically_normal();
  std::string s = p.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

void Wipe(std::string& s) {
  explicit_bzero(s.data(), s.size());
  s.clear();
}

}  // namespace

CSharePasswords::CSharePasswords(platform::ICredentialStore& store) : store_(store) {}

CSharePasswords::~CSharePasswords() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (watcher_.joinable()) watcher_.join();
  for (auto& [key, pw] : arrived_) Wipe(pw);
  for (auto& [key, pw] : pending_) Wipe(pw);
  for (auto& [owner, legacy] : legacy_) explicit_bzero(legacy.raw, sizeof legacy.raw);
}

platform::SecretKey CSharePasswords::KeyOf(const Key& key) const {
  return {folder_, key.first,
          key.second == 0 ? platform::SecretTarget::kPrimary : platform::SecretTarget::kFailover};
}

void CSharePasswords::SetMayAskToUnlock(bool may) {
  std::lock_guard<std::mutex> hold(mutex_);
  mayAsk_ = may;
}

void CSharePasswords::Begin(const std::string& dataFolder) {
  const std::string folder = AbsoluteFolder(dataFolder);
  // A store that lasts answers only when open; the run's own store always does.
  const bool open = store_.State() == KeyringState::kOpen;
  std::lock_guard<std::mutex> holdIo(io_);
  std::lock_guard<std::mutex> hold(mutex_);
  folder_ = folder;
  openAtBegin_ = open;
  unread_.clear();
  needy_.clear();
  shownUnread_.clear();
  for (auto& [key, pw] : arrived_) Wipe(pw);
  arrived_.clear();
  for (auto& [key, pw] : pending_) Wipe(pw);
  pending_.clear();
  pendingKeep_.reset();
  legacy_.clear();
  unreadCount_.store(0);
}

CSharePasswords::FileFields CSharePasswords::Resolve(ShareRecord& rec, bool* decoded) {
  FileFields fields;
  bool open = false;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    open = openAtBegin_;
  }
  for (int t = 0; t < kTargets; ++t) {
    ShareTarget& target = TargetOf(rec, t);
    std::memcpy(fields.field[t], target.password, sizeof target.password);
    if (sharefile::IsComplemented(target.password)) {
      std::string plain = sharefile::DecodeComplemented(target.password);
      sharefile::PutPassword(target.password, plain);
      Wipe(plain);
      if (decoded) *decoded = true;
      continue;
    }
    const Key key{rec.shareId, t};
    bool answered = false;
    std::optional<std::string> stored;
    // A locked keyring is not asked at all: a lookup there could only fail, or prompt.
    if (open) stored = store_.Lookup(KeyOf(key), &answered);
    sharefile::PutPassword(target.password, stored.value_or(std::string()));
    if (stored) Wipe(*stored);
    if (answered) continue;
    std::lock_guard<std::mutex> hold(mutex_);
    unread_.insert(key);
    if (NeedsPassword(target)) needy_.insert(key);
    unreadCount_.store(static_cast<int>(unread_.size()));
  }
  return fields;
}

void CSharePasswords::Adopt(const void* owner, const FileFields& fields) {
  Legacy legacy;
  bool any = false;
  for (int t = 0; t < kTargets; ++t) {
    if (!sharefile::IsComplemented(fields.field[t])) continue;
    legacy.held[t] = true;
    std::memcpy(legacy.raw[t], fields.field[t], sizeof legacy.raw[t]);
    any = true;
  }
  if (!any) return;
  std::lock_guard<std::mutex> hold(mutex_);
  legacy_[owner] = legacy;
  explicit_bzero(legacy.raw, sizeof legacy.raw);
}

void CSharePasswords::EndLoad() {
  bool wait = false;
  bool say = false;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    wait = SomethingWaitsLocked();
    poked_ = wait;
    // A drive waits for its password, or an older file's passwords wait to move into the
    // keyring.
    say = !needy_.empty() || (!openAtBegin_ && store_.KeepsPasswords() && !legacy_.empty());
  }
  if (say) SayWaiting();
  if (wait) StartWatcher();
}

void CSharePasswords::SayWaiting() {
  platform::SayOnce(platform::Notice::kKeyringLocked,
                    "the keyring is locked: share passwords wait until it is unlocked; drives "
                    "that need one are bound then, and passwords entered meanwhile or still held "
                    "by share.dat are stored in it then");
}

void CSharePasswords::Shown(ShareRecord& rec) {
  std::lock_guard<std::mutex> hold(mutex_);
  for (int t = 0; t < kTargets; ++t) {
    const Key key{rec.shareId, t};
    ShareTarget& target = TargetOf(rec, t);
    auto it = arrived_.find(key);
    if (it != arrived_.end() && target.password[0] == 0) {
      sharefile::PutPassword(target.password, it->second);
    }
    if (unread_.count(key) && target.password[0] == 0) shownUnread_.insert(key);
  }
}

void CSharePasswords::Edited(const void* owner, ShareRecord& incoming, const ShareRecord& current) {
  std::lock_guard<std::mutex> hold(mutex_);
  for (int t = 0; t < kTargets; ++t) {
    const Key key{incoming.shareId, t};
    ShareTarget& target = TargetOf(incoming, t);
    const ShareTarget& before = TargetOf(current, t);
    const bool shownEmpty = shownUnread_.erase(key) > 0;
    if (shownEmpty && target.password[0] == 0) {
      std::memcpy(target.password, before.password, sizeof target.password);
      continue;
    }
    if (target.password[0] == 0 && before.password[0] != 0) {
      auto legacy = legacy_.find(owner);
      if (legacy != legacy_.end()) legacy->second.held[t] = false;
    }
    unread_.erase(key);
    needy_.erase(key);
    auto it = arrived_.find(key);
    if (it != arrived_.end()) {
      Wipe(it->second);
      arrived_.erase(it);
    }
  }
  unreadCount_.store(static_cast<int>(unread_.size()));
}

void CSharePasswords::Forget(const void* owner, int shareId, bool sameIdLeft) {
  std::lock_guard<std::mutex> hold(mutex_);
  legacy_.erase(owner);
  if (sameIdLeft) return;
  for (int t = 0; t < kTargets; ++t) {
    const Key key{shareId, t};
    unread_.erase(key);
    needy_.erase(key);
    shownUnread_.erase(key);
    auto it = arrived_.find(key);
    if (it != arrived_.end()) {
      Wipe(it->second);
      arrived_.erase(it);
    }
  }
  unreadCount_.store(static_cast<int>(unread_.size()));
}

bool CSharePasswords::Save(const std::string& path, const std::vector<Share>& shares,
                           std::string* error) {
  std::lock_guard<std::mutex> holdIo(io_);
  const bool lasting = store_.KeepsPasswords();
  const bool open = store_.State() == KeyringState::kOpen;

  // What each target's password is now, and what the keyring is to do with it.
  struct Slot {
    Key key;
    bool unread = false;
    std::string password;
  };
  std::vector<Slot> slots;
  std::map<const void*, Legacy> legacy;
  std::string folder;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    folder = folder_;
    legacy = legacy_;
    for (const Share& share : shares) {
      for (int t = 0; t < kTargets; ++t) {
        Slot slot;
        slot.key = {share.record.shareId, t};
        slot.unread = unread_.count(slot.key) > 0;
        slot.password = fixedtext::Get(TargetOf(share.record, t).password);
        // Arrived but not taken by the monitor yet: the arrival is the password.
        auto it = arrived_.find(slot.key);
        if (slot.password.empty() && it != arrived_.end()) slot.password = it->second;
        slots.push_back(std::move(slot));
      }
    }
  }

  // New passwords reach the keyring before the file that relies on it, and each is read back:
  // only a password the keyring gave back counts as held.
  std::set<Key> held;
  bool refused = false;
  if (open) {
    for (const Slot& s : slots) {
      if (s.unread || s.password.empty()) continue;
      if (!store_.Store(KeyOf(s.key), s.password)) refused = true;
    }
    for (const Slot& s : slots) {
      if (s.unread || s.password.empty()) continue;
      bool answered = false;
      std::optional<std::string> back = store_.Lookup(KeyOf(s.key), &answered);
      if (back && *back == s.password) {
        held.insert(s.key);
      } else {
        refused = true;
      }
      if (back) Wipe(*back);
    }
  }
  if (refused) {
    platform::SayOnce(platform::Notice::kKeyringRefused,
                      "the keyring did not keep a share password; it is used for this run, and "
                      "share.dat keeps a password it held in the older form");
  }

  std::vector<ShareRecord> images;
  images.reserve(shares.size());
  std::map<const void*, Legacy> stillHeld;
  for (size_t i = 0; i < shares.size(); ++i) {
    ShareRecord image = shares[i].record;
    auto it = legacy.find(shares[i].owner);
    Legacy keep;
    bool keepAny = false;
    for (int t = 0; t < kTargets; ++t) {
      const Slot& s = slots[i * kTargets + t];
      char(&field)[42] = TargetOf(image, t).password;
      std::memset(field, 0, sizeof field);
      // An older field stays until a lasting keyring holds its target's password (a password
      // the user cleared has taken it along already).
      const bool hadLegacy = it != legacy.end() && it->second.held[t];
      if (hadLegacy && !(lasting && held.count(s.key))) {
        std::memcpy(field, it->second.raw[t], sizeof field);
        keep.held[t] = true;
        std::memcpy(keep.raw[t], it->second.raw[t], sizeof keep.raw[t]);
        keepAny = true;
      }
    }
    if (keepAny) stillHeld[shares[i].owner] = keep;
    images.push_back(image);
  }
  const bool written = sharefile::Save(path, images, error);
  if (!images.empty()) explicit_bzero(images.data(), images.size() * sizeof(ShareRecord));
  for (auto& [owner, l] : legacy) explicit_bzero(l.raw, sizeof l.raw);

  std::vector<int> ids;
  for (const Share& share : shares) ids.push_back(share.record.shareId);
  if (written && open) {
    // Entries go only once the new file is in place, so a failed save never leaves the old file
    // without its passwords.
    for (const Slot& s : slots) {
      if (!s.unread && s.password.empty()) store_.Remove(KeyOf(s.key));
    }
    store_.RemoveAllExcept(folder, ids);
  }

  bool wait = false;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (written) {
      // Only what this save knew of changes: a share forgotten or a field the user cleared
      // meanwhile stays so, and a share adopted meanwhile is not touched.
      for (const auto& [owner, before] : legacy) {
        auto now = legacy_.find(owner);
        if (now == legacy_.end()) continue;
        auto kept = stillHeld.find(owner);
        bool any = false;
        for (int t = 0; t < kTargets; ++t) {
          now->second.held[t] =
              now->second.held[t] && kept != stillHeld.end() && kept->second.held[t];
          any = any || now->second.held[t];
        }
        if (!any) {
          explicit_bzero(now->second.raw, sizeof now->second.raw);
          legacy_.erase(now);
        }
      }
    }
    for (auto& [key, pw] : pending_) Wipe(pw);
    pending_.clear();
    pendingKeep_.reset();
    if (!open && lasting) {
      // A locked keyring takes all of it when it opens: what the list holds now is what it is
      // to hold then.
      for (const Slot& s : slots) {
        if (!s.unread) pending_[s.key] = s.password;
      }
      pendingKeep_ = ids;
    }
    wait = pendingKeep_.has_value();
    if (wait) poked_ = true;
  }
  // Said only when a password waits: a guest share's empty one is nobody's wait.
  bool passwordWaits = false;
  for (const Slot& s : slots)
    passwordWaits = passwordWaits || (!open && lasting && !s.unread && !s.password.empty());
  for (auto& [owner, l] : stillHeld) explicit_bzero(l.raw, sizeof l.raw);
  for (auto& [owner, l] : legacy) explicit_bzero(l.raw, sizeof l.raw);
  for (Slot& s : slots) Wipe(s.password);
  if (passwordWaits) SayWaiting();
  if (wait) {
    StartWatcher();
    wake_.notify_all();
  }
  return written;
}

bool CSharePasswords::HoldsLegacy() {
  if (!store_.KeepsPasswords()) return false;
  std::lock_guard<std::mutex> hold(mutex_);
  return !legacy_.empty();
}

bool CSharePasswords::Waiting() {
  std::lock_guard<std::mutex> hold(mutex_);
  return SomethingWaitsLocked();
}

bool CSharePasswords::SomethingWaitsLocked() const {
  return !unread_.empty() || !pending_.empty() || pendingKeep_.has_value();
}

bool CSharePasswords::Take(int shareId, int& seen, char (&primary)[42], char (&failover)[42]) {
  // Nothing arrived since the last take and nothing waits: the common case costs no lock.
  if (seen == generation_.load() && unreadCount_.load() == 0) return false;
  bool wrote = false;
  bool poke = false;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    char(*fields[kTargets])[42] = {&primary, &failover};
    for (int t = 0; t < kTargets; ++t) {
      const Key key{shareId, t};
      auto it = arrived_.find(key);
      if (it != arrived_.end()) {
        sharefile::PutPassword(*fields[t], it->second);
        wrote = true;
      }
      if (needy_.count(key)) poke = true;
    }
    seen = generation_.load();
    if (poke) poked_ = true;
  }
  if (poke) wake_.notify_all();
  return wrote;
}

void CSharePasswords::StartWatcher() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (watcher_.joinable() || stop_) return;
  watcher_ = std::thread([this] { WatchLoop(); });
}

void CSharePasswords::WatchLoop() {
  std::unique_lock<std::mutex> hold(mutex_);
  while (!stop_) {
    if (!SomethingWaitsLocked()) {
      wake_.wait(hold);
      continue;
    }
    // A bind waiting for a password is looked for soon, anything else now and then.
    const auto due = lastLook_ + (poked_ ? kLookGap : kLookPeriod);
    if (Clock::now() < due) {
      wake_.wait_until(hold, due);
      continue;
    }
    poked_ = false;
    hold.unlock();
    Look();
    hold.lock();
    lastLook_ = Clock::now();
  }
}

void CSharePasswords::Look() {
  std::lock_guard<std::mutex> holdIo(io_);
  const KeyringState state = store_.State();
  if (state != KeyringState::kOpen) {
    bool ask = false;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      ask = state == KeyringState::kLocked && mayAsk_ && !asked_ &&
            (!needy_.empty() || !pending_.empty());
      if (ask) asked_ = true;
    }
    // The keyring's own prompt, asked for once; its answer shows at a later look.
    if (ask) store_.RequestUnlock();
    return;
  }

  std::vector<Key> unread;
  std::map<Key, std::string> pending;
  std::optional<std::vector<int>> keep;
  std::string folder;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    unread.assign(unread_.begin(), unread_.end());
    pending = pending_;
    keep = pendingKeep_;
    folder = folder_;
  }
  std::map<Key, std::string> read;
  for (const Key& key : unread) {
    bool answered = false;
    std::optional<std::string> pw = store_.Lookup(KeyOf(key), &answered);
    if (answered) read[key] = pw.value_or(std::string());
    if (pw) Wipe(*pw);
  }
  std::set<Key> stored;
  for (auto& [key, pw] : pending) {
    const bool ok = pw.empty() ? store_.Remove(KeyOf(key)) : store_.Store(KeyOf(key), pw);
    if (ok) stored.insert(key);
    Wipe(pw);
  }
  const bool kept = !keep || store_.RemoveAllExcept(folder, *keep);

  std::lock_guard<std::mutex> hold(mutex_);
  for (auto& [key, pw] : read) {
    // An edit meanwhile made the user's password the one that counts.
    if (unread_.erase(key) == 0) {
      Wipe(pw);
      continue;
    }
    needy_.erase(key);
    if (!pw.empty()) {
      arrived_[key] = pw;
      generation_.fetch_add(1);
    }
    Wipe(pw);
  }
  for (const Key& key : stored) {
    auto it = pending_.find(key);
    if (it != pending_.end()) {
      Wipe(it->second);
      pending_.erase(it);
    }
  }
  if (kept) pendingKeep_.reset();
  unreadCount_.store(static_cast<int>(unread_.size()));
}
