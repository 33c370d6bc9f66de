#include "app/BusService.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QList>
#include <QMetaObject>
#include <QVariantMap>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/BusInterface.h"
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
  QString introspect(const QString&) const override { return CBusService::InterfaceXml(); }

 private:
  CBusService& service_;
};

namespace {

// At most this many calls are worked on at once; more wait for a free worker. The share list
// lets one operation run at a time anyway, so more threads would only wait for its lock.
constexpr int kWorkers = 4;

using Rows = QList<QVariantMap>;

QString Text(const std::string& s) {
  return QString::fromStdString(s);
}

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

void ClearPasswords(ShareRecord& rec) {
  std::memset(rec.primary.password, 0, sizeof rec.primary.password);
  std::memset(rec.failover.password, 0, sizeof rec.failover.password);
}

std::optional<int> LetterOf(const QVariant& value) {
  if (value.typeId() != QMetaType::QString) return std::nullopt;
  return sharespec::ParseLetter(value.toString().toStdString());
}

// The options of AddShare into the spec; false and the reason for a key we do not know or a
// value of the wrong type.
bool ReadOptions(const QVariantMap& options, ShareSpec& spec, std::string* error) {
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
      if (value.typeId() != QMetaType::Int) {
        *error = "option \"space-check\" takes an int32 (percent, 0 off)";
        return false;
      }
      spec.spacePercent = value.toInt();
      known = true;
    }
    if (!known) {
      *error = "unknown option \"" + key + "\"";
      return false;
    }
  }
  return true;
}

QString ActionName(CActionList& actions, int id) {
  if (id == 0) return QString();
  const ActionRecord* action = actions.Find(id);
  return action != nullptr ? Text(fixedtext::Get(action->description)) : QString();
}

}  // namespace

CBusService::CBusService(ProgramObjects& program, ShowStatus showStatus)
    : program_(program),
      showStatus_(std::move(showStatus)),
      object_(std::make_unique<CBusObject>(*this)),
      connection_(QString()) {
  workers_.setMaxThreadCount(kWorkers);
  // From the first pass on: the changes of the start-up go out once the service has started.
  program_.shares.SetStateListener([this](int, int driveLetter, DriveState state) {
    QMetaObject::invokeMethod(
        this, [this, driveLetter, state] { OnStateChanged(driveLetter, state); },
        Qt::QueuedConnection);
  });
}

CBusService::~CBusService() {
  Stop();
}

bool CBusService::Start(const QDBusConnection& connection) {
  connection_ = connection;
  if (!connection_.isConnected()) {
    std::fputs(
        "orbelin: no session bus; the commands (orbelin status, ...) cannot reach this "
        "program\n",
        stderr);
    return false;
  }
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
  if (!claimed.isValid() || claimed.value() != QDBusConnectionInterface::ServiceRegistered) {
    std::fprintf(stderr,
                 "orbelin: the session-bus name %s is taken; the commands cannot reach "
                 "this program\n",
                 bus::kService);
    connection_.unregisterObject(QString::fromLatin1(bus::kPath));
    return false;
  }
  started_ = true;
  return true;
}

void CBusService::Stop() {
  if (stopping_) return;
  stopping_ = true;
  if (started_) {
    connection_.interface()->unregisterService(QString::fromLatin1(bus::kService));
    connection_.unregisterObject(QString::fromLatin1(bus::kPath));
  }
  // Once this returns no monitor calls the listener again.
  program_.shares.SetStateListener({});
  workers_.waitForDone();
}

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

