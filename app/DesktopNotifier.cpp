/*
 * Sends each message as an asynchronous session-bus call and falls back to standard error both
 * when the bus is not connected and when the call ends in an error, including no answer within
 * 2000 ms.
 */
#include "app/DesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>
#include <cstdio>

namespace {

// As popnote waits for the service.
constexpr int kAnswerBoundMs = 2000;

void SayOnStandardError(const QString& summary, const QString& text) {
  std::fprintf(stderr, "%s: %s\n", summary.toLocal8Bit().constData(),
               text.toLocal8Bit().constData());
}

}  // namespace

QDBusMessage CDesktopNotifier::NotifyCall(const QString& summary, const QString& text) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"),
      QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("orbelin"));
  // The order and integer types must match the service's signature: 0u is an unsigned id meaning
  // that no earlier notification is replaced, and -1 is a signed timeout that leaves the duration
  // to the server. Only the body is escaped, since the summary is plain text.
  call << QStringLiteral("ORBELIN") << 0u << QStringLiteral("orbelin") << summary
       << text.toHtmlEscaped() << QStringList() << hints << -1;
  return call;
}

void CDesktopNotifier::Notify(const QString& summary, const QString& text) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    SayOnStandardError(summary, text);
    return;
  }
  auto* watch =
      new QDBusPendingCallWatcher(bus.asyncCall(NotifyCall(summary, text), kAnswerBoundMs), this);
  // The texts are captured by value because Notify has returned by the time this runs.
  connect(watch, &QDBusPendingCallWatcher::finished, this,
          [summary, text](QDBusPendingCallWatcher* done) {
            if (done->isError()) SayOnStandardError(summary, text);
            done->deleteLater();
          });
}
