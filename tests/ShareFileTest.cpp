#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DataFileFixtures.h"
#include "KeyringEnv.h"
#include "core/ShareFile.h"
#include "platform/FixedText.h"
#include "platform/UnreadableText.h"

namespace {

namespace fs = std::filesystem;
using platform::ICredentialStore;
using platform::SecretTarget;
using testdata::ReadAll;
using testdata::RecordBytes;
using testdata::TempDir;
using testdata::WriteAll;

// Offsets of the share file's layout.
constexpr size_t kPrimary = 24, kFailover = 280;
constexpr size_t kType = 0, kTargetReserved = 4, kHost = 8, kDir = 42, kUser = 172, kPw = 214;

// A share record laid out by hand, with reserved bytes that are not zero so that a writer that
// clears them shows.
RecordBytes Share(uint32_t id, char letter, std::string_view host, std::string_view dir) {
  RecordBytes r;
  r.Le32(0, id).Le32(4, 1).Le32(8, 1).Le32(12, 0).Le32(16, 1).Le32(20, 1);
  r.Le32(kPrimary + kType, 0).Le32(kPrimary + kTargetReserved, 0xA5A5A5A5);
  r.Text(kPrimary + kHost, host).Text(kPrimary + kDir, dir).Text(kPrimary + kUser, "bob");
  r.Le32(kFailover + kType, 1).Text(kFailover + kDir, "/srv/backup");
  r.Le32(536, static_cast<uint32_t>(letter)).Le32(540, 1).Le32(544, 2).Le32(548, 3);
  r.Le32(552, 13).Fill(556, 84, 'r');
  return r;
}

// The older password form: each byte before the terminator complemented.
std::string Complemented(std::string_view pw) {
  std::string out(pw);
  for (char& c : out) c = static_cast<char>(255 - static_cast<unsigned char>(c));
  return out;
}

std::string Join(const std::vector<RecordBytes>& records) {
  std::string all;
  for (const RecordBytes& r : records) all += r.str();
  return all;
}

ShareRecord Parse(const RecordBytes& bytes) {
  ShareRecord rec;
  std::memcpy(&rec, bytes.str().data(), sizeof rec);
  return rec;
}

struct StoreKind {
  const char* name;
  bool keyring;
};

class ShareFileTest : public testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override {
    if (GetParam().keyring) {
      ORBELIN_REQUIRE_KEYRING();
      store_ = std::make_unique<platform::SecretServiceStore>();
    } else {
      store_ = std::make_unique<platform::MemoryCredentialStore>();
    }
    store_->RemoveAllExcept({});
    path_ = sharefile::PathIn(dir_.path());
  }

  // Loads the file and returns the records in the order onRecord saw them.
  bool LoadAll(std::vector<ShareRecord>* out, bool* legacy = nullptr) {
    out->clear();
    return sharefile::Load(
        path_, *store_, [&](ShareRecord& r) { out->push_back(r); }, legacy);
  }

  TempDir dir_;
  std::string path_;
  std::unique_ptr<ICredentialStore> store_;
};

TEST_P(ShareFileTest, PathIsTheShareFileInTheDataFolder) {
  EXPECT_EQ(sharefile::PathIn("/home/u/.local/share/orbelin"),
            "/home/u/.local/share/orbelin/share.dat");
}

TEST_P(ShareFileTest, AMissingFileIsCreatedEmptyAndPrivate) {
  std::vector<ShareRecord> records;
  ASSERT_TRUE(LoadAll(&records));
  EXPECT_TRUE(records.empty());
  ASSERT_TRUE(fs::is_regular_file(path_));
  EXPECT_EQ(fs::file_size(path_), 0u);
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_TRUE(LoadAll(&records));  // and an empty file is an empty list
  EXPECT_TRUE(records.empty());
}

TEST_P(ShareFileTest, AMissingFolderFailsTheLoad) {
  std::vector<ShareRecord> records;
  path_ = sharefile::PathIn(dir_ / "gone");
  EXPECT_FALSE(LoadAll(&records));
  EXPECT_FALSE(fs::exists(dir_ / "gone"));
}

