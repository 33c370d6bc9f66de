// The running program's session-bus interface (BusInterface.h): other programs, and the
// program's own commands, list the drives and shares, connect, disconnect and fail over a
// drive, add and remove shares and ask for the status window; every reported change of a
// drive's state goes out as the DriveChanged signal. The rules are the dialogs': the
// machine-wide AllowSave=0 refuses adding and removing, and the operations report and log
// exactly as the status window's buttons do. Who may call is the session bus's own policy (the
// same user's session).
//
// Thread contract: created, started, stopped and destroyed on the user-interface (main) thread,
// which also receives every call. A call never waits there for the share list: the work runs on
// a worker thread of this service and the answer goes out when it is done, so a drive stuck on
// a dead server never holds up the bus or the other calls. The action list and the settings,
// which belong to the main thread, are read on it before the work leaves it.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QThreadPool>
#include <functional>
#include <memory>

#include "core/ShareMonitor.h"

struct ProgramObjects;
class CBusObject;

class CBusService : public QObject {
  Q_OBJECT

 public:
  // Opens or raises the status window, without waiting for it; false when the program has no
  // window to show (headless).
  using ShowStatus = std::function<bool()>;

  // Made before the start-up sequence, so that the drives' first changes are told too.
  CBusService(ProgramObjects& program, ShowStatus showStatus);
  // Stops the service when it still runs.
  ~CBusService() override;

  // Exports the object and claims the bus name; false, with the reason on standard error, when
  // there is no session bus or another program has the name. Call after the start-up sequence,
  // so that a call never meets a share list still loading.
  bool Start(const QDBusConnection& connection = QDBusConnection::sessionBus());
  // Gives the name up, stops the signals and waits for the calls still being worked on. Call
  // before the monitors are stopped.
  void Stop();

  // The object's interface description (introspection XML).
  static QString InterfaceXml();

 private:
  friend class CBusObject;
  // A call to the object; false when it is not one of ours.
  bool Handle(const QDBusMessage& call);
  // Runs work on a worker thread and sends the message it makes from the main thread.
  void Later(std::function<QDBusMessage()> work);
  void Send(const QDBusMessage& message);
  void OnStateChanged(int driveLetter, DriveState state);

  QDBusMessage ListDrives(const QDBusMessage& call);
  QDBusMessage Operate(const QDBusMessage& call, int letter, const QString& member);
  void ListShares(const QDBusMessage& call);
  void AddShare(const QDBusMessage& call);
  void RemoveShare(const QDBusMessage& call);

  ProgramObjects& program_;
  const ShowStatus showStatus_;
  std::unique_ptr<CBusObject> object_;
  QDBusConnection connection_;
  bool started_ = false;
  bool stopping_ = false;
  QThreadPool workers_;
};
