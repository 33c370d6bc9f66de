// The hidden main window: it owns the notification-area icon, shows the icon's menu and carries
// out its commands (About, Status, Preferences, NAS Shutdown, Exit). While one of its dialogs
// runs, every command is disabled, so at most one of them exists at a time.
//
// Thread contract: the user-interface thread only.
#pragma once

#include <QMenu>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "app/TrayIcon.h"

struct ProgramObjects;

class CMainFrame : public QWidget {
  Q_OBJECT

 public:
  enum Command : int {
    kIdAbout = 57664,
    kIdStatus = 32771,
    kIdPreferences = 32772,
    kIdNasShutdown = 32775,
    kIdExit = 57665,
  };
  // The icon's identifier, the same number as its menu's.
  static constexpr int kTrayIconId = 130;
  // The menu's entry property that holds its command number.
  static constexpr char kCommandProperty[] = "command";

  explicit CMainFrame(ProgramObjects& program);
  ~CMainFrame() override;

  // Puts the icon into the notification area; false when the desktop has none.
  bool Create();

  // A click on the icon: 0 when ignored (another icon's identifier, no menu), 1 otherwise.
  int OnTrayNotification(int iconId, TrayMouse mouse);

  // The enabling rules, asked when the menu opens and before any command runs.
  bool IsCommandEnabled(int command) const;
  // Runs the command when its rule allows it; a disabled command is dropped.
  void OnCommand(int command);
  // Another program asks for the status window (the session bus): it opens once the caller's
  // answer is out, or, while one of the frame's dialogs runs, that dialog comes to the front.
  // Returns at once; true.
  bool ShowStatusWindow();

  // The icon's menu with its entries enabled by the rules and "Status" the bold default entry.
  std::unique_ptr<QMenu> LoadMenu() const;

  bool Ready() const { return ready_ != 0; }
  CTrayIcon& Tray() { return tray_; }

  // Shows the menu and returns the chosen entry (nullptr: none). Default: at the cursor.
  using MenuRunner = std::function<QAction*(QMenu& menu)>;
  void SetMenuRunner(MenuRunner runner) { menuRunner_ = std::move(runner); }
  // Starts the NAS shutdown command line. Default: platform::StartDetached.
  using Starter = std::function<bool(const std::string& commandLine)>;
  void SetStarter(Starter starter) { starter_ = std::move(starter); }

 signals:
  // The Exit command: the program ends through its usual end.
  void ExitRequested();

 private:
  template <typename Run>
  void RunModal(Run run);
  void OnNasShutdown();

  ProgramObjects& program_;
  CTrayIcon tray_;
  int ready_ = 1;  // 0 while one of the frame's dialogs runs
  MenuRunner menuRunner_;
  Starter starter_;
};
