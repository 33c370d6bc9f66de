#include "app/StallTrace.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QMetaEnum>
#include <QTimerEvent>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The events the loop itself dispatches to do work: input, timers, queued calls, shows and
// closes. Events sent from inside a handler are mostly of other kinds, so the one that holds the
// loop is the one these name. Repaints are left out: a button repaints itself from inside its
// own click, and would take the blame for what the click's handler does after it.
bool Recorded(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::Timer:
    case QEvent::MetaCall:
    case QEvent::Show:
    case QEvent::Close:
    case QEvent::SockAct:
    case QEvent::DeferredDelete:
      return true;
    default:
      return false;
  }
}

constexpr qint64 kNsPerMs = 1000000;

}  // namespace

bool CStallTrace::Enabled() {
  const char* value = std::getenv("ORBELIN_TRACE_UI");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

CStallTrace::CStallTrace(Sink sink, QObject* parent) : QObject(parent), sink_(std::move(sink)) {}

CStallTrace::~CStallTrace() {
  Stop();
}

void CStallTrace::Start() {
  if (timerId_ != 0) return;
  clock_.start();
  expectedNs_ = clock_.nsecsElapsed() + kTickMs * kNsPerMs;
  current_ = Dispatch();
  worst_ = Dispatch();
  QCoreApplication::instance()->installEventFilter(this);
  timerId_ = startTimer(kTickMs, Qt::PreciseTimer);
}

void CStallTrace::Stop() {
  if (timerId_ == 0) return;
  killTimer(timerId_);
  timerId_ = 0;
  if (QCoreApplication::instance() != nullptr) {
    QCoreApplication::instance()->removeEventFilter(this);
  }
}

void CStallTrace::Close(qint64 nowNs) {
  if (current_.startNs < 0) return;
  current_.heldNs = nowNs - current_.startNs;
  if (current_.heldNs > worst_.heldNs) worst_ = current_;
  current_.startNs = -1;
}

bool CStallTrace::eventFilter(QObject* watched, QEvent* event) {
  if (watched != this && Recorded(event->type())) {
    const qint64 now = clock_.nsecsElapsed();
    Close(now);
    current_.startNs = now;
    current_.event = event->type();
    current_.type = watched->metaObject()->className();
    current_.name = watched->objectName();
    current_.text.clear();
    current_.window = nullptr;
    // A timer or a queued call of a helper object is named after the widget that owns it.
    QObject* owner = watched;
    while (owner != nullptr && !owner->isWidgetType()) owner = owner->parent();
    if (owner != nullptr) {
      auto* widget = static_cast<QWidget*>(owner);
      current_.window = widget->window()->metaObject()->className();
      if (auto* button = qobject_cast<QAbstractButton*>(widget)) current_.text = button->text();
    }
  }
  return QObject::eventFilter(watched, event);
}

void CStallTrace::timerEvent(QTimerEvent* event) {
  if (event->timerId() != timerId_) {
    QObject::timerEvent(event);
    return;
  }
  const qint64 now = clock_.nsecsElapsed();
  Close(now);
  const qint64 lateNs = now - expectedNs_;
  expectedNs_ = now + kTickMs * kNsPerMs;
  const int lateMs = static_cast<int>(lateNs / kNsPerMs);
  if (lateMs > longest_.ms) longest_ = Stall{lateMs, Describe(worst_)};
  if (lateMs >= kReportMs) {
    const Stall stall{lateMs, Describe(worst_)};
    if (sink_) {
      sink_(stall);
    } else {
      std::fprintf(stderr, "ui-stall %d ms %s\n", stall.ms, stall.what.toUtf8().constData());
      std::fflush(stderr);
    }
  }
  worst_ = Dispatch();
}

QString CStallTrace::Describe(const Dispatch& d) {
  if (d.type == nullptr) return QStringLiteral("(no event)");
  QString what;
  if (d.window != nullptr && std::strcmp(d.window, d.type) != 0) {
    what = QString::fromLatin1(d.window) + QStringLiteral(": ");
  }
  what += QString::fromLatin1(d.type);
  if (!d.text.isEmpty()) {
    what += QStringLiteral(" \"%1\"").arg(QString(d.text).remove(QLatin1Char('&')));
  } else if (!d.name.isEmpty()) {
    what += QStringLiteral(" %1").arg(d.name);
  }
  const char* event = QMetaEnum::fromType<QEvent::Type>().valueToKey(d.event);
  what += QStringLiteral(" %1").arg(event != nullptr ? QString::fromLatin1(event)
                                                     : QString::number(d.event));
  return what;
}
