#include "core/ShareList.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "core/ShareFile.h"
#include "platform/FixedText.h"

namespace {

// The pause per row of the status list, so a long list rebuild leaves the monitors room.
constexpr int kRowPauseMs = 5;

// GetDriveTypeA answers for which a letter may be offered for a new share.
constexpr int kDriveUnknown = 0;
constexpr int kDriveNoRootDir = 1;
constexpr int kDriveRemote = 4;

}  // namespace

CShareList::CShareList() : CShareList(platform::MakeSystemDriveEnv(std::string())) {}

CShareList::CShareList(platform::DriveEnv env, ShareListParts parts)
    : env_(env),
      parts_(std::move(parts)),
      eventLog_(parts_.systemLog != nullptr ? parts_.systemLog : &platform::SystemLogSink()),
      driveOps_(std::make_unique<CDriveOps>(env)) {}

CShareList::~CShareList() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (loaded_) Clear();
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

std::unique_ptr<CShareMonitor> CShareList::Create(const ShareRecord& rec,
                                                  const MonitorSettings* settings) {
  const ActionCommands actions = sharefile::ResolveActions(rec, actions_);
  if (threadMode_ != 0) {
    return std::make_unique<CShareMonitor>(rec, actions, settings, &eventLog_, driveOps_.get(),
                                           nullptr, parts_.hooks);
  }
  return std::make_unique<CShareMonitor>(rec, actions, settings, &eventLog_, nullptr,
                                         std::make_unique<CDriveOps>(env_), parts_.hooks);
}

// Before the first share with a smaller letter, else at the end: the list runs from the highest
// letter down, and shares with the same letter keep the order they came in.
void CShareList::Insert(std::unique_ptr<CShareMonitor> share, int driveLetter) {
  auto it = std::find_if(shares_.begin(), shares_.end(), [driveLetter](const auto& s) {
    return s->GetDriveLetter() < driveLetter;
  });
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
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (loaded_) Clear();
  filePath_ = sharefile::PathIn(dataFolder);
  bool decodedLegacy = false;
  const bool ok = sharefile::Load(
      filePath_, Store(),
      [this](ShareRecord& rec) {
        // The stored settings go with every new share (zero before the first ApplySettings).
        Insert(Create(rec, &settings_), rec.driveLetter);
        highestId_ = std::max(highestId_, static_cast<int>(rec.shareId));
        // The caller's copy held plain passwords; the monitor has its own now.
        std::memset(rec.primary.password, 0, sizeof rec.primary.password);
        std::memset(rec.failover.password, 0, sizeof rec.failover.password);
      },
      &decodedLegacy);
  if (!ok) {
    // A file that broke off part-way: a list that is not loaded holds no shares.
    shares_.clear();
    cached_ = nullptr;
    return false;
  }
  // An old file's complemented passwords move into the keyring at the next save. Without a store
  // that outlives the run, that save would only erase them from the file: the file stays as it
  // is until the user changes a share.
  if (decodedLegacy && Store().KeepsPasswords()) changed_ = 1;
  loaded_ = 1;
  return true;
}

bool CShareList::Save() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!loaded_ || !changed_) return false;
  std::vector<ShareRecord> records;
  records.reserve(shares_.size());
  for (const auto& s : shares_) records.push_back(s->GetRecord());
  const bool ok = sharefile::Save(filePath_, records, Store());
  for (ShareRecord& r : records) {
    std::memset(r.primary.password, 0, sizeof r.primary.password);
    std::memset(r.failover.password, 0, sizeof r.failover.password);
  }
  if (ok) changed_ = 0;
  return ok;
}

void CShareList::Clear() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!loaded_) return;
  if (changed_) Save();
  // All threads end together; then, in list order, each stop releases a connected drive and
  // reports it.
  for (const auto& s : shares_) s->RequestStop();
  while (!shares_.empty()) shares_.pop_front();
  cached_ = nullptr;
  cachedId_ = 0;
  loaded_ = 0;
}

int CShareList::StoreShare(ShareRecord& rec) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!loaded_) return 0;
  CShareMonitor* existing = rec.shareId > 0 ? Find(rec.shareId) : nullptr;
  if (existing != nullptr) {
    existing->SetRecord(rec);
    existing->SetActions(sharefile::ResolveActions(rec, actions_));
  } else {
    // Identifiers are never reused: once the largest one is given out, nothing more is added.
    if (highestId_ == std::numeric_limits<int32_t>::max()) return 0;
    rec.shareId = ++highestId_;
    Insert(Create(rec, &settings_), rec.driveLetter);
  }
  changed_ = 1;
  return 1;
}

int CShareList::RemoveShare(int shareId) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!loaded_) return 0;
  auto it = std::find_if(shares_.begin(), shares_.end(),
                         [shareId](const auto& s) { return s->GetId() == shareId; });
  if (it == shares_.end()) return 0;
  cached_ = nullptr;
  cachedId_ = 0;
  shares_.erase(it);
  changed_ = 1;
  return 1;
}

int CShareList::GetShare(int shareId, ShareRecord* rec) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  CShareMonitor* s = Find(shareId);
  if (s == nullptr || rec == nullptr) return 0;
  *rec = s->GetRecord();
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

int CShareList::DisconnectDrive(int shareId) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  CShareMonitor* s = Find(shareId);
  return s != nullptr ? s->DisconnectDrive() : 0;
}

int CShareList::ConnectDrive(int shareId) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  CShareMonitor* s = Find(shareId);
  return s != nullptr ? s->ConnectDrive() : 0;
}

int CShareList::FailoverDrive(int shareId) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  CShareMonitor* s = Find(shareId);
  return s != nullptr ? s->FailoverDrive() : 0;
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
      ++index;
    }
    parts_.hooks.clock->Sleep(kRowPauseMs);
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
}

int CShareList::FillDriveCombo(IDriveCombo& combo, int excludeUsed) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  combo.ResetContent();
  int defaultLetter = 'C';
  for (int letter = 'C'; letter <= 'Z'; ++letter) {
    const int type = driveOps_->DriveType(letter);
    if (type != kDriveUnknown && type != kDriveNoRootDir && type != kDriveRemote) continue;
    if (excludeUsed && loaded_ &&
        std::any_of(shares_.begin(), shares_.end(),
                    [letter](const auto& s) { return s->GetDriveLetter() == letter; })) {
      continue;
    }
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
  if (!loaded_) return;
  for (const auto& s : shares_) s->SetWindow(window);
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
