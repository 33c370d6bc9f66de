// The share passwords between the share file and the keyring: the in-memory store and the real
// keyring of with-keyring.sh, unlocked, locked and unlocked again, refusing and forgetting.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DataFileFixtures.h"
#include "KeyringEnv.h"
#include "PromptWatcher.h"
#include "ShareBytes.h"
#include "core/ShareFile.h"
#include "core/SharePasswords.h"
#include "platform/FixedText.h"
#include "platform/Notice.h"

namespace {

namespace fs = std::filesystem;
using namespace testdata;  // records by hand, the layout's offsets, files and folders
using platform::ICredentialStore;
using platform::SecretTarget;

std::string CanonicalFolder(const std::string& path) {
  return fs::weakly_canonical(path).string();
}

// The share list's way with the share file, without monitors: each loaded record stands for its
// share, and its place in `records` is the share's token.
struct Shares {
  std::vector<ShareRecord> records;
  bool loaded = false;
  bool decoded = false;
};

Shares LoadShares(CSharePasswords& passwords, const std::string& folder) {
  Shares out;
  out.records.reserve(16);
  passwords.Begin(folder);
  std::vector<CSharePasswords::FileFields> fields;
  out.loaded = sharefile::Load(sharefile::PathIn(folder), [&](ShareRecord& rec) {
    fields.push_back(passwords.Resolve(rec, &out.decoded));
    out.records.push_back(rec);
  });
  for (size_t i = 0; i < fields.size(); ++i) passwords.Adopt(&out.records[i], fields[i]);
  passwords.EndLoad();
  return out;
}

bool SaveShares(CSharePasswords& passwords, const std::string& folder, const Shares& shares,
                std::string* why = nullptr) {
  std::vector<CSharePasswords::Share> list;
  for (const ShareRecord& rec : shares.records) list.push_back({&rec, rec});
  return passwords.Save(sharefile::PathIn(folder), list, why);
}

std::string PasswordOf(const ShareTarget& t) {
  return fixedtext::Get(t.password);
}

// Waits (real time, bounded) until done; a fault shows as the bound running out.
bool Eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 400; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

int NoticesOf(platform::Notice kind) {
  int n = 0;
  for (const platform::SaidNotice& s : platform::SaidNotices()) n += s.kind == kind ? 1 : 0;
  return n;
}

struct StoreKind {
  const char* name;
  bool keyring;
};

class SharePasswordsTest : public testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override {
    if (GetParam().keyring) {
      ORBELIN_REQUIRE_KEYRING();
      store_ = std::make_unique<platform::SecretServiceStore>();
    } else {
      store_ = std::make_unique<platform::MemoryCredentialStore>();
    }
    platform::ForgetNoticesForTests();
    folder_ = CanonicalFolder(dir_.path());
    store_->RemoveAllExcept(folder_, {});
    path_ = sharefile::PathIn(folder_);
  }
  void TearDown() override {
    if (store_) store_->RemoveAllExcept(folder_, {});
  }

  platform::SecretKey K(int id, SecretTarget target) const { return {folder_, id, target}; }

  TempDir dir_;
  std::string folder_, path_;
  std::unique_ptr<ICredentialStore> store_;
};

