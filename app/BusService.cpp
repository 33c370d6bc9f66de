/*
 * Serves ORBELIN's session-bus object and turns its calls into work on the share list. CBusObject
 * receives a call from Qt and hands it to Handle, which picks the method by name and signature.
 * The two lists are answered at once; connecting, releasing, failing over, adding and removing
 * start work in the share list and leave a callback that sends the reply when the work ends. Those
 * callbacks, and the listener for drive states, hold the shared Relay instead of the service, and
 * OnMainThread turns them into queued calls on the service's thread. Stop empties the Relay, so a
 * callback that ends later finds no service.
 */
#include "app/BusService.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QList>
#include <QMetaObject>
#include <QVariantMap>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/BusInterface.h"
#include "app/ShareRow.h"
#include "core/ShareFile.h"
#include "core/ShareSpec.h"
#include "platform/FixedText.h"
#include "shell/StartUp.h"

// The exported object: every call to it goes to the service, on the service's thread.
class CBusObject : public QDBusVirtualObject {
 public:
  explicit CBusObject(CBusService& service) : service_(service) {}
  bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
    return service_.Handle(message);
  }
  // The path is ignored because Start registers the object as a single node, so there is one path
  // to describe.
  QString introspect(const QString&) const override { return CBusService::InterfaceXml(); }

 private:
  CBusService& service_;
};

namespace {

using Rows = QList<QVariantMap>;

QString Text(const std::string& s) {
  return QString::fromStdString(s);
}

// The letter is a character code, so 70 becomes "F". There is no colon here; replies that name a
// drive for the user go through sharespec::DriveText instead.
QString LetterText(int letter) {
  return QString(QChar(letter));
}

const char* StateName(DriveState state) {
  switch (state) {
    case DriveState::kPrimary:
      return bus::kStatePrimary;
    case DriveState::kFailover:
      return bus::kStateFailover;
    default:
      return bus::kStateUnavailable;
  }
}

// Zeroes both buffers over their full size, not just up to the end of the text. Callers use it on
// their own local record, so the share list's data is not touched.
void ClearPasswords(ShareRecord& rec) {
  std::memset(rec.primary.password, 0, sizeof rec.primary.password);
  std::memset(rec.failover.password, 0, sizeof rec.failover.password);
}

// A value that is no string and a string that is no letter both come back as nullopt, so callers
// need a single refusal.
std::optional<int> LetterOf(const QVariant& value) {
  if (value.typeId() != QMetaType::QString) return std::nullopt;
  return sharespec::ParseLetter(value.toString().toStdString());
}

// The options of AddShare into the share spec; false and the reason for a key we do not know or a
// value of the wrong type.
bool ReadOptions(const QVariantMap& options, ShareSpec& spec, std::string* error) {
  // Each table ties an option's bus name to the spec field it fills, and the table an entry stands
  // in decides which type is demanded. A new text or switch option needs one entry here and a
  // matching one in the command line's BusOptions.
  const std::pair<const char*, std::string*> texts[] = {
      {"user", &spec.user},
      {"password", &spec.password},
      {"failover", &spec.failover},
      {"failover-user", &spec.failoverUser},
      {"failover-password", &spec.failoverPassword},
      {"failover-folder", &spec.failoverFolder},
      {"connect-action", &spec.connectAction},
      {"failover-action", &spec.failoverAction},
      {"error-action", &spec.errorAction},
  };
  const std::pair<const char*, bool*> flags[] = {
      {"autostart", &spec.autostart},
      {"messages", &spec.messages},
      {"reconnect", &spec.reconnect},
  };
  // Stops at the first bad option. Fields filled before it keep their new values, so a caller that
  // gets false must drop the whole spec, as AddShare does.
  for (auto it = options.begin(); it != options.end(); ++it) {
    const std::string key = it.key().toStdString();
    const QVariant& value = it.value();
    bool known = false;
    for (const auto& [name, field] : texts) {
      if (key != name) continue;
      if (value.typeId() != QMetaType::QString) {
        *error = "option \"" + key + "\" takes a string";
        return false;
      }
      *field = value.toString().toStdString();
      known = true;
    }
    for (const auto& [name, field] : flags) {
      if (key != name) continue;
      if (value.typeId() != QMetaType::Bool) {
        *error = "option \"" + key + "\" takes a boolean";
        return false;
      }
      *field = value.toBool();
      known = true;
    }
    if (key == "space-check") {
      // Only a bus int32 arrives as QMetaType::Int, so an int64 or a string such as "15" is
      // refused and not converted. Just the type is tested here; the value itself goes on to
      // BuildShareRecord with the rest of the spec.
      if (value.typeId() != QMetaType::Int) {
        *error = "option \"space-check\" takes an int32 (percent, 0 off)";
        return false;
      }
      spec.spacePercent = value.toInt();
      known = true;
    }
    // Unknown keys are refused and not skipped, so a misspelt "autostrt" gives an error where it
    // would otherwise add a share without the switch its caller asked for.
    if (!known) {
      *error = "unknown option \"" + key + "\"";
      return false;
    }
  }
  return true;
}

}  // namespace

