// The hidden main window: it owns the notification-area icon, shows the icon's menu and carries
// out its commands (About, Status, Preferences, NAS Shutdown, Exit). While one of its dialogs
// runs, the icon stays live (no dialog blocks its window) and every command is disabled but
// Status, which (like a double click) brings the open dialog to the front, so at most one of
// them exists at a time and a dialog behind others or minimised is always reachable.
//
// On a desktop without a notification area the program runs without the icon: it says so once
// as a desktop notification, the status window (opened by the application menu's entry) holds
// the icon's other commands in a menu of its own, and messages go out as desktop notifications.
// When an area comes or goes while the program runs, the icon follows it, and the status
// window's menu with it.
//
// Thread contract: the user-interface thread only.
#pragma once

#include <QMenu>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "app/DesktopNotifier.h"
#include "app/TrayHost.h"
#include "app/TrayIcon.h"
#include "platform/Notice.h"
#include "ui/StatusDlg.h"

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

  // Puts the icon into the notification area, and from now on follows the area's coming and
  // going. False when the desktop has none now: the program runs without the icon, which it says
  // once as a desktop notification. Either way what the program refuses (platform::SayOnce,
  // notices said before included) is shown as messages from now on.
  bool Create();
  // A message of the program: beside the icon, or as a desktop notification while there is no
  // icon.
  void ShowMessage(const QString& title, const QString& text);
  // What the program says when it has no icon.
  static QString NoIconText();

  // A click on the icon: 0 when ignored (another icon's identifier, no menu), 1 otherwise.
  int OnTrayNotification(int iconId, TrayMouse mouse);

  // The enabling rules, asked when the menu opens and before any command runs.
  bool IsCommandEnabled(int command) const;
  // The rules alone, without the one-dialog-at-a-time rule: for the status window's own menu,
  // whose commands run on top of the status window.
  bool IsCommandAllowed(int command) const;
  // Runs the command when its rule allows it; a disabled command is dropped.
  void OnCommand(int command);
  // Another program asks for the status window (the session bus): it opens once the caller's
  // answer is out, or, while one of the frame's dialogs runs, that dialog comes to the front.
  // Returns at once; true.
  bool ShowStatusWindow();
  // Shares were added or removed from outside the windows (the session bus): an open status
  // window lists them again.
  void OnSharesChanged();

  // The icon's menu with its entries enabled by the rules and "Status" the bold default entry.
  std::unique_ptr<QMenu> LoadMenu() const;
  // The status window's own menu: the icon's entries but Status, each running on top of the
  // window; Exit closes the window and ends the program as the icon's Exit does.
  QMenu* LoadWindowMenu(QWidget* window);

  bool Ready() const { return ready_ != 0; }
  // How often the open dialogs were brought to the front: for tests.
  int RaiseCount() const { return raises_; }
  CTrayIcon& Tray() { return tray_; }

  // Shows the menu and returns the chosen entry (nullptr: none). Default: at the cursor.
  using MenuRunner = std::function<QAction*(QMenu& menu)>;
  void SetMenuRunner(MenuRunner runner) { menuRunner_ = std::move(runner); }
  // Starts the NAS shutdown command line. Default: platform::StartDetached.
  using Starter = std::function<bool(const std::string& commandLine)>;
  void SetStarter(Starter starter) { starter_ = std::move(starter); }
  // Sends a desktop notification. Default: CDesktopNotifier.
  using Notifier = std::function<void(const QString& summary, const QString& text)>;
  void SetNotifier(Notifier notifier) { notifier_ = std::move(notifier); }
  // The status window while it is open; nullptr otherwise.
  CStatusDlg* StatusWindow() const { return status_; }
  // Follows the desktop's notification area: the icon comes or goes, and the status window's
  // menu the other way. Called when the area changes.
  void UpdateIcon();

 signals:
  // The Exit command: the program ends through its usual end.
  void ExitRequested();

 private:
  template <typename Run>
  void RunModal(Run run);
  void RunStatus();
  void RunFromWindow(int command);
  void OnNasShutdown();
  bool CreateIcon();
  void SayNoIcon();
  // A notice for the user: notices that come together become one message.
  void OnNotice(const platform::SaidNotice& notice);
  void ShowNotices();
  // The notice in the user's language; the journal and standard error keep the details.
  static QString NoticeText(const platform::SaidNotice& notice);
  static void EnableByRules(QMenu& menu, const std::function<bool(int)>& rule);
  // The frame's open dialogs (and the ones they opened), shown again when minimised, to the
  // front with the one that takes the input on top.
  void RaiseOpenDialogs();

  ProgramObjects& program_;
  CTrayIcon tray_;
  CTrayHost host_;
  int ready_ = 1;  // 0 while one of the frame's dialogs runs
  int raises_ = 0;
  MenuRunner menuRunner_;
  Starter starter_;
  Notifier notifier_;
  CDesktopNotifier desktop_;
  // The menu an item host shows for the icon (made once, its entries enabled when it opens).
  std::unique_ptr<QMenu> itemMenu_;
  QPointer<CStatusDlg> status_;
  bool saidNoIcon_ = false;  // the notification of a run without the icon is sent once
  QStringList notices_;      // waiting for noticeTimer_
  QTimer noticeTimer_;
  bool exitAfterStatus_ = false;  // Exit chosen in the status window's own menu
};
