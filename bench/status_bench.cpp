// status_bench STATE: the longest stall of the user-interface thread during a scripted status
// dialog session against the real SMB rig, with two watched drives on the rig's two servers:
// open the dialog, select each row, open and close the share sheet (edit and add), fail a drive
// over by hand, add a share, remove it, close. STATE is the servers' state during the session:
//   fine          both servers answer
//   smb-dropped   both servers' SMB port drops every packet while the hosts answer ping
//   host-dropped  every packet to both hosts is dropped
// The faults are set once both drives are bound, and the session starts a few seconds later, so
// the monitors are in their servers' calls when it runs. Prints each stall of 50 ms or more with
// the step it fell in, the longest stall of each step and of the whole session (goal: 100 ms).
//
// Run inside the rig: tests/env/with-smb.sh 127.0.0.28 127.0.0.29 build/bench/status_bench STATE
// (bench/ui_bench.sh runs all three states). Not run by ctest.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ModalScript.h"
#include "app/StallTrace.h"
#include "core/ShareList.h"
#include "platform/CredentialStore.h"
#include "platform/FixedText.h"
#include "ui/StatusDlg.h"
#include "ui/UiKit.h"
#include "ui/sharesheet/ShareSheet.h"

namespace {

class SilentLog : public platform::ISystemLog {
 public:
  void Send(bool, int, const std::string&) override {}
};

QString Env(const char* name) {
  return qEnvironmentVariable(name);
}

bool Rig(const QString& verb, const QString& address) {
  return QProcess::execute(Env("ORBELIN_RIG_SCRIPT"), {verb, address}) == 0;
}

// Lets the event loop run until the condition holds or the time is up.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer waited;
  waited.start();
  while (!done()) {
    if (waited.elapsed() > timeoutMs) return false;
    QTest::qWait(10);
  }
  return true;
}

ShareRecord Share(int letter, const QString& host, const QString& failoverHost,
                  const QString& share, bool checkSpace) {
  ShareRecord r{};
  r.driveLetter = letter;
  r.autostart = 1;
  r.reconnect = 1;
  r.failoverEnabled = 1;
  r.checkSpace = checkSpace ? 1 : 0;
  fixedtext::Set(r.primary.host, host.toStdString());
  fixedtext::Set(r.primary.directory, share.toStdString());
  fixedtext::Set(r.failover.host, failoverHost.toStdString());
  fixedtext::Set(r.failover.directory, share.toStdString());
  return r;
}

void SetText(QWidget* page, int id, const QString& text) {
  QLineEdit* edit = uikit::FindControl<QLineEdit>(page, id);
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, text);
}

struct StepResult {
  std::string step;
  int longestMs;
  QString what;
  bool finished;
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                  : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  const QString state = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("fine");
  if (state != "fine" && state != "smb-dropped" && state != "host-dropped") {
    std::fprintf(stderr, "usage: status_bench fine|smb-dropped|host-dropped\n");
    return 2;
  }
  const QString a = Env("ORBELIN_SMB_ADDR_A"), b = Env("ORBELIN_SMB_ADDR_B");
  const QString guest = Env("ORBELIN_SMB_GUEST_SHARE");
  const QString driveRoot = Env("ORBELIN_DRIVE_ROOT");
  if (a.isEmpty() || driveRoot.isEmpty()) {
    std::fprintf(stderr, "status_bench: run it inside the SMB rig (tests/env/with-smb.sh)\n");
    return 2;
  }

  QTemporaryDir data;
  SilentLog log;
  platform::MemoryCredentialStore store;
  ShareListParts parts;
  parts.systemLog = &log;
  parts.store = &store;
  CShareList list(platform::MakeSystemDriveEnv(driveRoot.toStdString()), parts);
  list.SetThreadMode(1);
  if (!list.Load(data.path().toStdString())) return 1;
  list.Actions().Load(data.path().toStdString());
  list.ApplySettings(2, 0, "", "", "");
  // F checks its space, so each of its passes notifies the open dialog.
  ShareRecord f = Share('F', a, b, guest, true);
  ShareRecord g = Share('G', b, a, guest, false);
  list.StoreShare(f);
  list.StoreShare(g);
  list.Save();
  const auto boundTo = [&](char letter, const QString& host) {
    return QFileInfo(driveRoot + "/" + letter).symLinkTarget().contains("server=" + host + ",");
  };
  if (!WaitUntil([&] { return boundTo('F', a) && boundTo('G', b); }, 30000)) {
    std::fprintf(stderr, "status_bench: the drives were never bound\n");
    return 1;
  }
  if (state == "smb-dropped") {
    if (!Rig("block-smb", a) || !Rig("block-smb", b)) return 1;
  } else if (state == "host-dropped") {
    if (!Rig("down", a) || !Rig("down", b)) return 1;
  }
  // The monitors' next passes run into the fault.
  QTest::qWait(3000);