// The bus is not touched yet: connection_ only holds a placeholder, as QDBusConnection has no
// default constructor, until Start assigns the real one. CBusObject gets a reference to a service
// still under construction, which works because it only stores it.
CBusService::CBusService(ProgramObjects& program, ShowStatus showStatus,
                         SharesChanged sharesChanged)
    : program_(program),
      showStatus_(std::move(showStatus)),
      sharesChanged_(std::move(sharesChanged)),
      object_(std::make_unique<CBusObject>(*this)),
      connection_(QString()),
      relay_(std::make_shared<Relay>()) {
  // Set before the listener is registered, because a monitor may report from another thread as
  // soon as the listener is in place.
  relay_->service = this;
  // From the first pass on: the changes of the start-up go out once the service has started.
  program_.shares.SetStateListener([relay = relay_](int, int driveLetter, DriveState state) {
    // The listener captures the relay and not `this`. Its shared pointer keeps the mutex valid for
    // a call that arrives while the service is going away.
    OnMainThread(relay,
                 [driveLetter, state](CBusService& s) { s.OnStateChanged(driveLetter, state); });
  });
}

CBusService::~CBusService() {
  Stop();
}

// The steps build on each other: the row type must be known before a list can be sent, and the
// object must exist before the name invites calls. On each failure started_ stays false, so no
// signal is sent and Stop leaves the bus alone.
bool CBusService::Start(const QDBusConnection& connection) {
  connection_ = connection;
  // Tested first because the bus interface used further down exists only on an open connection.
  if (!connection_.isConnected()) {
    std::fputs(
        "orbelin: no session bus; the commands (orbelin status, ...) cannot reach this "
        "program\n",
        stderr);
    return false;
  }
  // Without this registration QtDBus cannot write a list of maps (aa{sv}) into a reply, and
  // ListDrives and ListShares could not answer.
  qDBusRegisterMetaType<Rows>();
  if (!connection_.registerVirtualObject(QString::fromLatin1(bus::kPath), object_.get(),
                                         QDBusConnection::SingleNode)) {
    std::fputs("orbelin: cannot export the session-bus object\n", stderr);
    return false;
  }
  // Claimed last: the name tells the commands they can call.
  const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> claimed =
      connection_.interface()->registerService(QString::fromLatin1(bus::kService),
                                               QDBusConnectionInterface::DontQueueService,
                                               QDBusConnectionInterface::DontAllowReplacement);
  // Two different failures: the request itself got no valid answer, or the bus answered that the
  // name has another owner. DontQueueService makes the second come back at once, where the bus
  // would otherwise put the program in line for the name.
  if (!claimed.isValid() || claimed.value() != QDBusConnectionInterface::ServiceRegistered) {
    std::fprintf(stderr,
                 "orbelin: the session-bus name %s is taken; the commands cannot reach "
                 "this program\n",
                 bus::kService);
    // Takes back the export above, so a failed Start leaves nothing registered.
    connection_.unregisterObject(QString::fromLatin1(bus::kPath));
    return false;
  }
  started_ = true;
  return true;
}

// Can be called more than once: the destructor calls it again after an explicit Stop, and the flag
// makes that second call do nothing. The flag is set first, so Handle answers any call that still
// comes in with the "ending" error.
void CBusService::Stop() {
  if (stopping_) return;
  stopping_ = true;
  if (started_) {
    // The reverse of Start: the name goes first, so that no client finds the name while the object
    // behind it is already gone.
    connection_.interface()->unregisterService(QString::fromLatin1(bus::kService));
    connection_.unregisterObject(QString::fromLatin1(bus::kPath));
  }
  // Once this returns no monitor calls the listener again, and no end of work finds us.
  program_.shares.SetStateListener({});
  // Taken only after the listener is removed. A listener call still running needs this same lock
  // in OnMainThread, so holding it across SetStateListener could leave both sides waiting for each
  // other.
  std::lock_guard<std::mutex> hold(relay_->lock);
  relay_->service = nullptr;
}

