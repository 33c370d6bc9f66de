/*
 * Checks how an action's template turns into a command line and how that line starts a program.
 * The table and random tests call ExpandCommand alone and look at its text and its fits flag,
 * reading environment variables that are set once before the first test. The LaunchActionTest
 * fixture goes the whole way: LaunchAction starts a real process that records its arguments in a
 * file of a temporary folder, and the test polls for that file. CommandLineOf is checked both as
 * plain text and by starting a program whose path holds blanks.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "reporting/ActionLaunch.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Variables the expansion rows read; set before any test runs and never changed afterwards.
class LaunchEnvironment : public ::testing::Environment {
 public:
  // The 259 and 260 byte values lie on the two sides of the limit for one environment value: the
  // first is expanded, the second refuses the whole line. ORBELIN_TEST_PLACEHOLDER holds text that
  // is itself a placeholder, to show that expansion makes a single pass.
  void SetUp() override {
    setenv("ORBELIN_TEST_VALUE", "value with blanks", 1);
    setenv("ORBELIN_TEST_EMPTY", "", 1);
    unsetenv("ORBELIN_TEST_UNSET");
    setenv("ORBELIN_TEST_PLACEHOLDER", "%DRIVE%", 1);
    setenv("ORBELIN_TEST_259", std::string(259, 'v').c_str(), 1);
    setenv("ORBELIN_TEST_260", std::string(260, 'v').c_str(), 1);
  }
};
// The initializer registers the environment before main runs the tests, which is what puts SetUp
// ahead of the first one. googletest owns the object from then on, so nothing here deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new LaunchEnvironment);

// In these rows state picks the words: 0 gives CONNECT OK, 1 gives FAILOVER OK and 2 gives ERROR
// FAIL. The drive is a bare letter; the expansion adds the colon.
struct ExpandRow {
  const char* name;
  std::string tmpl;
  int state;
  char drive;
  std::string expected;
};

class ExpandCommandTest : public ::testing::TestWithParam<ExpandRow> {};

TEST_P(ExpandCommandTest, Expands) {
  const auto& row = GetParam();
  // Starts as false, so the check below passes only if ExpandCommand sets the flag itself.
  bool fits = false;
  EXPECT_EQ(ExpandCommand(row.tmpl, row.state, row.drive, &fits), row.expected);
  EXPECT_TRUE(fits);
}

const char kDefaultAction[] = ".\\action\\popnote.exe \"Drive %DRIVE%|%OPERATION% %STATUS%    |\"";

// A percent sign opens a name that runs to the next percent sign. In "100%% sure" that name is
// empty and vanishes, which leaves "100 sure"; in "run %DRIVE now" no second sign follows, so
// everything from the sign on is dropped and "run " remains.
INSTANTIATE_TEST_SUITE_P(
    Rows, ExpandCommandTest,
    ::testing::Values(
        ExpandRow{"DriveLowerCase", "%drive%", 0, 'E', "E:"},
        ExpandRow{"MixedCase", "%Drive% %oPeRaTiOn% %Status%", 0, 'K', "K: CONNECT OK"},
        ExpandRow{"Connect", "%OPERATION% %STATUS%", 0, 'E', "CONNECT OK"},
        ExpandRow{"Failover", "%OPERATION% %STATUS%", 1, 'E', "FAILOVER OK"},
        ExpandRow{"Error", "%OPERATION% %STATUS%", 2, 'E', "ERROR FAIL"},
        ExpandRow{"AdjacentPlaceholders", "%DRIVE%%STATUS%", 2, 'Z', "Z:FAIL"},
        ExpandRow{"EnvironmentValue", "x=%ORBELIN_TEST_VALUE%.", 0, 'E', "x=value with blanks."},
        ExpandRow{"UnsetVariableVanishes", "a%ORBELIN_TEST_UNSET%b", 0, 'E', "ab"},
        // A record's letter is not checked: a zero letter must not put a zero byte in the line.
        ExpandRow{"ZeroLetterDriveIsEmpty", "a%DRIVE%b", 0, 0, "ab"},
        ExpandRow{"EmptyVariableVanishes", "a%ORBELIN_TEST_EMPTY%b", 0, 'E', "ab"},
        ExpandRow{"ValueIsNotExpandedAgain", "%ORBELIN_TEST_PLACEHOLDER%", 0, 'E', "%DRIVE%"},
        ExpandRow{"DoublePercentVanishes", "100%% sure", 0, 'E', "100 sure"},
        ExpandRow{"TrailingPercentVanishes", "50%", 0, 'E', "50"},
        ExpandRow{"UnmatchedPercentDropsTheRest", "run %DRIVE now", 0, 'E', "run "},
        ExpandRow{"TextCopiedUnchanged", "  \"a  b\" 'c' \\d ", 0, 'E', "  \"a  b\" 'c' \\d "},
        ExpandRow{"Empty", "", 0, 'E', ""},
        ExpandRow{"DefaultActionFailover", kDefaultAction, 1, 'E',
                  ".\\action\\popnote.exe \"Drive E:|FAILOVER OK    |\""},
        ExpandRow{"DefaultActionError", kDefaultAction, 2, 'E',
                  ".\\action\\popnote.exe \"Drive E:|ERROR FAIL    |\""}),
    [](const auto& row) { return std::string(row.param.name); });

struct BoundRow {
  const char* name;
  std::string tmpl;
  bool fits;
  size_t size;  // of the expanded line when it fits
};

class ExpandBoundsTest : public ::testing::TestWithParam<BoundRow> {};

TEST_P(ExpandBoundsTest, LongLinesAreRefusedNotCut) {
  const auto& row = GetParam();
  // Starts as the opposite of the expected answer, so a flag left untouched fails in both kinds of
  // row.
  bool fits = !row.fits;
  std::string line = ExpandCommand(row.tmpl, 0, 'E', &fits);
  EXPECT_EQ(fits, row.fits);
  EXPECT_EQ(line.size(), row.fits ? row.size : 0u);
}

// The bound of 511 counts the expanded text, not the template: 509 letters plus "E:" make 511 and
// fit, 510 plus "E:" make 512 and do not. 600 percent signs are 300 empty names, so only the "x"
// is left. Two values of 259 with a blank between them would make 519.
INSTANTIATE_TEST_SUITE_P(
    Rows, ExpandBoundsTest,
    ::testing::Values(
        BoundRow{"PlainTextOf511Fits", std::string(511, 'a'), true, 511},
        BoundRow{"PlainTextOf512Refused", std::string(512, 'a'), false, 0},
        BoundRow{"PlaceholderReaching511Fits", std::string(509, 'a') + "%DRIVE%", true, 511},
        BoundRow{"PlaceholderReaching512Refused", std::string(510, 'a') + "%DRIVE%", false, 0},
        BoundRow{"VanishingPercentsDoNotCount", std::string(600, '%') + "x", true, 1},
        BoundRow{"EnvValueOf259Fits", "p %ORBELIN_TEST_259%", true, 261},
        BoundRow{"EnvValueOf260Refused", "p %ORBELIN_TEST_260%", false, 0},
        BoundRow{"TwoLongValuesOverflow", "%ORBELIN_TEST_259% %ORBELIN_TEST_259%", false, 0},
        BoundRow{"OverlongNameRefused", "%" + std::string(512, 'N') + "%", false, 0}),
    [](const auto& row) { return std::string(row.param.name); });

// Random templates of placeholders, percent signs and text, against random environment values:
// the line never exceeds the bound and a refused line is always empty.
TEST(ExpandCommandRandom, NeverOverruns) {
  // The fixed seed gives the same sequence on each run, so a failing template comes back when the
  // test is repeated.
  std::mt19937 random(20240611);
  const std::string pieces[] = {
      "%", "%%", "%DRIVE%", "%operation%", "%STATUS%", "%ORBELIN_FUZZ%", "%ORBELIN_TEST_UNSET%",
      "x", " ",  "\"q\""};
  for (int round = 0; round < 2000; ++round) {
    // Lengths run from 0 to 299, so some values pass the 259 byte limit and refuse the line on
    // their own, while others overflow it only when repeated.
    std::string value(random() % 300, static_cast<char>('a' + random() % 26));
    setenv("ORBELIN_FUZZ", value.c_str(), 1);
    std::string tmpl;
    for (size_t n = random() % 120; n > 0; --n) tmpl += pieces[random() % std::size(pieces)];
    bool fits = false;
    std::string line =
        ExpandCommand(tmpl, static_cast<int>(random() % 3), 'C' + random() % 24, &fits);
    ASSERT_LE(line.size(), kMaxCommandLine) << tmpl;
    if (!fits) {
      ASSERT_TRUE(line.empty()) << tmpl;
    }
  }
  unsetenv("ORBELIN_FUZZ");
}

class LaunchActionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X in place, so it needs a writable buffer, and afterwards tmpl
    // holds the name of the folder it made.
    std::string tmpl = (fs::temp_directory_path() / "orbelin-launch.XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    out_ = dir_ / "out";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // An action whose program writes the arguments it got, one "[arg]" line each, to out_.
  std::string Recorder(const std::string& args) const {
    // With sh -c the first word after the script becomes $0, here the output path, and the words
    // after it are what "for a" walks through. The script writes to a ".tmp" file and renames it,
    // so out_ appears only when complete and WaitForOutput never reads half of it.
    return "/bin/sh -c 'for a; do echo \"[$a]\"; done > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"' " +
           out_.string() + " " + args;
  }
  // Returns an empty text when the file has not appeared within the limit. A test that expects no
  // start waits out the full limit, which is why it passes a short one.
  std::string WaitForOutput(std::chrono::milliseconds limit = 5s) const {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!fs::exists(out_)) {
      if (std::chrono::steady_clock::now() > end) return "";
      std::this_thread::sleep_for(10ms);
    }
    std::ifstream in(out_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir_;
  fs::path out_;
};

TEST_F(LaunchActionTest, StartsTheExpandedLine) {
  // The quoted part stays one word although its placeholders are replaced, while the unquoted
  // "value with blanks" becomes three: the line is split into words after the expansion.
  std::string tmpl = Recorder("\"%DRIVE%|%OPERATION%|%STATUS%\" %ORBELIN_TEST_VALUE%");
  EXPECT_TRUE(LaunchAction(1, 'E', tmpl, 1));
  EXPECT_EQ(WaitForOutput(), "[E:|FAILOVER|OK]\n[value]\n[with]\n[blanks]\n");
}

TEST_F(LaunchActionTest, EnvironmentValuesCannotRunCommands) {
  // A shell would run both touch commands; the words must reach the program as they are.
  std::string marker = (dir_ / "injected").string();
  // The recorder is itself a shell script, but it receives these words as parameters and prints
  // them inside quotes, so it does not interpret them either.
  setenv("ORBELIN_TEST_META", ("$(touch " + marker + ") ; touch " + marker + " *").c_str(), 1);
  EXPECT_TRUE(LaunchAction(2, 'E', Recorder("%ORBELIN_TEST_META%"), 0));
  EXPECT_EQ(WaitForOutput(), "[$(touch]\n[" + marker + ")]\n[;]\n[touch]\n[" + marker + "]\n[*]\n");
  EXPECT_FALSE(fs::exists(marker));
  unsetenv("ORBELIN_TEST_META");
}

struct NoStartRow {
  const char* name;
  std::string args;
};

class LaunchActionNoStartTest : public LaunchActionTest,
                                public ::testing::WithParamInterface<NoStartRow> {};

TEST_P(LaunchActionNoStartTest, StartsNothing) {
  // An empty row must give an empty template; Recorder("") would still be a valid line and start
  // the shell.
  std::string tmpl = GetParam().args == "" ? "" : Recorder(GetParam().args);
  EXPECT_FALSE(LaunchAction(0, 'E', tmpl, 0));
  EXPECT_EQ(WaitForOutput(300ms), "");
}

INSTANTIATE_TEST_SUITE_P(Rows, LaunchActionNoStartTest,
                         ::testing::Values(NoStartRow{"EmptyTemplate", ""},
                                           NoStartRow{"LineTooLong", std::string(500, 'a')},
                                           NoStartRow{"ValueTooLong", "%ORBELIN_TEST_260%"}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(LaunchActionMissingProgram, ReturnsFalse) {
  // This line expands without trouble, so the false comes from the failed start itself and reaches
  // the caller.
  EXPECT_FALSE(LaunchAction(0, 'E', "/nonexistent/orbelin-action %DRIVE%", 0));
}

}  // namespace

// A program in a folder whose name the word splitting would take apart (an install folder with a
// blank, a quote and a backslash in it) still starts as one word, and its parameters stay words.
TEST_F(LaunchActionTest, ProgramPathWithBlanksStaysOneWord) {
  fs::path folder = dir_ / "My Apps 'x' \\ #1";
  fs::create_directories(folder);
  fs::path program = folder / "rec";
  {
    // The block closes the stream before the launch: the text must be on disk, and Linux refuses
    // to execute a file that is still open for writing.
    std::ofstream script(program);
    // Here $0 would be the script's own path, so the output path is written into the script
    // instead.
    script << "#!/bin/sh\nfor a; do echo \"[$a]\"; done > \"" << out_.string() << ".tmp\" && mv \""
           << out_.string() << ".tmp\" \"" << out_.string() << "\"\n";
  }
  fs::permissions(program, fs::perms::owner_all);
  std::string line = CommandLineOf(program.string(), "\"%DRIVE% ok\" two");
  EXPECT_TRUE(LaunchAction(0, 'F', line, 0));
  EXPECT_EQ(WaitForOutput(), "[F: ok]\n[two]\n");
}

struct CommandLineRow {
  const char* name;
  std::string program;
  std::string expected;
};

class CommandLineOfTest : public ::testing::TestWithParam<CommandLineRow> {};

TEST_P(CommandLineOfTest, QuotesOnlyAnExistingFileThatWouldFallApart) {
  EXPECT_EQ(CommandLineOf(GetParam().program, "-x"), GetParam().expected);
}

// These are the rows that stay unquoted: a file whose path holds nothing to split, and two texts
// that name no file. The parameters follow after one blank.
INSTANTIATE_TEST_SUITE_P(
    Rows, CommandLineOfTest,
    ::testing::Values(
        CommandLineRow{"PlainPath", "/bin/true", "/bin/true -x"},
        // Not a file: the text may carry options of the user's own, so it stays as written.
        CommandLineRow{"OptionsInProgramText", "/bin/echo hello", "/bin/echo hello -x"},
        CommandLineRow{"OldWindowsPath", ".\\action\\popnote.exe", ".\\action\\popnote.exe -x"}),
    [](const auto& row) { return std::string(row.param.name); });