TEST_P(SharePasswordsTest, ComplementedPasswordsAreDecodedThenMovedToTheStore) {
  // Primary: "geheim" complemented, its terminator, then leftovers of an older, longer password.
  // Failover: 42 complemented bytes and no terminator at all.
  const std::string longPw = "0123456789abcdefghijklmnopqrstuvwxyzABCDEF";
  ASSERT_EQ(longPw.size(), 42u);
  RecordBytes legacy = Share(3, 'K', "nas", "docs");
  legacy.Text(kPrimary + kPw, Complemented("geheim")).Text(kPrimary + kPw + 7, "\x91\x92");
  legacy.Text(kFailover + kPw, Complemented(longPw));
  RecordBytes plain = Share(5, 'L', "nas", "logs");
  ASSERT_TRUE(WriteAll(path_, Join({legacy, plain})));

  CSharePasswords passwords(*store_);
  Shares shares = LoadShares(passwords, folder_);
  ASSERT_TRUE(shares.loaded);
  EXPECT_TRUE(shares.decoded);
  ASSERT_EQ(shares.records.size(), 2u);
  EXPECT_EQ(PasswordOf(shares.records[0].primary), "geheim");
  EXPECT_EQ(PasswordOf(shares.records[0].failover), longPw);
  EXPECT_EQ(PasswordOf(shares.records[1].primary), "");
  EXPECT_TRUE(passwords.HoldsLegacy());

  ASSERT_TRUE(SaveShares(passwords, folder_, shares));
  // Byte for byte the file as it was, password fields now zero, reserved bytes kept.
  EXPECT_EQ(ReadAll(path_), Join({Share(3, 'K', "nas", "docs"), plain}));
  EXPECT_FALSE(passwords.HoldsLegacy());
  EXPECT_EQ(store_->Lookup(K(3, SecretTarget::kPrimary)), "geheim");
  EXPECT_EQ(store_->Lookup(K(3, SecretTarget::kFailover)), longPw);
  EXPECT_EQ(store_->Lookup(K(5, SecretTarget::kPrimary)), std::nullopt);
  if (GetParam().keyring) {
    EXPECT_EQ(testenv::ToolLookup(3, "primary", folder_), "geheim");
    EXPECT_EQ(testenv::ToolLookup(3, "failover", folder_), longPw);
  }

  // The next load reads them back from the store.
  shares = LoadShares(passwords, folder_);
  EXPECT_FALSE(shares.decoded);
  EXPECT_EQ(PasswordOf(shares.records[0].primary), "geheim");
  EXPECT_EQ(PasswordOf(shares.records[0].failover), longPw);
}

TEST_P(SharePasswordsTest, EmptyPasswordFieldsAreReadFromTheStore) {
  // A field that starts with zero takes the store's entry; leftovers behind the zero are no part
  // of any password.
  RecordBytes r = Share(6, 'P', "nas", "pics");
  r.Text(kFailover + kPw + 1, "junk");
  ASSERT_TRUE(WriteAll(path_, r.str()));
  ASSERT_TRUE(store_->Store(K(6, SecretTarget::kPrimary), "from-store"));

  CSharePasswords passwords(*store_);
  Shares shares = LoadShares(passwords, folder_);
  ASSERT_EQ(shares.records.size(), 1u);
  EXPECT_FALSE(shares.decoded);
  EXPECT_EQ(PasswordOf(shares.records[0].primary), "from-store");
  EXPECT_EQ(std::string(shares.records[0].failover.password, 42), std::string(42, '\0'));
  EXPECT_FALSE(passwords.Waiting());
}

