#include "core/ShareList.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <limits>
#include <utility>
#include <vector>

#include "core/ShareFile.h"
#include "platform/FixedText.h"
#include "platform/Notice.h"

namespace {

// GetDriveTypeA answers for which a letter may be offered for a new share.
constexpr int kDriveUnknown = 0;
constexpr int kDriveNoRootDir = 1;
constexpr int kDriveRemote = 4;

void Wipe(std::string& secret) {
  explicit_bzero(secret.data(), secret.size());
}

// Waits for an operation queued with a done callback.
template <typename Start>
int Await(Start start) {
  auto result = std::make_shared<std::promise<int>>();
  std::future<int> future = result->get_future();
  start([result](int r) { result->set_value(r); });
  return future.get();
}

}  // namespace

CShareList::CShareList() : CShareList(platform::MakeSystemDriveEnv(std::string())) {}

CShareList::CShareList(platform::DriveEnv env, ShareListParts parts)
    : env_(env),
      parts_(std::move(parts)),
      eventLog_(parts_.systemLog != nullptr ? parts_.systemLog : &platform::SystemLogSink()),
      driveOps_(std::make_unique<CDriveOps>(env)) {
  if (!parts_.hooks.stateFeed) parts_.hooks.stateFeed = std::make_shared<StateFeed>();
}

CShareList::~CShareList() {
  // Removals and saves asked for before the end still happen, before the rest goes.
  edits_.Drain();
  tests_.Drain();
  Clear();
  actions_.Release();
  // The members go in reverse order: drive operations, then the event log, last.
}

bool CShareList::SetDriveEnv(platform::DriveEnv env) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!shares_.empty()) return false;
  env_ = env;
  driveOps_ = std::make_unique<CDriveOps>(std::move(env));
  return true;
}

void CShareList::SetThreadMode(int threadMode) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  threadMode_ = threadMode;
}

platform::ICredentialStore& CShareList::Store() {
  if (parts_.store != nullptr) return *parts_.store;
  if (!ownStore_) ownStore_ = platform::MakeCredentialStore();
  return *ownStore_;
}

CSharePasswords& CShareList::Passwords() {
  if (!passwords_) {
    passwords_ = std::make_unique<CSharePasswords>(Store());
    passwords_->SetMayAskToUnlock(mayAskToUnlock_);
  }
  return *passwords_;
}

std::unique_ptr<CShareMonitor> CShareList::Create(const ShareRecord& rec,
                                                  const ActionCommands& actions,
                                                  const MonitorSettings* settings) {
  MonitorHooks hooks = parts_.hooks;
  hooks.passwords = &Passwords();
  if (threadMode_ != 0) {
    return std::make_unique<CShareMonitor>(rec, actions, settings, &eventLog_, driveOps_.get(),
                                           nullptr, hooks);
  }
  return std::make_unique<CShareMonitor>(rec, actions, settings, &eventLog_, nullptr,
                                         std::make_unique<CDriveOps>(env_), hooks);
}

// Before the first share with a smaller letter, else at the end: the list runs from the highest
// letter down, and shares with the same letter keep the order they came in.
void CShareList::Insert(std::unique_ptr<CShareMonitor> share, int driveLetter) {
  // A share that comes while the status window is open tells it its changes from the start.
  if (window_) share->SetWindow(window_);
  auto it = sharefile::InsertPoint(shares_, driveLetter,
                                   [](const auto& s) { return s->GetDriveLetter(); });
  shares_.insert(it, std::move(share));
}

CShareMonitor* CShareList::Find(int shareId) {
  if (!loaded_ || shares_.empty()) return nullptr;
  if (cached_ != nullptr && cachedId_ == shareId) return cached_;
  for (const auto& s : shares_) {
    if (s->GetId() == shareId) {
      cached_ = s.get();
      cachedId_ = shareId;
      return cached_;
    }
  }
  return nullptr;
}

