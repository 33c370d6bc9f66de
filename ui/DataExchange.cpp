/*
 * Each call handles one control and goes by two flags: the direction, fixed for the run, and
 * whether an earlier text was refused. After a refusal the remaining calls do nothing, but members
 * saved before it keep their new values, so a failed save can be partial.
 */
#include "ui/DataExchange.h"

#include <QCoreApplication>

#include "ui/Strings.h"
#include "ui/TextLimit.h"
#include "ui/UiKit.h"

QString CDataExchange::TooLongMessage(int maxBytes) {
  return QCoreApplication::translate("CDataExchange", "Please enter no more than %1 characters.")
      .arg(maxBytes);
}

// With a limit of 10, six umlauts are 6 characters but 12 bytes and get the byte message; eleven
// plain letters exceed 10 either way and get the character message.
QString CDataExchange::TooLongMessage(const QString& text, int maxBytes) {
  const int bytes = CTextLimit::Bytes(text);
  // Few characters, many bytes: umlauts and the like (a text from a file made on Windows) take
  // two or three bytes each in UTF-8, so a count of characters would not tell the user why.
  if (static_cast<int>(text.toUcs4().size()) <= maxBytes) {
    return QCoreApplication::translate("CDataExchange",
                                       "This text takes %1 bytes in UTF-8, the form it is stored "
                                       "in; no more than %2 fit. Please shorten it.")
        .arg(bytes)
        .arg(maxBytes);
  }
  return TooLongMessage(maxBytes);
}

void CDataExchange::Text(QLineEdit* edit, std::string& value, int maxBytes) {
  if (failed_) return;
  if (!save_) {
    if (maxBytes > 0) CTextLimit::Apply(edit, maxBytes);
    const QString text = QString::fromStdString(value);
    // Setting an equal text would still move the cursor and clear the undo history.
    if (edit->text() != text) edit->setText(text);
    return;
  }
  std::string text = edit->text().toStdString();
  // The size is that of the UTF-8 form, in bytes. A refused text returns before the assignment, so
  // the member keeps its old value.
  if (maxBytes > 0 && static_cast<int>(text.size()) > maxBytes) {
    failed_ = true;
    uikit::Ask(owner_, TooLongMessage(edit->text(), maxBytes), strings::Get(strings::kAppTitle),
               uikit::Buttons::kOk, uikit::Icon::kExclamation);
    edit->setFocus();
    edit->selectAll();
    return;
  }
  value = std::move(text);
}

void CDataExchange::Check(QCheckBox* box, int& value) {
  if (failed_) return;
  if (save_) {
    value = box->isChecked() ? 1 : 0;
  } else {
    box->setChecked(value != 0);
  }
}

void CDataExchange::ComboIndex(QComboBox* combo, int& value) {
  if (failed_) return;
  if (save_) {
    value = combo->currentIndex();
  } else {
    // An index outside the list clears the selection: with 3 entries, 3 becomes -1, and a later
    // save stores that -1.
    combo->setCurrentIndex(value >= 0 && value < combo->count() ? value : -1);
  }
}
