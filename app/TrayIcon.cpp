#include "app/TrayIcon.h"

namespace {

std::optional<bool> availableForTests;

}  // namespace

CTrayIcon::~CTrayIcon() {
  RemoveIcon();
}

bool CTrayIcon::Available() {
  if (availableForTests) return *availableForTests;
  return QSystemTrayIcon::isSystemTrayAvailable();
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

bool CTrayIcon::Create(Handler owner, const QString& tip, const QIcon& icon, int iconId) {
  enabled_ = false;
  if (!owner || !Available()) return false;
  owner_ = std::move(owner);
  iconId_ = iconId;
  // The tip holds at most 63 characters.
  tip_ = tip.left(63);
  if (!availableForTests) {
    icon_ = std::make_unique<QSystemTrayIcon>(icon);
    icon_->setToolTip(tip_);
    connect(icon_.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
              if (owner_) owner_(iconId_, MouseOf(reason));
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