TEST_P(SharePasswordsTest, SaveKeepsTheStoreInStepWithTheList) {
  ASSERT_TRUE(store_->Store(K(3, SecretTarget::kPrimary), "old"));
  ASSERT_TRUE(store_->Store(K(3, SecretTarget::kFailover), "cleared-by-user"));
  ASSERT_TRUE(store_->Store(K(9, SecretTarget::kPrimary), "share-9-was-removed"));
  ASSERT_TRUE(store_->Store(K(9, SecretTarget::kFailover), "share-9-was-removed"));
  ASSERT_TRUE(WriteAll(path_, Join({Share(3, 'K', "nas", "docs"), Share(9, 'Z', "nas", "z")})));
  CSharePasswords passwords(*store_);
  Shares shares = LoadShares(passwords, folder_);
  ASSERT_EQ(shares.records.size(), 2u);

  // The user sets 3's primary, clears its failover, removes 9 and adds 4.
  Shares edited;
  edited.records.reserve(2);
  ShareRecord other = Parse(Share(4, 'J', "nas", "jobs"));
  fixedtext::Set(other.failover.password, "four");
  edited.records.push_back(other);
  edited.records.push_back(shares.records[0]);
  ShareRecord& three = edited.records[1];
  fixedtext::Set(three.primary.password, "new");
  fixedtext::Set(three.failover.password, "");
  ASSERT_TRUE(SaveShares(passwords, folder_, edited));

  EXPECT_EQ(ReadAll(path_), Join({Share(4, 'J', "nas", "jobs"), Share(3, 'K', "nas", "docs")}));
  EXPECT_EQ(store_->Lookup(K(3, SecretTarget::kPrimary)), "new");
  EXPECT_EQ(store_->Lookup(K(3, SecretTarget::kFailover)), std::nullopt);
  EXPECT_EQ(store_->Lookup(K(4, SecretTarget::kFailover)), "four");
  EXPECT_EQ(store_->Lookup(K(9, SecretTarget::kPrimary)), std::nullopt);
  EXPECT_EQ(store_->Lookup(K(9, SecretTarget::kFailover)), std::nullopt);
  if (GetParam().keyring) {
    EXPECT_EQ(testenv::ToolLookup(3, "failover", folder_), std::nullopt);
    EXPECT_EQ(testenv::ToolLookup(9, "primary", folder_), std::nullopt);
  }

  Shares none;
  ASSERT_TRUE(SaveShares(passwords, folder_, none));  // an empty list: an empty file
  EXPECT_EQ(fs::file_size(path_), 0u);
  EXPECT_EQ(store_->Lookup(K(3, SecretTarget::kPrimary)), std::nullopt);
}

TEST_P(SharePasswordsTest, AFailedSaveKeepsTheOldFileAndItsPasswords) {
  // A folder standing where the new file must go: creating files in it works, the rename over
  // a non-empty folder does not, whoever runs the test.
  fs::create_directory(path_);
  ASSERT_TRUE(WriteAll(path_ + "/keep", "x"));
  ASSERT_TRUE(store_->Store(K(9, SecretTarget::kPrimary), "nine"));
  CSharePasswords passwords(*store_);
  passwords.Begin(folder_);
  Shares shares;
  shares.records.push_back(Parse(Share(3, 'K', "nas", "docs")));
  std::string why;
  EXPECT_FALSE(SaveShares(passwords, folder_, shares, &why));
  EXPECT_NE(why.find(path_), std::string::npos) << why;
  EXPECT_TRUE(fs::is_directory(path_));
  // Share 9 is not in the list that failed to save, but the file that still names it is the
  // one in place: its password stays.
  EXPECT_EQ(store_->Lookup(K(9, SecretTarget::kPrimary)), "nine");
}

TEST_P(SharePasswordsTest, TwoDataFoldersKeepTheirOwnPasswords) {
  // The same share identifier in two data folders (a copy started from another folder).
  TempDir otherDir;
  const std::string other = CanonicalFolder(otherDir.path());
  RecordBytes mine = Share(3, 'K', "nas", "docs");
  mine.Text(kPrimary + kPw, Complemented("mine"));
  RecordBytes theirs = Share(3, 'K', "nas", "docs");
  theirs.Text(kPrimary + kPw, Complemented("theirs"));
  ASSERT_TRUE(WriteAll(path_, mine.str()));
  ASSERT_TRUE(WriteAll(sharefile::PathIn(other), theirs.str()));

  CSharePasswords a(*store_), b(*store_);
  Shares inA = LoadShares(a, folder_);
  Shares inB = LoadShares(b, other);
  ASSERT_TRUE(SaveShares(a, folder_, inA));
  ASSERT_TRUE(SaveShares(b, other, inB));
  EXPECT_EQ(PasswordOf(LoadShares(a, folder_).records.at(0).primary), "mine");
  EXPECT_EQ(PasswordOf(LoadShares(b, other).records.at(0).primary), "theirs");

  // The other folder drops its share 3: this folder's password stays.
  Shares none;
  ASSERT_TRUE(SaveShares(b, other, none));
  EXPECT_EQ(PasswordOf(LoadShares(a, folder_).records.at(0).primary), "mine");
  EXPECT_EQ(store_->Lookup({other, 3, SecretTarget::kPrimary}), std::nullopt);
}

