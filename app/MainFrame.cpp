#include "app/MainFrame.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDialog>
#include <algorithm>
#include <vector>

#include "platform/Process.h"
#include "shell/StartUp.h"
#include "ui/AboutDlg.h"
#include "ui/StatusDlg.h"
#include "ui/Strings.h"
#include "ui/UiKit.h"
#include "ui/preferences/EditPreferences.h"

namespace {

// How long the frame waits for more notices before it shows what came as one message.
constexpr int kNoticeGatherMs = 300;

}  // namespace

QString CMainFrame::NoticeText(const platform::SaidNotice& n) {
  const QString subject = QString::fromStdString(n.subject);
  switch (n.kind) {
    case platform::Notice::kShareFileRefused:
      return tr("The share file %1 cannot be used: no drive is watched in this run, and none "
                "can be added.")
          .arg(subject);
    case platform::Notice::kActionFileRefused:
      return tr("The action file %1 cannot be used: no action is started in this run.")
          .arg(subject);
    case platform::Notice::kDataFolderReadOnly:
      return tr("The data folder %1 cannot be written: changes to drives and actions are lost "
                "when ORBELIN ends.")
          .arg(subject);
    case platform::Notice::kShareSaveFailed:
      return tr("The drives could not be saved in %1: the changes are kept until ORBELIN ends.")
          .arg(subject);
    case platform::Notice::kActionSaveFailed:
      return tr("The actions could not be saved in %1: the changes are kept until ORBELIN ends.")
          .arg(subject);
    case platform::Notice::kNoGvfs:
    case platform::Notice::kNoGvfsFuse:
    case platform::Notice::kNoGvfsDaemon:
      return tr(
          "Network drives cannot be connected: the desktop's file service (GVfs) is not "
          "available.");
    case platform::Notice::kProbeFallback:
      return tr("Servers are checked through their SMB port, as ORBELIN may not send pings.");
    case platform::Notice::kNoKeyring:
      return tr("No keyring answers: passwords are kept only until ORBELIN ends.");
    case platform::Notice::kKeyringLocked:
      return tr(
          "The keyring is locked: drives that need a password are connected once it is "
          "unlocked.");
    case platform::Notice::kKeyringRefused:
      return tr("The keyring did not keep a password: it is used until ORBELIN ends.");
    case platform::Notice::kUnreadableText:
      // Nothing is refused: the text shows with those characters; standard error names it.
      return QString();
  }
  return QString::fromStdString(n.text);
}

CMainFrame::CMainFrame(ProgramObjects& program) : QWidget(nullptr), program_(program) {
  setWindowTitle(strings::Get(strings::kAppTitle));
  menuRunner_ = [](QMenu& menu) { return menu.exec(QCursor::pos()); };
  starter_ = [](const std::string& commandLine) { return platform::StartDetached(commandLine); };
  notifier_ = [this](const QString& summary, const QString& text) {
    desktop_.Notify(summary, text);
  };
  // Without an icon, what would show beside it goes out as a desktop notification.
  tray_.SetMessageFallback([this](const QString& title, const QString& text) {
    if (notifier_) notifier_(title, text);
  });
}

CMainFrame::~CMainFrame() {
  // No notice reaches the frame once this returns.
  platform::SetNoticeSink(nullptr);
  tray_.RemoveIcon();
}

QString CMainFrame::NoIconText() {
  return tr(
      "ORBELIN runs without an icon: this desktop has no notification area. The "
      "application menu's entry \"ORBELIN\" opens its status window, which then holds its "
      "menu too.");
}

bool CMainFrame::Create() {
  // The item host's menu: enabled by the rules each time the host opens it.
  itemMenu_ = LoadMenu();
  connect(itemMenu_.get(), &QMenu::aboutToShow, this, [this] {
    EnableByRules(*itemMenu_, [this](int command) { return IsCommandEnabled(command); });
  });
  for (QAction* action : itemMenu_->actions()) {
    if (action->isSeparator()) continue;
    const int command = action->property(kCommandProperty).toInt();
    connect(action, &QAction::triggered, this, [this, command] {
      // Queued, as a command from the icon's own menu runs once that menu has closed.
      QMetaObject::invokeMethod(
          this, [this, command] { OnCommand(command); }, Qt::QueuedConnection);
    });
  }
  connect(&host_, &CTrayHost::Changed, this, &CMainFrame::UpdateIcon);
  host_.Watch();
  const bool icon = CreateIcon();
  if (!icon) SayNoIcon();
  noticeTimer_.setSingleShot(true);
  noticeTimer_.setInterval(kNoticeGatherMs);
  connect(&noticeTimer_, &QTimer::timeout, this, &CMainFrame::ShowNotices);
  // Called on any thread with the notices' lock held: it only queues.
  platform::SetNoticeSink([this](const platform::SaidNotice& notice) {
    QMetaObject::invokeMethod(
        this, [this, notice] { OnNotice(notice); }, Qt::QueuedConnection);
  });
  return icon;
}

void CMainFrame::OnNotice(const platform::SaidNotice& notice) {
  const QString text = NoticeText(notice);
  if (text.isEmpty()) return;
  notices_ << text;
  if (!noticeTimer_.isActive()) noticeTimer_.start();
}

void CMainFrame::ShowNotices() {
  if (notices_.isEmpty()) return;
  ShowMessage(strings::Get(strings::kAppTitle), notices_.join(QLatin1Char('\n')));
  notices_.clear();
}

