/*
 * Runs ORBELIN's terminal commands and returns an exit status for each. Run picks a handler, which
 * checks its arguments before FindInstance looks for a running program, so wrong usage is reported
 * without waiting. If the program is on the bus, the handler sends it one call and prints the
 * answer. If none runs, FindInstance has taken the instance lock, and status, share list, share
 * add and share remove work on the stored files while the Instance holds it; connect, disconnect
 * and failover give up. ForwardStatus is a separate entry that asks a running program to show its
 * window.
 */
#include "app/CommandLine.h"

#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QLocale>
#include <QThread>
#include <QTranslator>
#include <QVariantMap>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/BusInterface.h"
#include "app/DesktopNotifier.h"
#include "app/InstanceLock.h"
#include "app/ShareRow.h"
#include "core/DriveOps.h"
#include "core/ShareFileEdit.h"
#include "core/ShareMonitor.h"
#include "core/ShareSpec.h"
#include "platform/CredentialStore.h"
#include "platform/DriveEnv.h"
#include "platform/FixedText.h"
#include "reporting/ActionList.h"
#include "shell/Settings.h"

namespace {

namespace fs = std::filesystem;
using Rows = QList<QVariantMap>;

// How long a command waits for a program that holds the lock but has not claimed its bus name
// yet (it is starting), or for another command to finish with the files.
constexpr int kStartWaitMs = 15000;
// As popnote waits for the notification service.
constexpr int kNotifyAnswerMs = 2000;

const char kHelp[] =
    "Usage: orbelin [/STATUS | --headless]\n"
    "       orbelin COMMAND [ARGUMENTS]\n"
    "\n"
    "Without a command ORBELIN starts: the tray program when there is a display, otherwise (or\n"
    "with --headless) the monitors without any window. \"/STATUS\" opens the status window, also\n"
    "when ORBELIN runs already.\n"
    "\n"
    "Commands (they ask the running ORBELIN; without one, the share commands work on the files):\n"
    "  status [--json]               every watched drive: state, target, changes, free MB\n"
    "  connect LETTER                connect the drive, as the status window's Connect button\n"
    "  disconnect LETTER             release the drive; it stays released until connected\n"
    "  failover LETTER               switch the drive to its other target\n"
    "  share list [--json]           the watched drives as they are defined\n"
    "  share add LETTER //HOST/SHARE [OPTIONS]\n"
    "                                watch a new drive (as the share sheet's Add)\n"
    "  share remove LETTER           stop watching a drive\n"
    "  --help                        this text\n"
    "\n"
    "Options of share add; without them a share has no failover, no actions and every switch\n"
    "off, as in the share sheet:\n"
    "  --user NAME                   the share's user (DOMAIN\\user works); none: guest access\n"
    "  --password-stdin              the share's password is the first line of standard input,\n"
    "                                a remote failover's the second (asked for, without echo, on "
    "a\n"
    "                                terminal); the password goes into the keyring only\n"
    "  --failover //HOST/SHARE       a second share to fail over to\n"
    "  --failover-user NAME          its user\n"
    "  --failover-folder DIR         a local folder to fail over to\n"
    "  --autostart, --no-autostart   connect the drive when ORBELIN starts\n"
    "  --messages, --no-messages     log and sound the drive's changes\n"
    "  --reconnect, --no-reconnect   bind a lost drive again; return to the primary share\n"
    "  --space-check PERCENT|off     report free space below 1, 2, 3, 4, 5, 10, 15, ... 50 %\n"
    "  --connect-action NAME         the action (by its description) started on connecting,\n"
    "  --failover-action NAME        on failing over,\n"
    "  --error-action NAME           on an error\n"
    "\n"
    "LETTER is C to Z, written F or F:, in either case.\n"
    "Exit status: 0 done, 1 failed, 2 wrong usage or input (nothing changed),\n"
    "3 ORBELIN does not run.\n";

// Returns the exit status so that a handler can report and leave in one statement. It is for input
// the user can correct, and the status promises that nothing was changed; Fail below is for
// everything else that goes wrong.
int Usage(const std::string& why) {
  std::fprintf(stderr, "orbelin: %s\nTry \"orbelin --help\".\n", why.c_str());
  return CCommandLine::kUsage;
}

int Fail(const std::string& why) {
  std::fprintf(stderr, "orbelin: %s\n", why.c_str());
  return CCommandLine::kFailed;
}

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

std::string S(const QString& s) {
  return s.toStdString();
}

// The bytes are overwritten before clear, because clear only sets the length and would leave the
// text in the buffer.
void Wipe(std::string& secret) {
  if (!secret.empty()) std::memset(secret.data(), 0, secret.size());
  secret.clear();
}

// ---- the running program ------------------------------------------------------------------

// Where a command finds ORBELIN: on the bus, not at all (the lock is then ours), or running but
// out of reach.
struct Instance {
  // Starts as kError, so an Instance that FindInstance has not filled in is never taken for a free
  // field to write the files in.
  enum class Kind { kOnBus, kNone, kUnreachable, kError } kind = Kind::kError;
  // A member, so that the lock lasts as long as the Instance: a handler that works on the files
  // keeps its Instance in scope until it has finished.
  CInstanceLock lock;
  std::string error;
};

// No bus, a failed query and an unowned name all give false. Callers that need to tell them apart
// ask the connection itself.
bool NameOnBus(const QDBusConnection& bus) {
  if (!bus.isConnected()) return false;
  const QDBusReply<bool> owned =
      bus.interface()->isServiceRegistered(QString::fromLatin1(bus::kService));
  return owned.isValid() && owned.value();
}

// A program holds the lock from its start, but claims its name only once its shares are loaded;
// another command holds it while it writes the files. Both are waited for a while.
void FindInstance(Instance& found) {
  // Each round asks the bus first and tries the lock second: a program that can be called needs no
  // lock, and the lock is taken only when nobody owns the name. A result other than kOnBus or
  // kNone comes with a text in error.
  const QDBusConnection bus = QDBusConnection::sessionBus();
  QElapsedTimer waited;
  waited.start();
  for (;;) {
    if (NameOnBus(bus)) {
      found.kind = Instance::Kind::kOnBus;
      return;
    }
    switch (found.lock.LockForCommand()) {
      case CInstanceLock::Result::kLocked:
        found.kind = Instance::Kind::kNone;
        return;
      case CInstanceLock::Result::kFailed:
        found.kind = Instance::Kind::kError;
        found.error = found.lock.Error();
        return;
      // Held by a starting program or by another command; which one cannot be told yet, so the
      // loop goes on. This is also why a missing bus does not end the wait: another command will
      // let go of the lock.
      case CInstanceLock::Result::kHeld:
        break;
    }
    // Tested after an attempt, so at least one is made, and one more follows the last sleep: a
    // round at 14950 ms still sleeps, tries again at about 15050 ms and only then gives up.
    if (waited.elapsed() >= kStartWaitMs) {
      found.kind = Instance::Kind::kUnreachable;
      found.error = bus.isConnected()
                        ? "ORBELIN runs but does not answer on the session bus"
                        : "ORBELIN runs, but there is no session bus to reach it through";
      return;
    }
    QThread::msleep(100);
  }
}

// One call to the running program. On an error reply, false with its name and message.
bool Call(const char* member, const QList<QVariant>& args, QDBusMessage* reply,
          std::string* errorName, std::string* error) {
  // Blocks without running an event loop, which suits a process that has nothing else to do. The
  // caller's errorName and error are written only on failure.
  QDBusMessage call = QDBusMessage::createMethodCall(
      QString::fromLatin1(bus::kService), QString::fromLatin1(bus::kPath),
      QString::fromLatin1(bus::kInterface), QString::fromLatin1(member));
  call.setArguments(args);
  *reply = QDBusConnection::sessionBus().call(call, QDBus::Block, bus::kCallTimeoutMs);
  // Everything that is not a proper reply counts as failure, including a timeout or a lost
  // connection, for which QtDBus itself makes the error message.
  if (reply->type() == QDBusMessage::ReplyMessage) return true;
  *errorName = S(reply->errorName());
  *error = S(reply->errorMessage());
  if (error->empty()) *error = "ORBELIN did not answer";
  return false;
}

// Keeps the exit status the same whether a command went through the program or worked on the
// files. A taken letter or an unknown drive gives 2 both ways, a locked configuration gives 1 both
// ways, and errors of the bus itself also give 1.
int ExitOfError(const std::string& errorName) {
  if (errorName == bus::kErrorInvalidArgs || errorName == bus::kErrorUnknownDrive) {
    return CCommandLine::kUsage;
  }
  return CCommandLine::kFailed;
}

// A reply without arguments gives an empty list. The cast relies on Rows being registered, which
// Run does before it calls a handler.
Rows RowsOf(const QDBusMessage& reply) {
  if (reply.arguments().isEmpty()) return {};
  return qdbus_cast<Rows>(reply.arguments().at(0));
}

// ---- output ---------------------------------------------------------------------------------

void PrintJson(const QJsonArray& array) {
  const QByteArray text = QJsonDocument(array).toJson(QJsonDocument::Indented);
  std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
}

// Two passes: the first finds the widest cell of each column, the second pads to it. Rows may
// differ in length, as the widths grow with the longest one.
void PrintTable(const std::vector<std::vector<std::string>>& rows) {
  std::vector<size_t> widths;
  for (const auto& row : rows) {
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (size_t i = 0; i < row.size(); ++i) {
      // Measured on the QString and not in UTF-8 bytes, so a letter such as "ü", two bytes long,
      // counts as one and the columns stay aligned.
      widths[i] = std::max(widths[i], static_cast<size_t>(Q(row[i]).size()));
    }
  }
  for (const auto& row : rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      if (i + 1 < row.size()) {
        // Pads to the column's width plus a gap of two: under "DRIVE" (5), the cell "F:" (2) gets
        // 5 - 2 + 2 = 5 spaces. The last cell gets none, so lines do not end in blanks.
        line.append(widths[i] - static_cast<size_t>(Q(row[i]).size()) + 2, ' ');
      }
    }
    std::printf("%s\n", line.c_str());
  }
}

