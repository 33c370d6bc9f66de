// What the dialog tests do to a sheet as a user would: find a control by its template
// identifier, type into a field, pick a combo entry, switch to a page.
//
// Thread contract: the user-interface thread (QTest).
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QString>
#include <QTabBar>
#include <QTest>
#include <QWidget>

#include "ui/UiKit.h"

namespace dialoginput {

template <typename T>
T* Control(QWidget* page, int id) {
  return uikit::FindControl<T>(page, id);
}

// Replaces the field's text by typing (an empty text: the field is cleared with Delete).
inline void SetText(QWidget* page, int id, const QString& text) {
  QLineEdit* edit = Control<QLineEdit>(page, id);
  edit->selectAll();
  if (text.isEmpty()) {
    QTest::keyClick(edit, Qt::Key_Delete);
  } else {
    QTest::keyClicks(edit, text);
  }
}

// As a click on the entry: the combo's activated signal, which the pages listen to.
inline void Choose(QComboBox* combo, int entry) {
  combo->setCurrentIndex(entry);
  emit combo->activated(entry);
}

inline void SwitchTab(QWidget* sheet, int index) {
  sheet->findChild<QTabBar*>()->setCurrentIndex(index);
}

}  // namespace dialoginput