bool CMainFrame::CreateIcon() {
  return tray_.Create(
      [this](int iconId, TrayMouse mouse) { return OnTrayNotification(iconId, mouse); },
      QStringLiteral("Orbelin"), uikit::ResourceIcon(uikit::kIconTray), kTrayIconId,
      itemMenu_.get());
}

void CMainFrame::UpdateIcon() {
  const bool area = CTrayIcon::Available();
  if (area && !tray_.Enabled()) {
    CreateIcon();
  } else if (!area && tray_.Enabled()) {
    tray_.RemoveIcon();
  }
  if (!tray_.Enabled()) SayNoIcon();
  if (status_) status_->ShowFrameMenu(!tray_.Enabled());
}

void CMainFrame::SayNoIcon() {
  if (saidNoIcon_) return;
  saidNoIcon_ = true;
  if (notifier_) notifier_(strings::Get(strings::kAppTitle), NoIconText());
}

void CMainFrame::ShowMessage(const QString& title, const QString& text) {
  tray_.ShowMessage(title, text);
}

void CMainFrame::EnableByRules(QMenu& menu, const std::function<bool(int)>& rule) {
  for (QAction* action : menu.actions()) {
    if (!action->isSeparator())
      action->setEnabled(rule(action->property(kCommandProperty).toInt()));
  }
}

QMenu* CMainFrame::LoadWindowMenu(QWidget* window) {
  auto* menu = new QMenu(strings::Get(strings::kAppTitle), window);
  menu->setObjectName(QStringLiteral("frameMenuEntries"));
  const auto add = [&](const QString& text, int command) {
    QAction* action = menu->addAction(text);
    action->setObjectName(uikit::ControlName(command));
    action->setProperty(kCommandProperty, command);
    action->setEnabled(IsCommandAllowed(command));
    // Queued: the menu closes before the command's dialog opens.
    connect(action, &QAction::triggered, this, [this, command] {
      QMetaObject::invokeMethod(
          this, [this, command] { RunFromWindow(command); }, Qt::QueuedConnection);
    });
  };
  add(tr("About..."), kIdAbout);
  add(tr("Preferences"), kIdPreferences);
  menu->addSeparator();
  add(tr("NAS Shutdown"), kIdNasShutdown);
  menu->addSeparator();
  add(tr("Exit"), kIdExit);
  connect(menu, &QMenu::aboutToShow, this, [this, menu] {
    EnableByRules(*menu, [this](int command) { return IsCommandAllowed(command); });
  });
  return menu;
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
  // While a dialog runs, Status brings it to the front; everything else waits for it.
  if (!ready_) return command == kIdStatus;
  return IsCommandAllowed(command);
}

bool CMainFrame::IsCommandAllowed(int command) const {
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
      if (!ready_) {
        RaiseOpenDialogs();
        break;
      }
      RunStatus();
      break;
    case kIdAbout:
      RunModal([] {
        CAboutDlg dialog;
        uikit::RunModal(dialog);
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

void CMainFrame::RunStatus() {
  RunModal([this] {
    CStatusDlg dialog(program_.shares, program_.settings.AllowSave);
    dialog.SetFrameMenu(LoadWindowMenu(&dialog));
    dialog.ShowFrameMenu(!tray_.Enabled());
    status_ = &dialog;
    uikit::RunModal(dialog);
    status_ = nullptr;
  });
  // The status window's Exit: the program ends once the window is closed.
  if (exitAfterStatus_) {
    exitAfterStatus_ = false;
    emit ExitRequested();
  }
}

void CMainFrame::RunFromWindow(int command) {
  if (!status_ || !IsCommandAllowed(command)) return;
  switch (command) {
    case kIdAbout: {
      CAboutDlg dialog(status_);
      uikit::RunModal(dialog);
      break;
    }
    case kIdPreferences:
      EditPreferences(status_, program_.settings, program_.shares);
      break;
    case kIdNasShutdown:
      OnNasShutdown();
      break;
    case kIdExit:
      exitAfterStatus_ = true;
      // Closed as its Exit button closes it.
      static_cast<QDialog*>(status_.data())->accept();
      break;
    default:
      break;
  }
}

void CMainFrame::OnSharesChanged() {
  if (status_) status_->Rebuild();
}

bool CMainFrame::ShowStatusWindow() {
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Opens the status window, or brings the frame's open dialog to the front.
        OnCommand(kIdStatus);
      },
      Qt::QueuedConnection);
  return true;
}

void CMainFrame::RaiseOpenDialogs() {
  // Owners before the dialogs they own, so the one that takes the input ends up on top.
  std::vector<QWidget*> open;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget != this && widget->isVisible() && qobject_cast<QDialog*>(widget) != nullptr) {
      open.push_back(widget);
    }
  }
  const auto depth = [](const QWidget* w) {
    int owners = 0;
    for (const QWidget* p = w->parentWidget(); p != nullptr; p = p->parentWidget()) ++owners;
    return owners;
  };
  std::stable_sort(open.begin(), open.end(),
                   [&](const QWidget* a, const QWidget* b) { return depth(a) < depth(b); });
  for (QWidget* dialog : open) {
    if (dialog->isMinimized()) dialog->showNormal();
    dialog->raise();
  }
  QWidget* front = QApplication::activeModalWidget();
  if (front == nullptr && !open.empty()) front = open.back();
  if (front != nullptr) front->activateWindow();
  ++raises_;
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