// The drives as `status` shows them: from the running program, or the stored shares with the
// state "not running" (no changes, no free space known).
void PrintDrives(const Rows& drives, bool json) {
  if (json) {
    QJsonArray array;
    for (const QVariantMap& d : drives) {
      QJsonObject o;
      o.insert(QStringLiteral("letter"), d.value(QStringLiteral("letter")).toString());
      o.insert(QStringLiteral("state"), d.value(QStringLiteral("state")).toString());
      o.insert(QStringLiteral("target"), d.value(QStringLiteral("target")).toString());
      const QVariant changes = d.value(QStringLiteral("changes"));
      // A missing value becomes null and not 0: stored shares have no change count, which differs
      // from a running drive that has changed 0 times.
      o.insert(QStringLiteral("changes"),
               changes.isValid() ? QJsonValue(changes.toInt()) : QJsonValue(QJsonValue::Null));
      const QVariant free = d.value(QStringLiteral("free-mb"));
      // The JSON name has an underscore where the bus key has a hyphen. Scripts read this name, so
      // it must not simply follow the bus key.
      o.insert(QStringLiteral("free_mb"),
               free.isValid() ? QJsonValue(free.toLongLong()) : QJsonValue(QJsonValue::Null));
      array.append(o);
    }
    PrintJson(array);
    return;
  }
  // The headings go in as the first row, so they count for the column widths like any other cell.
  std::vector<std::vector<std::string>> rows{{"DRIVE", "STATE", "TARGET", "CHANGES", "FREE MB"}};
  for (const QVariantMap& d : drives) {
    const QVariant changes = d.value(QStringLiteral("changes"));
    const QVariant free = d.value(QStringLiteral("free-mb"));
    // The bus sends the bare letter and the colon is added here; the JSON form above keeps the
    // letter without it.
    rows.push_back({S(d.value(QStringLiteral("letter")).toString()) + ":",
                    S(d.value(QStringLiteral("state")).toString()),
                    S(d.value(QStringLiteral("target")).toString()),
                    changes.isValid() ? std::to_string(changes.toInt()) : "-",
                    free.isValid() ? std::to_string(free.toLongLong()) : "-"});
  }
  PrintTable(rows);
}