TEST_P(ShareFileTest, RefusedFilesAreLeftUntouched) {
  struct Row {
    const char* name;
    std::string bytes;
  };
  const Row rows[] = {
      {"641_bytes", Share(1, 'F', "nas", "data").str() + "x"},
      {"639_bytes", Share(1, 'F', "nas", "data").str().substr(0, 639)},
      {"two_and_a_bit", Join({Share(1, 'F', "nas", "a"), Share(2, 'G', "nas", "b")}) + "xyz"},
  };
  for (const Row& row : rows) {
    ASSERT_TRUE(WriteAll(path_, row.bytes));
    std::vector<ShareRecord> records;
    EXPECT_FALSE(LoadAll(&records)) << row.name;
    EXPECT_TRUE(records.empty()) << row.name;
    EXPECT_EQ(ReadAll(path_), row.bytes) << row.name;
  }
  fs::remove(path_);
  fs::create_directory(path_);
  std::vector<ShareRecord> records;
  EXPECT_FALSE(LoadAll(&records));
  EXPECT_TRUE(fs::is_directory(path_));
}

TEST_P(ShareFileTest, DeliversRecordsInFileOrderWithEveryField) {
  ASSERT_TRUE(WriteAll(path_, Join({Share(4, 'F', "nas-f", "films"), Share(9, 'Z', "nas-z", "zips"),
                                    Share(2, 'M', "10.0.0.7", "music")})));
  std::vector<ShareRecord> records;
  bool legacy = true;
  ASSERT_TRUE(LoadAll(&records, &legacy));
  EXPECT_FALSE(legacy);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].driveLetter, 'F');
  EXPECT_EQ(records[1].driveLetter, 'Z');
  EXPECT_EQ(records[2].driveLetter, 'M');

  const ShareRecord& z = records[1];
  EXPECT_EQ(z.shareId, 9);
  EXPECT_EQ(z.failoverEnabled, 1);
  EXPECT_EQ(z.reconnect, 1);
  EXPECT_EQ(z.messages, 0);
  EXPECT_EQ(z.autostart, 1);
  EXPECT_EQ(z.checkSpace, 1);
  EXPECT_EQ(z.primary.targetType, 0);
  EXPECT_EQ(static_cast<uint32_t>(z.primary.reserved), 0xA5A5A5A5u);
  EXPECT_EQ(fixedtext::Get(z.primary.host), "nas-z");
  EXPECT_EQ(fixedtext::Get(z.primary.directory), "zips");
  EXPECT_EQ(fixedtext::Get(z.primary.userName), "bob");
  EXPECT_EQ(fixedtext::Get(z.primary.password), "");
  EXPECT_EQ(z.failover.targetType, 1);
  EXPECT_EQ(fixedtext::Get(z.failover.directory), "/srv/backup");
  EXPECT_EQ(z.connectAction, 1);
  EXPECT_EQ(z.failoverAction, 2);
  EXPECT_EQ(z.errorAction, 3);
  EXPECT_EQ(z.spaceThreshold, 13);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(z.reserved), 84), std::string(84, 'r'));
}

