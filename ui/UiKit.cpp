#include "ui/UiKit.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMessageBox>
#include <QStringList>
#include <optional>

// Outside any namespace, as the resource registration requires.
static void InitUiResources() {
  Q_INIT_RESOURCE(res);
}

namespace uikit {

namespace {

const char* ResourcePath(int id) {
  switch (id) {
    case kBitmapAbout:
      return ":/res/about.png";
    case kCursorHand:
      return ":/res/hand.png";
    case kIconTray:
      return ":/res/tray.png";
    case kBitmapHeader:
      return ":/res/header.png";
    case kBitmapLamps:
      return ":/res/lamps.png";
    case kIconQuery:
      return ":/res/drive_query.png";
    case kIconSuccess:
      return ":/res/drive_ok.png";
    case kIconFailure:
      return ":/res/drive_fail.png";
    default:
      return nullptr;
  }
}

void EnsureResources() {
  static const bool done = [] {
    InitUiResources();
    return true;
  }();
  (void)done;
}

// Pending test answers and what was asked; the user-interface thread only.
std::optional<int> nextAnswer;
Question lastQuestion;
std::optional<QString> nextFileName;
int fileQuestions = 0;
QString lastFileFilter;
int beeps = 0;

}  // namespace

BaseUnits MeasureBaseUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  // The average width over both alphabets, rounded to the nearest pixel.
  const int alphabet = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  BaseUnits units;
  units.avgWidth = (alphabet / 26 + 1) / 2;
  units.height = metrics.height();
  if (units.avgWidth < 1) units.avgWidth = 1;
  if (units.height < 1) units.height = 1;
  return units;
}

QFont DialogFont() {
  return QApplication::font();
}

int DluToPixelsX(const BaseUnits& units, int x) {
  return x * units.avgWidth / 4;
}

int DluToPixelsY(const BaseUnits& units, int y) {
  return y * units.height / 8;
}

QRect DluRect(const BaseUnits& units, int x, int y, int width, int height) {
  return QRect(DluToPixelsX(units, x), DluToPixelsY(units, y), DluToPixelsX(units, width),
               DluToPixelsY(units, height));
}

QLabel* RightLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setAlignment(Qt::AlignRight | Qt::AlignTop);
  return label;
}

void Place(QWidget* widget, const BaseUnits& units, int x, int y, int width, int height) {
  widget->setGeometry(DluRect(units, x, y, width, height));
}

QString ControlName(int id) {
  return QStringLiteral("id_%1").arg(id);
}

void SetControlId(QWidget* widget, int id) {
  widget->setObjectName(ControlName(id));
  widget->setProperty(kControlIdProperty, id);
}

int ControlId(const QObject* object) {
  if (object == nullptr) return 0;
  const QVariant value = object->property(kControlIdProperty);
  return value.isValid() ? value.toInt() : 0;
}

int Ask(QWidget* parent, const QString& text, const QString& caption, Buttons buttons, Icon icon) {
  lastQuestion.text = text;
  lastQuestion.caption = caption;
  lastQuestion.buttons = buttons;
  lastQuestion.icon = icon;
  ++lastQuestion.count;
  if (nextAnswer) {
    const int answer = *nextAnswer;
    nextAnswer.reset();
    return answer;
  }

  QMessageBox box(parent);
  box.setWindowTitle(caption.isEmpty() ? QStringLiteral("ORBELIN") : caption);
  // The texts carry tabs that widened the old message boxes; a label shows them as gaps.
  QString shown = text;
  shown.replace(QLatin1Char('\t'), QString());
  box.setText(shown.trimmed());
  switch (icon) {
    case Icon::kNone:
      box.setIcon(QMessageBox::NoIcon);
      break;
    case Icon::kInformation:
      box.setIcon(QMessageBox::Information);
      break;
    case Icon::kQuestion:
      box.setIcon(QMessageBox::Question);
      break;
    case Icon::kExclamation:
      box.setIcon(QMessageBox::Warning);
      break;
    case Icon::kError:
      box.setIcon(QMessageBox::Critical);
      break;
  }
  QMessageBox::StandardButton escape = QMessageBox::Ok;
  switch (buttons) {
    case Buttons::kOk:
      box.setStandardButtons(QMessageBox::Ok);
      break;
    case Buttons::kOkCancel:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      escape = QMessageBox::Cancel;
      break;
    case Buttons::kYesNo:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      escape = QMessageBox::No;
      break;
    case Buttons::kYesNoCancel:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      escape = QMessageBox::Cancel;
      break;
  }
  box.setEscapeButton(escape);
  const int result = box.exec();
  switch (result) {
    case QMessageBox::Ok:
      return kAnswerOk;
    case QMessageBox::Cancel:
      return kAnswerCancel;
    case QMessageBox::Yes:
      return kAnswerYes;
    case QMessageBox::No:
      return kAnswerNo;
    default:
      break;
  }
  switch (escape) {
    case QMessageBox::Cancel:
      return kAnswerCancel;
    case QMessageBox::No:
      return kAnswerNo;
    default:
      return kAnswerOk;
  }
}

void SetNextAnswer(int answer) {
  nextAnswer = answer;
}

const Question& LastQuestion() {
  return lastQuestion;
}

QString FileFilter(const QString& pipeFilter) {
  const QStringList parts = pipeFilter.split(QLatin1Char('|'));
  QStringList filters;
  // Pairs of description and pattern; the doubled bar at the end gives empty parts.
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].isEmpty()) break;
    QString description = parts[i];
    const QString patterns = QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
    // File dialogs take the patterns from the parentheses; keep the shown text when it has them.
    if (!description.contains(QLatin1Char('(')))
      description += QStringLiteral(" (%1)").arg(patterns);
    filters << description;
  }
  return filters.join(QStringLiteral(";;"));
}

QString AskOpenFileName(QWidget* parent, const QString& caption, const QString& startPath,
                        const QString& pipeFilter) {
  ++fileQuestions;
  lastFileFilter = pipeFilter;
  if (nextFileName) {
    const QString name = *nextFileName;
    nextFileName.reset();
    return name;
  }
  return QFileDialog::getOpenFileName(parent, caption, startPath, FileFilter(pipeFilter));
}

void SetNextFileName(const QString& fileName) {
  nextFileName = fileName;
}

int FileQuestionCount() {
  return fileQuestions;
}

QString LastFileFilter() {
  return lastFileFilter;
}

WaitCursor::WaitCursor() {
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

WaitCursor::~WaitCursor() {
  QGuiApplication::restoreOverrideCursor();
}

QPixmap ResourcePixmap(int id) {
  EnsureResources();
  const char* path = ResourcePath(id);
  return path == nullptr ? QPixmap() : QPixmap(QString::fromLatin1(path));
}

QIcon ResourceIcon(int id) {
  const QPixmap pixmap = ResourcePixmap(id);
  return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}

QCursor HandCursor() {
  const QPixmap pixmap = ResourcePixmap(kCursorHand);
  if (pixmap.isNull()) return QCursor(Qt::PointingHandCursor);
  return QCursor(pixmap, 6, 0);
}

QPixmap LampPixmap(int status) {
  if (status < 0 || status > 2) return QPixmap();
  return ResourcePixmap(kBitmapLamps).copy(status * 16, 0, 16, 16);
}

void Beep() {
  ++beeps;
  QApplication::beep();
}

int BeepCount() {
  return beeps;
}

}  // namespace uikit