void PrintShares(const Rows& shares, bool json) {
  if (json) {
    QJsonArray array;
    // The row is passed on whole, so the keys are those of ListShares, hyphens included, and a key
    // added to ShareRow shows up here by itself.
    for (const QVariantMap& s : shares) array.append(QJsonObject::fromVariantMap(s));
    PrintJson(array);
    return;
  }
  const auto text = [](const QVariantMap& m, const char* key) {
    return S(m.value(QString::fromLatin1(key)).toString());
  };
  // Returns string constants, so the pointers can go straight to printf; the helper below builds a
  // std::string, and its temporary lives until that printf has ended.
  const auto yes = [](const QVariantMap& m, const char* key) {
    return m.value(QString::fromLatin1(key)).toBool() ? "yes" : "no";
  };
  const auto action = [&](const QVariantMap& m, const char* key) {
    const std::string name = text(m, key);
    return name.empty() ? std::string("-") : "\"" + name + "\"";
  };
  for (const QVariantMap& s : shares) {
    std::printf("%s:  %s\n", text(s, "letter").c_str(), text(s, "share").c_str());
    const std::string user = text(s, "user");
    std::printf("    user          %s\n", user.empty() ? "- (guest)" : user.c_str());
    std::string failover = "-";
    // Presence of the key, not its text, tells the three cases apart: a second share, a local
    // folder, or neither, which leaves "-".
    if (s.contains(QStringLiteral("failover"))) {
      failover = text(s, "failover");
      const std::string failoverUser = text(s, "failover-user");
      if (!failoverUser.empty()) failover += " (user " + failoverUser + ")";
    } else if (s.contains(QStringLiteral("failover-folder"))) {
      failover = "folder " + text(s, "failover-folder");
    }
    std::printf("    failover      %s\n", failover.c_str());
    std::printf("    autostart     %s, messages %s, reconnect %s\n", yes(s, "autostart"),
                yes(s, "messages"), yes(s, "reconnect"));
    // A row without the key reads as 0 and prints "off", just like a stored 0; 15 prints "below
    // 15%".
    const int space = s.value(QStringLiteral("space-check")).toInt();
    std::printf("    space check   %s\n",
                space == 0 ? "off" : ("below " + std::to_string(space) + "%").c_str());
    std::printf("    actions       connect %s, failover %s, error %s\n",
                action(s, "connect-action").c_str(), action(s, "failover-action").c_str(),
                action(s, "error-action").c_str());
  }
}

// ---- the files, while no program runs -----------------------------------------------------------

// The settings and data folder every command without a program works with.
struct Files {
  // Loaded once in the constructor, so the lock switch, the drive root and the data folder a
  // command uses come from the same reading of the settings.
  CSettings settings;
  std::string dataFolder;
  Files() {
    settings.Load();
    dataFolder = settings.GetDataFolder();
  }
  bool HasActions() const {
    // The form with an error code does not throw: a folder that cannot be read counts as having no
    // action file.
    std::error_code ec;
    return fs::exists(dataFolder + "/" + CActionList::kFileName, ec);
  }
};

// The action names of the file, read only: a missing action file is not made here (the
// program makes it, with its default action, at its first start).
void LoadActions(const Files& files, CActionList& actions) {
  // Without a file the list stays as it was constructed, and the command goes on with that.
  if (files.HasActions()) actions.Load(files.dataFolder);
}

