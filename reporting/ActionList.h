// The user-defined actions: the whole action file "action.dat" held in memory as its 640-byte
// records, in file order, removed ones (inUse 0) included so that identifiers are never reused.
// The block is written back whole, and only when it changed.
//
// Thread contract: none. Only the user-interface thread uses the list (start-up, the dialogs,
// the share list's command-line building); monitors work on their own ActionCommands copies.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "reporting/ActionListView.h"
#include "reporting/ActionRecord.h"

class CActionList {
 public:
  static constexpr int kMaxRecords = 250;
  static constexpr const char* kFileName = "action.dat";

  CActionList() = default;
  CActionList(const CActionList&) = delete;
  CActionList& operator=(const CActionList&) = delete;
  // Releases the list, so pending changes (a removal, a first run's default action) are saved.
  virtual ~CActionList();

  // Reads dataFolder/action.dat. A missing file is created empty and the default action is
  // added in memory (the file stays empty until the next Save). A file whose size is not a
  // multiple of 640, or that cannot be read, leaves the list not loaded for good: nothing is
  // offered and the file is never rewritten. Returns 1 when loaded, else 0.
  int Load(const std::string& dataFolder);
  // Replaces the file with every record when the list is loaded and changed. On failure the
  // list stays changed and the previous file stays as it was.
  bool Save();
  // Saves when changed, then empties the list and marks it not loaded.
  void Release();
  // A record with an identifier that exists overwrites it; any other gets NextId() and is
  // appended. Sets rec.inUse to 1 (and rec.id for a new record). False when not loaded or the
  // list already holds kMaxRecords records.
  bool Add(ActionRecord& rec);
  // Marks the record removed; it stays in the file and is still found by Find.
  bool Remove(int id);
  // The record with that identifier, removed or not; nullptr when none. The pointer is valid
  // until the next Add, Load or Release.
  const ActionRecord* Find(int id);
  // One more than the largest identifier of all records, removed ones included; 1 when empty;
  // 0 when the largest is INT32_MAX, as no new identifier is left (Add then refuses).
  int NextId() const;
  // Rows for every record in use, in file order: description, item data the identifier, column
  // 1 the program's file name, a blank and the parameters.
  void FillListView(IActionListView& view);
  // Adds firstEntry, then one entry per record in use; remembers which identifier each entry
  // stands for (IdOfEntry / EntryOfId).
  void FillCombo(IActionCombo& combo, const std::string& firstEntry);
  // The identifier behind combo entry `entry` of the last fill; 0 for entry 0 ("- none -"),
  // -1 (no selection) and anything out of range.
  int IdOfEntry(int entry) const;
  // The combo entry of the last fill that stands for `id`; 0 when none does.
  int EntryOfId(int id) const;
  bool IsLoaded() const { return loaded_; }

  // The record count, removed records included.
  int Count() const { return static_cast<int>(records_.size()); }
  // The program the default action starts: popnote beside the running executable.
  static std::string DefaultProgram();
  // The default action's parameter text.
  static constexpr const char* kDefaultParameters = "\"Drive %DRIVE%|%OPERATION% %STATUS%    |\"";

 private:
  void AddDefaultAction();

  std::string path_;
  std::vector<ActionRecord> records_;  // file order, removed ones included
  bool dirty_ = false;
  bool loaded_ = false;
  // The last identifier Find located by scanning, and its index; id 0 means empty.
  int cacheId_ = 0;
  size_t cacheIndex_ = 0;
  // Identifiers of combo entries 1..250 of the last fill, entry 1 first; 0 for unused slots.
  std::array<int32_t, kMaxRecords> comboMap_{};
};