// Share files made on Windows hold their texts in code page 1252. Each row puts one such text
// into one field of a record laid out by hand; every text reads as UTF-8, the record keeps its
// bytes through a save, and passwords reach the store (the real keyring too) in UTF-8.
TEST_P(SharePasswordsTest, WindowsTextsReadAsUtf8AndKeepTheirBytes) {
  enum Password { kNone, kPrimaryPw, kFailoverPw };
  struct Row {
    const char* name;
    size_t offset;
    std::string cp1252;  // as the user typed it on Windows (a password before complementing)
    std::string utf8;
    Password password;
    std::string (*get)(const ShareRecord&);
  };
  const std::string euros(20, '\x80');
  std::string euroText;
  for (int i = 0; i < 20; ++i) euroText += "\xE2\x82\xAC";
  const Row rows[] = {
      {"host", kPrimary + kHost, "b\xFCro-nas", "b\xC3\xBCro-nas", kNone,
       [](const ShareRecord& r) { return fixedtext::Get(r.primary.host); }},
      {"directory", kPrimary + kDir,
       "B\xFCro \xDC"
       "bergabe",
       "B\xC3\xBCro \xC3\x9C"
       "bergabe",
       kNone, [](const ShareRecord& r) { return fixedtext::Get(r.primary.directory); }},
      {"user name", kPrimary + kUser, "M\xFCller", "M\xC3\xBCller", kNone,
       [](const ShareRecord& r) { return fixedtext::Get(r.primary.userName); }},
      {"password", kPrimary + kPw,
       "Gr\xFC\xDF"
       "e\x80",
       "Gr\xC3\xBC\xC3\x9F"
       "e\xE2\x82\xAC",
       kPrimaryPw, [](const ShareRecord& r) { return fixedtext::Get(r.primary.password); }},
      {"failover host", kFailover + kHost, "s\xFC\x64-nas", "s\xC3\xBC\x64-nas", kNone,
       [](const ShareRecord& r) { return fixedtext::Get(r.failover.host); }},
      {"failover folder", kFailover + kDir, "/srv/\xC4nderungen", "/srv/\xC3\x84nderungen", kNone,
       [](const ShareRecord& r) { return fixedtext::Get(r.failover.directory); }},
      {"failover user name", kFailover + kUser, "J\xF6rg", "J\xC3\xB6rg", kNone,
       [](const ShareRecord& r) { return fixedtext::Get(r.failover.userName); }},
      // Twenty euro signs: 20 bytes in the file, 60 in UTF-8, more than the field holds.
      {"failover password", kFailover + kPw, euros, euroText, kFailoverPw,
       [](const ShareRecord& r) { return fixedtext::Get(r.failover.password); }},
  };
  std::vector<RecordBytes> file, expected;
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    RecordBytes r = Share(static_cast<uint32_t>(10 + i), static_cast<char>('D' + i), "nas", "docs");
    // Blank the field first: the base record has texts in some of them.
    r.Fill(row.offset, 34, '\0');
    RecordBytes saved = r;
    if (row.password == kNone) {
      r.Text(row.offset, row.cp1252);
      saved = r;
    } else {
      r.Text(row.offset, Complemented(row.cp1252));
    }
    file.push_back(r);
    expected.push_back(saved);
  }
  ASSERT_TRUE(WriteAll(path_, Join(file)));

  CSharePasswords passwords(*store_);
  Shares shares = LoadShares(passwords, folder_);
  const std::vector<ShareRecord>& records = shares.records;
  ASSERT_EQ(records.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(rows[i].get(records[i]), rows[i].utf8) << rows[i].name;
  }

  // Saved unedited: every record as it was, byte for byte, its password fields now zero (the
  // store has given each back).
  ASSERT_TRUE(SaveShares(passwords, folder_, shares));
  EXPECT_EQ(ReadAll(path_), Join(expected));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    if (row.password == kNone) continue;
    const int id = static_cast<int>(10 + i);
    const bool primary = row.password == kPrimaryPw;
    EXPECT_EQ(store_->Lookup(K(id, primary ? SecretTarget::kPrimary : SecretTarget::kFailover)),
              row.utf8)
        << row.name;
    if (GetParam().keyring) {
      EXPECT_EQ(testenv::ToolLookup(id, primary ? "primary" : "failover", folder_), row.utf8)
          << row.name;
    }
  }

  // From the store the passwords come back whole, the one longer than its field included.
  Shares again = LoadShares(passwords, folder_);
  ASSERT_EQ(again.records.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(rows[i].get(again.records[i]), rows[i].utf8) << rows[i].name << ", loaded again";
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, SharePasswordsTest,
                         testing::Values(StoreKind{"memory", false},
                                         StoreKind{"secret_service", true}),
                         [](const auto& row) { return row.param.name; });