TEST_P(ShareFileTest, ComplementedPasswordsAreDecodedThenMovedToTheStore) {
  // Primary: "geheim" complemented, its terminator, then leftovers of an older, longer password.
  // Failover: 42 complemented bytes and no terminator at all.
  const std::string longPw = "0123456789abcdefghijklmnopqrstuvwxyzABCDEF";
  ASSERT_EQ(longPw.size(), 42u);
  RecordBytes legacy = Share(3, 'K', "nas", "docs");
  legacy.Text(kPrimary + kPw, Complemented("geheim")).Text(kPrimary + kPw + 7, "\x91\x92");
  legacy.Text(kFailover + kPw, Complemented(longPw));
  RecordBytes plain = Share(5, 'L', "nas", "logs");
  ASSERT_TRUE(WriteAll(path_, Join({legacy, plain})));

  std::vector<ShareRecord> records;
  bool decoded = false;
  ASSERT_TRUE(LoadAll(&records, &decoded));
  EXPECT_TRUE(decoded);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(fixedtext::Get(records[0].primary.password), "geheim");
  EXPECT_EQ(fixedtext::Get(records[0].failover.password), longPw);
  EXPECT_EQ(fixedtext::Get(records[1].primary.password), "");

  ASSERT_TRUE(sharefile::Save(path_, records, *store_));
  // Byte for byte the file as it was, password fields now zero, reserved bytes kept.
  RecordBytes expected = Share(3, 'K', "nas", "docs");
  EXPECT_EQ(ReadAll(path_), Join({expected, plain}));
  EXPECT_EQ(store_->Lookup(3, SecretTarget::kPrimary), "geheim");
  EXPECT_EQ(store_->Lookup(3, SecretTarget::kFailover), longPw);
  EXPECT_EQ(store_->Lookup(5, SecretTarget::kPrimary), std::nullopt);
  if (GetParam().keyring) {
    EXPECT_EQ(testenv::ToolLookup(3, "primary"), "geheim");
    EXPECT_EQ(testenv::ToolLookup(3, "failover"), longPw);
  }

  // The next load reads them back from the store.
  ASSERT_TRUE(LoadAll(&records, &decoded));
  EXPECT_FALSE(decoded);
  EXPECT_EQ(fixedtext::Get(records[0].primary.password), "geheim");
  EXPECT_EQ(fixedtext::Get(records[0].failover.password), longPw);
}

TEST_P(ShareFileTest, EmptyPasswordFieldsAreReadFromTheStore) {
  // A field that starts with zero takes the store's entry; leftovers behind the zero are no part
  // of any password.
  RecordBytes r = Share(6, 'P', "nas", "pics");
  r.Text(kFailover + kPw + 1, "junk");
  ASSERT_TRUE(WriteAll(path_, r.str()));
  ASSERT_TRUE(store_->Store(6, SecretTarget::kPrimary, "from-store"));

  std::vector<ShareRecord> records;
  ASSERT_TRUE(LoadAll(&records));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(fixedtext::Get(records[0].primary.password), "from-store");
  EXPECT_EQ(std::string(records[0].failover.password, 42), std::string(42, '\0'));
}

TEST_P(ShareFileTest, SaveKeepsTheStoreInStepWithTheList) {
  ASSERT_TRUE(store_->Store(3, SecretTarget::kPrimary, "old"));
  ASSERT_TRUE(store_->Store(3, SecretTarget::kFailover, "cleared-by-user"));
  ASSERT_TRUE(store_->Store(9, SecretTarget::kPrimary, "share-9-was-removed"));
  ASSERT_TRUE(store_->Store(9, SecretTarget::kFailover, "share-9-was-removed"));

  ShareRecord rec = Parse(Share(3, 'K', "nas", "docs"));
  fixedtext::Set(rec.primary.password, "new");
  ShareRecord other = Parse(Share(4, 'J', "nas", "jobs"));
  fixedtext::Set(other.failover.password, "four");
  ASSERT_TRUE(sharefile::Save(path_, {other, rec}, *store_));

  EXPECT_EQ(ReadAll(path_), Join({Share(4, 'J', "nas", "jobs"), Share(3, 'K', "nas", "docs")}));
  EXPECT_EQ(store_->Lookup(3, SecretTarget::kPrimary), "new");
  EXPECT_EQ(store_->Lookup(3, SecretTarget::kFailover), std::nullopt);
  EXPECT_EQ(store_->Lookup(4, SecretTarget::kFailover), "four");
  EXPECT_EQ(store_->Lookup(9, SecretTarget::kPrimary), std::nullopt);
  EXPECT_EQ(store_->Lookup(9, SecretTarget::kFailover), std::nullopt);
  if (GetParam().keyring) {
    EXPECT_EQ(testenv::ToolLookup(3, "failover"), std::nullopt);
    EXPECT_EQ(testenv::ToolLookup(9, "primary"), std::nullopt);
  }

  ASSERT_TRUE(sharefile::Save(path_, {}, *store_));  // an empty list: an empty file
  EXPECT_EQ(fs::file_size(path_), 0u);
  EXPECT_EQ(store_->Lookup(3, SecretTarget::kPrimary), std::nullopt);
}

