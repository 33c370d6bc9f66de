// The frame both steps of the action wizard share: a white sunken panel with the wizard's
// picture on the left and the heading "Create action" (18 pixels high), the step's own texts and
// fields on the panel, and below it the buttons "< Back" (1046), the default button (1: "Next >"
// or "Finish") and "Cancel" (2).
//
// Every visit to a step runs its dialog initialisation again on the same object, so the values
// it keeps survive any number of Back and Next moves. Results: 1 for the default button, 101 for
// Back when a step allows it, 2 for Cancel and Escape.
//
// Thread contract: the user-interface thread only.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <QPushButton>

#include "ui/LinkLabel.h"
#include "ui/UiKit.h"

class CWizardStep : public QDialog {
  Q_OBJECT

 public:
  enum ControlId { kIdOk = 1, kIdCancel = 2, kIdBack = 1046, kIdHeading = 1047 };
  enum Result { kResultNext = 1, kResultCancel = 2, kResultBack = 101 };

  // One visit: the dialog initialisation, then the modal run. Returns the step's result.
  int Visit();

  void reject() override;

  // The wizard's picture, 126 x 220 pixels.
  static QPixmap Picture();

 protected:
  CWizardStep(const QString& caption, QWidget* parent);

  // Creates the three buttons; called by the step after its own controls, which keeps the
  // template's tab order.
  void AddButtons(const QString& defaultText);
  virtual void OnInitDialog() = 0;
  virtual void OnShowWindow(bool show) = 0;
  virtual void OnBack() {}

  void Place(QWidget* control, int x, int y, int width, int height) const;
  // A label on the panel.
  void AddLabel(const QString& text, int x, int y, int width, int height);

  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

  const uikit::BaseUnits units_;
  CLinkLabel* heading_ = nullptr;
  QPushButton* back_ = nullptr;
  QPushButton* default_ = nullptr;
  QPushButton* cancel_ = nullptr;
};
