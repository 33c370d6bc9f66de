// The program-wide preferences: sounds, the log switches, the check interval, the NAS shutdown
// command and the read-only values no dialog shows (AllowSave, PrgPath, ThreadMode, DriveRoot).
//
// The user's values live in $XDG_CONFIG_HOME/Tamrik/ORBELIN.conf, group "Settings". The same file
// in the first folder of $XDG_CONFIG_DIRS (default /etc/xdg) is the machine-wide one: every value
// present there overrides the user's at each Load, and the program never writes it.
//
// Thread contract: the user-interface thread only; no lock. Monitors work on copies.
#pragma once

#include <string>

class CSettings {
 public:
  CSettings() = default;
  virtual ~CSettings();

  // Reads the user's values, then the machine-wide ones over them, then corrects inconsistent
  // combinations. Always true.
  bool Load();
  // "./" with PrgPath not 0, else $XDG_DATA_HOME/orbelin (created, mode 0700).
  std::string GetDataFolder();
  // Writes the user-editable values to the user's file (nothing when AllowSave is 0). Returns 1
  // after Load, else 0 without doing anything.
  int Save();

  // The files Load reads (and Save writes, the user's only).
  static std::string UserFilePath();
  static std::string MachineFilePath();

  int Sound = 0;
  std::string Error;
  std::string Failover;
  std::string Connect;
  int Log = 0;
  int LogType = 0;
  int ThreadMode = 1;
  std::string LogFile;
  int Interval = 4;
  int AllowSave = 1;
  int PrgPath = 0;
  std::string NASShutdown;
  int NASWinMin = 1;
  std::string DriveRoot;  // the drive folder; default $HOME/Drives

 private:
  int systemLog_ = 0;  // 1 when a system log was reachable at Load
  std::string dataFolder_;
  int loaded_ = 0;
};