// The stored shares without touching the keyring: listing needs no password.
bool StoredShares(const Files& files, std::vector<ShareRecord>* records) {
  platform::MemoryCredentialStore none;
  CShareFileEdit edit(none);
  // On failure the caller's vector is left as it was, and the caller reports DamagedFile instead
  // of printing an empty list that would look like "no shares".
  if (!edit.Load(files.dataFolder)) return false;
  *records = edit.Records();
  return true;
}

std::string DamagedFile(const Files& files) {
  return "the share file " + files.dataFolder +
         "/share.dat cannot be read (its size is not a "
         "whole number of records, or it is unreadable)";
}

// ---- arguments ------------------------------------------------------------------------------

struct Args {
  // The words after the program name, used up from left to right. Peek and Take do not test the
  // end, so each use has to follow a More() that returned true.
  std::vector<std::string> words;
  size_t next = 0;
  bool More() const { return next < words.size(); }
  const std::string& Peek() const { return words[next]; }
  std::string Take() { return words[next++]; }
};

// "--name=value" or "--name value"; false when the value is missing.
bool OptionValue(Args& args, const std::string& option, const std::string& name,
                 std::string* value) {
  // For "--user=bob" with the name "--user" (6 characters), the sign at index 6 is "=" and the
  // value is the rest from 7, "bob". "--user=" is accepted with an empty value, which differs from
  // a missing one.
  if (option.size() > name.size() && option.compare(0, name.size(), name) == 0 &&
      option[name.size()] == '=') {
    *value = option.substr(name.size() + 1);
    return true;
  }
  // The next word is taken as it stands, even if it begins with dashes, so a value may start with
  // "--".
  if (!args.More()) return false;
  *value = args.Take();
  return true;
}

// The option's name without a "=value" part.
std::string OptionName(const std::string& option) {
  // Cuts at the first "=", so "--user=a=b" has the name "--user", and OptionValue keeps "a=b"
  // whole.
  const size_t eq = option.find('=');
  return eq == std::string::npos ? option : option.substr(0, eq);
}

