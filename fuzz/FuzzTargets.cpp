/*
 * Feeds arbitrary bytes to the code that loads share, action and settings files, fills text fields
 * and expands command lines, and checks rules that must hold for any input. The file bodies write
 * the bytes into an emptied scratch folder, load and save them, and compare the result with an
 * expectation built from the input itself. A broken rule goes through Check to one process-wide
 * handler, which aborts unless it was replaced. The bodies share the scratch folder, and some
 * change the environment, so they must run one at a time.
 */
#include "fuzz/FuzzTargets.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/ShareFile.h"
#include "core/SharePasswords.h"
#include "core/ShareRecord.h"
#include "platform/CredentialStore.h"
#include "platform/FixedText.h"
#include "reporting/ActionLaunch.h"
#include "reporting/ActionList.h"
#include "reporting/ActionRecord.h"
#include "shell/Settings.h"

namespace fs = std::filesystem;

namespace fuzztarget {
namespace {

// The abort is what libFuzzer notices: it reports a crash and keeps the input that led to it.
void AbortOnFailure(const char* what) {
  std::fprintf(stderr, "fuzz rule broken: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

// Never null, since SetFailureHandler puts the default in place of a null, so Check calls it
// without a test.
FailureHandler failureHandler = AbortOnFailure;

// Returns after a failure when the handler does. A Check is therefore no guard: code that relies
// on the checked condition must test it again, as the bodies do with their early returns.
void Check(bool ok, const char* what) {
  if (!ok) failureHandler(what);
}

// One scratch folder per process, removed at exit; each body works in a subfolder it empties.
const std::string& ScratchRoot() {
  // Never destroyed: the exit handler below still needs it after static strings are gone.
  static const std::string& root = *new std::string([] {
    // A relative TMPDIR is ignored, as its meaning would change with the working folder. With
    // "/var/tmp" the template is "/var/tmp/orbelin-fuzz.XXXXXX", whose six X mkdtemp replaces in
    // place.
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/orbelin-fuzz.XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) AbortOnFailure("cannot make a scratch folder");
    // The folder is asked for again at exit, when the static is long set. The error_code form
    // keeps a failed removal from throwing inside an exit handler.
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(ScratchRoot(), ec);
    });
    return tmpl;
  }());
  return root;
}

// Errors are not reported here; a folder that could not be made shows when WriteWhole fails to
// open its file. The same name gives the same path in every run, so the caller must be done with
// the previous run's files.
std::string FreshFolder(const std::string& name) {
  std::string dir = ScratchRoot() + "/" + name;
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir, ec);
  return dir;
}

// Creates no folders, so the parent must exist. With size 0 it leaves an empty file, which the
// loaders are expected to take as zero records.
void WriteWhole(const std::string& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  Check(out.good(), "cannot write the scratch file");
}

std::optional<std::string> ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Nullopt differs from an empty text, so a file that vanished fails a comparison even when the
  // input was empty.
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---------------------------------------------------------------------------------------------
// Share file

// The record with both password fields zeroed, as the share file must hold it.
ShareRecord WithoutPasswords(ShareRecord rec) {
  // rec is a copy; the caller's record keeps its passwords.
  std::memset(rec.primary.password, 0, sizeof rec.primary.password);
  std::memset(rec.failover.password, 0, sizeof rec.failover.password);
  return rec;
}

