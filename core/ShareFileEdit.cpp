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
  loaded_ = changed_ = olderPasswords_ = false;
  highestId_ = 0;
  path_ = sharefile::PathIn(dataFolder);
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(path_, ec);
  if (st.type() == fs::file_type::not_found) {
    loaded_ = true;
    return true;
  }
  const bool ok = sharefile::Load(
      path_, store_,
      [this](ShareRecord& rec) {
        records_.insert(sharefile::InsertPoint(records_, rec.driveLetter,
                                               [](const ShareRecord& r) { return r.driveLetter; }),
                        rec);
        highestId_ = std::max(highestId_, static_cast<int>(rec.shareId));
      },
      &olderPasswords_);
  if (!ok) {
    records_.clear();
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
  if (!loaded_ || highestId_ == std::numeric_limits<int32_t>::max()) return false;
  rec.shareId = ++highestId_;
  records_.insert(sharefile::InsertPoint(records_, rec.driveLetter,
                                         [](const ShareRecord& r) { return r.driveLetter; }),
                  rec);
  changed_ = true;
  return true;
}

bool CShareFileEdit::Remove(int shareId) {
  if (!loaded_) return false;
  auto it = std::find_if(records_.begin(), records_.end(),
                         [shareId](const ShareRecord& r) { return r.shareId == shareId; });
  if (it == records_.end()) return false;
  std::memset(&*it, 0, sizeof(ShareRecord));
  records_.erase(it);
  changed_ = true;
  return true;
}

bool CShareFileEdit::Save() {
  if (!loaded_ || !changed_) return false;
  if (!sharefile::Save(path_, records_, store_)) return false;
  changed_ = false;
  return true;
}