void CBusService::OnMainThread(const std::shared_ptr<Relay>& relay,
                               std::function<void(CBusService&)> then) {
  // Held until the call is posted, not just while the pointer is read. Otherwise Stop and the
  // destructor could run between the null test and invokeMethod, which would then use a destroyed
  // receiver. `then` itself runs later, without the lock.
  std::lock_guard<std::mutex> hold(relay->lock);
  CBusService* service = relay->service;
  if (service == nullptr) return;
  // A queued call dies with its receiver: posted before Stop, it is dropped if the service goes.
  QMetaObject::invokeMethod(
      service, [service, then = std::move(then)] { then(*service); }, Qt::QueuedConnection);
}

// Written by hand, so it must be kept in step with the names and signatures Handle tests and with
// the types the replies carry. The interface name is spelled out in the text and does not follow
// bus::kInterface by itself.
QString CBusService::InterfaceXml() {
  return QStringLiteral(
      "  <interface name=\"org.tamrik.Orbelin1\">\n"
      "    <method name=\"ListDrives\"><arg name=\"drives\" type=\"aa{sv}\" direction=\"out\"/>"
      "</method>\n"
      "    <method name=\"ListShares\"><arg name=\"shares\" type=\"aa{sv}\" direction=\"out\"/>"
      "</method>\n"
      "    <method name=\"Connect\"><arg name=\"letter\" type=\"s\" direction=\"in\"/>"
      "<arg name=\"connected\" type=\"b\" direction=\"out\"/></method>\n"
      "    <method name=\"Disconnect\"><arg name=\"letter\" type=\"s\" direction=\"in\"/>"
      "<arg name=\"released\" type=\"b\" direction=\"out\"/></method>\n"
      "    <method name=\"Failover\"><arg name=\"letter\" type=\"s\" direction=\"in\"/>"
      "<arg name=\"connected\" type=\"b\" direction=\"out\"/></method>\n"
      "    <method name=\"AddShare\"><arg name=\"letter\" type=\"s\" direction=\"in\"/>"
      "<arg name=\"share\" type=\"s\" direction=\"in\"/>"
      "<arg name=\"options\" type=\"a{sv}\" direction=\"in\"/>"
      "<arg name=\"drive\" type=\"s\" direction=\"out\"/></method>\n"
      "    <method name=\"RemoveShare\"><arg name=\"letter\" type=\"s\" direction=\"in\"/>"
      "</method>\n"
      "    <method name=\"ShowStatus\"/>\n"
      "    <signal name=\"DriveChanged\"><arg name=\"letter\" type=\"s\"/>"
      "<arg name=\"state\" type=\"s\"/></signal>\n"
      "  </interface>\n");
}

// Returns false only for messages that are not calls to this interface. True means that the reply
// has been sent or that work has started whose callback will send it. The signature is compared
// together with the name, so the argument positions read afterwards exist and have the expected
// types.
bool CBusService::Handle(const QDBusMessage& call) {
  if (call.type() != QDBusMessage::MethodCallMessage) return false;
  // D-Bus lets a caller leave the interface out, so an empty one is accepted and the member name
  // alone decides.
  if (!call.interface().isEmpty() && call.interface() != QLatin1String(bus::kInterface)) {
    return false;
  }
  if (stopping_) {
    Send(call.createErrorReply(QString::fromLatin1(bus::kErrorEnding),
                               QStringLiteral("ORBELIN is ending")));
    return true;
  }
  const QString member = call.member();
  const QString signature = call.signature();
  // Returns true so that a branch can refuse and report the call as handled in one statement.
  const auto invalid = [&](const std::string& why) {
    Send(call.createErrorReply(QString::fromLatin1(bus::kErrorInvalidArgs), Text(why)));
    return true;
  };

  if (member == QLatin1String("ListDrives") && signature.isEmpty()) {
    Send(ListDrives(call));
    return true;
  }
  if (member == QLatin1String("ListShares") && signature.isEmpty()) {
    Send(ListShares(call));
    return true;
  }
  if ((member == QLatin1String("Connect") || member == QLatin1String("Disconnect") ||
       member == QLatin1String("Failover")) &&
      signature == QLatin1String("s")) {
    const std::optional<int> letter = LetterOf(call.arguments().at(0));
    if (!letter)
      return invalid("\"" + call.arguments().at(0).toString().toStdString() +
                     "\" is not a drive letter from C to Z");
    // No reply has to exist when this returns: unless Operate can decide at once, the caller gets
    // its answer after the drive operation has ended.
    Operate(call, *letter, member);
    return true;
  }
  if (member == QLatin1String("AddShare") && signature == QLatin1String("ssa{sv}")) {
    AddShare(call);
    return true;
  }
  if (member == QLatin1String("RemoveShare") && signature == QLatin1String("s")) {
    RemoveShare(call);
    return true;
  }
  if (member == QLatin1String("ShowStatus") && signature.isEmpty()) {
    // The same error covers a program built without the callback and one whose callback says that
    // it has no window.
    if (showStatus_ && showStatus_()) {
      Send(call.createReply());
    } else {
      Send(call.createErrorReply(
          QString::fromLatin1(bus::kErrorNoWindow),
          QStringLiteral("ORBELIN runs without a window; \"orbelin status\" shows its drives")));
    }
    return true;
  }
  // A known name with the wrong arguments ends up here too: Connect called with an integer is
  // answered "no method Connect(i) in org.tamrik.Orbelin1".
  Send(call.createErrorReply(QDBusError::UnknownMethod,
                             QStringLiteral("no method %1(%2) in %3")
                                 .arg(member, signature, QLatin1String(bus::kInterface))));
  return true;
}

