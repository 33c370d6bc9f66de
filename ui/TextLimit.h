// The length limit of an edit field whose text ends up in a fixed-width field of a data file or a
// settings value: typing and pasting stop at the limit, counted in UTF-8 bytes (the form the text
// is stored in), so a stored text is never cut.
//
// Text put in by the program may be longer (a stored or browsed path): it is shown whole, may be
// shortened by the user, and is refused by the page's data exchange when the page is left.
//
// Thread contract: the user-interface thread only.
#pragma once

#include <QLineEdit>
#include <QValidator>

class CTextLimit : public QValidator {
  Q_OBJECT

 public:
  // Installs a limit on the edit (replacing an earlier one) and returns it.
  static CTextLimit* Apply(QLineEdit* edit, int maxBytes);
  // The limit installed on the edit, 0 when none.
  static int LimitOf(const QLineEdit* edit);
  // The text's stored length.
  static int Bytes(const QString& text);

  State validate(QString& input, int& pos) const override;
  int MaxBytes() const { return maxBytes_; }

 private:
  CTextLimit(QLineEdit* edit, int maxBytes);

  int maxBytes_;
  // The length of the text before the change being validated: a text over the limit may shrink.
  int lastBytes_ = 0;
};
