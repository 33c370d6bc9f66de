/*
 * Merges built-in defaults, the user's file and a machine-wide file into the settings, and writes
 * the editable ones back to the user's file. One table, kKeys, drives both directions, so a name
 * is read and written alike. Load comes first: it fills the fields, corrects values that do not
 * fit together and sets loaded_, without which Save does nothing. GetDataFolder then depends on
 * the PrgPath that Load read.
 */
#include "shell/Settings.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/DriveEnv.h"
#include "platform/FixedText.h"
#include "platform/Paths.h"
#include "platform/SystemLog.h"
#include "shell/SettingsFile.h"

namespace {

const char kFileTail[] = "/Tamrik/ORBELIN.conf";

// Machine-wide strings were read into a 255-byte buffer, terminating zero included.
constexpr size_t kMachineStringMax = 254;

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// Every value of the settings: its name in the files, its field and default. Save writes the
// editable ones, in this order; Load reads them all from the user's file, then from the
// machine-wide one over them.
struct Key {
  const char* name;
  // Each row sets exactly one of number and text: Load and Save use text whenever number is null,
  // so a row with neither would dereference a null member pointer.
  int CSettings::*number;        // or
  std::string CSettings::*text;  //
  int defaultNumber;
  bool saved;
};

constexpr Key kKeys[] = {
    {"Sound", &CSettings::Sound, nullptr, 0, true},
    {"Log", &CSettings::Log, nullptr, 0, true},
    {"Interval", &CSettings::Interval, nullptr, 4, true},
    {"NASWinMin", &CSettings::NASWinMin, nullptr, 1, true},
    {"LogType", &CSettings::LogType, nullptr, 0, true},
    {"Error", nullptr, &CSettings::Error, 0, true},
    {"Failover", nullptr, &CSettings::Failover, 0, true},
    {"LogFile", nullptr, &CSettings::LogFile, 0, true},
    {"Connect", nullptr, &CSettings::Connect, 0, true},
    {"NASShutdown", nullptr, &CSettings::NASShutdown, 0, true},
    {"AllowSave", &CSettings::AllowSave, nullptr, 1, false},
    {"PrgPath", &CSettings::PrgPath, nullptr, 0, false},
    {"ThreadMode", &CSettings::ThreadMode, nullptr, 1, false},
    {"DriveRoot", nullptr, &CSettings::DriveRoot, 0, false},
};

// A number: decimal digits with an optional sign, blanks around them allowed, within 32 bits.
std::optional<int> NumberOf(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
  size_t i = b;
  bool negative = false;
  if (i < e && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Empty text, blanks alone and a lone sign end here; "- 5" fails in the loop, as a blank is not
  // a digit.
  if (i == e) return std::nullopt;
  long long n = 0;
  for (; i < e; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    n = n * 10 + (text[i] - '0');
    // Checking after each digit keeps n small enough that the next step cannot overflow. The limit
    // lets 2147483648 through because "-2147483648" is a valid int; without the minus sign the
    // same digits are refused after the loop.
    if (n > 2147483648LL) return std::nullopt;
  }
  if (negative) n = -n;
  if (n > 2147483647LL) return std::nullopt;
  return static_cast<int>(n);
}

std::optional<std::string> ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::map<std::string, std::string> ReadGroup(const std::string& path) {
  const std::optional<std::string> text = ReadText(path);
  return text ? settingsfile::Read(*text) : std::map<std::string, std::string>();
}

}  // namespace

CSettings::~CSettings() {
  loaded_ = 0;
}

std::string CSettings::UserFilePath() {
  return platform::XdgFolder("XDG_CONFIG_HOME", "/.config") + kFileTail;
}

// Takes the first absolute folder in XDG_CONFIG_DIRS without looking whether the file exists
// there; empty and relative entries are skipped. With "conf::/opt/etc" the starts are 0, 5 and 6,
// and the third gives /opt/etc/Tamrik/ORBELIN.conf. When no entry fits, /etc/xdg is used.
std::string CSettings::MachineFilePath() {
  std::string dirs = Env("XDG_CONFIG_DIRS");
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (!dir.empty() && dir[0] == '/') return dir + kFileTail;
    start = end + 1;
  }
  return std::string("/etc/xdg") + kFileTail;
}

bool CSettings::Load() {
  systemLog_ = platform::SystemLogReachable() ? 1 : 0;

  // The user's values over the defaults, then each machine-wide value present over those. A
  // number that does not read as one counts as missing.
  const std::map<std::string, std::string> user = ReadGroup(UserFilePath());
  std::map<std::string, std::string> machine;
  const std::string machinePath = MachineFilePath();
  std::error_code missing;
  if (std::filesystem::exists(machinePath, missing)) machine = ReadGroup(machinePath);
  for (const Key& key : kKeys) {
    auto mine = user.find(key.name);
    auto wide = machine.find(key.name);
    if (key.number != nullptr) {
      int& field = this->*key.number;
      field = key.defaultNumber;
      if (mine != user.end()) field = NumberOf(mine->second).value_or(key.defaultNumber);
      // An unreadable machine-wide number falls back to the field, not the default: with Interval
      // 10 from the user, "7" here gives 7 and "abc" leaves 10.
      if (wide != machine.end()) field = NumberOf(wide->second).value_or(field);
    } else {
      std::string& field = this->*key.text;
      field = key.text == &CSettings::DriveRoot ? platform::DefaultDriveRoot() : std::string();
      if (mine != user.end()) field = mine->second;
      if (wide != machine.end()) {
        std::string v = wide->second;
        v.resize(fixedtext::CutLength(v, kMachineStringMax));
        field = v;
      }
    }
  }

  // The corrections run on the merged values, so they hold whichever file a value came from. Sound
  // needs at least one of the three texts.
  if (Error.empty() && Failover.empty() && Connect.empty()) Sound = 0;
  if (Interval < 2) Interval = 2;
  if (Log == 1 && LogType == 0 && LogFile.empty()) Log = 0;
  if (!systemLog_ && LogType == 1) {
    Log = 0;
    LogType = 0;
  }

  loaded_ = 1;
  return true;
}

// Call after Load, which sets PrgPath. Not 0 means the current working directory, where nothing is
// created; otherwise the folder is made on the way.
std::string CSettings::GetDataFolder() {
  if (PrgPath != 0) {
    dataFolder_ = "./";
    return dataFolder_;
  }
  dataFolder_ = platform::XdgFolder("XDG_DATA_HOME", "/.local/share") + "/orbelin";
  platform::MakeFolders(dataFolder_);
  return dataFolder_;
}

// Returns 1 once loaded, even when AllowSave is 0 or the write fails, so the result does not tell
// whether the file changed.
int CSettings::Save() {
  if (!loaded_) return 0;
  if (Interval < 1) Interval = 1;
  if (AllowSave != 0) {
    std::vector<std::pair<std::string, std::string>> values;
    for (const Key& key : kKeys) {
      if (!key.saved) continue;
      values.emplace_back(
          key.name, key.number != nullptr ? std::to_string(this->*key.number) : this->*key.text);
    }
    const std::string path = UserFilePath();
    // The file's other lines and groups stay as they are.
    const std::string text = settingsfile::Write(ReadText(path).value_or(std::string()), values);
    platform::MakeFolders(path.substr(0, path.rfind('/')));
    platform::ReplaceFile(path, text.data(), text.size());  // a failed write stays silent
  }
  return loaded_;
}
