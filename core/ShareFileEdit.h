// The share file as plain records, for the program's commands while no ORBELIN runs: read,
// changed and written with the share list's own file rules (passwords from and into the
// credential store through the share list's CSharePasswords, the order rule, identifiers never
// reused) but without a monitor or a drive operation. Holding the single-instance lock while it is
// used is the caller's part.
//
// Thread contract: one thread at a time; no lock.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/SharePasswords.h"
#include "core/ShareRecord.h"
#include "platform/CredentialStore.h"

class CShareFileEdit {
 public:
  // The store is not owned and must outlive this object.
  explicit CShareFileEdit(platform::ICredentialStore& store) : store_(store), passwords_(store) {}
  // The plain passwords are cleared from memory.
  ~CShareFileEdit();
  CShareFileEdit(const CShareFileEdit&) = delete;
  CShareFileEdit& operator=(const CShareFileEdit&) = delete;

  // Reads dataFolder/share.dat, held by the order rule. A missing file counts as an empty one
  // and is created only by a save, so a command that ends in an error writes nothing. False
  // (and not loaded) when the file has a wrong size or cannot be read.
  bool Load(const std::string& dataFolder);
  bool IsLoaded() const { return loaded_; }
  // Whether the file held passwords in the older complemented form (moved into the store at the
  // next save, once the store has given them back; the file keeps them until then).
  bool HeldOlderPasswords() const { return olderPasswords_; }

  // The shares in list order, passwords in plain form.
  const std::vector<ShareRecord>& Records() const { return records_; }
  // The identifier of the first share watching `letter`, 0 when none does.
  int IdOfLetter(int letter) const;

  // Adds the record as a new share: the next identifier (written into rec), its place by the
  // order rule. False when not loaded or no identifier is left.
  bool Add(ShareRecord& rec);
  // False when not loaded or no share has that identifier.
  bool Remove(int shareId);
  // Rewrites the file, and the store's entries, when loaded and changed.
  bool Save();

 private:
  platform::ICredentialStore& store_;
  CSharePasswords passwords_;
  std::string path_;
  std::vector<ShareRecord> records_;
  // One token per record, in the same order: what the passwords know each share by.
  std::vector<std::unique_ptr<char>> owners_;
  int highestId_ = 0;
  bool loaded_ = false;
  bool changed_ = false;
  bool olderPasswords_ = false;
};
