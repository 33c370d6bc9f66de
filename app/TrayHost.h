// Whether the desktop has a notification area for the icon, and word when that changes: an X
// tray (XEmbed, the area of panels such as trayer or xfce4-panel) or a StatusNotifierItem host
// on the session bus (what Plasma and the usual desktop extensions speak). Either may come and
// go while the program runs: a panel restarts, the user turns an extension on.
//
// The area is looked for without asking Qt's tray class: Qt decides once, at its first look,
// whether its icons go to an item host, so looking through it before a host is there would send
// every later icon to the X tray only.
//
// Thread contract: the user-interface thread only.
#pragma once

#include <QObject>
#include <QTimer>
#include <optional>

class QDBusServiceWatcher;

class CTrayHost : public QObject {
  Q_OBJECT

 public:
  explicit CTrayHost(QObject* parent = nullptr);
  ~CTrayHost() override;

  // An X tray or an item host is there now.
  static bool Present();
  // A StatusNotifierItem watcher with a host is on the session bus.
  static bool ItemHostPresent();
  // An X tray owns the display's tray selection (an X display only).
  static bool XTrayPresent();
  // Tests without a desktop: empty = ask the desktop; true or false = act as if there were an
  // area or none.
  static void SetPresentForTests(std::optional<bool> present);

  // From now on Changed is emitted, shortly after, whenever an X tray or an item host comes or
  // goes (several changes close together are one).
  void Watch();

 signals:
  void Changed();

 private slots:
  void OnChange();

 private:
  QTimer settle_;
  QDBusServiceWatcher* watcher_ = nullptr;
  bool watching_ = false;
};
