// The tray program's entry: once the single-instance lock is held, it waits a short while for a
// late notification area, creates the hidden main frame with its icon, runs the start-up
// sequence and, with "/STATUS", opens the status dialog as soon as the event loop runs. Without
// a notification area it runs without the icon (CMainFrame) until one comes.
//
// Thread contract: the user-interface (main) thread only.
#pragma once

#include <QStringList>
#include <memory>

#include "app/MainFrame.h"

struct ProgramObjects;
namespace platform {
class EndSignals;
}

class CMonitorApp {
 public:
  // How long a notification area that appears late is waited for.
  static constexpr int kTrayWaitMs = 5000;

  // The text after the program name, as a whole and in any case, is "/STATUS".
  static bool IsStatusSwitch(const QStringList& arguments);
  // Whether a display server is there for a window at all.
  static bool DisplayPresent();
  // Waits up to waitMs for a notification area; true when there is one.
  static bool WaitForTray(int waitMs);
  static const char* NoTrayMessage();

  // The steps after the single-instance check: OpenFrame, the start-up sequence, then
  // OpenStatusWhenAsked. True.
  bool InitInstance(ProgramObjects& program, const QStringList& arguments,
                    int trayWaitMs = kTrayWaitMs);
  // Waits for a notification area and creates the hidden main frame, with its icon when an area
  // came, else without it (and one line on standard error says so). True.
  bool OpenFrame(ProgramObjects& program, int trayWaitMs = kTrayWaitMs);
  // With "/STATUS", the status dialog opens as soon as the event loop runs.
  void OpenStatusWhenAsked(const QStringList& arguments);
  CMainFrame* Frame() const { return frame_.get(); }
  // Removes the icon and the frame.
  void CloseFrame() { frame_.reset(); }

  // The whole tray program after the single-instance lock: returns the exit status. The end
  // signals (nullptr: none) end it like the Exit command.
  static int Run(int argc, char** argv, platform::EndSignals* endSignals);

 private:
  std::unique_ptr<CMainFrame> frame_;
};
