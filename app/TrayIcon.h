// The program's icon in the desktop's notification area. It passes its clicks, with its
// identifier, to the owner's notification handler; removing it (or destroying it) takes the icon
// out of the notification area. The area is an X tray or a StatusNotifierItem host (CTrayHost);
// an item host shows the icon's menu itself and takes a click on the icon as the item's
// activation, which the icon passes on as a double click (the Status command).
//
// Thread contract: the user-interface thread only.
#pragma once

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>
#include <optional>

// The mouse events the icon reports.
enum class TrayMouse { kRightButtonUp, kLeftDoubleClick, kLeftClick, kOther };

class CTrayIcon : public QObject {
  Q_OBJECT

 public:
  using Handler = std::function<int(int iconId, TrayMouse mouse)>;

  CTrayIcon() = default;
  ~CTrayIcon() override;

  // Adds the icon; true when it is in the notification area. False, and nothing shown, when the
  // desktop has none. `itemMenu` (not owned, may be null) is the menu an item host shows.
  bool Create(Handler owner, const QString& tip, const QIcon& icon, int iconId,
              QMenu* itemMenu = nullptr);
  void RemoveIcon();
  bool Enabled() const { return enabled_; }
  int IconId() const { return iconId_; }
  QString Tip() const { return tip_; }
  // The real icon; nullptr while none is shown (or when tests stand in for the desktop).
  QSystemTrayIcon* Icon() const { return icon_.get(); }
  // A message of the program: beside the icon (the desktop's notification, or Qt's balloon), or,
  // while there is no icon, through the fallback (the frame sends a desktop notification).
  void ShowMessage(const QString& title, const QString& text);
  using MessageFallback = std::function<void(const QString& title, const QString& text)>;
  void SetMessageFallback(MessageFallback fallback) { fallback_ = std::move(fallback); }
  // The messages shown beside the icon so far, the last one last; for tests.
  const QStringList& Messages() const { return messages_; }

  // Whether the desktop has a notification area now that can show this run's icons: any area
  // before the first icon, afterwards only the kind that icon went to (ItemBackend).
  static bool Available();
  // Tests without a desktop: empty = ask the desktop; true = act as if an area existed but show
  // nothing; false = act as if there were none.
  static void SetAvailableForTests(std::optional<bool> available);

  static TrayMouse MouseOf(QSystemTrayIcon::ActivationReason reason);
  // Whether this run's icons go to a StatusNotifierItem host rather than an X tray: decided, for
  // the whole run, when the first icon is made (as Qt decides it).
  static bool ItemBackend();

 private:
  Handler owner_;
  MessageFallback fallback_;
  std::unique_ptr<QSystemTrayIcon> icon_;
  QString tip_;
  QStringList messages_;
  int iconId_ = 0;
  bool enabled_ = false;
};
