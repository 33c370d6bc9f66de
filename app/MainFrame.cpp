#include "app/MainFrame.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QCursor>

#include "platform/Process.h"
#include "shell/StartUp.h"
#include "ui/AboutDlg.h"
#include "ui/StatusDlg.h"
#include "ui/Strings.h"
#include "ui/UiKit.h"
#include "ui/preferences/EditPreferences.h"

CMainFrame::CMainFrame(ProgramObjects& program) : QWidget(nullptr), program_(program) {
  setWindowTitle(strings::Get(strings::kAppTitle));
  menuRunner_ = [](QMenu& menu) { return menu.exec(QCursor::pos()); };
  starter_ = [](const std::string& commandLine) { return platform::StartDetached(commandLine); };
}

CMainFrame::~CMainFrame() {
  tray_.RemoveIcon();
}

bool CMainFrame::Create() {
  return tray_.Create(
      [this](int iconId, TrayMouse mouse) { return OnTrayNotification(iconId, mouse); },
      QStringLiteral("Orbelin"), uikit::ResourceIcon(uikit::kIconTray), kTrayIconId);
}

std::unique_ptr<QMenu> CMainFrame::LoadMenu() const {
  auto menu = std::make_unique<QMenu>();
  const auto add = [&](const QString& text, int command) {
    QAction* action = menu->addAction(text);
    action->setObjectName(uikit::ControlName(command));
    action->setProperty(kCommandProperty, command);
    action->setEnabled(IsCommandEnabled(command));
    return action;
  };
  add(tr("About..."), kIdAbout);
  menu->addSeparator();
  QAction* status = add(tr("Status"), kIdStatus);
  add(tr("Preferences"), kIdPreferences);
  menu->addSeparator();
  add(tr("NAS Shutdown"), kIdNasShutdown);
  menu->addSeparator();
  add(tr("Exit"), kIdExit);
  // The entry at position 2 is the default one, shown in bold.
  QFont bold = status->font();
  bold.setBold(true);
  status->setFont(bold);
  menu->setDefaultAction(status);
  return menu;
}

int CMainFrame::OnTrayNotification(int iconId, TrayMouse mouse) {
  if (iconId != tray_.IconId()) return 0;
  switch (mouse) {
    case TrayMouse::kRightButtonUp: {
      std::unique_ptr<QMenu> menu = LoadMenu();
      if (!menu) return 0;
      QAction* chosen = menuRunner_ ? menuRunner_(*menu) : nullptr;
      // The command runs once the menu has closed, like any other command that arrives.
      if (chosen != nullptr) OnCommand(chosen->property(kCommandProperty).toInt());
      break;
    }
    case TrayMouse::kLeftDoubleClick: {
      std::unique_ptr<QMenu> menu = LoadMenu();
      if (!menu || menu->actions().size() < 3) return 0;
      OnCommand(menu->actions().at(2)->property(kCommandProperty).toInt());
      break;
    }
    default:
      break;
  }
  return 1;
}

bool CMainFrame::IsCommandEnabled(int command) const {
  if (!ready_) return false;
  switch (command) {
    case kIdAbout:
    case kIdStatus:
    case kIdExit:
      return true;
    case kIdPreferences:
      return program_.settings.AllowSave != 0;
    case kIdNasShutdown:
      return !program_.settings.NASShutdown.empty();
    default:
      return false;
  }
}

template <typename Run>
void CMainFrame::RunModal(Run run) {
  ready_ = 0;
  run();
  ready_ = 1;
}

void CMainFrame::OnCommand(int command) {
  if (!IsCommandEnabled(command)) return;
  switch (command) {
    case kIdStatus:
      RunModal([this] {
        CStatusDlg dialog(program_.shares, program_.settings.AllowSave);
        dialog.exec();
      });
      break;
    case kIdAbout:
      RunModal([] {
        CAboutDlg dialog;
        dialog.exec();
      });
      break;
    case kIdPreferences:
      RunModal([this] { EditPreferences(nullptr, program_.settings, program_.shares); });
      break;
    case kIdNasShutdown:
      OnNasShutdown();
      break;
    case kIdExit:
      emit ExitRequested();
      break;
    default:
      break;
  }
}

bool CMainFrame::ShowStatusWindow() {
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (Ready()) {
          OnCommand(kIdStatus);
          return;
        }
        if (QWidget* dialog = QApplication::activeModalWidget()) {
          dialog->show();
          dialog->raise();
          dialog->activateWindow();
        }
      },
      Qt::QueuedConnection);
  return true;
}

void CMainFrame::OnNasShutdown() {
  // The question leaves the menu enabled: it is not one of the frame's dialogs.
  if (uikit::Ask(nullptr, strings::Get(strings::kNasShutdownQuestion),
                 strings::Get(strings::kNasShutdownCaption), uikit::Buttons::kYesNo,
                 uikit::Icon::kQuestion) != uikit::kAnswerYes) {
    return;
  }
  // The line is the user's own setting, started as it stands (words split, no shell); a start
  // that fails is not reported. Starting minimized has no counterpart for any program here.
  if (starter_) starter_(program_.settings.NASShutdown);
}
