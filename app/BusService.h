// The running program's session-bus interface (BusInterface.h): other programs, and the
// program's own commands, list the drives and shares, connect, disconnect and fail over a
// drive, add and remove shares and ask for the status window; every reported change of a
// drive's state goes out as the DriveChanged signal. The rules are the dialogs': the
// machine-wide AllowSave=0 refuses adding and removing, and the operations report and log
// exactly as the status window's buttons do. Who may call is the session bus's own policy (the
// same user's session).
//
// Thread contract: created, started, stopped and destroyed on the user-interface (main) thread,
// which also receives every call. A call never waits there: what it reads (the drives' states,
// the shares, the action list, the settings) the share list and the main thread give at once,
// and what it does (a manual operation, a removal, a save) the share list runs elsewhere; the
// answer goes out from the main thread when that has ended. So a drive stuck on a dead server
// never holds up the bus or the other calls. Once stopped, no late end reaches the service.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <functional>
#include <memory>
#include <mutex>

#include "core/ShareMonitor.h"

struct ProgramObjects;
class CBusObject;

class CBusService : public QObject {
  Q_OBJECT

 public:
  // Opens or raises the status window, without waiting for it; false when the program has no
  // window to show (headless).
  using ShowStatus = std::function<bool()>;

  // A share was added or removed through the bus: a window that lists the shares lists them
  // again. Called on the main thread.
  using SharesChanged = std::function<void()>;

  // Made before the start-up sequence, so that the drives' first changes are told too.
  CBusService(ProgramObjects& program, ShowStatus showStatus, SharesChanged sharesChanged = {});
  // Stops the service when it still runs.
  ~CBusService() override;

  // Exports the object and claims the bus name; false, with the reason on standard error, when
  // there is no session bus or another program has the name. Call after the start-up sequence,
  // so that a call never meets a share list still loading.
  bool Start(const QDBusConnection& connection = QDBusConnection::sessionBus());
  // Gives the name up and stops the signals; the ends of work still in hand go nowhere. Call
  // before the monitors are stopped.
  void Stop();

  // The object's interface description (introspection XML).
  static QString InterfaceXml();

 private:
  friend class CBusObject;
  // Where the ends of the share list's work, on its threads, find the service: the pointer is
  // cleared by Stop, under the lock, so an end that comes later goes nowhere.
  struct Relay {
    std::mutex lock;  // guards service
    CBusService* service = nullptr;
  };

  // A call to the object; false when it is not one of ours.
  bool Handle(const QDBusMessage& call);
  void Send(const QDBusMessage& message);
  // Runs `then` on the service's (main) thread, from any thread, unless the service has stopped
  // meanwhile. The ends of work hold the relay, never the service.
  static void OnMainThread(const std::shared_ptr<Relay>& relay,
                           std::function<void(CBusService&)> then);
  void OnStateChanged(int driveLetter, DriveState state);

  QDBusMessage ListDrives(const QDBusMessage& call);
  QDBusMessage ListShares(const QDBusMessage& call);
  void Operate(const QDBusMessage& call, int letter, const QString& member);
  void AddShare(const QDBusMessage& call);
  void RemoveShare(const QDBusMessage& call);

  ProgramObjects& program_;
  const ShowStatus showStatus_;
  const SharesChanged sharesChanged_;
  std::unique_ptr<CBusObject> object_;
  QDBusConnection connection_;
  std::shared_ptr<Relay> relay_;
  bool started_ = false;
  bool stopping_ = false;
};