TEST_P(ShareFileTest, AFailedSaveKeepsTheOldFileAndItsPasswords) {
  const std::string old = Share(9, 'Z', "nas", "zips").str();
  ASSERT_TRUE(WriteAll(path_, old));
  ASSERT_TRUE(store_->Store(9, SecretTarget::kPrimary, "nine"));
  // A folder standing where the new file must go: creating files in it works, the rename over
  // a non-empty folder does not, whoever runs the test.
  TempDir other;
  const std::string blocked = sharefile::PathIn(other.path());
  fs::create_directory(blocked);
  ASSERT_TRUE(WriteAll(blocked + "/keep", "x"));

  ShareRecord rec = Parse(Share(3, 'K', "nas", "docs"));
  EXPECT_FALSE(sharefile::Save(blocked, {rec}, *store_));
  EXPECT_TRUE(fs::is_directory(blocked));
  EXPECT_EQ(ReadAll(blocked + "/keep"), "x");
  // Share 9 is not in the list that failed to save, but the file that still names it is the
  // one in place: its password stays.
  EXPECT_EQ(store_->Lookup(9, SecretTarget::kPrimary), "nine");

  // The disk fills up while the new file is written: the old file is still the one in place.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  rlimit small = limit;
  small.rlim_cur = 1000;
  ::setrlimit(RLIMIT_FSIZE, &small);
  bool saved = sharefile::Save(path_, {rec, rec}, *store_);
  ::setrlimit(RLIMIT_FSIZE, &limit);
  EXPECT_FALSE(saved);
  EXPECT_EQ(ReadAll(path_), old);
  EXPECT_EQ(store_->Lookup(9, SecretTarget::kPrimary), "nine");

  // The parent of the share file is a regular file.
  ASSERT_TRUE(WriteAll(dir_ / "data", "file"));
  EXPECT_FALSE(sharefile::Save(dir_ / "data/share.dat", {rec}, *store_));
  EXPECT_EQ(ReadAll(dir_ / "data"), "file");
  EXPECT_EQ(ReadAll(path_), old);
}

// Share files made on Windows hold their texts in code page 1252. Each row puts one such text
// into one field of a record laid out by hand; every text reads as UTF-8, the record keeps its
// bytes through a save, and passwords reach the store (the real keyring too) in UTF-8.
TEST_P(ShareFileTest, WindowsTextsReadAsUtf8AndKeepTheirBytes) {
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

  std::vector<ShareRecord> records;
  ASSERT_TRUE(LoadAll(&records));
  ASSERT_EQ(records.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(rows[i].get(records[i]), rows[i].utf8) << rows[i].name;
  }

  // Saved unedited: every record as it was, byte for byte, its password fields now zero.
  ASSERT_TRUE(sharefile::Save(path_, records, *store_));
  EXPECT_EQ(ReadAll(path_), Join(expected));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    if (row.password == kNone) continue;
    const int id = static_cast<int>(10 + i);
    const bool primary = row.password == kPrimaryPw;
    EXPECT_EQ(store_->Lookup(id, primary ? SecretTarget::kPrimary : SecretTarget::kFailover),
              row.utf8)
        << row.name;
    if (GetParam().keyring) {
      EXPECT_EQ(testenv::ToolLookup(id, primary ? "primary" : "failover"), row.utf8) << row.name;
    }
  }

  // From the store the passwords come back whole, the one longer than its field included.
  ASSERT_TRUE(LoadAll(&records));
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(rows[i].get(records[i]), rows[i].utf8) << rows[i].name << ", loaded again";
  }
}

