// Every input of fuzz/corpus/<target>/ replayed through its fuzz body in the unit build, so that
// an input a fuzzer once found (and every hand-made seed) stays a regression case of each build,
// the sanitizer builds included.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/FuzzTargets.h"
#include "reporting/ActionList.h"
#include "shell/Settings.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> broken;

void Record(const char* what) {
  broken.emplace_back(what);
}

struct Target {
  const char* name;
  int (*body)(const uint8_t*, size_t);
};

class FuzzCorpus : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzCorpus, EveryInputKeepsEveryRule) {
  const fs::path folder = fs::path(ORBELIN_FUZZ_CORPUS) / GetParam().name;
  ASSERT_TRUE(fs::is_directory(folder)) << folder;
  std::vector<fs::path> inputs;
  for (const auto& entry : fs::directory_iterator(folder)) inputs.push_back(entry.path());
  std::sort(inputs.begin(), inputs.end());
  ASSERT_FALSE(inputs.empty()) << "no corpus in " << folder;

  fuzztarget::SetFailureHandler(Record);
  for (const fs::path& input : inputs) {
    std::ifstream in(input, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    broken.clear();
    GetParam().body(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    for (const std::string& what : broken) ADD_FAILURE() << input.filename() << ": " << what;
  }
  fuzztarget::SetFailureHandler(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpus,
                         ::testing::Values(Target{"share_file", fuzztarget::ShareFile},
                                           Target{"action_file", fuzztarget::ActionFile},
                                           Target{"text_field", fuzztarget::TextField},
                                           Target{"expand_command", fuzztarget::ExpandCommand},
                                           Target{"settings_file", fuzztarget::SettingsFile}),
                         [](const auto& row) { return std::string(row.param.name); });

// Found by the action-file fuzzer: a record holding INT32_MAX made the next identifier overflow.
TEST(FoundByFuzzing, AnActionFileHoldingTheLargestIdentifierTakesNoNewAction) {
  const fs::path dir = fs::temp_directory_path() / ("orbelin-found-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  ActionRecord rec;
  std::memset(&rec, 0, sizeof rec);
  rec.id = INT32_MAX;
  rec.inUse = 1;
  {
    std::ofstream out(dir / CActionList::kFileName, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&rec), sizeof rec);
  }
  {
    CActionList list;
    ASSERT_EQ(list.Load(dir.string()), 1);
    EXPECT_EQ(list.NextId(), 0);
    ActionRecord fresh;
    std::memset(&fresh, 0, sizeof fresh);
    EXPECT_FALSE(list.Add(fresh));
    EXPECT_EQ(list.Count(), 1);
    ASSERT_NE(list.Find(INT32_MAX), nullptr);  // the record itself still works
    EXPECT_TRUE(list.Remove(INT32_MAX));
  }
  EXPECT_EQ(fs::file_size(dir / CActionList::kFileName), sizeof rec);
  fs::remove_all(dir);
}

// Found by the settings fuzzer: a later section header with a backslash and a digit hid the
// whole group from Qt's lazy lookup, so a lock set there was not read, yet came back after the
// program's own save. Both files are read whole now.
class FoundInSettings : public ::testing::TestWithParam<bool> {};

TEST_P(FoundInSettings, ADamagedSectionHeaderHidesNoValue) {
  const bool machineWide = GetParam();
  const fs::path dir =
      fs::temp_directory_path() / ("orbelin-found-settings-" + std::to_string(::getpid()) +
                                   (machineWide ? "-machine" : "-user"));
  fs::create_directories(dir / "user" / "Tamrik");
  fs::create_directories(dir / "machine" / "Tamrik");
  ::setenv("HOME", dir.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir / "user").c_str(), 1);
  ::setenv("XDG_CONFIG_DIRS", (dir / "machine").c_str(), 1);
  {
    std::ofstream out(dir / (machineWide ? "machine" : "user") / "Tamrik" / "ORBELIN.conf");
    out << "[Settings]\nAllowSave=0\nInterval=9\n[Settings\\1]\nx=1\n";
  }
  CSettings settings;
  settings.Load();
  EXPECT_EQ(settings.AllowSave, 0);
  EXPECT_EQ(settings.Interval, 9);
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Files, FoundInSettings, ::testing::Bool(),
                         [](const auto& row) { return row.param ? "MachineWide" : "User"; });

}  // namespace
