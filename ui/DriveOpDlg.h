// The small captionless popup that rebinds one drive after its target was edited: it shows what
// it does (detect, disconnect, connect) with an icon and a status line, walks its steps about
// 300 ms apart through messages it queues to itself, and closes by itself. The user cannot
// interact with it.
//
// Thread contract: the user-interface thread only. The disconnect and the connect are queued to
// the share's monitor; the step after each waits for its end, which comes back as a queued call,
// so the popup keeps painting however long a server takes.
#pragma once

#include <QDialog>
#include <QLabel>

class CShareList;

class CDriveOpDlg : public QDialog {
  Q_OBJECT

 public:
  enum ControlId { kIdText = 1067, kIdIcon = 1068 };
  static constexpr int kStepMs = 300;
  static constexpr int kLastStep = 6;

  CDriveOpDlg(CShareList& list, QWidget* parent = nullptr);

  // Set by the creator before exec().
  void SetShare(int shareId, char driveLetter);

  int StepCounter() const { return stepCounter_; }
  // Which icon the popup shows now: 161, 164 or 163.
  int IconId() const { return iconId_; }

 signals:
  // After each step has run (the disconnect and the connect once they have ended), with its
  // number: for tests and progress observers.
  void StepDone(int step);

 protected:
  void showEvent(QShowEvent* event) override;
  void reject() override;

 private:
  void PostStep(int step, int delayMs);
  void RunStep(int step);
  // The end of the step's operation: the step is done and the next one follows.
  void OnOperationDone(int step);
  void SetIcon(int id);
  void SetText(const QString& text);

  CShareList& list_;
  QLabel* text_ = nullptr;
  QLabel* icon_ = nullptr;
  int initialised_ = 0;
  int stepCounter_ = 0;
  int shareId_ = 0;
  char driveLetter_ = 'C';
  int iconId_ = 0;
  bool started_ = false;
  bool finished_ = false;
  bool waiting_ = false;  // the step's operation has not ended yet
};