// Only code page 1252's five unassigned bytes make a text unreadable either way: read as
// Latin-1, and named once with its record and field, however often the file is loaded.
TEST_P(ShareFileTest, AnUnreadableTextIsNamedOnce) {
  RecordBytes plain = Share(1, 'F', "nas", "B\xFCro");
  RecordBytes odd = Share(2, 'G', "nas", "docs");
  odd.Text(kFailover + kDir, std::string("/srv/a\x81z\0", 9));
  odd.Text(kPrimary + kPw, Complemented("pw\x9D"));
  ASSERT_TRUE(WriteAll(path_, Join({plain, odd})));

  std::vector<ShareRecord> records;
  for (int load = 0; load < 2; ++load) ASSERT_TRUE(LoadAll(&records));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(fixedtext::Get(records[1].failover.directory), "/srv/a\xC2\x81z");
  EXPECT_EQ(fixedtext::Get(records[1].primary.password), "pw\xC2\x9D");

  int directory = 0, password = 0, other = 0;
  for (const std::string& notice : platform::UnreadableTextsSaid()) {
    if (notice.rfind(path_, 0) != 0) continue;
    if (notice.find("record 2 (drive G:), failover directory:") != std::string::npos) {
      ++directory;
    } else if (notice.find("record 2 (drive G:), password:") != std::string::npos) {
      ++password;
      EXPECT_EQ(notice.find("pw"), std::string::npos) << "a notice shows the password";
    } else {
      ++other;
      ADD_FAILURE() << notice;
    }
  }
  EXPECT_EQ(directory, 1);
  EXPECT_EQ(password, 1);
  EXPECT_EQ(other, 0);
}

INSTANTIATE_TEST_SUITE_P(Stores, ShareFileTest,
                         testing::Values(StoreKind{"memory", false},
                                         StoreKind{"secret_service", true}),
                         [](const auto& row) { return row.param.name; });

// ---- resolving a share's actions ----

RecordBytes Action(uint32_t id, uint32_t inUse, std::string_view program,
                   std::string_view parameters, uint32_t minimize) {
  RecordBytes r;
  r.Le32(0, id).Le32(4, inUse).Text(8, "desc").Text(42, program).Text(298, parameters);
  r.Le32(556, minimize);
  return r;
}

struct ResolveCase {
  const char* name;
  int32_t actionId;
  std::string commandLine;
  int32_t minimize;
};

class ResolveActions : public testing::TestWithParam<ResolveCase> {
 protected:
  void SetUp() override {
    const std::string longProgram(256, 'p');  // fills its field, no terminator
    const std::string longParams = std::string(253, 'q') + "\xC3\xA4" + "q";
    ASSERT_TRUE(WriteAll(dir_ / "action.dat",
                         Action(1, 1, "/usr/bin/notify-send", "\"%DRIVE% %STATUS%\"", 0).str() +
                             Action(2, 0, "/opt/removed", "-r", 1).str() +
                             Action(3, 1, "C:\\Tools\\min.exe", "", 1).str() +
                             Action(4, 1, longProgram, longParams, 0).str() +
                             // Made on Windows: program and parameters in code page 1252.
                             Action(5, 1, "/usr/bin/b\xFCro-melden",
                                    "%DRIVE% \x84"
                                    "erledigt\x93",
                                    0)
                                 .str()));
    ASSERT_EQ(actions_.Load(dir_.path()), 1);
  }
  TempDir dir_;
  CActionList actions_;
};