bool CShareList::Load(const std::string& dataFolder) {
  // Outside the list lock: a save takes the save lock first.
  Clear();
  std::lock_guard<std::recursive_mutex> hold(lock_);
  filePath_ = sharefile::PathIn(dataFolder);
  CSharePasswords& passwords = Passwords();
  passwords.Begin(dataFolder);
  bool decodedLegacy = false;
  std::string why;
  const bool ok = sharefile::Load(
      filePath_,
      [&](ShareRecord& rec) {
        const CSharePasswords::FileFields fields = passwords.Resolve(rec, &decodedLegacy);
        // The stored settings go with every new share (zero before the first ApplySettings).
        std::unique_ptr<CShareMonitor> share =
            Create(rec, sharefile::ResolveActions(rec, actions_), &settings_);
        passwords.Adopt(share.get(), fields);
        Insert(std::move(share), rec.driveLetter);
        highestId_ = std::max(highestId_, static_cast<int>(rec.shareId));
        // The caller's copy held plain passwords; the monitor has its own now.
        explicit_bzero(rec.primary.password, sizeof rec.primary.password);
        explicit_bzero(rec.failover.password, sizeof rec.failover.password);
      },
      &why);
  if (!ok) {
    // A file that broke off part-way: a list that is not loaded holds no shares.
    shares_.clear();
    cached_ = nullptr;
    passwords.Begin(dataFolder);
    platform::SayOnce(platform::Notice::kShareFileRefused,
                      why + "; no drive is watched, added or saved in this run", filePath_);
    return false;
  }
  // An old file's complemented passwords move into the keyring at the next save. Without a store
  // that outlives the run, that save would only erase them from the file: the file stays as it
  // is until the user changes a share.
  if (decodedLegacy && Store().KeepsPasswords()) {
    changed_ = 1;
    ++changes_;
  }
  loaded_ = 1;
  passwords.EndLoad();
  return true;
}

bool CShareList::Save() {
  return SaveFile(false);
}

bool CShareList::SaveFile(bool evenUnchanged) {
  std::lock_guard<std::mutex> saving(saveLock_);
  std::vector<CSharePasswords::Share> shares;
  std::string path;
  int changes = 0;
  CSharePasswords* passwords = nullptr;
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!loaded_ || (!changed_ && !evenUnchanged)) return false;
    shares.reserve(shares_.size());
    for (const auto& s : shares_) shares.push_back({s.get(), s->GetRecord()});
    path = filePath_;
    changes = changes_;
    passwords = &Passwords();
  }
  // The file and the keyring are written without the list lock, so nobody waits for them.
  std::string why;
  const bool ok = passwords->Save(path, shares, &why);
  for (CSharePasswords::Share& s : shares) explicit_bzero(&s.record, sizeof s.record);
  if (!ok) {
    platform::SayOnce(
        platform::Notice::kShareSaveFailed,
        "the share file could not be saved (" + why + "); changes are kept until ORBELIN ends",
        path);
  }
  std::lock_guard<std::recursive_mutex> hold(lock_);
  saveError_ = ok ? std::string() : why;
  // A change made while the file was written is still to be saved.
  if (ok && changes == changes_) changed_ = 0;
  return ok;
}

std::string CShareList::SaveError() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return saveError_;
}

void CShareList::SaveAsync(std::function<void(bool written)> done) {
  edits_.Post([this, done] {
    const bool written = Save();
    if (done) done(written);
  });
}

void CShareList::Clear() {
  // Removals and saves asked for before come first: the last save then sees their outcome.
  // Older complemented passwords move out of the file once a keyring that opened during the run
  // holds them, so they are saved for even without another change.
  edits_.Drain();
  bool holdsLegacy = false;
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    holdsLegacy = loaded_ && passwords_ && passwords_->HoldsLegacy();
  }
  SaveFile(holdsLegacy);
  std::list<std::unique_ptr<CShareMonitor>> leaving;
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!loaded_) return;
    leaving.swap(shares_);
    cached_ = nullptr;
    cachedId_ = 0;
    loaded_ = 0;
  }
  // All threads end together; then, in list order, each stop releases a connected drive and
  // reports it. Nobody waits for the list meanwhile.
  for (const auto& s : leaving) s->RequestStop();
  while (!leaving.empty()) leaving.pop_front();
}

int CShareList::StoreShare(ShareRecord& rec) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!loaded_) return 0;
  CShareMonitor* existing = rec.shareId > 0 ? Find(rec.shareId) : nullptr;
  if (existing != nullptr) {
    ShareRecord current = existing->GetRecord();
    Passwords().Edited(existing, rec, current);
    explicit_bzero(&current, sizeof current);
    existing->SetRecord(rec);
    existing->SetActions(sharefile::ResolveActions(rec, actions_));
  } else {
    // Identifiers are never reused: once the largest one is given out, nothing more is added.
    if (highestId_ == std::numeric_limits<int32_t>::max()) return 0;
    rec.shareId = ++highestId_;
    Insert(Create(rec, sharefile::ResolveActions(rec, actions_), &settings_), rec.driveLetter);
  }
  changed_ = 1;
  ++changes_;
  return 1;
}

