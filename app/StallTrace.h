// Watches the user-interface thread for stalls: a precise timer notes how late the event loop
// lets it fire, so a stall is measured the way the desktop feels it, whatever caused it. An
// application-wide event filter remembers which event was dispatched and how long the loop
// stayed with it, so a stall can name what was running: the window, the control and the event
// (a click on a button, a key, a timer, a queued call).
//
// With ORBELIN_TRACE_UI=1 the tray program runs one and prints a line on standard error for
// every stall of kReportMs or more: "ui-stall <ms> ms <what was running>". The benchmarks read
// the longest stall from it.
//
// Thread contract: the user-interface thread only; it sees only that thread's events.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <functional>

class CStallTrace : public QObject {
 public:
  // How often the loop is asked to fire the timer, and the smallest stall that is reported.
  static constexpr int kTickMs = 10;
  static constexpr int kReportMs = 50;

  // One stall: how late the timer fired and what held the loop.
  struct Stall {
    int ms = 0;
    QString what;
  };
  using Sink = std::function<void(const Stall&)>;

  // True when ORBELIN_TRACE_UI is "1".
  static bool Enabled();

  // Reports go to `sink`; none: one line on standard error each.
  explicit CStallTrace(Sink sink = {}, QObject* parent = nullptr);
  ~CStallTrace() override;
  CStallTrace(const CStallTrace&) = delete;
  CStallTrace& operator=(const CStallTrace&) = delete;

  // Starts watching: the filter on the application and the timer. Needs a QCoreApplication.
  void Start();
  void Stop();

  // The longest stall since Start or ResetLongest (reported or not, so shorter ones count too).
  Stall Longest() const { return longest_; }
  void ResetLongest() { longest_ = Stall(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  // What was dispatched, kept cheap: the text is only made when a stall is reported.
  struct Dispatch {
    qint64 startNs = -1;
    qint64 heldNs = 0;
    const char* window = nullptr;  // the top-level window's class, or nullptr
    const char* type = nullptr;    // the receiver's class
    QString name;                  // the receiver's object name
    QString text;                  // a button's text
    int event = 0;
  };
  void Close(qint64 nowNs);
  static QString Describe(const Dispatch& d);

  Sink sink_;
  QElapsedTimer clock_;
  int timerId_ = 0;
  qint64 expectedNs_ = 0;
  Dispatch current_;  // the event being dispatched (or last dispatched)
  Dispatch worst_;    // the one that held the loop longest since the last tick
  Stall longest_;
};