void CBusService::Send(const QDBusMessage& message) {
  connection_.send(message);
}

// Runs on the main thread, posted by the listener. The flags are tested here and not when posting,
// because a change can be queued before Start has succeeded or be delivered after Stop while the
// object still lives.
void CBusService::OnStateChanged(int driveLetter, DriveState state) {
  if (!started_ || stopping_) return;
  QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(bus::kPath),
                                                   QString::fromLatin1(bus::kInterface),
                                                   QStringLiteral("DriveChanged"));
  signal << LetterText(driveLetter) << QString::fromLatin1(StateName(state));
  Send(signal);
}

// Works from a list of identifiers and then looks each one up. A share that disappears between the
// steps fails one of the two lookups and is left out of the answer, without an error.
QDBusMessage CBusService::ListDrives(const QDBusMessage& call) {
  CShareList& shares = program_.shares;
  Rows rows;
  for (const int id : shares.Ids()) {
    ShareRecord rec;
    CShareMonitor::StatusSnapshot status{};
    if (!shares.GetShare(id, &rec)) continue;
    ClearPasswords(rec);
    if (!shares.StatusOf(id, &status)) continue;
    // The connection is tested before the target: a drive that lost its failover share still has
    // currentTarget 1 but must be reported as unavailable, not as failover.
    const DriveState state = !status.connected           ? DriveState::kUnavailable
                             : status.currentTarget == 1 ? DriveState::kFailover
                                                         : DriveState::kPrimary;
    QVariantMap row;
    row.insert(QStringLiteral("letter"), LetterText(rec.driveLetter));
    row.insert(QStringLiteral("state"), QString::fromLatin1(StateName(state)));
    row.insert(QStringLiteral("target"), Text(sharespec::TargetText(rec, status.currentTarget)));
    row.insert(QStringLiteral("changes"), status.changeCount);
    // As the status list shows it: a drive that is not connected has no free space.
    if (rec.checkSpace) {
      // The cast to qint64 gives the value the bus type x that the interface promises. A missing
      // key means that the check is off, while 0 means that it is on and the drive is not
      // connected.
      row.insert(QStringLiteral("free-mb"),
                 static_cast<qint64>(status.connected ? status.freeSpace : 0));
    }
    rows.append(row);
  }
  return call.createReply(QVariant::fromValue(rows));
}