CShareList::AddResult CShareList::AddShare(ShareRecord& rec, const ActionCommands& actions) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!loaded_) return AddResult::kNotLoaded;
  if (std::any_of(shares_.begin(), shares_.end(),
                  [&rec](const auto& s) { return s->GetDriveLetter() == rec.driveLetter; })) {
    return AddResult::kLetterWatched;
  }
  if (highestId_ == std::numeric_limits<int32_t>::max()) return AddResult::kNoIdentifier;
  rec.shareId = ++highestId_;
  Insert(Create(rec, actions, &settings_), rec.driveLetter);
  changed_ = 1;
  ++changes_;
  return AddResult::kAdded;
}

std::unique_ptr<CShareMonitor> CShareList::TakeOut(int shareId) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!loaded_) return nullptr;
  auto it = std::find_if(shares_.begin(), shares_.end(),
                         [shareId](const auto& s) { return s->GetId() == shareId; });
  if (it == shares_.end()) return nullptr;
  std::unique_ptr<CShareMonitor> share = std::move(*it);
  shares_.erase(it);
  cached_ = nullptr;
  cachedId_ = 0;
  const bool sameIdLeft = std::any_of(shares_.begin(), shares_.end(),
                                      [shareId](const auto& s) { return s->GetId() == shareId; });
  Passwords().Forget(share.get(), shareId, sameIdLeft);
  changed_ = 1;
  ++changes_;
  // Its thread ends its wait now; the stop itself waits for a pass in progress.
  share->RequestStop();
  return share;
}

void CShareList::RemoveShareAsync(int shareId, OperationDone done) {
  std::shared_ptr<CShareMonitor> share = TakeOut(shareId);
  if (share == nullptr) {
    if (done) done(0);
    return;
  }
  // Until its drive is released the letter is not offered for a new share, whose monitor could
  // bind it first and then lose it to this release.
  const int letter = share->GetDriveLetter();
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    leaving_.push_back(letter);
  }
  edits_.Post([this, share = std::move(share), letter, done]() mutable {
    share.reset();
    {
      std::lock_guard<std::recursive_mutex> hold(lock_);
      leaving_.erase(std::find(leaving_.begin(), leaving_.end(), letter));
    }
    if (done) done(1);
  });
}

int CShareList::RemoveShare(int shareId) {
  std::unique_ptr<CShareMonitor> share = TakeOut(shareId);
  return share != nullptr ? 1 : 0;
}

int CShareList::GetShare(int shareId, ShareRecord* rec) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  CShareMonitor* s = Find(shareId);
  if (s == nullptr || rec == nullptr) return 0;
  *rec = s->GetRecord();
  Passwords().Shown(*rec);
  return 1;
}

int CShareList::IsConnected(int shareId) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  CShareMonitor* s = Find(shareId);
  return s != nullptr ? s->IsConnected() : 0;
}

int CShareList::HasFailover(int shareId) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  CShareMonitor* s = Find(shareId);
  return s != nullptr ? s->HasFailover() : 0;
}

void CShareList::QueueOperation(int shareId, CShareMonitor::Operation operation,
                                OperationDone done) {
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (CShareMonitor* s = Find(shareId)) {
      // Under the list lock, so the share is not taken out and destroyed meanwhile.
      s->Queue(operation, std::move(done));
      return;
    }
  }
  if (done) done(0);
}

void CShareList::DisconnectDriveAsync(int shareId, OperationDone done) {
  QueueOperation(shareId, CShareMonitor::Operation::kDisconnect, std::move(done));
}

void CShareList::ConnectDriveAsync(int shareId, OperationDone done) {
  QueueOperation(shareId, CShareMonitor::Operation::kConnect, std::move(done));
}

void CShareList::FailoverDriveAsync(int shareId, OperationDone done) {
  QueueOperation(shareId, CShareMonitor::Operation::kFailover, std::move(done));
}

int CShareList::DisconnectDrive(int shareId) {
  return Await([&](OperationDone done) { DisconnectDriveAsync(shareId, std::move(done)); });
}

int CShareList::ConnectDrive(int shareId) {
  return Await([&](OperationDone done) { ConnectDriveAsync(shareId, std::move(done)); });
}

int CShareList::FailoverDrive(int shareId) {
  return Await([&](OperationDone done) { FailoverDriveAsync(shareId, std::move(done)); });
}

void CShareList::CheckShareAsync(const std::string& host, const std::string& dir,
                                 const std::string& user, const std::string& password,
                                 CheckDone done) {
  tests_.Post([this, host, dir, user, pw = std::string(password), done]() mutable {
    const TargetCheck check = driveOps_->CheckShare(host, dir, user, pw);
    Wipe(pw);
    if (done) done(check);
  });
}

