#include "shell/Settings.h"

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/DriveEnv.h"
#include "platform/FixedText.h"
#include "platform/Paths.h"
#include "platform/SystemLog.h"

namespace {

const char kGroup[] = "Settings";
const char kFileTail[] = "/Tamrik/ORBELIN.conf";

// Machine-wide strings were read into a 255-byte buffer, terminating zero included.
constexpr size_t kMachineStringMax = 254;

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// Qt reads an ini file section by section as values are asked for, and a damaged file (a later
// section header such as "[Settings\1]") can hide a whole group from that lookup while a full
// parse, and the file Save writes back, still hold its values. Parsing everything first makes
// what is read the same as what a save keeps.
void ParseWhole(const QSettings& s) {
  (void)s.allKeys();
}

std::optional<int> ReadInt(const QSettings& s, const char* key) {
  QVariant v = s.value(QString::fromLatin1(key));
  if (!v.isValid()) return std::nullopt;
  bool ok = false;
  int n = v.toInt(&ok);
  if (!ok) return std::nullopt;
  return n;
}

std::optional<std::string> ReadString(const QSettings& s, const char* key) {
  QVariant v = s.value(QString::fromLatin1(key));
  if (!v.isValid()) return std::nullopt;
  // The ini reader turns an unquoted text with commas into a list; keep it as the one text it was.
  if (v.typeId() == QMetaType::QStringList)
    return v.toStringList().join(QStringLiteral(", ")).toStdString();
  return v.toString().toStdString();
}

void UserInt(const QSettings& s, const char* key, int def, int& field) {
  field = ReadInt(s, key).value_or(def);
}

void UserString(const QSettings& s, const char* key, std::string& field) {
  field = ReadString(s, key).value_or(std::string());
}

// A machine-wide value overrides only when present and of the right kind.
void MachineInt(const QSettings& s, const char* key, int& field) {
  if (auto v = ReadInt(s, key)) field = *v;
}

void MachineString(const QSettings& s, const char* key, std::string& field) {
  if (auto v = ReadString(s, key)) {
    v->resize(fixedtext::CutLength(*v, kMachineStringMax));
    field = *v;
  }
}

}  // namespace

CSettings::~CSettings() {
  loaded_ = 0;
}

std::string CSettings::UserFilePath() {
  return platform::XdgFolder("XDG_CONFIG_HOME", "/.config") + kFileTail;
}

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

  // Explicit file paths, never QSettings' own merging of the user and system files.
  {
    QSettings user(QString::fromStdString(UserFilePath()), QSettings::IniFormat);
    ParseWhole(user);
    user.beginGroup(QString::fromLatin1(kGroup));
    UserInt(user, "Sound", 0, Sound);
    UserInt(user, "Log", 0, Log);
    UserInt(user, "AllowSave", 1, AllowSave);
    UserInt(user, "PrgPath", 0, PrgPath);
    UserInt(user, "Interval", 4, Interval);
    UserInt(user, "NASWinMin", 1, NASWinMin);
    UserInt(user, "ThreadMode", 1, ThreadMode);
    UserInt(user, "LogType", 0, LogType);
    UserString(user, "Error", Error);
    UserString(user, "Failover", Failover);
    UserString(user, "LogFile", LogFile);
    UserString(user, "Connect", Connect);
    UserString(user, "NASShutdown", NASShutdown);
    DriveRoot = ReadString(user, "DriveRoot").value_or(platform::DefaultDriveRoot());
  }

  std::string machinePath = MachineFilePath();
  std::error_code missing;
  if (std::filesystem::exists(machinePath, missing)) {
    QSettings machine(QString::fromStdString(machinePath), QSettings::IniFormat);
    ParseWhole(machine);
    machine.beginGroup(QString::fromLatin1(kGroup));
    MachineInt(machine, "Sound", Sound);
    MachineString(machine, "Error", Error);
    MachineString(machine, "Failover", Failover);
    MachineInt(machine, "Log", Log);
    MachineString(machine, "LogFile", LogFile);
    MachineInt(machine, "LogType", LogType);
    MachineInt(machine, "Interval", Interval);
    MachineString(machine, "Connect", Connect);
    MachineInt(machine, "PrgPath", PrgPath);
    MachineInt(machine, "AllowSave", AllowSave);
    MachineString(machine, "NASShutdown", NASShutdown);
    MachineInt(machine, "NASWinMin", NASWinMin);
    MachineInt(machine, "ThreadMode", ThreadMode);
    MachineString(machine, "DriveRoot", DriveRoot);
  }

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

std::string CSettings::GetDataFolder() {
  if (PrgPath != 0) {
    dataFolder_ = "./";
    return dataFolder_;
  }
  dataFolder_ = platform::XdgFolder("XDG_DATA_HOME", "/.local/share") + "/orbelin";
  platform::MakeFolders(dataFolder_);
  return dataFolder_;
}

int CSettings::Save() {
  if (!loaded_) return 0;
  if (Interval < 1) Interval = 1;
  if (AllowSave != 0) {
    QSettings user(QString::fromStdString(UserFilePath()), QSettings::IniFormat);
    user.beginGroup(QString::fromLatin1(kGroup));
    user.setValue(QStringLiteral("Sound"), Sound);
    user.setValue(QStringLiteral("Log"), Log);
    user.setValue(QStringLiteral("Interval"), Interval);
    user.setValue(QStringLiteral("NASWinMin"), NASWinMin);
    user.setValue(QStringLiteral("LogType"), LogType);
    user.setValue(QStringLiteral("Error"), QString::fromStdString(Error));
    user.setValue(QStringLiteral("Failover"), QString::fromStdString(Failover));
    user.setValue(QStringLiteral("LogFile"), QString::fromStdString(LogFile));
    user.setValue(QStringLiteral("Connect"), QString::fromStdString(Connect));
    user.setValue(QStringLiteral("NASShutdown"), QString::fromStdString(NASShutdown));
    user.endGroup();
    user.sync();  // a failed write stays silent
  }
  return loaded_;
}
