/*
 * Holds the share file in memory while a command edits it: Load fills the list, Add and Remove
 * change it, and Save writes it back if something changed. records_ and owners_ run in parallel,
 * so each insertion or removal must touch both at the same index. The passwords know a share by
 * its token's address, which stays the same when the vectors move their elements.
 */
#include "core/ShareFileEdit.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

#include "core/ShareFile.h"

namespace fs = std::filesystem;

CShareFileEdit::~CShareFileEdit() {
  if (!records_.empty()) {
    std::memset(static_cast<void*>(records_.data()), 0, records_.size() * sizeof(ShareRecord));
  }
}

bool CShareFileEdit::Load(const std::string& dataFolder) {
  records_.clear();
  owners_.clear();
  // loaded_ stays false until the end, so after a failed load Add, Remove and Save refuse.
  loaded_ = changed_ = olderPasswords_ = false;
  highestId_ = 0;
  path_ = sharefile::PathIn(dataFolder);
  passwords_.Begin(dataFolder);
  std::error_code ec;
  // Does not follow links: one whose target is missing counts as present here and goes on to
  // sharefile::Load.
  const fs::file_status st = fs::symlink_status(path_, ec);
  if (st.type() == fs::file_type::not_found) {
    loaded_ = true;
    return true;
  }
  const bool ok = sharefile::Load(path_, [this](ShareRecord& rec) {
    const CSharePasswords::FileFields fields = passwords_.Resolve(rec, &olderPasswords_);
    const auto at = sharefile::InsertPoint(records_, rec.driveLetter,
                                           [](const ShareRecord& r) { return r.driveLetter; });
    // The index is taken from at before records_ grows, since that insertion may invalidate at.
    // With Z and M listed, P goes to index 1 in both vectors.
    owners_.insert(owners_.begin() + (at - records_.begin()), std::make_unique<char>());
    passwords_.Adopt(owners_[static_cast<size_t>(at - records_.begin())].get(), fields);
    records_.insert(at, rec);
    // Identifiers 3, 7 and 5 leave 7 here, so the next Add gives 8.
    highestId_ = std::max(highestId_, static_cast<int>(rec.shareId));
  });
  if (!ok) {
    records_.clear();
    owners_.clear();
    return false;
  }
  // As the share list does: older passwords move into a store that keeps them at the next save.
  if (olderPasswords_ && store_.KeepsPasswords()) changed_ = true;
  loaded_ = true;
  return true;
}

int CShareFileEdit::IdOfLetter(int letter) const {
  for (const ShareRecord& r : records_) {
    if (r.driveLetter == letter) return r.shareId;
  }
  return 0;
}

bool CShareFileEdit::Add(ShareRecord& rec) {
  // Checked before the increment, which would overflow at the largest identifier.
  if (!loaded_ || highestId_ == std::numeric_limits<int32_t>::max()) return false;
  rec.shareId = ++highestId_;
  const auto at = sharefile::InsertPoint(records_, rec.driveLetter,
                                         [](const ShareRecord& r) { return r.driveLetter; });
  owners_.insert(owners_.begin() + (at - records_.begin()), std::make_unique<char>());
  records_.insert(at, rec);
  changed_ = true;
  return true;
}

bool CShareFileEdit::Remove(int shareId) {
  if (!loaded_) return false;
  auto it = std::find_if(records_.begin(), records_.end(),
                         [shareId](const ShareRecord& r) { return r.shareId == shareId; });
  if (it == records_.end()) return false;
  const size_t index = static_cast<size_t>(it - records_.begin());
  std::memset(&*it, 0, sizeof(ShareRecord));
  records_.erase(it);
  // Looked for after the erase, so the removed record does not count itself; a file may hold one
  // identifier twice.
  const bool sameIdLeft = std::any_of(records_.begin(), records_.end(),
                                      [shareId](const auto& r) { return r.shareId == shareId; });
  // Forget needs the token's address, so the token is freed only afterwards.
  passwords_.Forget(owners_[index].get(), shareId, sameIdLeft);
  owners_.erase(owners_.begin() + static_cast<long>(index));
  changed_ = true;
  return true;
}

bool CShareFileEdit::Save() {
  if (!loaded_ || !changed_) return false;
  std::vector<CSharePasswords::Share> shares;
  for (size_t i = 0; i < records_.size(); ++i) shares.push_back({owners_[i].get(), records_[i]});
  const bool written = passwords_.Save(path_, shares, nullptr);
  for (CSharePasswords::Share& s : shares) explicit_bzero(&s.record, sizeof s.record);
  // changed_ stays set after a failure, so a later Save tries again.
  if (!written) return false;
  changed_ = false;
  return true;
}