// A store in front of another that refuses to store, or says it stored and keeps nothing.
class UnreliableStore : public ICredentialStore {
 public:
  enum Fault { kRefuses, kForgets };
  UnreliableStore(ICredentialStore& inner, Fault fault) : inner_(inner), fault_(fault) {}
  platform::KeyringState State() override { return inner_.State(); }
  bool Store(const platform::SecretKey&, const std::string&) override { return fault_ == kForgets; }
  std::optional<std::string> Lookup(const platform::SecretKey& key, bool* answered) override {
    return inner_.Lookup(key, answered);
  }
  bool Remove(const platform::SecretKey& key) override { return inner_.Remove(key); }
  bool RemoveAllExcept(const std::string& folder, const std::vector<int>& ids) override {
    return inner_.RemoveAllExcept(folder, ids);
  }

 private:
  ICredentialStore& inner_;
  const Fault fault_;
};

struct KeepCase {
  const char* name;
  std::function<std::unique_ptr<ICredentialStore>(ICredentialStore& keyring)> make;
  bool refusalSaid;
};

class OlderPasswordsStay : public testing::TestWithParam<KeepCase> {};

// An older file's complemented password stays in its record, byte for byte, through an edit of
// another share, unless a lasting keyring took it and gave it back.
TEST_P(OlderPasswordsStay, ThroughAnEditOfAnotherShare) {
  ORBELIN_REQUIRE_KEYRING();
  platform::ForgetNoticesForTests();
  TempDir dir;
  const std::string folder = CanonicalFolder(dir.path());
  platform::SecretServiceStore keyring;
  keyring.RemoveAllExcept(folder, {});
  std::unique_ptr<ICredentialStore> store = GetParam().make(keyring);

  RecordBytes legacy = Share(1, 'F', "nas", "secure");
  legacy.Text(kPrimary + kPw, Complemented("alte-geheim")).Text(kPrimary + kPw + 12, "zz");
  legacy.Text(kFailover + kPw, Complemented("fail-pw"));
  const RecordBytes plain = Share(2, 'G', "nas", "docs");
  ASSERT_TRUE(WriteAll(sharefile::PathIn(folder), Join({legacy, plain})));

  CSharePasswords passwords(*store);
  Shares shares = LoadShares(passwords, folder);
  ASSERT_EQ(shares.records.size(), 2u);
  EXPECT_EQ(PasswordOf(shares.records[0].primary), "alte-geheim");
  fixedtext::Set(shares.records[1].primary.directory, "documents");
  ASSERT_TRUE(SaveShares(passwords, folder, shares));

  RecordBytes edited = Share(2, 'G', "nas", "documents");
  EXPECT_EQ(ReadAll(sharefile::PathIn(folder)), Join({legacy, edited}));
  EXPECT_EQ(NoticesOf(platform::Notice::kKeyringRefused), GetParam().refusalSaid ? 1 : 0);
  // At the end of the run it is tried again, and the file still keeps it.
  EXPECT_EQ(passwords.HoldsLegacy(), store->KeepsPasswords());
  ASSERT_TRUE(SaveShares(passwords, folder, shares));
  EXPECT_EQ(ReadAll(sharefile::PathIn(folder)), Join({legacy, edited}));
  // What the next start reads: the older password, still.
  CSharePasswords next(*store);
  EXPECT_EQ(PasswordOf(LoadShares(next, folder).records.at(0).primary), "alte-geheim");
  keyring.RemoveAllExcept(folder, {});
}

