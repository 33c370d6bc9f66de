/*
 * Answers whether the desktop can show a tray icon by asking the X server and the session bus
 * afresh on each call, and reports later changes through one signal. Watch leads bus signals and a
 * repeated look at the X tray into OnChange, which starts a settle timer whose timeout emits
 * Changed. Changed carries no state, so a receiver calls Present again to learn the new answer.
 * The test override governs the three queries, not what Watch observes.
 */
#include "app/TrayHost.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>

#include "platform/XTray.h"

namespace {

const char kWatcherService[] = "org.kde.StatusNotifierWatcher";
const char kWatcherPath[] = "/StatusNotifierWatcher";
const char kWatcherInterface[] = "org.kde.StatusNotifierWatcher";

// How often the X tray is looked for: its coming and going is seen on the X server alone, and
// one look is a single round trip to it.
constexpr int kXLookMs = 2000;
// Changes close together (a panel that restarts) become one.
constexpr int kSettleMs = 250;
// A watcher that does not answer at once is taken as none.
constexpr int kWatcherAnswerMs = 1000;

std::optional<bool> presentForTests;

bool OnX() {
  return QGuiApplication::platformName() == QLatin1String("xcb");
}

}  // namespace

CTrayHost::CTrayHost(QObject* parent) : QObject(parent) {
  settle_.setSingleShot(true);
  settle_.setInterval(kSettleMs);
  connect(&settle_, &QTimer::timeout, this, &CTrayHost::Changed);
}

CTrayHost::~CTrayHost() = default;

bool CTrayHost::Present() {
  if (presentForTests) return *presentForTests;
  // The X tray is asked first, so the bus call, which may block, is skipped when one is found.
  return XTrayPresent() || ItemHostPresent();
}

bool CTrayHost::XTrayPresent() {
  if (presentForTests) return *presentForTests;
  return OnX() && platform::XTrayPresent();
}

bool CTrayHost::ItemHostPresent() {
  // A pretended area counts as an X tray only, so with the override true this is still false while
  // Present is true.
  if (presentForTests) return false;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  const QDBusReply<bool> registered =
      bus.interface()->isServiceRegistered(QString::fromLatin1(kWatcherService));
  if (!registered.isValid() || !registered.value()) return false;
  QDBusMessage get = QDBusMessage::createMethodCall(
      QString::fromLatin1(kWatcherService), QString::fromLatin1(kWatcherPath),
      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  get << QString::fromLatin1(kWatcherInterface) << QStringLiteral("IsStatusNotifierHostRegistered");
  const QDBusMessage reply = bus.call(get, QDBus::Block, kWatcherAnswerMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
  // Properties.Get wraps its answer in a D-Bus variant, which has to be unwrapped before the
  // boolean can be read.
  return reply.arguments().at(0).value<QDBusVariant>().variant().toBool();
}

void CTrayHost::SetPresentForTests(std::optional<bool> present) {
  presentForTests = present;
}

void CTrayHost::Watch() {
  if (watching_) return;
  watching_ = true;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected()) {
    // A watcher that crashes sends no unregister signal; the change of the name's owner still
    // shows it.
    watcher_ = new QDBusServiceWatcher(QString::fromLatin1(kWatcherService), bus,
                                       QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this, &CTrayHost::OnChange);
    for (const char* signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"}) {
      bus.connect(QString::fromLatin1(kWatcherService), QString::fromLatin1(kWatcherPath),
                  QString::fromLatin1(kWatcherInterface), QString::fromLatin1(signal), this,
                  SLOT(OnChange()));
    }
  }
  if (OnX()) {
    auto* look = new QTimer(this);
    look->setInterval(kXLookMs);
    // The capture takes its first value now, so the first tick compares with the state at Watch.
    connect(look, &QTimer::timeout, this, [this, last = platform::XTrayPresent()]() mutable {
      const bool now = platform::XTrayPresent();
      if (now != last) OnChange();
      last = now;
    });
    look->start();
  }
}

void CTrayHost::OnChange() {
  // A running timer is not restarted, so steady changes cannot postpone the signal: changes at 0,
  // 100 and 200 ms give one Changed at about 250 ms.
  if (!settle_.isActive()) settle_.start();
}
