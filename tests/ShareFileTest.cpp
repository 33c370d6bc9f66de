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
#include "ShareBytes.h"
#include "core/ShareFile.h"
#include "platform/FixedText.h"
#include "platform/UnreadableText.h"

namespace {

namespace fs = std::filesystem;
using namespace testdata;  // records by hand, the layout's offsets, files and folders

class ShareFileTest : public testing::Test {
 protected:
  void SetUp() override { path_ = sharefile::PathIn(dir_.path()); }

  // Loads the file and returns the records in the order onRecord saw them.
  bool LoadAll(std::vector<ShareRecord>* out, std::string* error = nullptr) {
    out->clear();
    return sharefile::Load(
        path_, [&](ShareRecord& r) { out->push_back(r); }, error);
  }

  TempDir dir_;
  std::string path_;
};

TEST_F(ShareFileTest, PathIsTheShareFileInTheDataFolder) {
  EXPECT_EQ(sharefile::PathIn("/home/u/.local/share/orbelin"),
            "/home/u/.local/share/orbelin/share.dat");
}

TEST_F(ShareFileTest, AMissingFileIsCreatedEmptyAndPrivate) {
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

TEST_F(ShareFileTest, AMissingFolderFailsTheLoad) {
  std::vector<ShareRecord> records;
  path_ = sharefile::PathIn(dir_ / "gone");
  EXPECT_FALSE(LoadAll(&records));
  EXPECT_FALSE(fs::exists(dir_ / "gone"));
}

TEST_F(ShareFileTest, RefusedFilesAreLeftUntouched) {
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
    std::string why;
    EXPECT_FALSE(LoadAll(&records, &why)) << row.name;
    EXPECT_TRUE(records.empty()) << row.name;
    EXPECT_EQ(ReadAll(path_), row.bytes) << row.name;
    // The reason names the file and its size, for the one line the user is told.
    EXPECT_NE(why.find(path_), std::string::npos) << why;
    EXPECT_NE(why.find(std::to_string(row.bytes.size()) + " bytes"), std::string::npos) << why;
  }
  fs::remove(path_);
  fs::create_directory(path_);
  std::vector<ShareRecord> records;
  std::string why;
  EXPECT_FALSE(LoadAll(&records, &why));
  EXPECT_TRUE(fs::is_directory(path_));
  EXPECT_EQ(why, path_ + " is not a file");
}

TEST_F(ShareFileTest, DeliversRecordsInFileOrderWithEveryField) {
  ASSERT_TRUE(WriteAll(path_, Join({Share(4, 'F', "nas-f", "films"), Share(9, 'Z', "nas-z", "zips"),
                                    Share(2, 'M', "10.0.0.7", "music")})));
  std::vector<ShareRecord> records;
  ASSERT_TRUE(LoadAll(&records));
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

TEST_F(ShareFileTest, RecordsAreWrittenByteForByte) {
  // Older complemented password fields and leftovers behind terminators included: what goes
  // into a password field is the caller's matter, the file writes what it is given.
  RecordBytes a = Share(3, 'K', "nas", "docs");
  a.Text(kPrimary + kPw, Complemented("geheim")).Text(kFailover + kPw + 1, "junk");
  RecordBytes b = Share(5, 'L', "nas", "logs");
  ASSERT_TRUE(sharefile::Save(path_, {Parse(a), Parse(b)}));
  EXPECT_EQ(ReadAll(path_), Join({a, b}));
  ASSERT_TRUE(sharefile::Save(path_, {}));  // an empty list: an empty file
  EXPECT_EQ(fs::file_size(path_), 0u);
}

TEST_F(ShareFileTest, TheOlderPasswordFormDecodes) {
  struct Row {
    const char* name;
    std::string field;  // the 42 bytes as the file holds them
    bool complemented;
    std::string password;
  };
  const std::string full = "0123456789abcdefghijklmnopqrstuvwxyzABCDEF";
  const Row rows[] = {
      {"empty", std::string(42, '\0'), false, ""},
      {"leftovers_behind_a_zero", std::string("\0junk", 5) + std::string(37, '\0'), false, ""},
      {"terminated",
       Complemented("geheim") + std::string(1, '\0') + "\x91\x92" + std::string(33, '\0'), true,
       "geheim"},
      {"fills_the_field", Complemented(full), true, full},
  };
  for (const Row& row : rows) {
    ASSERT_EQ(row.field.size(), 42u) << row.name;
    char field[42];
    std::memcpy(field, row.field.data(), 42);
    EXPECT_EQ(sharefile::IsComplemented(field), row.complemented) << row.name;
    if (row.complemented) {
      EXPECT_EQ(sharefile::DecodeComplemented(field), row.password) << row.name;
    }
  }
}

TEST_F(ShareFileTest, AFailedSaveKeepsTheOldFile) {
  const std::string old = Share(9, 'Z', "nas", "zips").str();
  ASSERT_TRUE(WriteAll(path_, old));
  // A folder standing where the new file must go: creating files in it works, the rename over
  // a non-empty folder does not, whoever runs the test.
  TempDir other;
  const std::string blocked = sharefile::PathIn(other.path());
  fs::create_directory(blocked);
  ASSERT_TRUE(WriteAll(blocked + "/keep", "x"));

  ShareRecord rec = Parse(Share(3, 'K', "nas", "docs"));
  std::string why;
  EXPECT_FALSE(sharefile::Save(blocked, {rec}, &why));
  EXPECT_NE(why.find("cannot replace"), std::string::npos) << why;
  EXPECT_TRUE(fs::is_directory(blocked));
  EXPECT_EQ(ReadAll(blocked + "/keep"), "x");

  // The disk fills up while the new file is written: the old file is still the one in place.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  rlimit small = limit;
  small.rlim_cur = 1000;
  ::setrlimit(RLIMIT_FSIZE, &small);
  bool saved = sharefile::Save(path_, {rec, rec});
  ::setrlimit(RLIMIT_FSIZE, &limit);
  EXPECT_FALSE(saved);
  EXPECT_EQ(ReadAll(path_), old);

  // The parent of the share file is a regular file.
  ASSERT_TRUE(WriteAll(dir_ / "data", "file"));
  EXPECT_FALSE(sharefile::Save(dir_ / "data/share.dat", {rec}));
  EXPECT_EQ(ReadAll(dir_ / "data"), "file");
  EXPECT_EQ(ReadAll(path_), old);
}

// Only code page 1252's five unassigned bytes make a text unreadable either way: read as
// Latin-1, and named once with its record and field, however often the file is loaded.
TEST_F(ShareFileTest, AnUnreadableTextIsNamedOnce) {
  RecordBytes plain = Share(1, 'F', "nas", "B\xFCro");
  RecordBytes odd = Share(2, 'G', "nas", "docs");
  odd.Text(kFailover + kDir, std::string("/srv/a\x81z\0", 9));
  odd.Text(kPrimary + kPw, Complemented("pw\x9D"));
  ASSERT_TRUE(WriteAll(path_, Join({plain, odd})));

  std::vector<ShareRecord> records;
  for (int load = 0; load < 2; ++load) ASSERT_TRUE(LoadAll(&records));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(fixedtext::Get(records[1].failover.directory), "/srv/a\xC2\x81z");
  // The older password as the file holds it, decoded.
  EXPECT_EQ(fixedtext::ToUtf8(sharefile::DecodeComplemented(records[1].primary.password)),
            "pw\xC2\x9D");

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

// A share.dat that is a link (a data folder kept in a synchronised folder, say): the file it
// names is replaced, and the link stays.
TEST_F(ShareFileTest, ALinkedShareFileKeepsItsLink) {
  TempDir elsewhere;
  const std::string real = elsewhere / "share.dat";
  ASSERT_TRUE(WriteAll(real, Share(9, 'Z', "nas", "zips").str()));
  fs::create_symlink(real, path_);
  std::vector<ShareRecord> records;
  ASSERT_TRUE(LoadAll(&records));
  ASSERT_EQ(records.size(), 1u);
  records.push_back(Parse(Share(3, 'K', "nas", "docs")));
  ASSERT_TRUE(sharefile::Save(path_, records));
  EXPECT_TRUE(fs::is_symlink(path_));
  EXPECT_EQ(fs::read_symlink(path_), real);
  EXPECT_EQ(ReadAll(real), Join({Share(9, 'Z', "nas", "zips"), Share(3, 'K', "nas", "docs")}));
}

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

}  // namespace