INSTANTIATE_TEST_SUITE_P(
    Stores, OlderPasswordsStay,
    testing::Values(KeepCase{"no_lasting_keyring",
                             [](ICredentialStore&) {
                               return std::make_unique<platform::MemoryCredentialStore>(false);
                             },
                             false},
                    KeepCase{"store_refuses",
                             [](ICredentialStore& k) {
                               return std::make_unique<UnreliableStore>(k,
                                                                        UnreliableStore::kRefuses);
                             },
                             true},
                    KeepCase{"store_forgets",
                             [](ICredentialStore& k) {
                               return std::make_unique<UnreliableStore>(k,
                                                                        UnreliableStore::kForgets);
                             },
                             true}),
    [](const auto& row) { return row.param.name; });

// ---- a locked keyring (runs only in a keyring of its own, which it locks and unlocks) ----

class LockedKeyringPasswords : public testing::Test {
 protected:
  void SetUp() override {
    if (!testenv::MayLockKeyring()) GTEST_SKIP() << "needs a keyring of its own";
    platform::ForgetNoticesForTests();
    folder_ = CanonicalFolder(dir_.path());
    store_.RemoveAllExcept(folder_, {});
  }
  void TearDown() override {
    if (testenv::KeyringLocked().value_or(false)) testenv::UnlockKeyring();
    store_.RemoveAllExcept(folder_, {});
  }
  platform::SecretKey K(int id, SecretTarget target) const { return {folder_, id, target}; }

  TempDir dir_;
  std::string folder_;
  platform::SecretServiceStore store_;
};

// Locked at the load: the older password stays in the file through an edit, the keyring's
// passwords wait; once unlocked, the older password moves in and the waiting one arrives.
TEST_F(LockedKeyringPasswords, OlderPasswordsStayAndOthersWaitUntilItOpens) {
  ASSERT_TRUE(store_.Store(K(2, SecretTarget::kPrimary), "bob-pw"));
  RecordBytes legacy = Share(1, 'F', "nas", "secure");
  legacy.Text(kPrimary + kPw, Complemented("geheim"));
  ASSERT_TRUE(WriteAll(sharefile::PathIn(folder_), Join({legacy, Share(2, 'G', "nas", "docs")})));
  ASSERT_TRUE(testenv::LockKeyring());

  testenv::PromptWatcher prompter;  // nothing may bring up a prompt here: this is headless
  CSharePasswords passwords(store_);
  Shares shares = LoadShares(passwords, folder_);
  ASSERT_EQ(shares.records.size(), 2u);
  EXPECT_EQ(PasswordOf(shares.records[0].primary), "geheim");
  EXPECT_EQ(PasswordOf(shares.records[1].primary), "");
  EXPECT_TRUE(passwords.Waiting());
  EXPECT_EQ(NoticesOf(platform::Notice::kKeyringLocked), 1);

  // The sheet shows share 2 with an empty password; the user changes its folder only.
  ShareRecord sheet = shares.records[1];
  passwords.Shown(sheet);
  fixedtext::Set(sheet.primary.directory, "documents");
  passwords.Edited(&shares.records[1], sheet, shares.records[1]);
  shares.records[1] = sheet;
  ASSERT_TRUE(SaveShares(passwords, folder_, shares));
  EXPECT_EQ(ReadAll(sharefile::PathIn(folder_)), Join({legacy, Share(2, 'G', "nas", "documents")}));
  EXPECT_EQ(NoticesOf(platform::Notice::kKeyringLocked), 1) << "said once per run";
  EXPECT_EQ(testenv::KeyringLocked(), true);

  ASSERT_TRUE(testenv::UnlockKeyring());
  // A bind that needs share 2's password asks for a look; the password arrives for the next.
  char primary[42] = {}, failover[42] = {};
  int seen = -1;
  ASSERT_TRUE(Eventually([&] {
    passwords.Take(2, seen, primary, failover);
    return !passwords.Waiting();
  })) << "the opened keyring was never looked at";
  passwords.Take(2, seen, primary, failover);
  EXPECT_EQ(fixedtext::Get(primary), "bob-pw");
  EXPECT_EQ(store_.Lookup(K(1, SecretTarget::kPrimary)), "geheim")
      << "what waited for the keyring was not stored";

  // The save at the end of the run moves the older password out of the file.
  ASSERT_TRUE(passwords.HoldsLegacy());
  ASSERT_TRUE(SaveShares(passwords, folder_, shares));
  EXPECT_EQ(ReadAll(sharefile::PathIn(folder_)),
            Join({Share(1, 'F', "nas", "secure"), Share(2, 'G', "nas", "documents")}));
  EXPECT_EQ(store_.Lookup(K(2, SecretTarget::kPrimary)), "bob-pw") << "the unread one was removed";
  EXPECT_EQ(prompter.Calls(), 0) << "a headless run brought up the keyring's prompt";
}

