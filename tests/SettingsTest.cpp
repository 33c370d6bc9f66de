/*
 * Checks how CSettings finds, reads, corrects and saves its values, by writing real ini files
 * under a temporary root and comparing loaded fields or raw file bytes. The fixture points HOME
 * and the XDG variables into that root and swaps the system-log socket paths; both are
 * process-wide state, so it puts them back after each test. A typical test writes the user's file,
 * the machine-wide file or both, then takes a fresh CSettings from Loaded(). Tests of saving go on
 * to call Save() and read the file or load again. Changes to the environment or the sockets must
 * come before the load that is meant to see them.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSettings>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>

#include "platform/SystemLog.h"
#include "shell/Settings.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty text, just like an empty file, so this alone cannot
// tell the two apart.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteText(const std::string& path, const std::string& text) {
  // An output stream does not create folders, and in a fresh root the file's parent folders are
  // not there yet.
  fs::create_directories(fs::path(path).parent_path());
  // The old content is replaced, not extended. The temporary stream closes at the end of the
  // statement, so the text is in the file before the next load.
  std::ofstream(path, std::ios::binary) << text;
}

// A bound AF_UNIX datagram socket: what a running journal or syslog daemon leaves in the file
// system.
class BoundSocket {
 public:
  explicit BoundSocket(const std::string& path) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // copy() adds no terminator; the zeroed address supplies it, because the last byte is never
    // written.
    path.copy(addr.sun_path, sizeof addr.sun_path - 1);
    // A failure is only remembered here, since a gtest ASSERT cannot be used in a constructor. The
    // caller has to check ok().
    ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  // Closing leaves the socket file in place; it disappears when the test's root folder is removed.
  ~BoundSocket() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return ok_; }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

// Keys of the "[Settings]" section of an ini text.
std::set<std::string> KeysOf(const std::string& ini) {
  // A set drops the order and any duplicates, so callers compare only which keys are present.
  std::set<std::string> keys;
  std::istringstream in(ini);
  std::string line;
  bool inSettings = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '[') {
      // Only the start of the line is compared, so a carriage return after the bracket does not
      // matter. Any other header ends the section.
      inSettings = line.rfind("[Settings]", 0) == 0;
      continue;
    }
    // The key is everything before the first "=", blanks included: "Interval = 6" gives "Interval
    // " with its blank. Lines without "=" are passed over.
    size_t eq = line.find('=');
    if (inSettings && eq != std::string::npos) keys.insert(line.substr(0, eq));
  }
  return keys;
}

// Every test gets its own home, config, system-config and data folders, and by default no system
// log. The paths are fresh per test, so QSettings' process-wide file cache never carries a file
// from one test into the next.
class SettingsTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/orbelin-settings-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    SetEnv("HOME", root_ + "/home");
    SetEnv("XDG_CONFIG_HOME", root_ + "/config");
    // Two folders are listed so that a test can put a file in the second one and show that it is
    // not read.
    SetEnv("XDG_CONFIG_DIRS", root_ + "/etc-xdg:" + root_ + "/etc-xdg2");
    SetEnv("XDG_DATA_HOME", root_ + "/data");
    // The call hands back the paths that were set before, which TearDown needs. Nothing is bound
    // at either new path, so the system log counts as unreachable.
    savedSockets_ =
        platform::SetSystemLogSockets({root_ + "/no-journal.sock", root_ + "/no-devlog.sock"});
  }

  void TearDown() override {
    platform::SetSystemLogSockets(savedSockets_);
    // An empty optional means that the variable did not exist before the test. It is then removed,
    // because an empty variable is not the same as a missing one.
    for (auto& [name, value] : savedEnv_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    // With an error code, a failed removal does not throw out of the teardown.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  void SetEnv(const std::string& name, const std::optional<std::string>& value) {
    // Only the first change of a variable records its old value. XDG_DATA_HOME, for example, is
    // set in SetUp and again by some tests; saving it twice would restore the test's own path
    // instead of the original.
    if (!savedEnv_.count(name)) {
      const char* old = std::getenv(name.c_str());
      savedEnv_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    // An empty optional removes the variable, while an empty string sets it to nothing.
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }

  // Makes a system log reachable for the rest of the test: a real socket where /dev/log would be.
  void MakeSystemLogReachable() {
    // Call this at most once per test: the socket file outlives its descriptor, so a second bind
    // to the same path would fail. The member keeps the socket open until the fixture is
    // destroyed.
    devLog_.emplace(root_ + "/devlog.sock");
    ASSERT_TRUE(devLog_->ok());
    // The returned paths are dropped on purpose. They are the pair from SetUp, and savedSockets_
    // must keep the original ones.
    platform::SetSystemLogSockets({root_ + "/no-journal.sock", root_ + "/devlog.sock"});
  }

  // Spelled out here instead of being asked from CSettings, so that tests can check the class's
  // own answer against it.
  std::string UserFile() const { return root_ + "/config/Tamrik/ORBELIN.conf"; }
  std::string MachineFile() const { return root_ + "/etc-xdg/Tamrik/ORBELIN.conf"; }
  // The header is always written first and the whole file is replaced, so a body may open another
  // group but cannot put anything before "[Settings]".
  void WriteUser(const std::string& body) { WriteText(UserFile(), "[Settings]\n" + body); }
  void WriteMachine(const std::string& body) { WriteText(MachineFile(), "[Settings]\n" + body); }

  // Every call reads the files again into a new object, which is how tests see what a save really
  // left on disk. EXPECT is used because ASSERT needs a function returning void; after a failed
  // load the object is still returned.
  CSettings Loaded() {
    CSettings s;
    EXPECT_TRUE(s.Load());
    return s;
  }

  std::string root_;

 private:
  // The value each variable had before the test first changed it; empty if it was not set.
  std::map<std::string, std::optional<std::string>> savedEnv_;
  platform::SystemLogSockets savedSockets_;
  std::optional<BoundSocket> devLog_;
};

// Loading must have no side effects: neither the file nor its config folder may appear just
// because the settings were read.
TEST_F(SettingsTest, NoFilesGiveTheDefaultsAndCreateNothing) {
  CSettings s = Loaded();
  EXPECT_EQ(s.Sound, 0);
  EXPECT_EQ(s.Log, 0);
  EXPECT_EQ(s.LogType, 0);
  EXPECT_EQ(s.Interval, 4);
  EXPECT_EQ(s.AllowSave, 1);
  EXPECT_EQ(s.PrgPath, 0);
  EXPECT_EQ(s.NASWinMin, 1);
  EXPECT_EQ(s.ThreadMode, 1);
  for (const std::string* text : {&s.Error, &s.Failover, &s.Connect, &s.LogFile, &s.NASShutdown})
    EXPECT_EQ(*text, "");
  // The default is built from HOME, which the fixture set to the "home" folder under the root.
  EXPECT_EQ(s.DriveRoot, root_ + "/home/Drives");
  EXPECT_FALSE(fs::exists(UserFile()));
  EXPECT_FALSE(fs::exists(root_ + "/config"));
}

// On Linux Qt's native format is its ini format under the ".conf" name (IniFormat would pick
// ".ini"); the user's file is exactly the one Qt's own user-scope settings use.
TEST_F(SettingsTest, UserFileIsWhereQtPutsTheUserScopeFile) {
  QSettings qt(QSettings::NativeFormat, QSettings::UserScope, "Tamrik", "ORBELIN");
  // Checked against Qt's answer and against the fixture's literal path, so the two sources cannot
  // agree on a wrong folder unnoticed.
  EXPECT_EQ(qt.fileName().toStdString(), CSettings::UserFilePath());
  EXPECT_EQ(CSettings::UserFilePath(), UserFile());
}

struct MachinePathCase {
  const char* name;
  std::optional<std::string> dirs;  // XDG_CONFIG_DIRS; nullopt = unset
  std::string expected;             // "@" stands for the test's root folder
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of the struct.
// Without it, a failure would print the raw bytes of the case.
void PrintTo(const MachinePathCase& c, std::ostream* os) {
  *os << c.name;
}

class MachinePathTest : public SettingsTest, public testing::WithParamInterface<MachinePathCase> {};

TEST_P(MachinePathTest, FirstFolderOfConfigDirs) {
  auto subst = [this](std::string s) {
    // Replaces every "@", so "@/a:@/b" becomes two folders under the root. The loop ends because
    // the root's own path contains no "@".
    for (size_t at; (at = s.find('@')) != std::string::npos;) s.replace(at, 1, root_);
    return s;
  };
  const MachinePathCase& c = GetParam();
  // Keeps "unset" and "empty" apart as inputs; both are expected to lead to /etc/xdg.
  SetEnv("XDG_CONFIG_DIRS", c.dirs ? std::optional<std::string>(subst(*c.dirs)) : std::nullopt);
  EXPECT_EQ(CSettings::MachineFilePath(), subst(c.expected));
}

// An entry that is not absolute is passed over: "rel:@/b" gives the file under "@/b". The names
// become part of the test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, MachinePathTest,
    testing::Values(MachinePathCase{"unset", std::nullopt, "/etc/xdg/Tamrik/ORBELIN.conf"},
                    MachinePathCase{"empty", "", "/etc/xdg/Tamrik/ORBELIN.conf"},
                    MachinePathCase{"first_of_two", "@/a:@/b", "@/a/Tamrik/ORBELIN.conf"},
                    MachinePathCase{"relative_skipped", "rel:@/b", "@/b/Tamrik/ORBELIN.conf"}),
    [](const auto& row) { return row.param.name; });

// The second folder's 9 must not show; the result stays at the default of 4.
TEST_F(SettingsTest, OnlyTheFirstConfigDirIsRead) {
  WriteText(root_ + "/etc-xdg2/Tamrik/ORBELIN.conf", "[Settings]\nInterval=9\n");
  EXPECT_EQ(Loaded().Interval, 4);
}

struct CorrectionCase {
  const char* name;
  std::string userIni;
  bool systemLog;
  // Expected values in the order of the table's last four columns: "false, 0, 2, 0, 0" means no
  // system log, then Sound 0, Interval 2, Log 0 and LogType 0.
  int sound, interval, log, logType;
};

void PrintTo(const CorrectionCase& c, std::ostream* os) {
  *os << c.name;
}

class CorrectionTest : public SettingsTest, public testing::WithParamInterface<CorrectionCase> {};

TEST_P(CorrectionTest, InconsistentCombinationsAreCorrected) {
  const CorrectionCase& c = GetParam();
  // Must happen before the load, because that is when an unreachable system log is corrected away.
  if (c.systemLog) MakeSystemLogReachable();
  WriteUser(c.userIni);
  CSettings s = Loaded();
  EXPECT_EQ(s.Sound, c.sound);
  EXPECT_EQ(s.Interval, c.interval);
  EXPECT_EQ(s.Log, c.log);
  EXPECT_EQ(s.LogType, c.logType);
}

// An Interval below 2 is raised to 2, while a missing one gives 4. Sound needs a wave file and
// logging to a file needs a name, or they are switched off. An unreachable system log resets both
// Log and LogType.
INSTANTIATE_TEST_SUITE_P(
    Cases, CorrectionTest,
    testing::Values(
        CorrectionCase{"interval_0", "Interval=0\n", false, 0, 2, 0, 0},
        CorrectionCase{"interval_1", "Interval=1\n", false, 0, 2, 0, 0},
        CorrectionCase{"interval_negative", "Interval=-7\n", false, 0, 2, 0, 0},
        CorrectionCase{"interval_2_kept", "Interval=2\n", false, 0, 2, 0, 0},
        CorrectionCase{"log_file_without_name", "Log=1\nLogType=0\n", false, 0, 4, 0, 0},
        CorrectionCase{"log_file_with_name", "Log=1\nLogType=0\nLogFile=/x.log\n", false, 0, 4, 1,
                       0},
        CorrectionCase{"sound_without_waves", "Sound=1\n", false, 0, 4, 0, 0},
        CorrectionCase{"sound_with_error_wave", "Sound=1\nError=/e.wav\n", false, 1, 4, 0, 0},
        CorrectionCase{"sound_with_connect_wave", "Sound=1\nConnect=/c.wav\n", false, 1, 4, 0, 0},
        CorrectionCase{"system_log_unreachable", "Log=1\nLogType=1\n", false, 0, 4, 0, 0},
        CorrectionCase{"system_log_reachable", "Log=1\nLogType=1\n", true, 0, 4, 1, 1},
        // The file check runs before the system-log check and sees LogType 1: Log is turned off
        // only by the latter, the log file name plays no part.
        CorrectionCase{"system_log_off_with_file", "Log=1\nLogType=1\nLogFile=/x.log\n", false, 0,
                       4, 0, 0}),
    [](const auto& row) { return row.param.name; });

// Each value present in the machine-wide file beats the user's; the values it does not name keep
// the user's.
struct OverrideCase {
  const char* key;
  std::string userValue, machineValue;
  // Returns the field as text, so numbers and strings go through the same comparison.
  std::function<std::string(const CSettings&)> field;
};

void PrintTo(const OverrideCase& c, std::ostream* os) {
  *os << c.key;
}

class MachineOverrideTest : public SettingsTest,
                            public testing::WithParamInterface<OverrideCase> {};

TEST_P(MachineOverrideTest, MachineValueWins) {
  const OverrideCase& c = GetParam();
  MakeSystemLogReachable();
  // Keeps the corrections out of the way: wave files and a log file are named.
  const std::string base = "Error=/e.wav\nLogFile=/l.log\nInterval=7\n";
  std::string key = c.key;
  // For Error, LogFile and Interval the key now stands twice in the file, and the last line
  // counts: "Interval=7" followed by "Interval=5" loads as 5.
  WriteUser(base + key + "=" + c.userValue + "\n");
  // Shows the user's value in effect first. Each row's two values differ, so the later check sees
  // a real change.
  EXPECT_EQ(c.field(Loaded()), c.userValue) << "user value without a machine file";
  WriteMachine(key + "=" + c.machineValue + "\n");
  CSettings s = Loaded();
  EXPECT_EQ(c.field(s), c.machineValue);
  // Interval and Error serve as controls that the machine file does not name. Each is left out
  // when it is the key under test, as its value has then been replaced.
  if (key != "Interval") {
    EXPECT_EQ(s.Interval, 7);
  }
  if (key != "Error") {
    EXPECT_EQ(s.Error, "/e.wav");
  }
}

std::string Num(int v) {
  return std::to_string(v);
}

INSTANTIATE_TEST_SUITE_P(
    Values, MachineOverrideTest,
    testing::Values(
        OverrideCase{"Sound", "0", "1", [](const CSettings& s) { return Num(s.Sound); }},
        OverrideCase{"Error", "/u.wav", "/m.wav", [](const CSettings& s) { return s.Error; }},
        OverrideCase{"Failover", "/u.wav", "/m.wav", [](const CSettings& s) { return s.Failover; }},
        OverrideCase{"Connect", "/u.wav", "/m.wav", [](const CSettings& s) { return s.Connect; }},
        OverrideCase{"Log", "0", "1", [](const CSettings& s) { return Num(s.Log); }},
        OverrideCase{"LogType", "0", "1", [](const CSettings& s) { return Num(s.LogType); }},
        OverrideCase{"LogFile", "/u.log", "/m.log", [](const CSettings& s) { return s.LogFile; }},
        OverrideCase{"Interval", "5", "9", [](const CSettings& s) { return Num(s.Interval); }},
        OverrideCase{"NASShutdown", "u-off", "m-off",
                     [](const CSettings& s) { return s.NASShutdown; }},
        OverrideCase{"NASWinMin", "1", "0", [](const CSettings& s) { return Num(s.NASWinMin); }},
        OverrideCase{"AllowSave", "1", "0", [](const CSettings& s) { return Num(s.AllowSave); }},
        OverrideCase{"PrgPath", "0", "1", [](const CSettings& s) { return Num(s.PrgPath); }},
        OverrideCase{"ThreadMode", "1", "0", [](const CSettings& s) { return Num(s.ThreadMode); }},
        OverrideCase{"DriveRoot", "/u/drives", "/m/drives",
                     [](const CSettings& s) { return s.DriveRoot; }}),
    [](const auto& row) { return std::string(row.param.key); });

// Naming a text with nothing after "=" counts as a value, unlike leaving the key out.
TEST_F(SettingsTest, MachineEmptyStringStillOverrides) {
  WriteUser("NASShutdown=ssh nas poweroff\n");
  WriteMachine("NASShutdown=\n");
  EXPECT_EQ(Loaded().NASShutdown, "");
}

TEST_F(SettingsTest, MachineValueWinsAgainAfterTheUserSavedIt) {
  WriteMachine("Interval=9\n");
  const std::string machineBefore = ReadText(MachineFile());
  CSettings s = Loaded();
  ASSERT_EQ(s.Interval, 9);
  // The save succeeds and the user's file holds 5, yet the next load gives 9 again, because the
  // machine-wide value is applied on every load.
  s.Interval = 5;
  EXPECT_EQ(s.Save(), 1);
  EXPECT_NE(ReadText(UserFile()).find("Interval=5"), std::string::npos);
  EXPECT_EQ(Loaded().Interval, 9);
  EXPECT_EQ(ReadText(MachineFile()), machineBefore);
}

TEST_F(SettingsTest, SaveWritesOnlyTheEditableValues) {
  WriteMachine("Connect=/m.wav\n");
  const std::string machineBefore = ReadText(MachineFile());
  CSettings s = Loaded();
  // ThreadMode, PrgPath and DriveRoot are changed in memory but must not reach the file.
  s.ThreadMode = 0;
  s.PrgPath = 1;
  s.DriveRoot = "/elsewhere";
  s.Sound = 1;
  ASSERT_EQ(s.Save(), 1);
  // There was no user's file before, so each key found was written by Save(). Comparing whole sets
  // catches a missing key as well as an extra one.
  EXPECT_EQ(KeysOf(ReadText(UserFile())),
            (std::set<std::string>{"Sound", "Log", "Interval", "NASWinMin", "LogType", "Error",
                                   "Failover", "LogFile", "Connect", "NASShutdown"}));
  EXPECT_EQ(ReadText(MachineFile()), machineBefore);
}

TEST_F(SettingsTest, SaveKeepsTheUsersOtherValues) {
  // Both values differ from their defaults, so a save that lost these lines would show up in the
  // second load.
  WriteUser("ThreadMode=0\nDriveRoot=/my/drives\n");
  CSettings s = Loaded();
  ASSERT_EQ(s.Save(), 1);
  CSettings again = Loaded();
  EXPECT_EQ(again.ThreadMode, 0);
  EXPECT_EQ(again.DriveRoot, "/my/drives");
}

TEST_F(SettingsTest, SavedValuesLoadBackUnchanged) {
  // Without a reachable system log, the load after the save would turn Log and LogType back to 0.
  MakeSystemLogReachable();
  CSettings s = Loaded();
  s.Sound = 1;
  s.Log = 1;
  s.LogType = 1;
  s.Interval = 17;
  s.NASWinMin = 0;
  s.Error = "/snd/fehler, laut.wav";
  // The literal is split because a hex escape takes in every hex digit that follows: the "be" of
  // "ber" would become part of the character code.
  s.Failover =
      "/snd/\xC3\xBC"
      "ber;gang.wav";
  s.Connect = "  /snd/leading space.wav";
  s.LogFile = "/var/log/a=b#c.log";
  s.NASShutdown = "ssh \"nas\" 'poweroff now', \\ok @x %HOME%";
  ASSERT_EQ(s.Save(), 1);
  CSettings back = Loaded();
  EXPECT_EQ(back.Sound, 1);
  EXPECT_EQ(back.Log, 1);
  EXPECT_EQ(back.LogType, 1);
  EXPECT_EQ(back.Interval, 17);
  EXPECT_EQ(back.NASWinMin, 0);
  EXPECT_EQ(back.Error, s.Error);
  EXPECT_EQ(back.Failover, s.Failover);
  EXPECT_EQ(back.Connect, s.Connect);
  EXPECT_EQ(back.LogFile, s.LogFile);
  EXPECT_EQ(back.NASShutdown, s.NASShutdown);
}

// Saving has a lower limit of its own, 1, and also corrects the object. Loading raises anything
// below 2 to 2, so the saved 1 would come back as 2.
TEST_F(SettingsTest, SaveRaisesIntervalBelowOneToOne) {
  CSettings s = Loaded();
  s.Interval = 0;
  ASSERT_EQ(s.Save(), 1);
  EXPECT_EQ(s.Interval, 1);
  EXPECT_NE(ReadText(UserFile()).find("Interval=1\n"), std::string::npos);
}

// Until a load has run, the object holds nothing read from the files, so Save() refuses with 0 and
// creates no file.
TEST_F(SettingsTest, SaveBeforeLoadDoesNothing) {
  CSettings s;
  EXPECT_EQ(s.Save(), 0);
  EXPECT_FALSE(fs::exists(UserFile()));
}

TEST_F(SettingsTest, MachineAllowSaveZeroLocksTheUsersFile) {
  WriteUser("AllowSave=1\nInterval=6\n");
  WriteMachine("AllowSave=0\n");
  const std::string userBefore = ReadText(UserFile());
  CSettings s = Loaded();
  ASSERT_EQ(s.AllowSave, 0);
  s.Interval = 30;
  // Save() returns 1 although nothing is written, so its result does not tell whether the file
  // changed.
  EXPECT_EQ(s.Save(), 1);
  EXPECT_EQ(ReadText(UserFile()), userBefore);
}

TEST_F(SettingsTest, WrongTypeInTheUsersFileTakesTheDefault) {
  // Each bad value falls back by itself, and the valid Sound next to it is still read. The Error
  // wave is there because Sound would otherwise be corrected to 0.
  WriteUser("Interval=often\nNASWinMin=yes\nThreadMode=\nAllowSave=1x\nSound=1\nError=/e.wav\n");
  CSettings s = Loaded();
  EXPECT_EQ(s.Interval, 4);
  EXPECT_EQ(s.NASWinMin, 1);
  EXPECT_EQ(s.ThreadMode, 1);
  EXPECT_EQ(s.AllowSave, 1);
  EXPECT_EQ(s.Sound, 1);
}

// A bad machine-wide number counts as not given. The expected 7 and 0 are the user's; falling back
// to the defaults would give 4 and 1. An empty number is therefore ignored, whereas an empty text
// overrides.
TEST_F(SettingsTest, WrongTypeInTheMachineFileLeavesTheUsersValue) {
  WriteUser("Interval=7\nNASWinMin=0\n");
  WriteMachine("Interval=often\nNASWinMin=\n");
  CSettings s = Loaded();
  EXPECT_EQ(s.Interval, 7);
  EXPECT_EQ(s.NASWinMin, 0);
}

TEST_F(SettingsTest, MachineStringsAreCutAtACharacterBoundary) {
  // 253 bytes, then a two-byte character that would end at byte 255: one too many.
  const std::string longText = std::string(253, 'a') + "\xC3\xA4";
  // The text has 255 bytes and the machine-wide limit is 254. Cutting at 254 would split the last
  // character, so the whole character goes and 253 bytes remain. The 300 one-byte letters of
  // DriveRoot are cut to exactly 254.
  WriteUser("NASShutdown=" + longText + "\nLogFile=" + longText + "\n");
  EXPECT_EQ(Loaded().NASShutdown, longText) << "the user's file is not limited";
  WriteMachine("NASShutdown=" + longText + "\nDriveRoot=" + std::string(300, 'd') + "\n");
  CSettings s = Loaded();
  EXPECT_EQ(s.NASShutdown, std::string(253, 'a'));
  EXPECT_EQ(s.DriveRoot, std::string(254, 'd'));
  // The machine file does not name LogFile, so the user's long text stays whole.
  EXPECT_EQ(s.LogFile, longText);
}

// Qt's ini reader would split a value at an unquoted comma into a list; here it has to stay one
// text.
TEST_F(SettingsTest, HandWrittenTextWithCommasStaysOneText) {
  WriteMachine("NASShutdown=ssh nas poweroff, now\n");
  EXPECT_EQ(Loaded().NASShutdown, "ssh nas poweroff, now");
}

// Every hand-written value is everything after the first "=" of its line, exactly, in the
// user's file and in the machine-wide one.
struct HandWrittenCase {
  const char* name;
  std::string group;  // the lines of the [Settings] group
  std::string nasShutdown;
  // When false, the user's file alone gives the empty default, and the machine-wide file must
  // leave the user's text in force.
  bool named = true;  // the lines set NASShutdown at all
};

void PrintTo(const HandWrittenCase& c, std::ostream* os) {
  *os << c.name;
}

class HandWrittenTest : public SettingsTest, public testing::WithParamInterface<HandWrittenCase> {};

TEST_P(HandWrittenTest, IsReadExactly) {
  const HandWrittenCase& c = GetParam();
  WriteUser(c.group);
  EXPECT_EQ(Loaded().NASShutdown, c.nasShutdown) << "user's file";
  // Replaces the case's lines with a recognizable text, so that an ignored machine-wide line can
  // be told from one that sets an empty value.
  WriteUser("NASShutdown=from the user\n");
  WriteMachine(c.group);
  EXPECT_EQ(Loaded().NASShutdown, c.named ? c.nasShutdown : "from the user") << "machine-wide file";
}

// Blanks around the key are dropped but those after "=" belong to the value: "NASShutdown =
// /bin/off" gives " /bin/off". The carriage return of a Windows line end is not part of the value.
// In the last case the mark follows the header, so it becomes part of the key, which then no
// longer matches.
INSTANTIATE_TEST_SUITE_P(
    Values, HandWrittenTest,
    testing::Values(
        HandWrittenCase{"quotes", "NASShutdown=/usr/local/bin/nas-off --reason \"end of day\"\n",
                        "/usr/local/bin/nas-off --reason \"end of day\""},
        HandWrittenCase{"backslashes", "NASShutdown=C:\\snd\\fail.wav\n", "C:\\snd\\fail.wav"},
        HandWrittenCase{"backslashes_that_look_like_escapes", "NASShutdown=C:\\temp\\new\\x41\n",
                        "C:\\temp\\new\\x41"},
        HandWrittenCase{"comma_without_a_blank", "NASShutdown=/snd/a,b.wav\n", "/snd/a,b.wav"},
        HandWrittenCase{"equals_inside", "NASShutdown=ssh nas poweroff --when=now\n",
                        "ssh nas poweroff --when=now"},
        HandWrittenCase{"semicolon_and_hash", "NASShutdown=off; sync #now\n", "off; sync #now"},
        HandWrittenCase{"trailing_blanks", "NASShutdown=/bin/off  \n", "/bin/off  "},
        HandWrittenCase{"leading_blank_and_tab", "NASShutdown= \t/bin/off\n", " \t/bin/off"},
        HandWrittenCase{"quoted_as_a_whole", "NASShutdown=\"/bin/off\"\n", "\"/bin/off\""},
        HandWrittenCase{"single_at", "NASShutdown=@reboot\n", "@reboot"},
        HandWrittenCase{"blanks_around_the_key", "NASShutdown = /bin/off\n", " /bin/off"},
        HandWrittenCase{"windows_line_ends", "Interval=5\r\nNASShutdown=/bin/off\r\n", "/bin/off"},
        HandWrittenCase{"empty", "NASShutdown=\n", ""},
        HandWrittenCase{"last_line_without_end", "NASShutdown=/bin/off", "/bin/off"},
        HandWrittenCase{"the_last_line_counts", "NASShutdown=first\nNASShutdown=second\n",
                        "second"},
        HandWrittenCase{"a_line_without_equals_is_no_value", "NASShutdown\n", "", false},
        HandWrittenCase{"other_groups_are_not_ours", "[Other]\nNASShutdown=elsewhere\n", "", false},
        HandWrittenCase{"a_byte_order_mark", "\xEF\xBB\xBFNASShutdown=/bin/off\n", "", false}),
    [](const auto& row) { return std::string(row.param.name); });

// A byte-order mark before the group's header (a file saved by a Windows editor).
TEST_F(SettingsTest, AByteOrderMarkBeforeTheGroupIsNoPartOfIt) {
  // Written directly, because WriteUser would put the header before the mark. A header that was
  // not recognized would leave Interval at 4.
  WriteText(UserFile(), "\xEF\xBB\xBF[Settings]\nInterval=7\n");
  EXPECT_EQ(Loaded().Interval, 7);
}

// Files that the program's earlier writer (Qt's own ini format) saved: its escaped texts read as
// the texts it was given.
TEST_F(SettingsTest, ValuesOfTheEarlierWriterStillReadRight) {
  const std::vector<std::string> texts = {"/snd/fehler, laut.wav",
                                          "C:\\snd\\fail.wav",
                                          "nas-off --reason \"end of day\"",
                                          " leading",
                                          "trailing ",
                                          "a=b",
                                          "x;y",
                                          "@at",
                                          "\xC3\xBC"
                                          "ber\\\"all\"",
                                          "plain"};
  for (const std::string& text : texts) {
    {
      // The inner scope ends the QSettings object before the load, so the file is complete and no
      // second writer is still open on it.
      QSettings older(QString::fromStdString(UserFile()), QSettings::IniFormat);
      older.beginGroup(QStringLiteral("Settings"));
      older.setValue(QStringLiteral("NASShutdown"), QString::fromStdString(text));
      older.setValue(QStringLiteral("Interval"), 6);
      older.endGroup();
      older.sync();
    }
    CSettings s = Loaded();
    EXPECT_EQ(s.NASShutdown, text) << ReadText(UserFile());
    EXPECT_EQ(s.Interval, 6);
    // The next round starts without a file, so its text cannot be mixed with this one's.
    fs::remove(UserFile());
  }
}

TEST_F(SettingsTest, SaveKeepsEveryOtherLineAndGroupAsItIs) {
  // The same keys stand in the groups before and after "[Settings]" as decoys: neither the 99 nor
  // "not ours" may be read or changed.
  const std::string before =
      "; written by hand\r\n"
      "[General]\r\n"
      "Interval=99\r\n"
      "\r\n"
      "[Settings]\r\n"
      "# the administrator's note\r\n"
      "Interval = 6\r\n"
      "Custom=keep me, exactly \r\n"
      "\r\n"
      "[Zzz]\r\n"
      "NASShutdown=not ours\r\n";
  WriteText(UserFile(), before);
  CSettings s = Loaded();
  ASSERT_EQ(s.Interval, 6);
  s.Interval = 8;
  s.NASShutdown = "off \"now\"";
  ASSERT_EQ(s.Save(), 1);
  const std::string after = ReadText(UserFile());
  // A key already in the group is changed in its place. Missing ones are added after the group's
  // last line with content, before the blank line that separates the next group, and they take on
  // the file's Windows line ends.
  EXPECT_EQ(after,
            "; written by hand\r\n"
            "[General]\r\n"
            "Interval=99\r\n"
            "\r\n"
            "[Settings]\r\n"
            "# the administrator's note\r\n"
            "Interval =8\r\n"  // the key as it was written; the value is exactly "8"
            "Custom=keep me, exactly \r\n"
            "Sound=0\r\n"
            "Log=0\r\n"
            "NASWinMin=1\r\n"
            "LogType=0\r\n"
            "Error=\r\n"
            "Failover=\r\n"
            "LogFile=\r\n"
            "Connect=\r\n"
            "NASShutdown=off \"now\"\r\n"
            "\r\n"
            "[Zzz]\r\n"
            "NASShutdown=not ours\r\n");
  EXPECT_EQ(Loaded().NASShutdown, "off \"now\"");
}

// Values that would read as the earlier writer's escaped texts are saved in that form, so every
// value reads back as it was saved.
TEST_F(SettingsTest, ValuesThatLookEscapedSurviveASave) {
  const std::vector<std::string> texts = {"\"/snd/a,b.wav\"",   "C:\\\\double", "@@twice",
                                          "\" quoted blank \"", "\\\"",         "plain"};
  for (const std::string& text : texts) {
    // The file stays between rounds, so each save also has to replace the text left by the round
    // before.
    CSettings s = Loaded();
    s.Connect = text;
    ASSERT_EQ(s.Save(), 1);
    EXPECT_EQ(Loaded().Connect, text) << ReadText(UserFile());
  }
}

TEST_F(SettingsTest, DataFolderIsCreatedPrivate) {
  SetEnv("XDG_DATA_HOME", root_ + "/deep/data");
  CSettings s = Loaded();
  const std::string folder = s.GetDataFolder();
  EXPECT_EQ(folder, root_ + "/deep/data/orbelin");
  // The parent folders that had to be created are checked too. The mask 077 covers the group's and
  // others' rights: a mode of 0755 would leave 055 and fail.
  for (const std::string& dir : {root_ + "/deep", root_ + "/deep/data", folder}) {
    struct stat st {};
    ASSERT_EQ(stat(dir.c_str(), &st), 0) << dir;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u) << dir;
  }
  EXPECT_EQ(s.GetDataFolder(), folder) << "an existing folder is fine";
}

TEST_F(SettingsTest, DataFolderFallsBackToHome) {
  // With the variable missing, the folder is expected at its usual place below HOME, and its
  // parents have to be created as well.
  SetEnv("XDG_DATA_HOME", std::nullopt);
  CSettings s = Loaded();
  EXPECT_EQ(s.GetDataFolder(), root_ + "/home/.local/share/orbelin");
  EXPECT_TRUE(fs::is_directory(root_ + "/home/.local/share/orbelin"));
}

TEST_F(SettingsTest, PrgPathKeepsTheDataInTheCurrentFolder) {
  WriteUser("PrgPath=1\n");
  CSettings s = Loaded();
  // The path is relative, so it follows the process's working folder. The folder under
  // XDG_DATA_HOME must not be created in this mode.
  EXPECT_EQ(s.GetDataFolder(), "./");
  EXPECT_FALSE(fs::exists(root_ + "/data"));
}

}  // namespace
