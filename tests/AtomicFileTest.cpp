#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <functional>

#include "DataFileFixtures.h"
#include "platform/AtomicFile.h"

namespace {

using testdata::ReadAll;
using testdata::TempDir;
using testdata::WriteAll;
namespace fs = std::filesystem;

size_t EntriesIn(const std::string& folder) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++n;
  return n;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(ReplaceFile, ReplacesTheWholeContentPrivatelyAndLeavesNothingBeside) {
  TempDir dir;
  const std::string target = dir / "share.dat";
  ASSERT_TRUE(WriteAll(target, std::string(1280, 'o')));
  ::chmod(target.c_str(), 0644);

  std::string error;
  ASSERT_TRUE(platform::ReplaceFile(target, "new", 3, &error)) << error;
  EXPECT_EQ(ReadAll(target), "new");
  EXPECT_EQ(ModeOf(target), 0600u);
  EXPECT_EQ(EntriesIn(dir.path()), 1u);

  ASSERT_TRUE(platform::ReplaceFile(target, nullptr, 0));
  EXPECT_EQ(ReadAll(target), "");
  EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

TEST(ReplaceFile, CreatesAMissingFile) {
  TempDir dir;
  ASSERT_TRUE(platform::ReplaceFile(dir / "action.dat", "abc", 3));
  EXPECT_EQ(ReadAll(dir / "action.dat"), "abc");
}

// A data file that is a symbolic link stays one: the file it names is replaced (or made).
struct LinkCase {
  const char* name;
  // Makes dir/share.dat a link of some form to a file that (when `exists`) holds "old"; returns
  // the path of the file the link names in the end.
  std::function<std::string(const TempDir& dir, const TempDir& real)> setUp;
};

class ReplaceLinkedFile : public testing::TestWithParam<LinkCase> {};

TEST_P(ReplaceLinkedFile, ReplacesTheFileTheLinkNames) {
  TempDir dir, real;
  const std::string named = GetParam().setUp(dir, real);
  const std::string link = dir / "share.dat";
  std::string error;
  ASSERT_TRUE(platform::ReplaceFile(link, "new", 3, &error)) << error;
  EXPECT_TRUE(fs::is_symlink(link)) << "the link was replaced by a plain file";
  EXPECT_EQ(ReadAll(named), "new");
  EXPECT_EQ(ReadAll(link), "new");
  // Leftovers of a killed save lie beside the real file, and are found there.
  ASSERT_TRUE(WriteAll(fs::path(named).parent_path() / ".share.dat.Ab12Cd", "half"));
  platform::RemoveAbandonedFiles(link);
  EXPECT_FALSE(fs::exists(fs::path(named).parent_path() / ".share.dat.Ab12Cd"));
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ReplaceLinkedFile,
    testing::Values(LinkCase{"absolute",
                             [](const TempDir& dir, const TempDir& real) {
                               WriteAll(real / "share.dat", "old");
                               fs::create_symlink(real / "share.dat", dir / "share.dat");
                               return real / "share.dat";
                             }},
                    LinkCase{"relative",
                             [](const TempDir& dir, const TempDir&) {
                               fs::create_directory(dir / "sync");
                               WriteAll(dir / "sync/share.dat", "old");
                               fs::create_symlink("sync/share.dat", dir / "share.dat");
                               return dir / "sync/share.dat";
                             }},
                    LinkCase{"chain_of_two",
                             [](const TempDir& dir, const TempDir& real) {
                               WriteAll(real / "share.dat", "old");
                               fs::create_symlink(real / "share.dat", real / "middle");
                               fs::create_symlink(real / "middle", dir / "share.dat");
                               return real / "share.dat";
                             }},
                    LinkCase{"dangling",
                             [](const TempDir& dir, const TempDir& real) {
                               fs::create_symlink(real / "share.dat", dir / "share.dat");
                               return real / "share.dat";
                             }}),
    [](const auto& row) { return std::string(row.param.name); });

// Each row makes the replacement fail in a way that works for root as well.
struct FailureCase {
  const char* name;
  // Prepares dir, returns the path to replace.
  std::function<std::string(const TempDir&)> setUp;
  // What must still be there afterwards: path and content (empty path: nothing to check).
  std::string keptName;
  std::string keptContent;
  // Not 0: the process may write files of at most this size, as on a disk that fills up.
  rlim_t fileSizeLimit = 0;
};

class ReplaceFileFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(ReplaceFileFailure, KeepsTheOldStateAndRemovesTheNewFile) {
  TempDir dir;
  const FailureCase& c = GetParam();
  std::string target = c.setUp(dir);
  size_t entriesBefore = EntriesIn(dir.path());

  std::string data(64 * 1024, 'n');
  std::string error;
  bool ok;
  if (c.fileSizeLimit != 0) {
    std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of ending us
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = c.fileSizeLimit;
    ::setrlimit(RLIMIT_FSIZE, &small);
    ok = platform::ReplaceFile(target, data.data(), data.size(), &error);
    ::setrlimit(RLIMIT_FSIZE, &old);
  } else {
    ok = platform::ReplaceFile(target, data.data(), data.size(), &error);
  }

  EXPECT_FALSE(ok);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(EntriesIn(dir.path()), entriesBefore);
  if (!c.keptName.empty()) {
    EXPECT_EQ(ReadAll(dir / c.keptName), c.keptContent);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceFileFailure,
    testing::Values(FailureCase{"disk_full_midway",
                                [](const TempDir& d) {
                                  WriteAll(d / "share.dat", "old records");
                                  return d / "share.dat";
                                },
                                "share.dat", "old records", 1000},
                    FailureCase{"parent_is_a_file",
                                [](const TempDir& d) {
                                  WriteAll(d / "data", "a file, not a folder");
                                  return d / "data/share.dat";
                                },
                                "data", "a file, not a folder"},
                    FailureCase{"target_is_a_folder",
                                [](const TempDir& d) {
                                  fs::create_directory(d / "share.dat");
                                  WriteAll(d / "share.dat/inside", "x");
                                  return d / "share.dat";
                                },
                                "share.dat/inside", "x"},
                    FailureCase{"folder_missing",
                                [](const TempDir& d) { return d / "gone/share.dat"; }, "", ""}),
    [](const auto& row) { return row.param.name; });

TEST(CreateEmptyFile, CreatesPrivatelyAndNeverTouchesAnExistingFile) {
  TempDir dir;
  const std::string path = dir / "share.dat";
  ASSERT_TRUE(platform::CreateEmptyFile(path));
  EXPECT_TRUE(fs::is_regular_file(path));
  EXPECT_EQ(fs::file_size(path), 0u);
  EXPECT_EQ(ModeOf(path), 0600u);

  WriteAll(path, "keep");
  std::string error;
  EXPECT_FALSE(platform::CreateEmptyFile(path, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(ReadAll(path), "keep");
  EXPECT_FALSE(platform::CreateEmptyFile(dir / "gone/share.dat"));
}

}  // namespace

namespace {

// What a save killed mid-write leaves beside its file goes at the next load; anything else in
// the folder, even of a similar name, stays.
TEST(RemoveAbandonedFiles, RemovesOnlyTheLeftoversOfKilledSaves) {
  TempDir dir;
  const std::string target = dir / "share.dat";
  ASSERT_TRUE(WriteAll(target, "keep"));
  for (const char* name : {".share.dat.a1B2c3", ".share.dat.ZZZZZZ"}) {
    ASSERT_TRUE(WriteAll(dir / name, "torn"));
  }
  const std::vector<std::string> kept = {".share.dat.toolong", ".action.dat.a1B2c3", "notes",
                                         ".share.dat.sho"};
  for (const std::string& name : kept) ASSERT_TRUE(WriteAll(dir / name, "mine"));
  fs::create_directory(dir / ".share.dat.folder");  // not a file: never removed

  platform::RemoveAbandonedFiles(target);

  EXPECT_EQ(ReadAll(target), "keep");
  EXPECT_FALSE(fs::exists(dir / ".share.dat.a1B2c3"));
  EXPECT_FALSE(fs::exists(dir / ".share.dat.ZZZZZZ"));
  for (const std::string& name : kept) EXPECT_TRUE(fs::exists(dir / name)) << name;
  EXPECT_TRUE(fs::is_directory(dir / ".share.dat.folder"));
}

}  // namespace
