/*
 * Limits a line edit's text by its UTF-8 size: validate weighs each proposed text against the
 * limit and against `lastBytes_`, which the textChanged connection keeps at the size of the text
 * last shown.
 */
#include "ui/TextLimit.h"

CTextLimit::CTextLimit(QLineEdit* edit, int maxBytes) : QValidator(edit), maxBytes_(maxBytes) {
  lastBytes_ = Bytes(edit->text());
  connect(edit, &QLineEdit::textChanged, this,
          [this](const QString& text) { lastBytes_ = Bytes(text); });
}

CTextLimit* CTextLimit::Apply(QLineEdit* edit, int maxBytes) {
  if (auto* old = qobject_cast<CTextLimit*>(const_cast<QValidator*>(edit->validator()))) {
    if (old->maxBytes_ == maxBytes) return old;
    edit->setValidator(nullptr);
    delete old;
  }
  auto* limit = new CTextLimit(edit, maxBytes);
  edit->setValidator(limit);
  return limit;
}

int CTextLimit::LimitOf(const QLineEdit* edit) {
  const auto* limit = qobject_cast<const CTextLimit*>(edit->validator());
  return limit ? limit->maxBytes_ : 0;
}

int CTextLimit::Bytes(const QString& text) {
  return static_cast<int>(text.toUtf8().size());
}

// With a limit of 10 and 14 bytes shown, 13 bytes pass as Intermediate, while 15 or another 14 are
// Invalid.
QValidator::State CTextLimit::validate(QString& input, int& /*pos*/) const {
  const int bytes = Bytes(input);
  if (bytes <= maxBytes_) return Acceptable;
  // Over the limit: only a change that shortens an already long text is let through.
  return bytes < lastBytes_ ? Intermediate : Invalid;
}