// Answers at once when the outcome is already known (no such drive, already as asked, no failover
// target); otherwise it starts the operation and the reply follows from its callback.
void CBusService::Operate(const QDBusMessage& call, int letter, const QString& member) {
  CShareList& shares = program_.shares;
  const int id = shares.IdOfLetter(letter);
  if (id == 0) {
    Send(call.createErrorReply(QString::fromLatin1(bus::kErrorUnknownDrive),
                               Text("no share watches " + sharespec::DriveText(letter))));
    return;
  }
  // As the status window's buttons: connect a drive that is not connected, release one that is,
  // switch one that has a failover target to its other target.
  enum class Kind { kConnect, kDisconnect, kFailover };
  const Kind kind = member == QLatin1String("Connect")      ? Kind::kConnect
                    : member == QLatin1String("Disconnect") ? Kind::kDisconnect
                                                            : Kind::kFailover;
  const bool connected = shares.IsConnected(id) != 0;
  // True here means "as asked", not "connected": Disconnect on a released drive answers true
  // without giving its monitor any work.
  if ((kind == Kind::kConnect && connected) || (kind == Kind::kDisconnect && !connected)) {
    Send(call.createReply(QVariant(true)));
    return;
  }
  if (kind == Kind::kFailover && shares.HasFailover(id) == 0) {
    Send(call.createErrorReply(QString::fromLatin1(bus::kErrorFailed),
                               Text(sharespec::DriveText(letter) + " has no failover target")));
    return;
  }
  // Answered when the share's monitor has run it; an operation that did nothing because an
  // earlier one got there first still counts when the drive is as asked.
  OperationDone done = [relay = relay_, call, id, kind](int result) {
    // The call is copied into the callback, as the reply is made from it long after Handle has
    // returned. The state is read again at that point, because the value from before the operation
    // may be out of date.
    OnMainThread(relay, [call, id, kind, result](CBusService& s) {
      const bool now = s.program_.shares.IsConnected(id) != 0;
      // With result 0, Connect still answers true if the drive is connected by now, and Disconnect
      // if it is released. Failover has no such second chance: being connected does not show that
      // the target was switched, so only its own result counts.
      const bool ok =
          result != 0 || (kind == Kind::kConnect && now) || (kind == Kind::kDisconnect && !now);
      s.Send(call.createReply(QVariant(ok)));
    });
  };
  switch (kind) {
    case Kind::kConnect:
      shares.ConnectDriveAsync(id, std::move(done));
      break;
    case Kind::kDisconnect:
      shares.DisconnectDriveAsync(id, std::move(done));
      break;
    case Kind::kFailover:
      shares.FailoverDriveAsync(id, std::move(done));
      break;
  }
}

QDBusMessage CBusService::ListShares(const QDBusMessage& call) {
  CShareList& shares = program_.shares;
  CActionList& actions = shares.Actions();
  Rows rows;
  for (const int id : shares.Ids()) {
    ShareRecord rec;
    if (!shares.GetShare(id, &rec)) continue;
    // Cleared before the row is built, so ShareRow never sees a password.
    ClearPasswords(rec);
    rows.append(ShareRow(rec, actions));
  }
  return call.createReply(QVariant::fromValue(rows));
}

// Refuses in stages, from cheap to binding: the lock, the options, the record, the letter, and
// last the share list itself. Nothing changes before shares.AddShare, so each earlier refusal
// leaves the program as it was.
void CBusService::AddShare(const QDBusMessage& call) {
  const auto fail = [&](const char* error, const std::string& why) {
    Send(call.createErrorReply(QString::fromLatin1(error), Text(why)));
  };
  if (program_.settings.AllowSave == 0) {
    fail(bus::kErrorLocked, "the configuration is locked (AllowSave=0): no share can be added");
    return;
  }
  const QList<QVariant> args = call.arguments();
  ShareSpec spec;
  spec.letter = args.at(0).toString().toStdString();
  spec.primary = args.at(1).toString().toStdString();
  std::string error;
  // The dictionary arrives as a still packed QDBusArgument; qdbus_cast unpacks it into the map
  // that ReadOptions walks.
  if (!ReadOptions(qdbus_cast<QVariantMap>(args.at(2)), spec, &error)) {
    fail(bus::kErrorInvalidArgs, error);
    return;
  }
  // Checked and resolved here: the action list belongs to this thread.
  ShareRecord rec;
  if (!sharespec::BuildShareRecord(spec, program_.shares.Actions(), &rec, &error)) {
    fail(bus::kErrorInvalidArgs, error);
    return;
  }
  const ActionCommands actions = sharefile::ResolveActions(rec, program_.shares.Actions());
  CShareList& shares = program_.shares;
  const int letter = rec.driveLetter;
  // The drive folder's entry is read without asking a server.
  std::string refused = sharespec::LetterInUse(letter, false, shares.DriveOps().DriveType(letter));
  // A taken letter is the caller's mistake and keeps this error name. The two cases that are the
  // program's own trouble replace it with kErrorFailed, which the command line turns into exit
  // status 1 instead of 2.
  const char* refusal = bus::kErrorInvalidArgs;
  if (refused.empty()) {
    switch (shares.AddShare(rec, actions)) {
      case CShareList::AddResult::kAdded:
        break;
      // The letter can be free as a folder entry and still belong to a share whose drive is not
      // connected, so the list has the final say.
      case CShareList::AddResult::kLetterWatched:
        refused = sharespec::LetterInUse(letter, true, 0);
        break;
      case CShareList::AddResult::kNotLoaded:
        refusal = bus::kErrorFailed;
        refused =
            "the share file could not be read at the start; no share can be added during "
            "this run";
        break;
      case CShareList::AddResult::kNoIdentifier:
        refusal = bus::kErrorFailed;
        refused = "no share identifier is left";
        break;
    }
  }
  // Placed before the refusal test, so the local record is cleared whether the share was added or
  // refused.
  ClearPasswords(rec);
  if (!refused.empty()) {
    fail(refusal, refused);
    return;
  }
  // Written at once, as the share sheet writes an added share; answered when it is written.
  shares.SaveAsync([relay = relay_, call, letter](bool written) {
    OnMainThread(relay, [call, letter, written](CBusService& s) {
      // Told even when the save failed: the share is in the running list either way, and a window
      // must show it.
      if (s.sharesChanged_) s.sharesChanged_();
      // Not written because nothing was left to write: a save asked for meanwhile wrote it.
      if (written || !s.program_.shares.IsChanged()) {
        s.Send(call.createReply(Text(sharespec::DriveText(letter))));
      } else {
        s.Send(call.createErrorReply(
            QString::fromLatin1(bus::kErrorFailed),
            Text(sharespec::DriveText(letter) +
                 " is watched now, but the share file could not be written")));
      }
    });
  });
}

