// A modal property sheet: a row of tabs over the pages (CPropertyPage), OK (identifier 1) and
// Cancel (2) below them, no Apply and no Help button, and no close box in the frame. Switching
// tabs first reads the page being left back into its members; a page that refuses keeps its tab.
// OK does the same for the active page and then accepts; Cancel and Escape reject.
//
// Thread contract: the user-interface thread only.
#pragma once

#include <QDialog>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <vector>

#include "ui/PropertyPage.h"

class CPropertySheet : public QDialog {
  Q_OBJECT

 public:
  enum ControlId { kIdOk = 1, kIdCancel = 2 };

  CPropertySheet(const QString& caption, QWidget* parent, int startPage = 0);

  // Pages are added before the sheet is shown; the sheet takes them over.
  void AddPage(CPropertyPage* page);
  int PageCount() const { return static_cast<int>(pages_.size()); }
  CPropertyPage* GetPage(int index) const { return pages_.at(index); }
  int GetActiveIndex() const { return active_; }
  // Makes the page the active one (creating it the first time); false when the page being left
  // refused its values.
  bool SetActivePage(int index);

  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }

  void accept() override;
  // A page copied a changed control's value into its member: the sheet looks at its OK button
  // again. Pages call it through Sheet(), so they need not know which sheet they sit in.
  virtual void PageChanged() {}

 protected:
  // The sheet was shown (true) or hidden (false).
  virtual void OnShowWindow(bool show);
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void OnTabChanged(int index);

  QTabBar* tabs_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  std::vector<CPropertyPage*> pages_;
  int active_ = -1;
  int startPage_ = 0;
};