// Reads one line of standard input as a password: without echo on a terminal (with a prompt on
// standard error), the line end dropped. False at the end of the input.
bool ReadSecretLine(const std::string& prompt, std::string* line) {
  // The terminal test decides on the prompt and the echo; piped input is read the same way but
  // without either.
  const bool terminal = isatty(STDIN_FILENO) != 0;
  termios saved{};
  if (terminal) {
    std::fprintf(stderr, "%s", prompt.c_str());
    std::fflush(stderr);
    tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    // Only the echo is switched off. The terminal still collects whole lines, so the backspace key
    // keeps working while the password is typed.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  line->clear();
  bool got = false;
  char c = 0;
  for (;;) {
    // Reads single bytes straight from the descriptor. A buffered reader could take more than this
    // line from a pipe, and the second password would then be missing for the next call.
    const ssize_t n = read(STDIN_FILENO, &c, 1);
    // A signal can interrupt the read without any input being lost, so it is tried again instead
    // of being taken for the end.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Set by any byte, the line end included: an empty line is an empty password and gives true,
    // while input that ends before a single byte gives false. A last line without a line end
    // counts as well.
    got = true;
    if (c == '\n') break;
    line->push_back(c);
  }
  // Drops the carriage return of a file with Windows line ends, which would otherwise become part
  // of the password.
  if (!line->empty() && line->back() == '\r') line->pop_back();
  if (terminal) {
    // Puts back the settings saved above and not just the echo flag. The line break is printed
    // because the user's own Enter was not echoed.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fprintf(stderr, "\n");
  }
  return got;
}

// The command's two ways to work: through the program or on the files.
int NotRunning() {
  std::fprintf(stderr, "orbelin: ORBELIN does not run\n");
  return CCommandLine::kNotRunning;
}

// ---- commands -------------------------------------------------------------------------------

int Status(Args& args) {
  bool json = false;
  // Arguments are read before the search for the program, so a mistyped option is reported at once
  // and not after a wait of up to 15 seconds.
  while (args.More()) {
    const std::string a = args.Take();
    if (a == "--json") {
      json = true;
    } else {
      return Usage("status: unknown argument \"" + a + "\"");
    }
  }
  Instance found;
  FindInstance(found);
  if (found.kind == Instance::Kind::kOnBus) {
    QDBusMessage reply;
    std::string name, error;
    if (!Call("ListDrives", {}, &reply, &name, &error)) {
      std::fprintf(stderr, "orbelin: %s\n", error.c_str());
      return ExitOfError(name);
    }
    PrintDrives(RowsOf(reply), json);
    return CCommandLine::kDone;
  }
  if (found.kind == Instance::Kind::kError || found.kind == Instance::Kind::kUnreachable) {
    return Fail(found.error);
  }
  // Only kNone is left here, so the lock is ours and no program or other command changes the file
  // while it is read.
  Files files;
  std::vector<ShareRecord> records;
  if (!StoredShares(files, &records)) return Fail(DamagedFile(files));
  Rows rows;
  for (const ShareRecord& rec : records) {
    QVariantMap row;
    row.insert(QStringLiteral("letter"), QString(QChar(rec.driveLetter)));
    row.insert(QStringLiteral("state"), QStringLiteral("not running"));
    // Target 0 is the primary share, the one shown for a drive that nobody has switched.
    row.insert(QStringLiteral("target"), Q(sharespec::TargetText(rec, 0)));
    rows.append(row);
  }
  PrintDrives(rows, json);
  // The table is printed and the status is still 3, so a script can tell stored shares from the
  // live states of a running program.
  return CCommandLine::kNotRunning;
}

// Handles all three drive commands; they differ only in the method called and the words printed.
// The letter is checked here first, so a bad one never reaches the bus.
int Operate(const std::string& command, Args& args) {
  if (!args.More()) return Usage(command + ": which drive? (orbelin " + command + " LETTER)");
  const std::string letterText = args.Take();
  if (args.More()) return Usage(command + ": unexpected \"" + args.Peek() + "\"");
  const std::optional<int> letter = sharespec::ParseLetter(letterText);
  if (!letter) return Usage("\"" + letterText + "\" is not a drive letter from C to Z");
  Instance found;
  FindInstance(found);
  // There is no way through the files here: binding and releasing drives is the work of the
  // running program's monitors.
  if (found.kind == Instance::Kind::kNone) return NotRunning();
  if (found.kind != Instance::Kind::kOnBus) return Fail(found.error);
  // Everything that is neither of the first two counts as failover, which holds because Run passes
  // only these three words.
  const char* member = command == "connect"      ? "Connect"
                       : command == "disconnect" ? "Disconnect"
                                                 : "Failover";
  QDBusMessage reply;
  std::string name, error;
  if (!Call(member, {Q(sharespec::DriveText(*letter))}, &reply, &name, &error)) {
    std::fprintf(stderr, "orbelin: %s\n", error.c_str());
    return ExitOfError(name);
  }
  // A normal reply can still say no: false means that the program tried and the drive is not as
  // asked, which gives exit status 1. A reply without a value is treated the same way.
  const bool done = !reply.arguments().isEmpty() && reply.arguments().at(0).toBool();
  const std::string drive = sharespec::DriveText(*letter);
  if (command == "connect") {
    if (!done) return Fail(drive + " could not be connected");
    std::printf("%s connected\n", drive.c_str());
  } else if (command == "disconnect") {
    if (!done) return Fail(drive + " could not be released");
    std::printf("%s released\n", drive.c_str());
  } else {
    if (!done) return Fail(drive + " could not be bound to its other target");
    std::printf("%s switched to its other target\n", drive.c_str());
  }
  return CCommandLine::kDone;
}

int ShareList(Args& args) {
  bool json = false;
  while (args.More()) {
    const std::string a = args.Take();
    if (a == "--json") {
      json = true;
    } else {
      return Usage("share list: unknown argument \"" + a + "\"");
    }
  }
  Instance found;
  FindInstance(found);
  if (found.kind == Instance::Kind::kOnBus) {
    QDBusMessage reply;
    std::string name, error;
    if (!Call("ListShares", {}, &reply, &name, &error)) {
      std::fprintf(stderr, "orbelin: %s\n", error.c_str());
      return ExitOfError(name);
    }
    PrintShares(RowsOf(reply), json);
    return CCommandLine::kDone;
  }
  // Unlike status, a program that does not run is no failure here: the definitions are the same in
  // the file, so the command ends with kDone.
  if (found.kind != Instance::Kind::kNone) return Fail(found.error);
  Files files;
  std::vector<ShareRecord> records;
  if (!StoredShares(files, &records)) return Fail(DamagedFile(files));
  CActionList actions;
  LoadActions(files, actions);
  Rows rows;
  for (const ShareRecord& rec : records) rows.append(ShareRow(rec, actions));
  PrintShares(rows, json);
  return CCommandLine::kDone;
}

// The share add options into a spec; kDone, or the usage error's exit status.
int ReadAddOptions(Args& args, ShareSpec& spec, bool* passwordStdin) {
  const std::pair<const char*, std::string*> texts[] = {
      {"--user", &spec.user},
      {"--failover", &spec.failover},
      {"--failover-user", &spec.failoverUser},
      {"--failover-folder", &spec.failoverFolder},
      {"--connect-action", &spec.connectAction},
      {"--failover-action", &spec.failoverAction},
      {"--error-action", &spec.errorAction},
  };
  // Named without dashes, because each entry serves two options: "autostart" answers to
  // --autostart and --no-autostart.
  const std::pair<const char*, bool*> flags[] = {
      {"autostart", &spec.autostart},
      {"messages", &spec.messages},
      {"reconnect", &spec.reconnect},
  };
  // Options are applied in the order given, so the last one wins: "--messages --no-messages"
  // leaves messages off.
  while (args.More()) {
    const std::string option = args.Take();
    const std::string name = OptionName(option);
    bool known = false;
    for (const auto& [flag, field] : texts) {
      if (name != flag) continue;
      if (!OptionValue(args, option, name, field)) return Usage(name + " needs a value");
      known = true;
    }
    for (const auto& [flag, field] : flags) {
      // The whole option is compared, not the name before "=", so "--messages=yes" matches nothing
      // and is refused as unknown.
      if (option == std::string("--") + flag) {
        *field = true;
        known = true;
      } else if (option == std::string("--no-") + flag) {
        *field = false;
        known = true;
      }
    }
    if (name == "--space-check") {
      std::string value;
      if (!OptionValue(args, option, name, &value)) return Usage(name + " needs a value");
      if (value == "off") {
        spec.spacePercent = 0;
      } else {
        // One percent sign is dropped, so "15%" and "15" mean the same, while "15%%" fails the
        // digit test below.
        if (!value.empty() && value.back() == '%') value.pop_back();
        int percent = 0;
        // Digits only and at most three of them, so stoi gets nothing it could throw on, neither
        // letters nor a number too large for an int. A sign is refused too, as "-5" holds a
        // character that is no digit.
        const bool number = !value.empty() &&
                            value.find_first_not_of("0123456789") == std::string::npos &&
                            value.size() <= 3;
        if (number) percent = std::stoi(value);
        // Being a number is not enough: 7 passes the digit test but is not one of the steps the
        // message lists.
        if (!number || !sharespec::ThresholdIndex(percent)) {
          return Usage("--space-check takes off or one of 1, 2, 3, 4, 5, 10, 15, ... 50");
        }
        spec.spacePercent = percent;
      }
      known = true;
    }
    if (option == "--password-stdin") {
      *passwordStdin = true;
      known = true;
    }
    if (!known) {
      // A word with leading dashes is reported as an unknown option by its name alone, so a value
      // after "=" is not repeated on the screen; anything else is a stray word.
      return Usage(option.rfind("--", 0) == 0 ? "share add: unknown option \"" + name + "\""
                                              : "share add: unexpected \"" + option + "\"");
    }
  }
  // A folder named relative to where the command runs: the link must name it whole.
  if (!spec.failoverFolder.empty() && spec.failoverFolder[0] != '/') {
    // Run in /home/me, "backup" becomes "/home/me/backup". It has to happen in this process, since
    // the running program has a working directory of its own.
    spec.failoverFolder = S(QDir::current().absoluteFilePath(Q(spec.failoverFolder)));
  }
  return CCommandLine::kDone;
}

int ReadPasswords(ShareSpec& spec) {
  // Fails only when the input ends before any byte; an empty first line is accepted as an empty
  // password.
  if (!ReadSecretLine("Password for " + spec.primary + ": ", &spec.password)) {
    return Usage("--password-stdin: no password on standard input");
  }
  if (!spec.failover.empty()) {
    // A missing second line is an empty password: the failover may take guests.
    ReadSecretLine("Password for " + spec.failover + ": ", &spec.failoverPassword);
  }
  // The record holds passwords as zero-terminated text in fixed arrays, so a zero byte inside one
  // would cut it short without notice.
  if (spec.password.find('\0') != std::string::npos ||
      spec.failoverPassword.find('\0') != std::string::npos) {
    return Usage("a password may not hold a zero byte");
  }
  return CCommandLine::kDone;
}

// The counterpart of ReadOptions in the service: the keys must match its tables, and the types
// must be exactly string, bool and int, or the call is refused.
QVariantMap BusOptions(const ShareSpec& spec) {
  QVariantMap o;
  const auto text = [&o](const char* key, const std::string& value) {
    // Empty texts are left out, which the service takes as not given, the same as the spec's own
    // default. Switches and the percentage always go, so the program does not depend on defaults
    // for them.
    if (!value.empty()) o.insert(QString::fromLatin1(key), Q(value));
  };
  text("user", spec.user);
  text("password", spec.password);
  text("failover", spec.failover);
  text("failover-user", spec.failoverUser);
  text("failover-password", spec.failoverPassword);
  text("failover-folder", spec.failoverFolder);
  text("connect-action", spec.connectAction);
  text("failover-action", spec.failoverAction);
  text("error-action", spec.errorAction);
  o.insert(QStringLiteral("autostart"), spec.autostart);
  o.insert(QStringLiteral("messages"), spec.messages);
  o.insert(QStringLiteral("reconnect"), spec.reconnect);
  o.insert(QStringLiteral("space-check"), spec.spacePercent);
  return o;
}

// Without a program: the share file changed and written as the share list would, the lock held.
int AddToFiles(ShareSpec& spec) {
  Files files;
  if (files.settings.AllowSave == 0) {
    return Fail("the configuration is locked (AllowSave=0): no share can be added");
  }
  CActionList actions;
  LoadActions(files, actions);
  ShareRecord rec;
  std::string error;
  if (!sharespec::BuildShareRecord(spec, actions, &rec, &error)) return Usage(error);
  // Clears the record, which holds the passwords, on each return after this point, so the refusals
  // below need no clean-up of their own.
  struct Wiper {
    ShareRecord& rec;
    ~Wiper() { std::memset(&rec, 0, sizeof rec); }
  } wiper{rec};

  CDriveOps drives(platform::MakeSystemDriveEnv(files.settings.DriveRoot));
  const std::unique_ptr<platform::ICredentialStore> store = platform::MakeCredentialStore();
  CShareFileEdit edit(*store);
  if (!edit.Load(files.dataFolder)) return Fail(DamagedFile(files));
  // A letter can be taken in two ways: by a stored share, or by something already present under
  // the drive root. Both are asked, as a stored share need not be connected while no program runs.
  const std::string inUse = sharespec::LetterInUse(
      rec.driveLetter, edit.IdOfLetter(rec.driveLetter) != 0, drives.DriveType(rec.driveLetter));
  if (!inUse.empty()) return Usage(inUse);
  const bool password = rec.primary.password[0] != 0 || rec.failover.password[0] != 0;
  // Saving can affect more than the new share: if share.dat still held older passwords, writing it
  // without a keyring would lose them. So even a guest share without a password is refused in that
  // case.
  if ((password || edit.HeldOlderPasswords()) && !store->KeepsPasswords()) {
    return Fail("no keyring (Secret Service) keeps passwords here, so " +
                std::string(password ? "the password" : "the passwords of share.dat") +
                " would be lost; nothing was written");
  }
  // A locked keyring would take the password only once it opens, after this command has ended.
  if (password && store->State() != platform::KeyringState::kOpen) {
    return Fail("the keyring is locked, so the password could not be stored; nothing was written");
  }
  if (!edit.Add(rec)) return Fail("no share identifier is left");
  if (!edit.Save()) return Fail("the share file could not be written; nothing was changed");
  std::printf("%s added\n", sharespec::DriveText(rec.driveLetter).c_str());
  return CCommandLine::kDone;
}

// Checks as much as it can before it asks for a password, and asks for the password before it
// looks for the program, so the instance lock is not held while the user is typing.
int ShareAdd(Args& args) {
  ShareSpec spec;
  if (!args.More()) return Usage("share add: which drive? (orbelin share add LETTER //HOST/SHARE)");
  spec.letter = args.Take();
  if (!args.More()) return Usage("share add: which share? (orbelin share add LETTER //HOST/SHARE)");
  spec.primary = args.Take();
  bool passwordStdin = false;
  if (const int rc = ReadAddOptions(args, spec, &passwordStdin); rc != CCommandLine::kDone) {
    return rc;
  }
  // Everything that needs no file is checked before a password is asked for.
  {
    // A trial run of the full check with the action names taken out, since the action list has not
    // been read at this point. The names are checked later, by the program or in AddToFiles, and
    // the trial record is thrown away.
    CActionList none;
    ShareSpec named = spec;
    named.connectAction = named.failoverAction = named.errorAction = "";
    ShareRecord rec;
    std::string error;
    if (!sharespec::BuildShareRecord(named, none, &rec, &error)) return Usage(error);
  }
  if (passwordStdin) {
    if (const int rc = ReadPasswords(spec); rc != CCommandLine::kDone) {
      // Done by hand because the Wiper below does not exist yet, and a first password may have
      // been read before the second was refused.
      Wipe(spec.password);
      Wipe(spec.failoverPassword);
      return rc;
    }
  }
  // From here on the passwords are wiped on each way out, whether the share goes to the files or
  // over the bus.
  struct Wiper {
    ShareSpec& spec;
    ~Wiper() {
      Wipe(spec.password);
      Wipe(spec.failoverPassword);
    }
  } wiper{spec};

  Instance found;
  FindInstance(found);
  if (found.kind == Instance::Kind::kNone) return AddToFiles(spec);
  if (found.kind != Instance::Kind::kOnBus) return Fail(found.error + "; nothing was changed");
  QDBusMessage reply;
  std::string name, error;
  // The spec is sent as the user gave it and not as a finished record: the program builds its own
  // and makes the checks again, this time with its action list.
  QVariantMap options = BusOptions(spec);
  const bool sent =
      Call("AddShare", {Q(spec.letter), Q(spec.primary), options}, &reply, &name, &error);
  if (!sent) {
    std::fprintf(stderr, "orbelin: %s\n", error.c_str());
    return ExitOfError(name);
  }
  // Prints the drive as the program names it. value(0) gives an empty text if the reply holds no
  // argument, where at(0) would need one.
  std::printf("%s added\n", S(reply.arguments().value(0).toString()).c_str());
  return CCommandLine::kDone;
}

// Follows the same order as the service's RemoveShare, with one difference: the letter is checked
// before the lock switch, as it needs no settings.
int ShareRemove(Args& args) {
  if (!args.More()) return Usage("share remove: which drive? (orbelin share remove LETTER)");
  const std::string letterText = args.Take();
  if (args.More()) return Usage("share remove: unexpected \"" + args.Peek() + "\"");
  const std::optional<int> letter = sharespec::ParseLetter(letterText);
  if (!letter) return Usage("\"" + letterText + "\" is not a drive letter from C to Z");
  const std::string drive = sharespec::DriveText(*letter);

  Instance found;
  FindInstance(found);
  if (found.kind == Instance::Kind::kOnBus) {
    QDBusMessage reply;
    std::string name, error;
    if (!Call("RemoveShare", {Q(drive)}, &reply, &name, &error)) {
      std::fprintf(stderr, "orbelin: %s\n", error.c_str());
      return ExitOfError(name);
    }
    std::printf("%s removed\n", drive.c_str());
    return CCommandLine::kDone;
  }
  if (found.kind != Instance::Kind::kNone) return Fail(found.error + "; nothing was changed");
  Files files;
  if (files.settings.AllowSave == 0) {
    return Fail("the configuration is locked (AllowSave=0): no share can be removed");
  }
  const std::unique_ptr<platform::ICredentialStore> store = platform::MakeCredentialStore();
  CShareFileEdit edit(*store);
  if (!edit.Load(files.dataFolder)) return Fail(DamagedFile(files));
  const int id = edit.IdOfLetter(*letter);
  // Usage and not Fail, so an unknown drive ends with 2, as it does when the running program
  // reports it.
  if (id == 0) return Usage("no share watches " + drive);
  // Removing a share writes the whole file again, so the older passwords of the shares that stay
  // are at stake too.
  if (edit.HeldOlderPasswords() && !store->KeepsPasswords()) {
    return Fail(
        "no keyring (Secret Service) keeps passwords here, so the passwords of share.dat would "
        "be lost; nothing was written");
  }
  // Changes only the copy in memory; the file stays as it is until Save succeeds, which is why a
  // failed Save can report that nothing was changed.
  edit.Remove(id);
  if (!edit.Save()) return Fail("the share file could not be written; nothing was changed");
  std::printf("%s removed\n", drive.c_str());
  return CCommandLine::kDone;
}

// A variable that is set but empty counts as no display.
bool DesktopPresent() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return true;
  }
  return false;
}