bool CBusService::Handle(const QDBusMessage& call) {
  if (call.type() != QDBusMessage::MethodCallMessage) return false;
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
  const auto invalid = [&](const std::string& why) {
    Send(call.createErrorReply(QString::fromLatin1(bus::kErrorInvalidArgs), Text(why)));
    return true;
  };

  if (member == QLatin1String("ListDrives") && signature.isEmpty()) {
    Later([this, call] { return ListDrives(call); });
    return true;
  }
  if (member == QLatin1String("ListShares") && signature.isEmpty()) {
    ListShares(call);
    return true;
  }
  if ((member == QLatin1String("Connect") || member == QLatin1String("Disconnect") ||
       member == QLatin1String("Failover")) &&
      signature == QLatin1String("s")) {
    const std::optional<int> letter = LetterOf(call.arguments().at(0));
    if (!letter)
      return invalid("\"" + call.arguments().at(0).toString().toStdString() +
                     "\" is not a drive letter from C to Z");
    Later([this, call, letter, member] { return Operate(call, *letter, member); });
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
    if (showStatus_ && showStatus_()) {
      Send(call.createReply());
    } else {
      Send(call.createErrorReply(
          QString::fromLatin1(bus::kErrorNoWindow),
          QStringLiteral("ORBELIN runs without a window; \"orbelin status\" shows its drives")));
    }
    return true;
  }
  Send(call.createErrorReply(QDBusError::UnknownMethod,
                             QStringLiteral("no method %1(%2) in %3")
                                 .arg(member, signature, QLatin1String(bus::kInterface))));
  return true;
}

void CBusService::Later(std::function<QDBusMessage()> work) {
  workers_.start([this, work = std::move(work)] {
    const QDBusMessage answer = work();
    QMetaObject::invokeMethod(
        this, [this, answer] { Send(answer); }, Qt::QueuedConnection);
  });
}

void CBusService::Send(const QDBusMessage& message) {
  connection_.send(message);
}

void CBusService::OnStateChanged(int driveLetter, DriveState state) {
  if (!started_ || stopping_) return;
  QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(bus::kPath),
                                                   QString::fromLatin1(bus::kInterface),
                                                   QStringLiteral("DriveChanged"));
  signal << LetterText(driveLetter) << QString::fromLatin1(StateName(state));
  Send(signal);
}

QDBusMessage CBusService::ListDrives(const QDBusMessage& call) {
  CShareList& shares = program_.shares;
  Rows rows;
  for (const int id : shares.Ids()) {
    ShareRecord rec;
    CShareMonitor::StatusSnapshot status{};
    if (!shares.GetShare(id, &rec)) continue;
    ClearPasswords(rec);
    if (!shares.StatusOf(id, &status)) continue;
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
      row.insert(QStringLiteral("free-mb"),
                 static_cast<qint64>(status.connected ? status.freeSpace : 0));
    }
    rows.append(row);
  }
  return call.createReply(QVariant::fromValue(rows));
}

QDBusMessage CBusService::Operate(const QDBusMessage& call, int letter, const QString& member) {
  CShareList& shares = program_.shares;
  const int id = shares.IdOfLetter(letter);
  if (id == 0) {
    return call.createErrorReply(QString::fromLatin1(bus::kErrorUnknownDrive),
                                 Text("no share watches " + sharespec::DriveText(letter)));
  }
  // As the status window's buttons: connect a drive that is not connected, release one that is,
  // switch one that has a failover target to its other target.
  bool done = false;
  if (member == QLatin1String("Connect")) {
    done = shares.IsConnected(id) != 0 || shares.ConnectDrive(id) != 0;
  } else if (member == QLatin1String("Disconnect")) {
    done = shares.IsConnected(id) == 0 || shares.DisconnectDrive(id) != 0;
  } else {
    if (shares.HasFailover(id) == 0) {
      return call.createErrorReply(QString::fromLatin1(bus::kErrorFailed),
                                   Text(sharespec::DriveText(letter) + " has no failover target"));
    }
    done = shares.FailoverDrive(id) != 0;
  }
  return call.createReply(QVariant(done));
}