  std::string step;
  CStallTrace trace([&](const CStallTrace::Stall& s) {
    std::printf("  stall %5d ms  during %-22s %s\n", s.ms, step.c_str(), qPrintable(s.what));
    std::fflush(stdout);
  });
  trace.Start();
  std::vector<StepResult> results;
  const auto run = [&](const std::string& name, const std::function<bool()>& body) {
    step = name;
    trace.ResetLongest();
    const bool finished = body();
    QTest::qWait(50);  // a stall at the step's very end is seen by its step
    const CStallTrace::Stall longest = trace.Longest();
    results.push_back({name, longest.ms, longest.what, finished});
  };

  std::unique_ptr<CStatusDlg> dialog;
  QTreeWidget* tree = nullptr;
  const auto button = [&](int id) { return uikit::FindControl<QPushButton>(dialog.get(), id); };
  const auto clickRow = [&](int row) {
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                      tree->visualItemRect(tree->topLevelItem(row)).center());
  };
  const auto clickBelowRows = [&] {
    const QRect last = tree->visualItemRect(tree->topLevelItem(tree->topLevelItemCount() - 1));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                      QPoint(last.center().x(), last.bottom() + 20));
  };
  const auto rowOf = [&](const QString& drive) {
    for (int row = 0; row < tree->topLevelItemCount(); ++row) {
      if (tree->topLevelItem(row)->text(1) == drive) return row;
    }
    return -1;
  };

  run("open", [&] {
    dialog = std::make_unique<CStatusDlg>(list, 1);
    dialog->show();
    tree = uikit::FindControl<QTreeWidget>(dialog.get(), CStatusDlg::kIdList);
    return QTest::qWaitForWindowExposed(dialog.get()) && tree->topLevelItemCount() == 2;
  });
  for (int row = 0; row < 2; ++row) {
    run("select row " + std::to_string(row), [&] {
      clickRow(row);
      QTest::qWait(200);
      return dialog->SelectedRow() == row;
    });
  }
  run("share sheet (edit)", [&] {
    clickRow(rowOf("F:"));
    ModalScript script;
    script.On<CShare>([](CShare* sheet) { sheet->reject(); });
    QTest::mouseClick(button(CStatusDlg::kIdAdd), Qt::LeftButton);
    return WaitUntil([&] { return script.Pending() == 0 && dialog->SelectedRow() < 0; }, 30000);
  });
  run("share sheet (add)", [&] {
    clickBelowRows();
    ModalScript script;
    script.On<CShare>([](CShare* sheet) { sheet->reject(); });
    QTest::mouseClick(button(CStatusDlg::kIdAdd), Qt::LeftButton);
    return WaitUntil([&] { return script.Pending() == 0; }, 30000);
  });
  run("failover", [&] {
    const int row = rowOf("F:");
    const QString before = tree->topLevelItem(row)->text(2);
    clickRow(row);
    QTest::mouseClick(button(CStatusDlg::kIdFailover), Qt::LeftButton);
    return WaitUntil(
        [&] {
          const int now = rowOf("F:");
          return now >= 0 && tree->topLevelItem(now)->text(2) != before &&
                 button(CStatusDlg::kIdFailover) != nullptr;
        },
        30000);
  });
  QString added;
  run("add", [&] {
    clickBelowRows();
    ModalScript script;
    script.On<CShare>([&](CShare* sheet) {
      added = QString(QChar(sheet->share.driveLetter)) + ":";
      SetText(&sheet->share, CShareA::kIdHost, a);
      SetText(&sheet->share, CShareA::kIdDirectory, guest);
      QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
    });
    QTest::mouseClick(button(CStatusDlg::kIdAdd), Qt::LeftButton);
    return WaitUntil([&] { return tree->topLevelItemCount() == 3 && rowOf(added) >= 0; }, 30000);
  });
  run("remove", [&] {
    const int row = rowOf(added);
    if (row < 0) return false;
    clickRow(row);
    uikit::SetNextAnswer(uikit::kAnswerYes);
    QTest::mouseClick(button(CStatusDlg::kIdRemove), Qt::LeftButton);
    return WaitUntil([&] { return tree->topLevelItemCount() == 2 && rowOf(added) < 0; }, 30000);
  });
  run("close", [&] {
    QTest::mouseClick(button(CStatusDlg::kIdExit), Qt::LeftButton);
    return !dialog->isVisible();
  });
  trace.Stop();

  std::printf("status dialog session, servers %s:\n", qPrintable(state));
  int longest = 0;
  const StepResult* worst = nullptr;
  for (const StepResult& r : results) {
    std::printf("  %-22s longest stall %5d ms%s  %s\n", r.step.c_str(), r.longestMs,
                r.finished ? "" : "  (did not finish)", qPrintable(r.what));
    if (r.longestMs >= longest) {
      longest = r.longestMs;
      worst = &r;
    }
  }
  std::printf("longest UI-thread stall, servers %s: %d ms (%s; goal <= 100 ms)\n",
              qPrintable(state), longest, worst != nullptr ? worst->step.c_str() : "-");
  std::fflush(stdout);
  dialog.reset();
  // The faults go before the share list stops its monitors, so the end does not wait for them.
  if (state == "smb-dropped") {
    Rig("unblock-smb", a);
    Rig("unblock-smb", b);
  } else if (state == "host-dropped") {
    Rig("up", a);
    Rig("up", b);
  }
  return 0;
}
