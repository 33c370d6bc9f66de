/*
 * Builds the entry fields of one target with their test button and result line, and carries what
 * is typed into the page's strings. An edit passes the `initialised` gate, is stored, clears the
 * result line and only then reaches `changed`. A test leaves through RunTest's starter and returns
 * as a queued call to ShowResult; `running_` spans that trip, so a second request in between is
 * dropped.
 */
#include "ui/sharesheet/TargetControls.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

namespace {

QLineEdit* Field(QWidget* page, const uikit::BaseUnits& units, int id, int y) {
  auto* edit = new QLineEdit(page);
  uikit::SetControlId(edit, id);
  uikit::Place(edit, units, 74, y, 88, 12);
  return edit;
}

}  // namespace

// The host counts only for a share: with an empty host and directory "data", a folder target in
// use passes, while a share is refused.
bool TargetTestAllowed(bool inUse, bool share, const std::string& host,
                       const std::string& directory) {
  return inUse && !directory.empty() && (!share || !host.empty());
}

TargetControls::TargetControls(QWidget* page, const uikit::BaseUnits& units,
                               const TargetControlIds& ids, TargetTexts texts,
                               std::function<bool()> initialised,
                               std::function<void(bool hostOrDirectory)> changed)
    : QObject(page) {
  host = Field(page, units, ids.host, 35);
  directory = Field(page, units, ids.directory, 48);
  userName = Field(page, units, ids.userName, 68);
  password = Field(page, units, ids.password, 81);
  password->setEchoMode(QLineEdit::Password);
  test = new QPushButton(page);
  uikit::SetControlId(test, ids.test);
  test->setIconSize(QSize(32, 32));
  uikit::Place(test, units, 169, 35, 26, 25);
  test->setToolTip(QCoreApplication::translate("TargetControls", "Test this target now"));
  // Under the fields, three lines high: what the last test found.
  reason = new QLabel(page);
  uikit::SetControlId(reason, ids.reason);
  reason->setTextFormat(Qt::PlainText);
  reason->setWordWrap(true);
  reason->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  uikit::Place(reason, units, 74, 97, 121, 24);

  // The connected lambda copies the callbacks and the string's address, because the constructor's
  // arguments are gone when it fires. The strings must therefore live as long as the fields can
  // change.
  const auto follow = [=, this](QLineEdit* edit, std::string* text, bool hostOrDirectory) {
    connect(edit, &QLineEdit::textChanged, this, [=, this](const QString& value) {
      // Text put into the fields while the page is still being filled must not overwrite its
      // strings.
      if (!initialised()) return;
      *text = value.toStdString();
      ClearReason();
      // Runs last, so the page's callback already reads the new text.
      changed(hostOrDirectory);
    });
  };
  follow(host, texts.host, true);
  follow(directory, texts.directory, true);
  follow(userName, texts.userName, false);
  follow(password, texts.password, false);

  // Not started here: the first result starts it.
  timer_ = new QTimer(this);
  timer_->setInterval(kTestIconMs);
  // The timer keeps running; each tick shows the neutral icon again.
  connect(timer_, &QTimer::timeout, this, [this, initialised] {
    if (initialised()) ShowTestIcon(uikit::kIconQuery);
  });
}

void TargetControls::ShowTestIcon(int id) {
  testIcon_ = id;
  test->setIcon(uikit::ResourceIcon(id));
}

void TargetControls::RunTest(const Starter& start, std::function<void()> ended) {
  if (running_) return;
  running_ = true;
  ended_ = std::move(ended);
  test->setEnabled(false);
  test->setCursor(Qt::BusyCursor);
  // The result comes on a worker thread: it is queued to this one, where the guard drops it once
  // the page has gone.
  QPointer<TargetControls> guard(this);
  // Only the queued lambda looks through the guard, on the application's thread. The call is
  // posted to the application object, since this one may be gone by then, and takes its own copy
  // of the result.
  start([guard](const TargetCheck& check) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard, check] {
          if (guard) guard->ShowResult(check);
        },
        Qt::QueuedConnection);
  });
}

void TargetControls::ShowResult(const TargetCheck& check) {
  // Cleared before `ended_` runs, so that callback sees TestRunning() as false. The button is
  // still disabled at that point; enabling it is left to the callback.
  running_ = false;
  test->unsetCursor();
  if (!check.ok) uikit::Beep();
  ShowTestIcon(check.ok ? uikit::kIconSuccess : uikit::kIconFailure);
  reason->setText(ReasonText(check));
  // Starting a running timer restarts its interval, so each result icon gets the full 2000 ms.
  timer_->start();
  if (ended_) ended_();
}

void TargetControls::ClearReason() {
  reason->clear();
}

QString TargetControls::ReasonText(const TargetCheck& check) {
  // The class has no Q_OBJECT, so the inherited tr() would look texts up under QObject's context;
  // this one names the context itself.
  const auto tr = [](const char* text) {
    return QCoreApplication::translate("TargetControls", text);
  };
  QString what;
  switch (check.reason) {
    case TargetCheck::Reason::kNone:
      what = check.ok ? tr("passed") : tr("failed");
      break;
    case TargetCheck::Reason::kHostDown:
      what = tr("host does not answer");
      break;
    case TargetCheck::Reason::kLoginRefused:
      what = tr("login refused");
      break;
    case TargetCheck::Reason::kShareNotFound:
      what = tr("share not found");
      break;
    case TargetCheck::Reason::kFolderNotFound:
      what = tr("folder not found");
      break;
    case TargetCheck::Reason::kNotListable:
      what = tr("share cannot be listed");
      break;
    case TargetCheck::Reason::kUnavailable:
      what = tr("network drives are not available here");
      break;
    case TargetCheck::Reason::kOther:
      // The drive layer's own words: nothing better can be said.
      what = check.message.empty() ? tr("failed") : QString::fromStdString(check.message);
      break;
  }
  return tr("Last test: %1").arg(what);
}