// Checks the lock, the letter and the share in that order, then queues a removal and a save. The
// reply comes from the save's callback, so success means that both have ended.
void CBusService::RemoveShare(const QDBusMessage& call) {
  if (program_.settings.AllowSave == 0) {
    Send(call.createErrorReply(
        QString::fromLatin1(bus::kErrorLocked),
        QStringLiteral("the configuration is locked (AllowSave=0): no share can be removed")));
    return;
  }
  const std::optional<int> letter = LetterOf(call.arguments().at(0));
  if (!letter) {
    Send(call.createErrorReply(QString::fromLatin1(bus::kErrorInvalidArgs),
                               QStringLiteral("\"%1\" is not a drive letter from C to Z")
                                   .arg(call.arguments().at(0).toString())));
    return;
  }
  CShareList& shares = program_.shares;
  const int id = shares.IdOfLetter(*letter);
  if (id == 0) {
    Send(call.createErrorReply(QString::fromLatin1(bus::kErrorUnknownDrive),
                               Text("no share watches " + sharespec::DriveText(*letter))));
    return;
  }
  // The share leaves the list at once; its monitor stops (releasing and reporting a connected
  // drive) and then the file is written, one after the other on the share list's worker. Written
  // at once, unlike the status window's Remove: the file and the running program agree whenever
  // a command has changed the list.
  auto removed = std::make_shared<std::atomic<int>>(0);
  // Shared, because this function has returned by the time the callbacks run, and atomic, because
  // it is written off the main thread and read on it. The removal is queued before the save, so
  // its result is stored when the save's callback reads it.
  shares.RemoveShareAsync(id, [removed](int result) { removed->store(result); });
  shares.SaveAsync([relay = relay_, call, letter = *letter, removed](bool written) {
    OnMainThread(relay, [call, letter, removed, written](CBusService& s) {
      if (s.sharesChanged_) s.sharesChanged_();
      const std::string drive = sharespec::DriveText(letter);
      // A share found above can be gone when the worker reaches it, for example when two
      // RemoveShare calls for F: overlap. The later one gets result 0 and is told that no share
      // watches the drive.
      if (removed->load() == 0) {
        s.Send(call.createErrorReply(QString::fromLatin1(bus::kErrorUnknownDrive),
                                     Text("no share watches " + drive)));
      } else if (!written && s.program_.shares.IsChanged()) {
        // Needs both signs of failure. When nothing was written but the list is unchanged, another
        // save has already stored the removal, and the plain reply below is right.
        s.Send(call.createErrorReply(
            QString::fromLatin1(bus::kErrorFailed),
            Text(drive + " is no longer watched, but the share file could not be written")));
      } else {
        s.Send(call.createReply());
      }
    });
  });
}