// One desktop notification, waited for briefly: this process ends right after.
void TellOnTheDesktop(QCoreApplication& app) {
  // A local object is enough: it only has to live until the text below is translated, and
  // QTranslator takes itself out of the application when it is destroyed.
  QTranslator translator;
  if (translator.load(QLocale(), QStringLiteral("orbelin"), QStringLiteral("_"),
                      QStringLiteral(":/i18n"))) {
    app.installTranslator(&translator);
  }
  const QString text = QCoreApplication::translate(
      "CCommandLine",
      "ORBELIN runs as a service, without a window: \"orbelin status\" in a terminal shows its "
      "drives.");
  // Blocks because a message merely queued could be lost when the process ends. The answer is not
  // looked at: the notice is an extra, and the caller reports the failure on standard error
  // anyway.
  QDBusConnection::sessionBus().call(CDesktopNotifier::NotifyCall(QStringLiteral("ORBELIN"), text),
                                     QDBus::Block, kNotifyAnswerMs);
}

bool IsHelp(const std::string& word) {
  return word == "--help" || word == "-h" || word == "help";
}

}  // namespace

// Tells commands from the switches that start the tray program: "status" and "--help" are
// commands, "/STATUS", "--headless" and an empty word are not.
bool CCommandLine::IsCommand(int argc, char** argv) {
  if (argc < 2) return false;
  const std::string first = argv[1];
  if (IsHelp(first)) return true;
  return !first.empty() && first[0] != '-' && first[0] != '/';
}

