// One page of a property sheet (CPropertySheet): a widget built from a dialog template whose
// controls carry their template identifiers. The page's "window" is initialised the first time
// the sheet makes it the active page (OnInitDialog); later activations reload the controls from
// the members, and leaving the page reads them back (DoDataExchange), which may refuse and keep
// the page active. Showing and hiding the page (every tab switch) reach OnShowWindow.
//
// Thread contract: the user-interface thread only.
#pragma once

#include <QString>
#include <QWidget>

#include "ui/DataExchange.h"
#include "ui/UiKit.h"

class CPropertySheet;

class CPropertyPage : public QWidget {
  Q_OBJECT

 public:
  // widthDlu, heightDlu: the template's size in dialog units.
  CPropertyPage(int templateId, const QString& caption, int widthDlu, int heightDlu);

  int TemplateId() const { return templateId_; }
  const QString& Caption() const { return caption_; }
  // True once OnInitDialog has run.
  bool IsCreated() const { return created_; }

  // Used by the sheet.
  void AttachTo(CPropertySheet* sheet) { sheet_ = sheet; }
  void Create();
  void OnSetActive();
  bool OnKillActive();

 protected:
  // Loads the controls from the members (the data exchange); pages add their own steps.
  virtual bool OnInitDialog();
  virtual void DoDataExchange(CDataExchange& dx);
  // The page was shown (true) or hidden (false).
  virtual void OnShowWindow(bool show);
  // Runs the data exchange; false when saving was refused.
  bool UpdateData(bool save);

  CPropertySheet* Sheet() const { return sheet_; }
  const uikit::BaseUnits& Units() const { return units_; }
  // Places a control at a template rectangle.
  void Place(QWidget* control, int x, int y, int width, int height) const;

  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  const int templateId_;
  const QString caption_;
  const uikit::BaseUnits units_;
  CPropertySheet* sheet_ = nullptr;
  bool created_ = false;
};
