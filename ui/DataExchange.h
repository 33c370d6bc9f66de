// Moves values between a page's controls and the members that mirror them, in one direction per
// run: loading fills the controls (and limits the edit fields), saving reads them back. A text
// longer than its limit is refused on saving with a message, the field gets the focus and the
// rest of the run is skipped, so the page stays as it is until the text is shortened.
//
// Thread contract: the user-interface thread only.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QWidget>
#include <string>

class CDataExchange {
 public:
  CDataExchange(QWidget* owner, bool save) : owner_(owner), save_(save) {}

  bool Saving() const { return save_; }
  bool Failed() const { return failed_; }

  // maxBytes 0: no limit.
  void Text(QLineEdit* edit, std::string& value, int maxBytes);
  void Check(QCheckBox* box, int& value);
  // -1 stands for no selection, both ways.
  void ComboIndex(QComboBox* combo, int& value);

  // The refusal shown for a text over its limit.
  static QString TooLongMessage(int maxBytes);
  // The refusal for this text: counted in bytes when its characters alone would fit.
  static QString TooLongMessage(const QString& text, int maxBytes);

 private:
  QWidget* owner_;
  bool save_;
  bool failed_ = false;
};
