// The share sheet: four pages (Share, Failover, Actions, Additional) that define a new watched
// drive or change an existing one. OK, relabelled "Activate" at the first show, is enabled only
// after a change or a tab switch once the values are complete (UpdateOkButton).
//
// Moving values between a share record and the pages is the sheet's job too (LoadRecord and
// StoreRecord), and TargetChanged tells whether an accepted edit must rebind the drive.
//
// Thread contract: the user-interface thread only.
#pragma once

#include <QString>
#include <string>

#include "core/ShareRecord.h"
#include "ui/PropertySheet.h"
#include "ui/sharesheet/ActionsPage.h"
#include "ui/sharesheet/AdditionalPage.h"
#include "ui/sharesheet/FailoverPage.h"
#include "ui/sharesheet/SharePage.h"
#include "ui/sharesheet/ShareSheetHost.h"

class CActionList;

class CShare : public CPropertySheet, public IShareSheetHost {
  Q_OBJECT

 public:
  CShare(const QString& caption, QWidget* parent, CShareList& list);
  ~CShare() override;

  int GetAddMode() const override { return addMode_; }
  void SetAddMode(int addMode) { addMode_ = addMode; }
  void UpdateOkButton(bool changed) override;
  CShareList& List() const override { return list_; }

  // Record to pages: every field a page shows, texts in UTF-8 (fixedtext::Get). The sheet keeps
  // the record to check, on OK, that it can be stored.
  void LoadRecord(const ShareRecord& rec);
  // Pages to record. Empty host or directory texts keep the record's text; empty user names and
  // passwords clear it; action entries become identifiers. Fields no page shows are kept. An
  // edited record gets every text in UTF-8; one whose values did not change keeps its bytes as
  // they are (a file made on Windows stays readable there). False, with rec unchanged and the
  // reason in *refusal, when a text does not fit its field in UTF-8: texts are never cut.
  bool StoreRecord(ShareRecord& rec, CActionList& actions, QString* refusal = nullptr) const;
  // The refusal of a text (`shown`, empty for a password) that takes `bytes` bytes in UTF-8,
  // more than the `room` its field has.
  static QString TooLongMessage(const QString& what, const std::string& shown, size_t bytes,
                                size_t room);
  // As the sheet's OK, and refused with a message when the record could not be stored whole.
  void accept() override;
  // Whether the edit moved the drive to another target: a primary host or directory, the
  // failover switch, or (with failover on) a failover host or directory differs, letter case
  // aside.
  static bool TargetChanged(const ShareRecord& before, const ShareRecord& after);

  CShareA share;
  CShareB failover;
  CShareC actions;
  CShareD additional;

 protected:
  void OnShowWindow(bool show) override;

 private:
  CShareList& list_;
  // The record LoadRecord was given (zero for a new share); wiped with the sheet.
  ShareRecord loaded_{};
  int shownOnce_ = 0;
  int addMode_ = 0;
};