TEST_P(ResolveActions, FillsTheSlotOfEachState) {
  const ResolveCase& c = GetParam();
  // The action under test in each slot in turn; the other slots name no action.
  for (int slot = 0; slot < 3; ++slot) {
    ShareRecord rec = Parse(Share(1, 'F', "nas", "data"));
    rec.connectAction = slot == 0 ? c.actionId : 0;
    rec.failoverAction = slot == 1 ? c.actionId : 0;
    rec.errorAction = slot == 2 ? c.actionId : 0;
    ActionCommands cmds = sharefile::ResolveActions(rec, actions_);
    for (int s = 0; s < 3; ++s) {
      std::string line(cmds.commandLine[s], 512);
      std::string expected = s == slot ? c.commandLine : "";
      expected.resize(512, '\0');  // zero to the end of the slot
      EXPECT_EQ(line, expected) << "slot " << s;
      EXPECT_EQ(cmds.minimize[s], s == slot ? c.minimize : 0) << "slot " << s;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ResolveActions,
    testing::Values(ResolveCase{"none", 0, "", 0},
                    ResolveCase{"in_use", 1, "/usr/bin/notify-send \"%DRIVE% %STATUS%\"", 0},
                    ResolveCase{"removed_still_resolves", 2, "/opt/removed -r", 1},
                    ResolveCase{"no_parameters_minimized", 3, "C:\\Tools\\min.exe ", 1},
                    ResolveCase{"unknown_identifier", 7, "", 0},
                    ResolveCase{"negative_identifier", -1, "", 0},
                    // 256 + 1 + 256 bytes: cutting it could start another command.
                    ResolveCase{"too_long_starts_nothing", 4, "", 0},
                    ResolveCase{"code_page_1252_as_utf8", 5,
                                "/usr/bin/b\xC3\xBCro-melden %DRIVE% \xE2\x80\x9E"
                                "erledigt\xE2\x80\x9C",
                                0}),
    [](const auto& row) { return row.param.name; });

TEST(ResolveActionsNotLoaded, GivesEmptySlots) {
  CActionList none;  // never loaded
  ShareRecord rec = Parse(Share(1, 'F', "nas", "data"));
  ActionCommands cmds = sharefile::ResolveActions(rec, none);
  for (int s = 0; s < 3; ++s) {
    EXPECT_EQ(std::string(cmds.commandLine[s], 512), std::string(512, '\0'));
    EXPECT_EQ(cmds.minimize[s], 0);
  }
}

// ---- the store's absence and refusal ----

// Runs only under without-session-bus.sh: the program's own store choice, end to end.
TEST(ShareFileNoSessionBus, PasswordsStayInMemoryAndNeverReachTheFile) {
  if (!testenv::HaveNoBus()) GTEST_SKIP() << "needs without-session-bus.sh";
  TempDir dir;
  const std::string path = sharefile::PathIn(dir.path());
  RecordBytes legacy = Share(3, 'K', "nas", "docs");
  legacy.Text(kPrimary + kPw, Complemented("geheim"));
  ASSERT_TRUE(WriteAll(path, legacy.str()));

  testing::internal::CaptureStderr();
  std::unique_ptr<ICredentialStore> store = platform::MakeCredentialStore();
  testing::internal::GetCapturedStderr();
  ASSERT_NE(dynamic_cast<platform::MemoryCredentialStore*>(store.get()), nullptr);
  std::vector<ShareRecord> records;
  bool decoded = false;
  ASSERT_TRUE(sharefile::Load(
      path, *store, [&](ShareRecord& r) { records.push_back(r); }, &decoded));
  ASSERT_TRUE(decoded);
  ASSERT_TRUE(sharefile::Save(path, records, *store));
  EXPECT_EQ(ReadAll(path), Share(3, 'K', "nas", "docs").str());
  EXPECT_EQ(store->Lookup(3, SecretTarget::kPrimary), "geheim");
}

// Runs only in a keyring of its own: once locked it stays locked.
TEST(ShareFileLockedKeyring, FileIsWrittenAndTheKeyringLeftAlone) {
  if (!testenv::MayLockKeyring()) GTEST_SKIP() << "needs a keyring of its own";
  TempDir dir;
  const std::string path = sharefile::PathIn(dir.path());
  platform::SecretServiceStore store;
  ASSERT_TRUE(store.Store(3, SecretTarget::kPrimary, "kept"));
  ASSERT_TRUE(testenv::Output(
      "dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets "
      "org.freedesktop.Secret.Service.Lock "
      "array:objpath:/org/freedesktop/secrets/collection/login"));
  ASSERT_FALSE(store.Available());

  // Read from a locked keyring the password looks empty; saving that must not remove it.
  ASSERT_TRUE(WriteAll(path, Share(3, 'K', "nas", "docs").str()));
  std::vector<ShareRecord> records;
  ASSERT_TRUE(sharefile::Load(
      path, store, [&](ShareRecord& r) { records.push_back(r); }, nullptr));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(fixedtext::Get(records[0].primary.password), "");
  ShareRecord withPw = records[0];
  fixedtext::Set(withPw.failover.password, "not-stored");
  ASSERT_TRUE(sharefile::Save(path, {withPw}, store));
  EXPECT_EQ(ReadAll(path), Share(3, 'K', "nas", "docs").str());

  // Still there: the keyring's own item list shows it, locked.
  auto listing = testenv::Output(
      "dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets "
      "org.freedesktop.Secret.Service.SearchItems dict:string:string:share-id,3,target,primary");
  ASSERT_TRUE(listing.has_value());
  EXPECT_NE(listing->find("/org/freedesktop/secrets/collection/login/"), std::string::npos)
      << *listing;
}

}  // namespace
