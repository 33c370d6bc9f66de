#include "shell/StartUp.h"

#include <memory>

#include "platform/AtomicFile.h"
#include "platform/BoundedCall.h"
#include "platform/DriveEnv.h"
#include "platform/Notice.h"

std::string StartMonitoring(ProgramObjects& program) {
  CSettings& settings = program.settings;
  CShareList& shares = program.shares;

  settings.Load();
  const std::string dataFolder = settings.GetDataFolder();

  shares.EventLog().Open(settings.LogType, settings.Log, settings.LogFile);
  // The start event is written before any monitor exists: always the first entry of a run.
  shares.EventLog().Report(0, 0);

  std::string why;
  if (!platform::FolderWritable(dataFolder, &why)) {
    platform::SayOnce(platform::Notice::kDataFolderReadOnly,
                      "the data folder " + dataFolder + " cannot be written (" + why +
                          "); changes to drives and actions are kept until ORBELIN ends and are "
                          "not saved",
                      dataFolder);
  }

  // The drive folder is a setting, known only now; no share exists yet.
  shares.SetDriveEnv(platform::MakeSystemDriveEnv(settings.DriveRoot));
  shares.SetThreadMode(settings.ThreadMode);
  // Before the shares: loading a share resolves its actions.
  shares.Actions().Load(dataFolder);
  // Stored before the load as well, so each monitor starts with them and its first pass already
  // has the interval, the sound switch and the wave files.
  shares.ApplySettings(settings.Interval, settings.Sound, settings.Error, settings.Failover,
                       settings.Connect);
  shares.Load(dataFolder);
  shares.ApplySettings(settings.Interval, settings.Sound, settings.Error, settings.Failover,
                       settings.Connect);
  if (!program.changes) program.changes = platform::MakeSystemChangeWatcher();
  program.changes->Start([&shares](platform::Change change) {
    platform::DriveTrace("change", change == platform::Change::kResumed ? "resume" : "network",
                         std::chrono::steady_clock::now(), true);
    shares.CheckAllNow();
  });
  return dataFolder;
}

void EndMonitoring(ProgramObjects& program) {
  if (program.changes) program.changes->Stop();
  program.shares.Clear();
  program.shares.Actions().Release();
}

int RunProgram(const std::function<bool(ProgramObjects&)>& open,
               const std::function<int(ProgramObjects&)>& run, const std::function<void()>& close) {
  auto program = std::make_unique<ProgramObjects>();
  if (open && !open(*program)) return 1;
  StartMonitoring(*program);
  const int status = run(*program);
  if (close) close();
  EndMonitoring(*program);
  // The share list goes after the settings, its event log last of all.
  program.reset();
  return status;
}