void CShareList::CheckFolderAsync(const std::string& path, CheckDone done) {
  tests_.Post([this, path, done] {
    const TargetCheck check = driveOps_->CheckFolder(path);
    if (done) done(check);
  });
}

void CShareList::FillList(IShareListView& view) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  view.DeleteAllItems();
  if (!loaded_ || shares_.empty()) return;
  view.SetItemCount(static_cast<int>(shares_.size()));
  int index = 0;
  for (const auto& s : shares_) {
    ShareListItem item;
    s->FillListItem(1, item);
    const int row = view.InsertItem(index, std::string(), item.status);
    if (row >= 0) {
      view.SetItemData(row, s->GetId());
      view.SetItemText(row, 1, item.drive);
      view.SetItemText(row, 2, item.target);
      view.SetItemText(row, 3, item.changes);
      view.SetItemText(row, 4, item.free);
      view.SetItemBusy(row, item.busy);
      ++index;
    }
  }
}

void CShareList::RefreshRow(IShareListView& view, int shareId) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  const int row = view.FindRowByData(shareId);
  if (row < 0) return;
  CShareMonitor* s = Find(shareId);
  if (s == nullptr) return;
  ShareListItem item;
  if (!s->FillListItem(0, item)) return;
  view.SetItemImage(row, item.status);
  view.SetItemText(row, 2, item.target);
  view.SetItemText(row, 3, item.changes);
  view.SetItemText(row, 4, item.free);
  view.SetItemBusy(row, item.busy);
}

int CShareList::FillDriveCombo(IDriveCombo& combo, int excludeUsed) {
  std::vector<int> used;
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (excludeUsed && loaded_) {
      for (const auto& s : shares_) used.push_back(s->GetDriveLetter());
      used.insert(used.end(), leaving_.begin(), leaving_.end());
    }
  }
  combo.ResetContent();
  int defaultLetter = 'C';
  for (int letter = 'C'; letter <= 'Z'; ++letter) {
    const int type = driveOps_->DriveType(letter);
    if (type != kDriveUnknown && type != kDriveNoRootDir && type != kDriveRemote) continue;
    if (std::find(used.begin(), used.end(), letter) != used.end()) continue;
    if (defaultLetter == 'C') defaultLetter = letter;
    const char text[3] = {static_cast<char>(letter), ':', 0};
    const int entry = combo.AddString(text);
    if (entry >= 0) combo.SetItemData(entry, letter);
  }
  return defaultLetter;
}

void CShareList::ApplySettings(int interval, int sound, const std::string& errorWave,
                               const std::string& failoverWave, const std::string& connectWave) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  std::memset(&settings_, 0, sizeof settings_);
  settings_.interval = interval;
  settings_.sound = sound;
  fixedtext::Set(settings_.waveFile[kStatusPrimary], connectWave);
  fixedtext::Set(settings_.waveFile[kStatusFailover], failoverWave);
  fixedtext::Set(settings_.waveFile[kStatusOther], errorWave);
  if (!loaded_) return;
  for (const auto& s : shares_) s->SetSettings(settings_);
}

void CShareList::SetNotifyWindow(StatusNotify window) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  window_ = window;
  if (!loaded_) return;
  for (const auto& s : shares_) s->SetWindow(window);
}

void CShareList::CheckAllNow() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  for (const auto& s : shares_) s->CheckNow();
}

void CShareList::SetMayAskToUnlock(bool may) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  mayAskToUnlock_ = may;
  if (passwords_) passwords_->SetMayAskToUnlock(may);
}

bool CShareList::PasswordsWait() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return passwords_ && passwords_->Waiting();
}

bool CShareList::StatusOf(int shareId, CShareMonitor::StatusSnapshot* status) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  CShareMonitor* s = Find(shareId);
  if (s == nullptr || status == nullptr) return false;
  *status = s->Status();
  return true;
}

bool CShareList::IsLoaded() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return loaded_ != 0;
}

bool CShareList::IsChanged() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return changed_ != 0;
}

int CShareList::HighestId() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return highestId_;
}

int CShareList::Count() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return static_cast<int>(shares_.size());
}

std::vector<int> CShareList::Ids() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  std::vector<int> ids;
  for (const auto& s : shares_) ids.push_back(s->GetId());
  return ids;
}

int CShareList::IdOfLetter(int letter) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!loaded_) return 0;
  for (const auto& s : shares_) {
    if (s->GetDriveLetter() == letter) return s->GetId();
  }
  return 0;
}

void CShareList::SetStateListener(StateFeed::Listener listener) {
  parts_.hooks.stateFeed->Set(std::move(listener));
}
