#include "app/TrayIcon.h"

#include "app/TrayHost.h"

namespace {

std::optional<bool> availableForTests;
// Set when the run's first icon is made.
std::optional<bool> itemBackend;

}  // namespace

CTrayIcon::~CTrayIcon() {
  RemoveIcon();
}

bool CTrayIcon::Available() {
  if (availableForTests) return *availableForTests;
  // Once the run's first icon is made, Qt shows every icon of the run in that kind of area
  // only: the other kind cannot show it, and the status window keeps its own menu meanwhile.
  if (itemBackend) return *itemBackend ? CTrayHost::ItemHostPresent() : CTrayHost::XTrayPresent();
  return CTrayHost::Present();
}

bool CTrayIcon::ItemBackend() {
  return itemBackend.value_or(false);
}

void CTrayIcon::SetAvailableForTests(std::optional<bool> available) {
  availableForTests = available;
}

TrayMouse CTrayIcon::MouseOf(QSystemTrayIcon::ActivationReason reason) {
  switch (reason) {
    case QSystemTrayIcon::Context:
      return TrayMouse::kRightButtonUp;
    case QSystemTrayIcon::DoubleClick:
      return TrayMouse::kLeftDoubleClick;
    case QSystemTrayIcon::Trigger:
      return TrayMouse::kLeftClick;
    default:
      return TrayMouse::kOther;
  }
}

bool CTrayIcon::Create(Handler owner, const QString& tip, const QIcon& icon, int iconId,
                       QMenu* itemMenu) {
  enabled_ = false;
  if (!owner || !Available()) return false;
  owner_ = std::move(owner);
  iconId_ = iconId;
  // The tip holds at most 63 characters.
  tip_ = tip.left(63);
  if (!availableForTests) {
    // Qt chooses the item host or the X tray at its first icon, for the whole run.
    if (!itemBackend) itemBackend = CTrayHost::ItemHostPresent();
    icon_ = std::make_unique<QSystemTrayIcon>(icon);
    icon_->setToolTip(tip_);
    // An item host shows the menu itself; an X tray's icon would show it beside the owner's.
    if (*itemBackend && itemMenu != nullptr) icon_->setContextMenu(itemMenu);
    connect(icon_.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
              TrayMouse mouse = MouseOf(reason);
              if (*itemBackend && mouse == TrayMouse::kLeftClick)
                mouse = TrayMouse::kLeftDoubleClick;
              if (owner_) owner_(iconId_, mouse);
            });
    icon_->show();
  }
  enabled_ = true;
  return true;
}

void CTrayIcon::RemoveIcon() {
  if (!enabled_) return;
  if (icon_) {
    icon_->hide();
    icon_.reset();
  }
  enabled_ = false;
}

void CTrayIcon::ShowMessage(const QString& title, const QString& text) {
  if (!enabled_) {
    if (fallback_) fallback_(title, text);
    return;
  }
  messages_ << text;
  // Long enough to be read; the desktop may keep it in its notification list for longer.
  constexpr int kShownMs = 15000;
  if (icon_) icon_->showMessage(title, text, QSystemTrayIcon::Warning, kShownMs);
}