// The tray program asks once for the unlock, a headless run never; lookups never prompt.
TEST_F(LockedKeyringPasswords, TheTrayProgramAsksOnceToUnlock) {
  ASSERT_TRUE(store_.Store(K(2, SecretTarget::kPrimary), "bob-pw"));
  ASSERT_TRUE(WriteAll(sharefile::PathIn(folder_), Share(2, 'G', "nas", "docs").str()));
  testenv::PromptWatcher prompter;
  ASSERT_TRUE(prompter.Owned());
  ASSERT_TRUE(testenv::LockKeyring());
  CSharePasswords passwords(store_);
  passwords.SetMayAskToUnlock(true);
  Shares shares = LoadShares(passwords, folder_);
  ASSERT_TRUE(Eventually([&] { return prompter.Calls() > 0; })) << "no prompt was asked for";
  // Binds keep asking for looks; the prompt was asked for once.
  char primary[42] = {}, failover[42] = {};
  int seen = -1;
  for (int i = 0; i < 6; ++i) {
    passwords.Take(2, seen, primary, failover);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  EXPECT_EQ(prompter.Calls(), 1);
  EXPECT_TRUE(passwords.Waiting());
}

// Runs only under without-session-bus.sh: the program's own store choice, end to end.
TEST(SharePasswordsNoSessionBus, PasswordsStayInMemoryAndTheOlderFieldInTheFile) {
  if (!testenv::HaveNoBus()) GTEST_SKIP() << "needs without-session-bus.sh";
  TempDir dir;
  const std::string folder = CanonicalFolder(dir.path());
  RecordBytes legacy = Share(3, 'K', "nas", "docs");
  legacy.Text(kPrimary + kPw, Complemented("geheim"));
  ASSERT_TRUE(WriteAll(sharefile::PathIn(folder), legacy.str()));

  platform::ForgetNoticesForTests();
  testing::internal::CaptureStderr();
  std::unique_ptr<ICredentialStore> store = platform::MakeCredentialStore();
  testing::internal::GetCapturedStderr();
  ASSERT_NE(dynamic_cast<platform::MemoryCredentialStore*>(store.get()), nullptr);
  EXPECT_EQ(NoticesOf(platform::Notice::kNoKeyring), 1);
  CSharePasswords passwords(*store);
  Shares shares = LoadShares(passwords, folder);
  ASSERT_TRUE(shares.decoded);
  ASSERT_TRUE(SaveShares(passwords, folder, shares));
  EXPECT_EQ(ReadAll(sharefile::PathIn(folder)), legacy.str());
  EXPECT_EQ(store->Lookup({folder, 3, SecretTarget::kPrimary}), "geheim");
}

}  // namespace