void CBusService::ListShares(const QDBusMessage& call) {
  auto records = std::make_shared<std::vector<ShareRecord>>();
  workers_.start([this, call, records] {
    CShareList& shares = program_.shares;
    for (const int id : shares.Ids()) {
      ShareRecord rec;
      if (!shares.GetShare(id, &rec)) continue;
      ClearPasswords(rec);
      records->push_back(rec);
    }
    // The action names come from the action list, on the thread it belongs to.
    QMetaObject::invokeMethod(
        this,
        [this, call, records] {
          CActionList& actions = program_.shares.Actions();
          Rows rows;
          for (const ShareRecord& rec : *records) {
            QVariantMap row;
            row.insert(QStringLiteral("letter"), LetterText(rec.driveLetter));
            row.insert(QStringLiteral("share"), Text(sharespec::RemoteText(rec.primary)));
            row.insert(QStringLiteral("user"), Text(fixedtext::Get(rec.primary.userName)));
            if (rec.failoverEnabled && rec.failover.targetType == 0) {
              row.insert(QStringLiteral("failover"), Text(sharespec::RemoteText(rec.failover)));
              row.insert(QStringLiteral("failover-user"),
                         Text(fixedtext::Get(rec.failover.userName)));
            } else if (rec.failoverEnabled) {
              row.insert(QStringLiteral("failover-folder"),
                         Text(fixedtext::Get(rec.failover.directory)));
            }
            row.insert(QStringLiteral("autostart"), rec.autostart != 0);
            row.insert(QStringLiteral("messages"), rec.messages != 0);
            row.insert(QStringLiteral("reconnect"), rec.reconnect != 0);
            const int index = rec.spaceThreshold >= 0 && rec.spaceThreshold < 14
                                  ? rec.spaceThreshold
                                  : sharespec::kDefaultThresholdIndex;
            row.insert(QStringLiteral("space-check"),
                       rec.checkSpace ? kSpaceThresholdPercent[index] : 0);
            row.insert(QStringLiteral("connect-action"), ActionName(actions, rec.connectAction));
            row.insert(QStringLiteral("failover-action"), ActionName(actions, rec.failoverAction));
            row.insert(QStringLiteral("error-action"), ActionName(actions, rec.errorAction));
            rows.append(row);
          }
          Send(call.createReply(QVariant::fromValue(rows)));
        },
        Qt::QueuedConnection);
  });
}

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
  Later([this, call, rec, actions]() mutable {
    CShareList& shares = program_.shares;
    const int letter = rec.driveLetter;
    QDBusMessage answer;
    const std::string inUse =
        sharespec::LetterInUse(letter, false, shares.DriveOps().DriveType(letter));
    if (!inUse.empty()) {
      answer = call.createErrorReply(QString::fromLatin1(bus::kErrorInvalidArgs), Text(inUse));
    } else {
      switch (shares.AddShare(rec, actions)) {
        case CShareList::AddResult::kAdded:
          if (shares.Save()) {
            answer = call.createReply(Text(sharespec::DriveText(letter)));
          } else {
            answer = call.createErrorReply(
                QString::fromLatin1(bus::kErrorFailed),
                Text(sharespec::DriveText(letter) +
                     " is watched now, but the share file could not be written"));
          }
          break;
        case CShareList::AddResult::kLetterWatched:
          answer = call.createErrorReply(QString::fromLatin1(bus::kErrorInvalidArgs),
                                         Text(sharespec::LetterInUse(letter, true, 0)));
          break;
        case CShareList::AddResult::kNotLoaded:
          answer = call.createErrorReply(
              QString::fromLatin1(bus::kErrorFailed),
              QStringLiteral("the share file could not be read at the start; no share can be "
                             "added during this run"));
          break;
        case CShareList::AddResult::kNoIdentifier:
          answer = call.createErrorReply(QString::fromLatin1(bus::kErrorFailed),
                                         QStringLiteral("no share identifier is left"));
          break;
      }
    }
    ClearPasswords(rec);
    return answer;
  });
}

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
  Later([this, call, letter = *letter] {
    CShareList& shares = program_.shares;
    const int id = shares.IdOfLetter(letter);
    if (id == 0 || shares.RemoveShare(id) == 0) {
      return call.createErrorReply(QString::fromLatin1(bus::kErrorUnknownDrive),
                                   Text("no share watches " + sharespec::DriveText(letter)));
    }
    // Written at once, as after an add: the share list of the running program and the file
    // agree whenever a command has changed it.
    if (!shares.Save()) {
      return call.createErrorReply(
          QString::fromLatin1(bus::kErrorFailed),
          Text(sharespec::DriveText(letter) +
               " is no longer watched, but the share file could not be written"));
    }
    return call.createReply();
  });
}
