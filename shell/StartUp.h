// The program's long-lived objects and the start-up sequence that wires them together: settings,
// data folder, event log and its start event, drive folder, actions, shares (each starting its
// monitor thread) and the monitor settings.
//
// Thread contract: the user-interface (main) thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/ShareList.h"
#include "platform/ChangeWatcher.h"
#include "shell/Settings.h"

// Built in member order (the share list, the settings, the change watcher) and destroyed in the
// reverse: the watcher first (its calls into the list end), the settings (nothing written), then
// the share list, which stops every monitor (connected drives released and reported as 103),
// writes the share and action files when they changed and closes the event log last.
struct ProgramObjects {
  CShareList shares;
  CSettings settings;
  // What makes every monitor look at once (a resume, a network change). StartMonitoring makes
  // the machine's own when none is set.
  std::unique_ptr<platform::IChangeWatcher> changes;
};

// Runs the start-up sequence once. No failure stops it and nothing is shown: a log that can't be
// opened stays closed, a damaged action or share file leaves the program without actions or
// shares. Last, the change watcher starts: from then on a resume or a change of the machine's
// network makes every monitor run a pass at once. Returns the data folder used.
std::string StartMonitoring(ProgramObjects& program);

// The end of the program before the objects go: the change watcher stopped, every monitor
// stopped, connected drives released and reported, the share and action files written when
// changed. The event log stays open until
// the share list itself is destroyed, so that these last reports reach it.
void EndMonitoring(ProgramObjects& program);

// The whole run of the monitors, as both the tray program and the headless program make it:
// builds the objects, calls `open` (the tray creates its frame and icon there; false ends the run
// with status 1 before anything is loaded or written), runs the start-up sequence, calls `run`
// for the exit status (the event loop, or the wait for an end signal), calls `close` (the tray
// removes its icon), runs the end sequence and destroys the objects in their order, the event
// log last of all.
int RunProgram(const std::function<bool(ProgramObjects&)>& open,
               const std::function<int(ProgramObjects&)>& run,
               const std::function<void()>& close = {});
