// A new share as a command asks for it: the share sheet's defaults and checks, and the share
// file edited without a share list (order rule, identifiers, passwords, refused files, a missing
// file that a failed command must not create).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "DataFileFixtures.h"
#include "core/ShareFile.h"
#include "core/ShareFileEdit.h"
#include "core/ShareSpec.h"
#include "platform/CredentialStore.h"
#include "platform/FixedText.h"
#include "reporting/ActionList.h"

namespace {

namespace fs = std::filesystem;
using platform::SecretTarget;
using testdata::ReadAll;
using testdata::TempDir;
using testdata::WriteAll;

// Checks the path from a command's text options to a stored share, in two halves. The first turns
// a ShareSpec into a ShareRecord: letters and remote names are parsed, action names are looked up
// in an action list loaded from a file, and a refusal comes back as a one-line reason. The second
// runs CShareFileEdit on a file in a temporary folder, where Load has to succeed before Add,
// Remove and Save can do anything. Both halves compare raw record bytes, because the files are
// plain sequences of records, while passwords are looked for in the credential store and must be
// gone from the file.
TEST(ShareSpecParse, Letters) {
  // A and B are refused although they are letters, and lower case is folded to upper. One letter
  // may be followed by a single colon and nothing else, so "F::", "FG" and "F;" all fail.
  const struct {
    const char* text;
    int letter;  // 0: refused
  } rows[] = {
      {"F", 'F'},  {"f", 'F'}, {"F:", 'F'}, {"f:", 'F'}, {"C", 'C'},
      {"z:", 'Z'}, {"A", 0},   {"b:", 0},   {"", 0},     {":", 0},
      {"FG", 0},   {"F::", 0}, {"1", 0},    {"F;", 0},   {"\xc3\x84", 0},
  };
  for (const auto& row : rows) {
    // value_or(0) folds a refusal into the table's 0, which is no letter's code, so one comparison
    // serves both kinds of row.
    const std::optional<int> got = sharespec::ParseLetter(row.text);
    EXPECT_EQ(got.value_or(0), row.letter) << "\"" << row.text << "\"";
  }
}

TEST(ShareSpecParse, RemoteNames) {
  // Slashes and backslashes are both taken, and one trailing slash is dropped. A folder below the
  // share is refused, not cut off: "//nas/data/sub" does not become "data".
  const struct {
    const char* text;
    const char* host;  // nullptr: refused
    const char* share;
  } rows[] = {
      {"//nas/data", "nas", "data"},
      {"\\\\nas\\data", "nas", "data"},
      {"//10.0.0.5/Daten Büro", "10.0.0.5", "Daten Büro"},
      {"//nas/data/", "nas", "data"},
      {"//nas", nullptr, nullptr},
      {"//nas/", nullptr, nullptr},
      {"///data", nullptr, nullptr},
      {"//nas/data/sub", nullptr, nullptr},
      {"/nas/data", nullptr, nullptr},
      {"nas/data", nullptr, nullptr},
      {"smb://nas/data", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  for (const auto& row : rows) {
    std::string host, share;
    const bool ok = sharespec::ParseRemote(row.text, &host, &share);
    EXPECT_EQ(ok, row.host != nullptr) << row.text;
    // Both conditions are needed: if a row that should be refused were accepted, row.host would be
    // null and comparing a string with it would be undefined.
    if (ok && row.host) {
      EXPECT_EQ(host, row.host) << row.text;
      EXPECT_EQ(share, row.share) << row.text;
    }
  }
}

class ShareSpecBuild : public testing::Test {
 protected:
  // Two actions in use and one removed, as the Actions page would list them.
  void SetUp() override {
    std::string bytes;
    for (const auto& [id, name, inUse] :
         {std::tuple{1, "Meldung", 1}, std::tuple{2, "Mail the admin", 1},
          std::tuple{3, "Old script", 0}}) {
      // The braces zero the record, so the fields not set here go into the file as zeros.
      ActionRecord a{};
      a.id = id;
      a.inUse = inUse;
      fixedtext::Set(a.description, name);
      fixedtext::Set(a.program, "/bin/true");
      // The action file is built as bare records one after another, without a header.
      bytes.append(reinterpret_cast<const char*>(&a), sizeof a);
    }
    ASSERT_TRUE(WriteAll(dir_ / CActionList::kFileName, bytes));
    // Three records were written and two of them are in use, so the 1 expected from Load is not a
    // count of either.
    ASSERT_EQ(actions_.Load(dir_.path()), 1);
  }

  // The smallest spec that is accepted. The tests start from it and change what they are about, so
  // a refusal can be traced to that change. The letter is given as "f:" to take the parser's
  // folding and colon along.
  static ShareSpec Minimal() {
    ShareSpec s;
    s.letter = "f:";
    s.primary = "//nas/data";
    return s;
  }

  TempDir dir_;
  CActionList actions_;
};

TEST_F(ShareSpecBuild, DefaultsAreTheShareSheetsAdd) {
  // Declared without an initializer, so the builder itself has to set the whole record; the byte
  // comparison at the end depends on it.
  ShareRecord rec;
  std::string error;
  ASSERT_TRUE(sharespec::BuildShareRecord(Minimal(), actions_, &rec, &error)) << error;
  // 0 marks a share without an identifier; CShareFileEdit::Add gives it one later.
  EXPECT_EQ(rec.shareId, 0);
  EXPECT_EQ(rec.driveLetter, 'F');
  EXPECT_EQ(rec.primary.targetType, 0);
  EXPECT_EQ(fixedtext::Get(rec.primary.host), "nas");
  EXPECT_EQ(fixedtext::Get(rec.primary.directory), "data");
  EXPECT_EQ(fixedtext::Get(rec.primary.userName), "");
  EXPECT_EQ(rec.failoverEnabled, 0);
  EXPECT_EQ(rec.autostart + rec.messages + rec.reconnect + rec.checkSpace, 0);
  // The record holds a position in the sheet's list of percentages, not the percentage: 10 is
  // stored as 5, and in the next test 25 is stored as 8.
  EXPECT_EQ(rec.spaceThreshold, 5) << "the sheet's 10%";
  EXPECT_EQ(rec.connectAction + rec.failoverAction + rec.errorAction, 0);
  // Everything else zero, as in a record the sheet starts from.
  ShareRecord expected;
  // memcmp looks at padding bytes too, so the expected record is cleared with memset and not by
  // initializing its fields. The primary target is then copied from the result, which leaves the
  // comparison to cover the bytes outside it.
  std::memset(&expected, 0, sizeof expected);
  std::memcpy(&expected.primary, &rec.primary, sizeof rec.primary);
  expected.driveLetter = 'F';
  expected.spaceThreshold = 5;
  EXPECT_EQ(std::memcmp(&rec, &expected, sizeof rec), 0);
}

TEST_F(ShareSpecBuild, EveryOptionReachesItsField) {
  ShareSpec s = Minimal();
  s.user = "WG\\alice";
  s.password = "pw-primary";
  // The failover is written with backslashes while the primary uses slashes, so both spellings
  // pass through the builder.
  s.failover = "\\\\nas2\\backup";
  s.failoverUser = "bob";
  s.failoverPassword = "pw-failover";
  s.autostart = s.messages = s.reconnect = true;
  s.spacePercent = 25;
  s.connectAction = "Meldung";
  s.failoverAction = "Mail the admin";
  s.errorAction = "Meldung";
  ShareRecord rec;
  std::string error;
  ASSERT_TRUE(sharespec::BuildShareRecord(s, actions_, &rec, &error)) << error;
  EXPECT_EQ(fixedtext::Get(rec.primary.userName), "WG\\alice");
  EXPECT_EQ(fixedtext::Get(rec.primary.password), "pw-primary");
  EXPECT_EQ(rec.failoverEnabled, 1);
  EXPECT_EQ(rec.failover.targetType, 0);
  EXPECT_EQ(fixedtext::Get(rec.failover.host), "nas2");
  EXPECT_EQ(fixedtext::Get(rec.failover.directory), "backup");
  EXPECT_EQ(fixedtext::Get(rec.failover.userName), "bob");
  EXPECT_EQ(fixedtext::Get(rec.failover.password), "pw-failover");
  EXPECT_EQ(rec.autostart, 1);
  EXPECT_EQ(rec.messages, 1);
  EXPECT_EQ(rec.reconnect, 1);
  EXPECT_EQ(rec.checkSpace, 1);
  EXPECT_EQ(rec.spaceThreshold, 8);
  EXPECT_EQ(rec.connectAction, 1);
  // Actions are named in the spec and stored by identifier: "Mail the admin" was written with
  // identifier 2 in SetUp.
  EXPECT_EQ(rec.failoverAction, 2);
  EXPECT_EQ(rec.errorAction, 1);

  ShareSpec local = Minimal();
  local.failoverFolder = "/srv/copy";
  // The same rec is used again on purpose: it still holds "nas2" as failover host, and the empty
  // host expected below shows that a build leaves nothing of the earlier contents.
  ASSERT_TRUE(sharespec::BuildShareRecord(local, actions_, &rec, &error)) << error;
  EXPECT_EQ(rec.failoverEnabled, 1);
  EXPECT_EQ(rec.failover.targetType, 1);
  EXPECT_EQ(fixedtext::Get(rec.failover.directory), "/srv/copy");
  EXPECT_EQ(fixedtext::Get(rec.failover.host), "");
}

TEST_F(ShareSpecBuild, RefusesWhatTheSheetWouldNotTake) {
  // Rows come in pairs around a limit: a host of 32 bytes passes and 33 fails, a share name stops
  // at 128, a password at 20. The primary user may have 40 bytes but the failover user 20. Lengths
  // are counted in bytes: 38 letters and one two-byte character make 40, and 39 with the same
  // character make 41. In folder_129 the leading slash counts as well, 1 + 128.
  const struct {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*change)(ShareSpec&);
    const char* reason;  // nullptr: accepted
  } rows[] = {
      {"letter_B", [](ShareSpec& s) { s.letter = "B"; }, "drive letter"},
      {"letter_word", [](ShareSpec& s) { s.letter = "FF"; }, "drive letter"},
      {"share_no_name", [](ShareSpec& s) { s.primary = "//nas"; }, "//HOST/SHARE"},
      {"share_folder", [](ShareSpec& s) { s.primary = "//nas/a/b"; }, "//HOST/SHARE"},
      {"host_32", [](ShareSpec& s) { s.primary = "//" + std::string(32, 'h') + "/d"; }, nullptr},
      {"host_33", [](ShareSpec& s) { s.primary = "//" + std::string(33, 'h') + "/d"; },
       "host name"},
      {"share_128", [](ShareSpec& s) { s.primary = "//h/" + std::string(128, 'd'); }, nullptr},
      {"share_129", [](ShareSpec& s) { s.primary = "//h/" + std::string(129, 'd'); }, "share name"},
      // UTF-8 bytes count, as the sheet's limits do.
      {"user_40_bytes", [](ShareSpec& s) { s.user = std::string(38, 'u') + "\xc3\xa4"; }, nullptr},
      {"user_41_bytes", [](ShareSpec& s) { s.user = std::string(39, 'u') + "\xc3\xa4"; },
       "user name"},
      {"password_20", [](ShareSpec& s) { s.password = std::string(20, 'p'); }, nullptr},
      {"password_21", [](ShareSpec& s) { s.password = std::string(21, 'p'); }, "password"},
      {"failover_user_21",
       [](ShareSpec& s) {
         // A failover share has to be set here, or the row would be refused for a failover user
         // without a failover, as in failover_user_alone, before the length mattered.
         s.failover = "//b/c";
         s.failoverUser = std::string(21, 'u');
       },
       "failover user"},
      {"failover_password_21",
       [](ShareSpec& s) {
         s.failover = "//b/c";
         s.failoverPassword = std::string(21, 'p');
       },
       "failover password"},
      {"failover_malformed", [](ShareSpec& s) { s.failover = "//b"; }, "failover share"},
      {"failover_both",
       [](ShareSpec& s) {
         s.failover = "//b/c";
         s.failoverFolder = "/srv";
       },
       "not both"},
      {"failover_user_alone", [](ShareSpec& s) { s.failoverUser = "bob"; }, "needs a failover"},
      {"folder_relative", [](ShareSpec& s) { s.failoverFolder = "srv/copy"; }, "absolute"},
      {"folder_129", [](ShareSpec& s) { s.failoverFolder = "/" + std::string(128, 'f'); },
       "failover folder"},
      {"space_7", [](ShareSpec& s) { s.spacePercent = 7; }, "threshold"},
      {"space_50", [](ShareSpec& s) { s.spacePercent = 50; }, nullptr},
      {"space_negative", [](ShareSpec& s) { s.spacePercent = -10; }, "threshold"},
      {"action_unknown", [](ShareSpec& s) { s.errorAction = "Nope"; }, "no action \"Nope\""},
      {"action_removed", [](ShareSpec& s) { s.connectAction = "Old script"; }, "no action"},
      {"action_none_entry", [](ShareSpec& s) { s.connectAction = "- none -"; }, "no action"},
      {"action_case", [](ShareSpec& s) { s.connectAction = "meldung"; }, "no action"},
  };
  for (const auto& row : rows) {
    ShareSpec s = Minimal();
    row.change(s);
    ShareRecord rec;
    std::string error;
    const bool ok = sharespec::BuildShareRecord(s, actions_, &rec, &error);
    if (row.reason == nullptr) {
      EXPECT_TRUE(ok) << row.name << ": " << error;
    } else {
      EXPECT_FALSE(ok) << row.name;
      // A fragment of the message is compared, so the wording around it may change while the
      // option at fault must still be named.
      EXPECT_NE(error.find(row.reason), std::string::npos) << row.name << ": " << error;
      EXPECT_EQ(error.find('\n'), std::string::npos) << row.name << ": one line";
    }
  }
}

TEST(ShareSpecLetters, InUseAsTheDriveComboSaysIt) {
  // DriveType: 0 unknown (dangling link), 1 free, 3 the user's own or a folder, 4 a share.
  EXPECT_EQ(sharespec::LetterInUse('F', false, 1), "");
  // An empty answer means the letter can be taken. That holds for a dangling link and also for a
  // letter that already leads to a share.
  EXPECT_EQ(sharespec::LetterInUse('F', false, 0), "");
  EXPECT_EQ(sharespec::LetterInUse('F', false, 4), "");
  EXPECT_NE(sharespec::LetterInUse('F', false, 3).find("file or folder"), std::string::npos);
  // Being watched by a share in the file counts even when the drive itself is free, type 1.
  EXPECT_NE(sharespec::LetterInUse('F', true, 1).find("F: is watched"), std::string::npos);
}

TEST(ShareSpecText, TargetsAsTheStatusListShowsThem) {
  ShareRecord r{};
  fixedtext::Set(r.primary.host, "nas");
  fixedtext::Set(r.primary.directory, "data");
  fixedtext::Set(r.failover.host, "nas2");
  fixedtext::Set(r.failover.directory, "backup");
  EXPECT_EQ(sharespec::TargetText(r, 0), "\\\\nas\\data");
  EXPECT_EQ(sharespec::TargetText(r, 1), "\\\\nas2\\backup");
  // The host "nas2" is still in the record, but a local target shows its folder alone. A change of
  // type therefore decides which fields are read.
  r.failover.targetType = 1;
  fixedtext::Set(r.failover.directory, "/srv/copy");
  EXPECT_EQ(sharespec::TargetText(r, 1), "/srv/copy");
  // RemoteText writes the slash form that ParseRemote accepts, while TargetText writes
  // backslashes.
  EXPECT_EQ(sharespec::RemoteText(r.primary), "//nas/data");
}

// ---- the share file without a share list -----------------------------------------------------

ShareRecord Share(int id, char letter, const char* host, const char* password = "") {
  ShareRecord r{};
  r.shareId = id;
  r.driveLetter = letter;
  fixedtext::Set(r.primary.host, host);
  fixedtext::Set(r.primary.directory, "data");
  fixedtext::Set(r.primary.password, password);
  r.reserved[0] = 0x5a;  // kept byte for byte
  return r;
}

// Gives the exact contents of a share file: the records' memory in the order given, so n records
// make n times sizeof(ShareRecord) bytes.
std::string Bytes(const std::vector<ShareRecord>& records) {
  std::string out;
  for (const ShareRecord& r : records) out.append(reinterpret_cast<const char*>(&r), sizeof r);
  return out;
}

class ShareFileEditTest : public testing::Test {
 protected:
  std::string Path() { return sharefile::PathIn(dir_.path()); }
  // The store's key of a share of this data folder.
  platform::SecretKey Key(int id, SecretTarget target) const {
    // The store's key carries the resolved folder path, so a temporary folder reached through a
    // symbolic link still gives the same key. Without this the lookups would miss what Save
    // stored.
    return {fs::weakly_canonical(dir_.path()).string(), id, target};
  }
  TempDir dir_;
  platform::MemoryCredentialStore store_;
};

TEST_F(ShareFileEditTest, AMissingFileIsCreatedOnlyBySavingAnAdd) {
  {
    CShareFileEdit edit(store_);
    // A missing file loads as an empty list and is not an error. Save, however, returns false
    // while there is nothing to write.
    ASSERT_TRUE(edit.Load(dir_.path()));
    EXPECT_TRUE(edit.Records().empty());
    EXPECT_FALSE(edit.Save()) << "nothing changed";
  }
  EXPECT_FALSE(fs::exists(Path())) << "a command that changes nothing writes nothing";

  CShareFileEdit edit(store_);
  ASSERT_TRUE(edit.Load(dir_.path()));
  ShareRecord rec = Share(0, 'F', "nas", "secret");
  // Add takes the record by reference and writes the new identifier into it; in an empty file that
  // is 1.
  ASSERT_TRUE(edit.Add(rec));
  EXPECT_EQ(rec.shareId, 1);
  ASSERT_TRUE(edit.Save());
  const std::string file = ReadAll(Path());
  ASSERT_EQ(file.size(), sizeof(ShareRecord));
  ShareRecord saved;
  std::memcpy(&saved, file.data(), sizeof saved);
  EXPECT_EQ(saved.shareId, 1);
  // The whole field is compared, not just the text up to the first zero byte, so password bytes
  // left behind a terminator would show.
  EXPECT_EQ(std::string(saved.primary.password, sizeof saved.primary.password),
            std::string(sizeof saved.primary.password, '\0'));
  EXPECT_EQ(store_.Lookup(Key(1, SecretTarget::kPrimary)).value_or(""), "secret");
}

TEST_F(ShareFileEditTest, AddsByTheOrderRuleWithIdentifiersNeverReused) {
  // On file F(3), Z(7), M(2): held as Z, M, F, the highest identifier 7.
  ASSERT_TRUE(
      WriteAll(Path(), Bytes({Share(3, 'F', "f"), Share(7, 'Z', "z"), Share(2, 'M', "m")})));
  CShareFileEdit edit(store_);
  ASSERT_TRUE(edit.Load(dir_.path()));
  ShareRecord g = Share(0, 'G', "g");
  ASSERT_TRUE(edit.Add(g));
  EXPECT_EQ(g.shareId, 8);
  ShareRecord m = Share(0, 'M', "m2");
  ASSERT_TRUE(edit.Add(m));
  EXPECT_EQ(m.shareId, 9);
  EXPECT_EQ(edit.IdOfLetter('M'), 2) << "the first share of the letter";
  // With 9 gone the highest identifier still held is 8, yet H gets 10. The counter remembers what
  // it has given out, so the next number cannot be worked out from the records alone.
  ASSERT_TRUE(edit.Remove(9));
  ShareRecord h = Share(0, 'H', "h");
  ASSERT_TRUE(edit.Add(h));
  EXPECT_EQ(h.shareId, 10) << "a removed share's identifier is not given out again";
  EXPECT_FALSE(edit.Remove(42));
  ASSERT_TRUE(edit.Save());

  std::vector<int> ids;
  std::vector<char> letters;
  // The file is read back through the loader to see the order as written: descending by letter, Z
  // M H G F. The identifiers follow their letters and are not sorted, and the bytes in reserved
  // must have survived the round trip.
  ASSERT_TRUE(sharefile::Load(Path(), [&](ShareRecord& r) {
    ids.push_back(r.shareId);
    letters.push_back(static_cast<char>(r.driveLetter));
    EXPECT_EQ(r.reserved[0], 0x5a);
  }));
  EXPECT_EQ(letters, (std::vector<char>{'Z', 'M', 'H', 'G', 'F'}));
  EXPECT_EQ(ids, (std::vector<int>{7, 2, 10, 8, 3}));
}

TEST_F(ShareFileEditTest, ARefusedFileIsNeverWritten) {
  // One surplus byte makes the size no multiple of the record size, which is enough for Load to
  // refuse the file. Add and Save must then fail too, or the damaged file would be replaced by the
  // one new share.
  const std::string damaged = Bytes({Share(1, 'F', "nas")}) + "x";
  ASSERT_TRUE(WriteAll(Path(), damaged));
  CShareFileEdit edit(store_);
  EXPECT_FALSE(edit.Load(dir_.path()));
  ShareRecord rec = Share(0, 'G', "nas");
  EXPECT_FALSE(edit.Add(rec));
  EXPECT_FALSE(edit.Save());
  EXPECT_EQ(ReadAll(Path()), damaged);
}

TEST_F(ShareFileEditTest, OlderPasswordsMoveIntoALastingStoreOnly) {
  ShareRecord old = Share(4, 'F', "nas");
  const std::string pw = "oldpw";
  // The older form stores a password byte as 255 minus its value, so 'o' (111) becomes 144. The
  // rest of the field stays zero.
  for (size_t i = 0; i < pw.size(); ++i) {
    old.primary.password[i] = static_cast<char>(255 - static_cast<unsigned char>(pw[i]));
  }
  const std::string bytes = Bytes({old});
  {
    ASSERT_TRUE(WriteAll(Path(), bytes));
    platform::MemoryCredentialStore forTheRun(false);
    CShareFileEdit edit(forTheRun);
    ASSERT_TRUE(edit.Load(dir_.path()));
    EXPECT_TRUE(edit.HeldOlderPasswords());
    // Records() holds the password already turned back into text, even though this store cannot
    // take it over.
    EXPECT_EQ(fixedtext::Get(edit.Records().at(0).primary.password), pw);
    EXPECT_FALSE(edit.Save()) << "a store that forgets must not take them out of the file";
    EXPECT_EQ(ReadAll(Path()), bytes);
  }
  CShareFileEdit edit(store_);
  ASSERT_TRUE(edit.Load(dir_.path()));
  // Nothing was added or removed here: moving a password out of the file is by itself a change
  // worth saving.
  ASSERT_TRUE(edit.Save());
  EXPECT_EQ(store_.Lookup(Key(4, SecretTarget::kPrimary)).value_or(""), pw);
  // Looks for the byte 144, the stored form of 'o', anywhere in the file; no other field of this
  // record contains it.
  EXPECT_EQ(ReadAll(Path()).find(std::string(1, static_cast<char>(255 - 'o'))), std::string::npos);
}

}  // namespace
