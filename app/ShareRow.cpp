/*
 * Flattens one share record into a map of named values, looking action ids up in the action list
 * on the way; the failover keys appear only when failover is enabled, and all others are always
 * there.
 */
#include "app/ShareRow.h"

#include <QString>
#include <string>

#include "core/ShareMonitor.h"
#include "core/ShareSpec.h"
#include "platform/FixedText.h"

namespace {

QString Text(const std::string& s) {
  return QString::fromStdString(s);
}

// "" for no action; an id the action file does not hold (or one not loaded) stays visible as "#id".
QString ActionName(CActionList& actions, int id) {
  if (id == 0) return QString();
  const ActionRecord* action = actions.IsLoaded() ? actions.Find(id) : nullptr;
  if (action == nullptr) return QStringLiteral("#%1").arg(id);
  return Text(fixedtext::Get(action->description));
}

}  // namespace

QVariantMap ShareRow(const ShareRecord& rec, CActionList& actions) {
  QVariantMap row;
  // Wrapped in a QString so that the map holds text, not a single QChar.
  row.insert(QStringLiteral("letter"), QString(QChar(rec.driveLetter)));
  row.insert(QStringLiteral("share"), Text(sharespec::RemoteText(rec.primary)));
  row.insert(QStringLiteral("user"), Text(fixedtext::Get(rec.primary.userName)));
  // Target type 0 gives a remote path and its user, any other type a folder alone, so the key
  // present tells the two apart.
  if (rec.failoverEnabled && rec.failover.targetType == 0) {
    row.insert(QStringLiteral("failover"), Text(sharespec::RemoteText(rec.failover)));
    row.insert(QStringLiteral("failover-user"), Text(fixedtext::Get(rec.failover.userName)));
  } else if (rec.failoverEnabled) {
    row.insert(QStringLiteral("failover-folder"), Text(fixedtext::Get(rec.failover.directory)));
  }
  row.insert(QStringLiteral("autostart"), rec.autostart != 0);
  row.insert(QStringLiteral("messages"), rec.messages != 0);
  row.insert(QStringLiteral("reconnect"), rec.reconnect != 0);
  // An index outside 0 to 13, such as -1 or 14, becomes the default before it reaches the table.
  const int index = rec.spaceThreshold >= 0 && rec.spaceThreshold < 14
                        ? rec.spaceThreshold
                        : sharespec::kDefaultThresholdIndex;
  row.insert(QStringLiteral("space-check"), rec.checkSpace ? kSpaceThresholdPercent[index] : 0);
  // Id 0 leaves an empty value here, not a missing key.
  row.insert(QStringLiteral("connect-action"), ActionName(actions, rec.connectAction));
  row.insert(QStringLiteral("failover-action"), ActionName(actions, rec.failoverAction));
  row.insert(QStringLiteral("error-action"), ActionName(actions, rec.errorAction));
  return row;
}