int CCommandLine::Run(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Has to come before the first call, as replies with rows are decoded through this type.
  qDBusRegisterMetaType<Rows>();
  Args args;
  for (int i = 1; i < argc; ++i) args.words.emplace_back(argv[i]);
  // Help wins wherever it stands, before anything is checked or done: "share remove F --help"
  // prints the text and removes nothing. The bare word "help" counts as well, also in the place of
  // a value.
  for (const std::string& w : args.words) {
    if (IsHelp(w)) {
      std::fputs(kHelp, stdout);
      return kDone;
    }
  }
  // Taken without asking More(): Run expects at least one word after the program name, which is
  // what IsCommand demands.
  const std::string command = args.Take();
  if (command == "status") return Status(args);
  if (command == "connect" || command == "disconnect" || command == "failover") {
    return Operate(command, args);
  }
  if (command == "share") {
    if (!args.More()) return Usage("share: list, add or remove?");
    const std::string what = args.Take();
    if (what == "list") return ShareList(args);
    if (what == "add") return ShareAdd(args);
    if (what == "remove") return ShareRemove(args);
    return Usage("share: unknown command \"" + what + "\" (list, add or remove)");
  }
  return Usage("unknown command \"" + command + "\"");
}

// Makes its own QCoreApplication, and Qt allows only one at a time, so it must not be called while
// Run or another application object is active.
int CCommandLine::ForwardStatus(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QDBusConnection bus = QDBusConnection::sessionBus();
  // The running program may still be starting: its name comes once its shares are loaded.
  QElapsedTimer waited;
  waited.start();
  while (!NameOnBus(bus)) {
    // Gives up at once without a bus, unlike FindInstance: no lock is being waited for here, and
    // without a connection the name can never appear.
    if (!bus.isConnected() || waited.elapsed() >= kStartWaitMs) {
      return Fail(
          "ORBELIN runs already, but cannot be asked for its status window (no answer "
          "on the session bus)");
    }
    QThread::msleep(100);
  }
  QDBusMessage reply;
  std::string name, error;
  if (Call("ShowStatus", {}, &reply, &name, &error)) return kDone;
  // Started from the desktop's menu, where no one reads standard error: the service that runs
  // instead of the tray program says where its drives are shown.
  if (name == bus::kErrorNoWindow && DesktopPresent()) TellOnTheDesktop(app);
  // Reached after the notification too: the window was not shown, so the exit status is 1 even
  // when the desktop has told the user where to look.
  return Fail(error);
}
