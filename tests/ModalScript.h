// Drives nested modal dialogs from a test: each step names the dialog class it expects and what
// to do with it. A step runs once that dialog is the active modal widget (and not the one the
// previous step acted on, until that one went away or another came up), from a timer of its own,
// so an action may open a further modal dialog and the script goes on inside it.
#pragma once

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <functional>

class ModalScript : public QObject {
 public:
  ModalScript() {
    poll_.setInterval(5);
    connect(&poll_, &QTimer::timeout, this, [this] { Tick(); });
    poll_.start();
  }

  template <typename T>
  ModalScript& On(std::function<void(T*)> act) {
    steps_.push_back({&T::staticMetaObject, [act](QWidget* w) { act(static_cast<T*>(w)); }});
    return *this;
  }
  // Steps not run yet: a test whose dialogs closed early leaves some.
  int Pending() const { return static_cast<int>(steps_.size()); }

 private:
  struct Step {
    const QMetaObject* type;
    std::function<void(QWidget*)> act;
  };

  void Tick() {
    if (steps_.empty() || busy_) return;
    QWidget* active = QApplication::activeModalWidget();
    if (active == nullptr) {
      last_ = nullptr;
      return;
    }
    if (active == last_) return;
    last_ = nullptr;
    if (!active->metaObject()->inherits(steps_.front().type)) return;
    Step step = steps_.front();
    steps_.pop_front();
    last_ = active;
    busy_ = true;
    QPointer<QWidget> target(active);
    QTimer::singleShot(0, this, [this, step, target] {
      busy_ = false;
      if (target) step.act(target);
    });
  }

  QTimer poll_;
  std::deque<Step> steps_;
  QPointer<QWidget> last_;
  bool busy_ = false;
};
