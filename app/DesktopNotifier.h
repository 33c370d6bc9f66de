// A message of the program as a desktop notification (the freedesktop notification service on
// the session bus), as the default action's popnote sends one: application and summary
// "ORBELIN", the program's icon, the text as the body. For a program that has no icon to show
// messages beside. Where no notification service answers, the text goes to standard error.
//
// Thread contract: the user-interface thread. Notify never waits: the answer is taken when it
// comes, and a service that never answers costs nothing but the call.
#pragma once

#include <QDBusMessage>
#include <QObject>
#include <QString>

class CDesktopNotifier : public QObject {
  Q_OBJECT

 public:
  explicit CDesktopNotifier(QObject* parent = nullptr) : QObject(parent) {}
  void Notify(const QString& summary, const QString& text);

  // The service's Notify call for one message (its body escaped: servers that support markup
  // would read '<' and '&' as tags and entities), for a caller that sends it its own way.
  static QDBusMessage NotifyCall(const QString& summary, const QString& text);
};