bool SameBytes(const ShareRecord& a, const ShareRecord& b) {
  // The fields fill the 640 bytes without padding, so this compares reserved bytes and whatever
  // follows a text's zero as well.
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

// Null brings the aborting default back.
void SetFailureHandler(FailureHandler handler) {
  failureHandler = handler ? handler : AbortOnFailure;
}

namespace {

// The share list's way with the file and its passwords, without monitors: the passwords of the
// records loaded from path, each record standing for its own share.
struct LoadedShares {
  bool ok = false;
  // Passed to Resolve for every record, which sets it when a complemented field was decoded.
  bool decoded = false;
  std::vector<ShareRecord> records;
};

// Follows the order CSharePasswords needs: Begin, Resolve for each record as it is read, Adopt
// once the records have their final addresses, then EndLoad. Returning the result moves at most
// the vector's buffer pointer, so the adopted addresses still name the same records when
// SaveShares passes them.
LoadedShares LoadShares(const std::string& path, CSharePasswords& passwords,
                        const std::string& folder, size_t expected) {
  LoadedShares out;
  out.records.reserve(expected);
  passwords.Begin(folder);
  std::vector<CSharePasswords::FileFields> fields;
  out.ok = sharefile::Load(path, [&](ShareRecord& rec) {
    // Resolve puts the plain passwords into rec, so it has to run before the record is copied.
    fields.push_back(passwords.Resolve(rec, &out.decoded));
    out.records.push_back(rec);
  });
  // Owners are the records' places, stable once every record is in.
  for (size_t i = 0; i < fields.size() && i < out.records.size(); ++i) {
    passwords.Adopt(&out.records[i], fields[i]);
  }
  passwords.EndLoad();
  return out;
}

bool SaveShares(const std::string& path, CSharePasswords& passwords,
                const std::vector<ShareRecord>& records) {
  std::vector<CSharePasswords::Share> shares;
  // The record's address is the owner token. It must be the one LoadShares adopted, so records has
  // to be the loaded vector itself and not a copy of it.
  for (const ShareRecord& rec : records) shares.push_back({&rec, rec});
  return passwords.Save(path, shares, nullptr);
}

}  // namespace

// Runs the file through two stores. The first does not keep passwords, so older password fields
// must survive a save unchanged; the second does, so they must leave the file and come back from
// the store on the next load.
int ShareFile(const uint8_t* data, size_t size) {
  const std::string dir = FreshFolder("share");
  const std::string path = sharefile::PathIn(dir);
  WriteWhole(path, data, size);
  const std::string input(reinterpret_cast<const char*>(data), size);
  // Rounds down: 1300 bytes give 2 records and 20 bytes over, which makes the file one that must
  // be refused.
  const size_t count = size / sizeof(ShareRecord);

  std::vector<ShareRecord> inFile(count);
  // An empty input may come with a null pointer, which memcpy must not get even for zero bytes.
  if (count != 0) std::memcpy(static_cast<void*>(inFile.data()), data, count * sizeof(ShareRecord));
  bool anyLegacy = false;
  std::set<int32_t> ids;
  for (const ShareRecord& rec : inFile) {
    // A field that starts with zero counts as holding no password, whatever follows that byte.
    anyLegacy = anyLegacy || rec.primary.password[0] != 0 || rec.failover.password[0] != 0;
    // Equal identifiers collapse. For 4, 4 and 9 the set holds 2, so the store may hold at most 4
    // entries, and the round trip at the end is skipped because two records would share the same
    // keyring items.
    ids.insert(rec.shareId);
  }

  // Without a lasting keyring an older file's passwords stay in it, byte for byte.
  {
    // The block ends this store and its password object before the second pass, so that pass
    // learns nothing from them. The store is declared first because it must outlive the object
    // that uses it.
    platform::MemoryCredentialStore runOnly(/*keepsPasswords=*/false);
    CSharePasswords passwords(runOnly);
    LoadedShares loaded = LoadShares(path, passwords, dir, count);
    if (size % sizeof(ShareRecord) != 0) {
      Check(!loaded.ok, "a share file of a wrong size loads");
      // Refusing is not enough: the file must keep its bytes, since they may be all the user has.
      Check(ReadWhole(path) == input, "a refused share file was changed");
      return 0;
    }
    Check(loaded.ok, "a share file of whole records does not load");
    Check(loaded.records.size() == count, "a record was lost or made up in loading");
    if (loaded.records.size() != count) return 0;
    for (size_t i = 0; i < count; ++i) {
      Check(SameBytes(WithoutPasswords(loaded.records[i]), WithoutPasswords(inFile[i])),
            "loading changed a record's bytes outside its passwords");
    }
    // Equality checks both directions: a missed older field fails, and so does one reported where
    // there was none.
    Check(loaded.decoded == anyLegacy,
          "the older password form was not reported exactly when present");
    Check(SaveShares(path, passwords, loaded.records), "saving the loaded records failed");
    std::optional<std::string> kept = ReadWhole(path);
    Check(kept && kept->size() == size, "the saved share file has another size");
    if (!kept || kept->size() != size) return 0;
    for (size_t i = 0; i < count; ++i) {
      ShareRecord rec;
      std::memcpy(&rec, kept->data() + i * sizeof rec, sizeof rec);
      ShareRecord expected = inFile[i];
      // The one permitted change: a field with a zero first byte is expected back as 42 zero
      // bytes, so leftovers behind that zero are not written again. Other fields must return byte
      // for byte.
      for (ShareTarget* t : {&expected.primary, &expected.failover}) {
        if (t->password[0] == 0) std::memset(t->password, 0, sizeof t->password);
      }
      Check(SameBytes(rec, expected),
            "without a lasting keyring a saved record is not the file's own, its older password "
            "fields included");
    }
    // The records hold plain passwords. A plain memset just before they are destroyed could be
    // dropped by the compiler; explicit_bzero is not.
    for (auto& rec : loaded.records) explicit_bzero(&rec, sizeof rec);
  }

  // With a lasting store each password moves out of the file once the store gives it back.
  platform::MemoryCredentialStore store;
  CSharePasswords passwords(store);
  // The file is now the one the first pass saved: the input, except that fields with a zero first
  // byte are all zero.
  LoadedShares loaded = LoadShares(path, passwords, dir, count);
  Check(loaded.ok && loaded.records.size() == count, "the share file does not load again");
  if (!loaded.ok || loaded.records.size() != count) return 0;
  Check(SaveShares(path, passwords, loaded.records), "saving the loaded records failed");
  std::optional<std::string> saved = ReadWhole(path);
  Check(saved && saved->size() == size, "the saved share file has another size");
  if (!saved || saved->size() != size) return 0;
  for (size_t i = 0; i < count; ++i) {
    ShareRecord rec;
    std::memcpy(&rec, saved->data() + i * sizeof rec, sizeof rec);
    Check(SameBytes(WithoutPasswords(rec), WithoutPasswords(inFile[i])),
          "the saved record is not the loaded one outside its password fields");
    const ShareTarget* targets[2][2] = {{&rec.primary, &inFile[i].primary},
                                        {&rec.failover, &inFile[i].failover}};
    for (const auto& [out, in] : targets) {
      // Built with an explicit length, so all 42 bytes are compared and not just those before the
      // first zero.
      const bool zero = std::string(out->password, 42) == std::string(42, '\0');
      const bool kept = std::memcmp(out->password, in->password, 42) == 0;
      // A field encoded anew or cleared in part would be neither, and fails here.
      Check(zero || kept, "a password field was neither cleared nor kept as the file had it");
    }
  }

  // With every identifier unique each password comes back on the next load, from the store or,
  // for one the store could not hold (an empty one), from the field the file kept.
  if (ids.size() == count) {
    // Items are keyed by folder, identifier and target, so the lookup has to spell the folder as
    // the password object does.
    const std::string folder = fs::weakly_canonical(dir).string();
    for (const ShareRecord& rec : loaded.records) {
      for (platform::SecretTarget t :
           {platform::SecretTarget::kPrimary, platform::SecretTarget::kFailover}) {
        const std::optional<std::string> pw = store.Lookup({folder, rec.shareId, t});
        // A missing item is accepted, because an empty password has none in the store.
        Check(!pw || fixedtext::IsUtf8(*pw), "a password reached the keyring in another encoding");
      }
    }
    // Begin forgets the previous load, so although the object is the same, what returns here has
    // to come from the store or the file.
    LoadedShares again = LoadShares(path, passwords, dir, count);
    Check(again.ok, "the saved share file does not load");
    Check(again.records.size() == count, "the saved share file holds another number of records");
    for (size_t i = 0; i < again.records.size() && i < count; ++i) {
      // Compared as text up to the first zero, because the bytes behind it are no part of the
      // password.
      Check(fixedtext::Get(again.records[i].primary.password) ==
                fixedtext::Get(loaded.records[i].primary.password),
            "a primary password was lost through save and load");
      Check(fixedtext::Get(again.records[i].failover.password) ==
                fixedtext::Get(loaded.records[i].failover.password),
            "a failover password was lost through save and load");
    }
    // The file keeps an older field only for a password no store holds: an empty one.
    for (size_t i = 0; i < count; ++i) {
      ShareRecord rec;
      std::memcpy(&rec, saved->data() + i * sizeof rec, sizeof rec);
      const ShareTarget* targets[2][2] = {{&rec.primary, &loaded.records[i].primary},
                                          {&rec.failover, &loaded.records[i].failover}};
      for (const auto& [out, pw] : targets) {
        Check(out->password[0] == 0 || fixedtext::Get(pw->password).empty(),
              "a password the store holds stayed in the file");
      }
    }
    for (auto& rec : again.records) explicit_bzero(&rec, sizeof rec);
  }
  // The store never keeps more than the two entries of each share.
  Check(store.Size() <= 2 * ids.size(), "the store keeps passwords of shares not in the file");
  for (auto& rec : loaded.records) explicit_bzero(&rec, sizeof rec);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Action file

namespace {

// Stands in for the list control and checks the calls FillListView makes.
struct ListRows : IActionListView {
  std::vector<std::pair<std::string, int>> rows;
  void DeleteAllItems() override { rows.clear(); }
  void SetItemCount(int) override {}
  int InsertItem(int row, const std::string& text, int data) override {
    // Later rows move down. The row must lie between 0 and the present number of rows, or the
    // iterator is invalid.
    rows.insert(rows.begin() + row, {text, data});
    return row;
  }
  void SetItemText(int row, int, const std::string& text) override {
    Check(row >= 0 && static_cast<size_t>(row) < rows.size(), "a list row set that was not made");
    Check(text.size() <= 511, "a list row longer than its buffer");
  }
};

// Keeps the texts and drops the item data; ActionFile checks which action an entry stands for
// through IdOfEntry instead.
struct ComboEntries : IActionCombo {
  std::vector<std::string> entries;
  int AddString(const std::string& text) override {
    entries.push_back(text);
    return static_cast<int>(entries.size()) - 1;
  }
  void SetItemData(int, int) override {}
};

}  // namespace

// Loads the actions, checks lookups, the next identifier and both views, then removes the first
// action, adds a new one and saves. The file must then equal the input plus exactly these two
// changes.
int ActionFile(const uint8_t* data, size_t size) {
  const std::string dir = FreshFolder("action");
  const std::string path = dir + "/" + CActionList::kFileName;
  WriteWhole(path, data, size);
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t count = size / sizeof(ActionRecord);

  ActionRecord fresh;
  // The whole image of this record is compared with the file later, so every byte needs a known
  // value.
  std::memset(&fresh, 0, sizeof fresh);
  fixedtext::Set(fresh.description, "fuzz");
  fixedtext::Set(fresh.program, "/bin/true");

  if (size % sizeof(ActionRecord) != 0) {
    {
      CActionList list;
      Check(list.Load(dir) == 0, "an action file of a wrong size loads");
      // A list that refused its file must also refuse to change or save, or it would replace the
      // user's file with a nearly empty one.
      Check(!list.Add(fresh), "a refused action file takes an action");
      Check(!list.Save(), "a refused action file is saved");
    }
    // Read after the block, so that anything the list's destructor might do is covered too.
    Check(ReadWhole(path) == input, "a refused action file was changed");
    return 0;
  }

  std::vector<ActionRecord> records(count);
  if (size != 0) std::memcpy(static_cast<void*>(records.data()), data, size);
  // Equal to count means that nothing was removed.
  size_t removedIndex = count;
  bool added = false;
  {
    CActionList list;
    Check(list.Load(dir) == 1, "an action file of whole records does not load");
    Check(static_cast<size_t>(list.Count()) == count, "an action was lost or made up in loading");

    // Starts at 0, so a file with only negative identifiers still asks for a next one of at least
    // 1.
    int32_t highest = 0;
    for (const ActionRecord& r : records) {
      const ActionRecord* found = list.Find(r.id);
      // With repeated identifiers Find may return another record than r, so only the identifier is
      // compared.
      Check(found != nullptr && found->id == r.id, "an action in the file is not found");
      highest = std::max(highest, r.id);
    }
    const int next = list.NextId();
    // After INT32_MAX there is no larger identifier to give, so an unusable result is accepted in
    // that case.
    Check(next >= 1 || count == 0 || highest == INT32_MAX, "NextId gave an unusable identifier");
    for (const ActionRecord& r : records) {
      // Runs over all records, those no longer in use included: they stay in the file, and their
      // identifiers must not be given again.
      Check(next > r.id || next < 1, "NextId gave an identifier already in use");
    }

    ListRows rows;
    list.FillListView(rows);
    ComboEntries combo;
    list.FillCombo(combo, "- none -");
    // Kept in file order, which is the order the combo entries must have.
    std::vector<int32_t> inUse;
    for (const ActionRecord& r : records) {
      if (r.inUse != 0) inUse.push_back(r.id);
    }
    Check(rows.rows.size() == inUse.size(), "the list view does not show every action in use");
    // The extra entry is "- none -". The combo is capped at kMaxRecords while the list view above
    // is not.
    Check(combo.entries.size() == 1 + std::min<size_t>(inUse.size(), CActionList::kMaxRecords),
          "the combo box does not offer every action in use");
    for (size_t k = 0; k < inUse.size() && k < CActionList::kMaxRecords; ++k) {
      // Shifted by one because entry 0 is "- none -": the first action in use, inUse[0], is entry
      // 1.
      Check(list.IdOfEntry(static_cast<int>(k + 1)) == inUse[k],
            "a combo entry stands for the wrong action");
    }
    Check(list.IdOfEntry(0) == 0 && list.IdOfEntry(-1) == 0, "entry 0 or -1 names an action");

    if (count > 0) {
      const ActionRecord* first = list.Find(records[0].id);
      Check(first != nullptr, "the first action is not found");
      // Removal goes by identifier. Taking the first record keeps the expected index certain even
      // when later records repeat its identifier.
      Check(list.Remove(records[0].id), "an action in the file cannot be removed");
      removedIndex = 0;
    }
    // Counts the records of the file, not the actions in use. The removal above makes no room,
    // because a removed record keeps its place.
    const bool room = count < CActionList::kMaxRecords;
    added = list.Add(fresh);
    // An identifier past the largest one cannot be given when that is INT32_MAX.
    if (room && next >= 1) {
      Check(added, "an action was refused though the list has room");
      // next was read before the removal, so this also shows that removing an action does not free
      // its identifier.
      Check(fresh.id == next, "a new action did not get NextId");
    }
    if (!room) Check(!added, "an action was added beyond the limit");
    if (added) {
      Check(fresh.id >= 1 && fresh.id > highest, "a new action got an identifier already used");
    }
    // An empty file to which nothing was added has no change to save.
    if (removedIndex < count || added) Check(list.Save(), "saving a changed action list failed");
  }

  std::string expected = input;
  if (removedIndex < count) {
    ActionRecord r = records[removedIndex];
    // Clearing inUse is the whole effect of a removal; the other bytes of the record must stay.
    r.inUse = 0;
    std::memcpy(expected.data() + removedIndex * sizeof r, &r, sizeof r);
  }
  // Taken after Add, so fresh already carries the identifier it was given. New records go to the
  // end.
  if (added) expected.append(reinterpret_cast<const char*>(&fresh), sizeof fresh);
  Check(ReadWhole(path) == expected,
        "the saved action file is not the old records plus the change, byte for byte");
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Text fields

namespace {

bool Continuation(char c) {
  // Continuation bytes have the form 10xxxxxx: 0xA9 & 0xC0 is 0x80, while the lead byte 0xC3 gives
  // 0xC0.
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Strict enough for the rule at hand: well-formed lead and continuation byte counts.
bool WellFormedUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte's top bits give the length: 0xC3 >> 5 is 6, so two bytes. A stray continuation
    // byte fits no case and gives 0. Only byte counts are checked, so the pair C0 80 would pass.
    size_t len = c < 0x80           ? 1
                 : (c >> 5) == 0x6  ? 2
                 : (c >> 4) == 0xE  ? 3
                 : (c >> 3) == 0x1E ? 4
                                    : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      if (!Continuation(s[i + k])) return false;
    }
    i += len;
  }
  return true;
}

template <size_t N>
void OneField(std::string_view s) {
  char field[N];
  // Filled with a non-zero byte first, so that a byte Set leaves alone shows up in the checks
  // below.
  std::memset(field, 0x5A, N);
  const bool whole = fixedtext::Set(field, s);
  // N - 1, because Set keeps the last byte for the terminating zero.
  const size_t cut = fixedtext::CutLength(s, N - 1);
  Check(cut <= N - 1 && cut <= s.size(), "a cut text is longer than its field");
  Check(whole == (cut == s.size()), "Set does not say whether it cut");
  Check(field[N - 1] == 0, "a set field lost its terminating zero");
  Check(std::memcmp(field, s.data(), cut) == 0, "a set field does not start with the text");
  for (size_t i = cut; i < N; ++i) Check(field[i] == 0, "a set field keeps bytes after its text");
  // s[cut] is the first byte left out; if it is a continuation byte, its character was split.
  Check(cut == s.size() || cut == 0 || !Continuation(s[cut]), "a text was cut inside a character");
  if (WellFormedUtf8(s)) {
    Check(WellFormedUtf8(s.substr(0, cut)), "cutting well-formed text left a broken character");
    // A character has at most four bytes, so stepping back to its start gives up at most three. In
    // a 34-byte field, with room for 33, the cut must be at least 30.
    Check(cut == s.size() || cut + 3 >= N - 1, "a text was cut shorter than it had to be");
  }
  const std::string back = fixedtext::Raw(field);
  // Measured with strnlen and not cut, since the fuzzed text may itself contain a zero.
  Check(back.size() == ::strnlen(field, N), "Raw does not stop at the first zero");

  // A field read from a file may hold no zero at all: it ends at the field's end.
  char raw[N];
  std::memset(raw, 0, N);
  // Up to all N bytes are copied, unlike Set, so a long input leaves the field without a
  // terminating zero.
  std::memcpy(raw, s.data(), std::min(N, s.size()));
  const std::string bytes = fixedtext::Raw(raw);
  Check(bytes.size() <= N, "Raw read past the field");
  Check(bytes == std::string(raw, ::strnlen(raw, N)), "Raw gave other bytes than the field holds");

  // Whatever a file holds, its text reads as UTF-8: the bytes themselves when they are UTF-8,
  // else each byte as its code page 1252 character.
  const std::string text = fixedtext::Get(raw);
  Check(fixedtext::IsUtf8(text), "a field read as text is not UTF-8");
  Check(WellFormedUtf8(text), "a field read as text has a broken character");
  if (fixedtext::IsUtf8(bytes)) {
    Check(text == bytes, "a field in UTF-8 was not read as it is");
    Check(fixedtext::EncodingOf(bytes) == fixedtext::Encoding::kUtf8, "UTF-8 was not named so");
  } else {
    Check(text == fixedtext::FromCp1252(bytes), "a field not in UTF-8 was not read as 1252");
    Check(fixedtext::EncodingOf(bytes) != fixedtext::Encoding::kUtf8, "1252 was named UTF-8");
    // Every byte has a character, and the characters give the bytes back.
    Check(fixedtext::ToCp1252(text) == bytes, "code page 1252 does not read back to its bytes");
  }
  // Bytes without a character of their own in code page 1252. The byte 0x81 alone is unreadable,
  // but the pair C3 81 is valid UTF-8 and stays readable although it contains 0x81.
  const bool unassigned = bytes.find_first_of("\x81\x8D\x8F\x90\x9D") != std::string::npos;
  Check((fixedtext::EncodingOf(bytes) == fixedtext::Encoding::kUnreadable) ==
            (!fixedtext::IsUtf8(bytes) && unassigned),
        "an unreadable text was not named, or a readable one was");

  // A text kept in a memory-only field reads back whole, or is said not to fit.
  char kept[N];
  // text can be longer than the field it came from: the single byte 0x80 in code page 1252 reads
  // as the three bytes E2 82 AC.
  const bool keptWhole = fixedtext::Keep(kept, text);
  if (keptWhole) Check(fixedtext::Get(kept) == text, "a kept text reads back as another");
  // All N bytes count here, with none set aside for a zero. For a longer text either answer is
  // accepted, as long as a text said to be kept reads back whole.
  if (text.size() <= N) Check(keptWhole, "a text that fits was not kept");
  if (!keptWhole)
    Check(fixedtext::IsUtf8(fixedtext::Raw(kept)), "a text kept cut broke a character");
}

}  // namespace

// The first byte picks the field width and the rest is the text. A first byte of 7 leaves 2 and
// takes the 130-byte field; a single byte of input tests the empty text.
int TextField(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view s(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 5) {
    case 0:
      OneField<34>(s);  // host, description
      break;
    case 1:
      OneField<42>(s);  // user name, password
      break;
    case 2:
      OneField<130>(s);  // directory
      break;
    case 3:
      OneField<256>(s);  // program, parameters
      break;
    default:
      OneField<512>(s);  // a command line
      break;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Command expansion

int ExpandCommand(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // Read as signed, so states outside 0 to 2 are tried too, negative ones included: 0xFF becomes
  // -1.
  const int state = static_cast<int8_t>(data[0]);
  const int letter = data[1];
  std::string rest(reinterpret_cast<const char*>(data) + 2, size - 2);

  // Lines before the last one set environment variables NAME=VALUE; the last is the template.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  size_t start = 0;
  // With "A=1", a newline and "run", the loop sets A to 1, start becomes 4 and "run" is left as
  // the template. Without a newline the whole text is the template.
  for (size_t nl = rest.find('\n'); nl != std::string::npos; nl = rest.find('\n', start)) {
    std::string line = rest.substr(start, nl - start);
    start = nl + 1;
    size_t eq = line.find('=');
    // start has already moved on, so a skipped line is dropped and does not end up in the
    // template. setenv takes no empty name, and a zero byte would cut the name or value short.
    if (eq == 0 || eq == std::string::npos || line.find('\0') != std::string::npos) continue;
    std::string name = line.substr(0, eq);
    const char* old = std::getenv(name.c_str());
    // Copied at once, as the pointer from getenv may no longer hold after setenv. Nullopt records
    // that the variable was not set.
    saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name.c_str(), line.c_str() + eq + 1, 1);
  }
  // The template comes from a zero-terminated field: it holds no zero byte.
  std::string tmpl = rest.substr(start);
  tmpl = tmpl.substr(0, tmpl.find('\0'));

  bool fits = false;
  // The leading :: picks the function under test; without it the name would mean this fuzz body.
  const std::string out = ::ExpandCommand(tmpl, state, letter, &fits);
  Check(out.size() <= kMaxCommandLine, "an expanded command line is longer than its buffer");
  if (!fits) Check(out.empty(), "a command line that does not fit was cut instead of refused");
  const size_t percent = tmpl.find('%');
  if (percent == std::string::npos) {
    // A template of exactly kMaxCommandLine bytes still fits; one byte more must be refused.
    Check(fits == (tmpl.size() <= kMaxCommandLine), "text without placeholders was refused");
    if (fits) Check(out == tmpl, "text without placeholders was changed");
  } else if (fits) {
    Check(out.compare(0, percent, tmpl, 0, percent) == 0,
          "the text before the first placeholder was changed");
  }
  bool fitsAgain = false;
  // The environment is unchanged between the two calls, so any difference would come from state
  // kept inside the function.
  Check(::ExpandCommand(tmpl, state, letter, &fitsAgain) == out && fitsAgain == fits,
        "the same template expanded twice gives two lines");

  // Backwards, because a name may be set twice. If A was unset and the lines give 1 and then 2,
  // the saved values are "not set" and "1"; undoing the last first ends with A unset again, so the
  // next run starts clean.
  for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
    if (it->second) {
      ::setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      ::unsetenv(it->first.c_str());
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Settings files

namespace {

// The settings that must survive a save and a load. A new setting takes part in the round trip
// once it is here, in EditableOf and in the two printouts.
struct Editable {
  int sound, log, interval, nasWinMin, logType;
  std::string error, failover, logFile, connect, nasShutdown;
  int allowSave, prgPath, threadMode;
  std::string driveRoot;
  bool operator==(const Editable&) const = default;
};

Editable EditableOf(const CSettings& s) {
  // Filled by position, so the order must follow the declaration; two swapped integers would still
  // compile.
  return {s.Sound,   s.Log,     s.Interval,    s.NASWinMin, s.LogType, s.Error,      s.Failover,
          s.LogFile, s.Connect, s.NASShutdown, s.AllowSave, s.PrgPath, s.ThreadMode, s.DriveRoot};
}

// Rules that must hold after any Load, whatever the file said: an interval of 0 or -5 has to come
// out as at least 2.
void CheckCorrected(const CSettings& s) {
  Check(s.Interval >= 2, "a loaded interval is below 2");
  // Any one of these three sounds is enough; NASShutdown does not count.
  Check(s.Sound == 0 || !s.Error.empty() || !s.Failover.empty() || !s.Connect.empty(),
        "sounds stay on without any wave file");
  Check(!(s.Log == 1 && s.LogType == 0 && s.LogFile.empty()), "a log file is on without a name");
}

}  // namespace

int SettingsFile(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // Every run gets folders of its own, so nothing of an earlier run is read by a later one.
  static unsigned long run = 0;
  const std::string dir = FreshFolder("settings");
  const std::string home = dir + "/" + std::to_string(++run);
  // WriteWhole makes no folders, so these must exist before the settings files are written.
  fs::create_directories(home + "/user/Tamrik");
  fs::create_directories(home + "/machine/Tamrik");
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home + "/user").c_str(), 1);
  ::setenv("XDG_CONFIG_DIRS", (home + "/machine").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);

  // First byte: bit 7 writes a machine-wide file, bits 0-6 where the rest splits between them.
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  // The low seven bits give the user file's share in 127ths: with 0xC0 and 254 bytes, 254 * 64 /
  // 127 puts 128 bytes in the user file and 126 in the machine-wide one. Without bit 7 the user
  // file gets everything.
  const size_t split = (data[0] & 0x80) ? rest.size() * (data[0] & 0x7F) / 127 : rest.size();
  const std::string userText = rest.substr(0, split);
  WriteWhole(CSettings::UserFilePath(), userText.data(), userText.size());
  if (data[0] & 0x80) {
    const std::string machineText = rest.substr(split);
    WriteWhole(CSettings::MachineFilePath(), machineText.data(), machineText.size());
    CSettings both;
    both.Load();
    CheckCorrected(both);
    // Removed so that the round trip below involves the user file alone.
    fs::remove(CSettings::MachineFilePath());
  }

  // What Save writes must read back as it was.
  CSettings first;
  first.Load();
  // Checked before saving, so the round trip starts from values Load has already corrected.
  CheckCorrected(first);
  Check(first.Save() == 1, "a loaded settings object does not save");
  CSettings second;
  second.Load();
  // Check takes a fixed text only, so both sets of values are printed before it reports the
  // difference.
  if (!(EditableOf(second) == EditableOf(first))) {
    std::fprintf(stderr,
                 "saved: Sound %d Log %d Interval %d NASWinMin %d LogType %d Error '%s' "
                 "Failover '%s' LogFile '%s' Connect '%s' NASShutdown '%s' DriveRoot '%s' "
                 "AllowSave %d PrgPath %d ThreadMode %d\n",
                 first.Sound, first.Log, first.Interval, first.NASWinMin, first.LogType,
                 first.Error.c_str(), first.Failover.c_str(), first.LogFile.c_str(),
                 first.Connect.c_str(), first.NASShutdown.c_str(), first.DriveRoot.c_str(),
                 first.AllowSave, first.PrgPath, first.ThreadMode);
    std::fprintf(stderr,
                 "read:  Sound %d Log %d Interval %d NASWinMin %d LogType %d Error '%s' "
                 "Failover '%s' LogFile '%s' Connect '%s' NASShutdown '%s' DriveRoot '%s' "
                 "AllowSave %d PrgPath %d ThreadMode %d\n",
                 second.Sound, second.Log, second.Interval, second.NASWinMin, second.LogType,
                 second.Error.c_str(), second.Failover.c_str(), second.LogFile.c_str(),
                 second.Connect.c_str(), second.NASShutdown.c_str(), second.DriveRoot.c_str(),
                 second.AllowSave, second.PrgPath, second.ThreadMode);
  }
  Check(EditableOf(second) == EditableOf(first), "saved settings read back differently");
  return 0;
}

}  // namespace fuzztarget
