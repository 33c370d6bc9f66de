/*
 * Converts dialog units to pixels, tags controls with identifiers, asks the user questions and
 * file names, and loads the program's pictures. Ask and the file choosers first record what was
 * asked in variables shared across this namespace and then look for a queued answer; if there is
 * one, it is used up and returned, and no window is built. Otherwise they build a Qt dialog and
 * run it through RunModal. Pictures go through ResourcePixmap, which registers the embedded
 * resources before the first lookup. The shared state has no lock, so calls belong on the
 * user-interface thread.
 */
#include "ui/UiKit.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSortFilterProxyModel>
#include <QStringList>
#include <optional>

// Outside any namespace, as the resource registration requires.
static void InitUiResources() {
  // Registers the compiled-in collection named res by hand, as Qt needs when resources sit in a
  // static library.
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

// Hides the files the user may not run while the program chooser's first filter is chosen;
// folders stay, to walk through.
class ExecutablesOnly : public QSortFilterProxyModel {
 public:
  explicit ExecutablesOnly(QObject* parent) : QSortFilterProxyModel(parent) {}
  // The proxy remembers which rows it accepted, so a change of `active_` shows only after the
  // filter is run again.
  void SetActive(bool active) {
    active_ = active;
    invalidateFilter();
  }

 protected:
  // With the filter off, or over a model that is not a QFileSystemModel, every row passes;
  // otherwise the file's own information decides.
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    if (!active_) return true;
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (files == nullptr) return true;
    const QFileInfo info = files->fileInfo(files->index(row, 0, parent));
    return info.isDir() || info.isExecutable();
  }

 private:
  // Starts on because AskProgramFileName selects the programs filter before it connects the signal
  // that drives SetActive.
  bool active_ = true;
};

// The static local makes the registration run once, at the first picture asked for, however often
// this is called.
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
FileChooser lastFileChooser = FileChooser::kNone;
QString lastFileFilter;
int beeps = 0;

}  // namespace

BaseUnits MeasureBaseUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  // The average width over both alphabets, rounded to the nearest pixel.
  const int alphabet = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  BaseUnits units;
  // 52 letters are measured, so dividing by 26 gives twice the average, and adding 1 before
  // halving rounds it: 338 pixels give 13, then 7; 312 give 12, then 6.
  units.avgWidth = (alphabet / 26 + 1) / 2;
  units.height = metrics.height();
  // A zero unit would collapse every converted rectangle to nothing.
  if (units.avgWidth < 1) units.avgWidth = 1;
  if (units.height < 1) units.height = 1;
  return units;
}

QFont DialogFont() {
  return QApplication::font();
}

// Multiplies before dividing, so the truncation comes once, at the end: 50 units at an average
// width of 6 give 300 / 4 = 75, while taking 6 / 4 first would leave 50.
int DluToPixelsX(const BaseUnits& units, int x) {
  return x * units.avgWidth / 4;
}

int DluToPixelsY(const BaseUnits& units, int y) {
  return y * units.height / 8;
}

// Position and size are truncated separately, so an edge can fall a pixel short: at an average
// width of 6, x 7 and width 7 give 10 + 10 = 20, while 14 units give 21.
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

// Both marks are needed: FindControl searches by the object name and then checks the property.
void SetControlId(QWidget* widget, int id) {
  widget->setObjectName(ControlName(id));
  widget->setProperty(kControlIdProperty, id);
}

int ControlId(const QObject* object) {
  if (object == nullptr) return 0;
  const QVariant value = object->property(kControlIdProperty);
  return value.isValid() ? value.toInt() : 0;
}

int RunModal(QDialog& dialog) {
  // Set before exec(), which would otherwise make the dialog block the whole application.
  dialog.setWindowModality(Qt::WindowModal);
  return dialog.exec();
}

int Ask(QWidget* parent, const QString& text, const QString& caption, Buttons buttons, Icon icon) {
  // Recorded before the queue is looked at, so shown and queued questions count alike. The text is
  // kept raw, with its tabs.
  lastQuestion.text = text;
  lastQuestion.caption = caption;
  lastQuestion.buttons = buttons;
  lastQuestion.icon = icon;
  ++lastQuestion.count;
  if (nextAnswer) {
    // Taken out of the queue before returning, so the next question is shown again. The value is
    // not compared with `buttons`.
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
  // The button that stands for closing the box; it serves both as the escape button and as the
  // fallback answer below.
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
  const int result = RunModal(box);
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
  // A result that is none of the four buttons counts as the escape choice.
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

// Splits at the bars and walks the parts in pairs. "Programs (*.exe)|*.exe|Batch|*.bat;*.cmd||"
// gives "Programs (*.exe);;Batch (*.bat *.cmd)": the first description has its parentheses, the
// second gets them, with the semicolon turned into a blank. A last description without a pattern
// part is dropped, and an empty filter gives an empty text.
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

bool IsListKey(const QKeyEvent& event) {
  switch (event.key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    // Escape and Enter close the dialog or press its default button.
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return false;
    default:
      break;
  }
  // Shift is absent from the mask, so Shift with an arrow key still counts as a list key.
  return (event.modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier)) == 0;
}

namespace {

// Counts the question and hands out a queued test answer, if there is one.
std::optional<QString> FileQuestion(FileChooser chooser, const QString& pipeFilter) {
  ++fileQuestions;
  lastFileChooser = chooser;
  lastFileFilter = pipeFilter;
  std::optional<QString> queued = nextFileName;
  nextFileName.reset();
  return queued;
}

}  // namespace

QString AskOpenFileName(QWidget* parent, const QString& caption, const QString& startPath,
                        const QString& pipeFilter) {
  // Tests whether a name is queued, not whether it has text, so an empty one ends here as well.
  if (auto queued = FileQuestion(FileChooser::kOpen, pipeFilter)) return *queued;
  QFileDialog dialog(parent, caption, startPath);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  const QString filter = FileFilter(pipeFilter);
  if (!filter.isEmpty()) dialog.setNameFilters(filter.split(QStringLiteral(";;")));
  if (RunModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  return dialog.selectedFiles().constFirst();
}

QString AskSaveFileName(QWidget* parent, const QString& caption, const QString& startPath,
                        const QString& pipeFilter, const QString& defaultSuffix) {
  if (auto queued = FileQuestion(FileChooser::kSave, pipeFilter)) return *queued;
  QFileDialog dialog(parent, caption, startPath);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setDefaultSuffix(defaultSuffix);
  const QString filter = FileFilter(pipeFilter);
  if (!filter.isEmpty()) dialog.setNameFilters(filter.split(QStringLiteral(";;")));
  if (RunModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  return dialog.selectedFiles().constFirst();
}

QString AskFolderName(QWidget* parent, const QString& caption, const QString& startPath) {
  if (auto queued = FileQuestion(FileChooser::kFolder, QString())) return *queued;
  QFileDialog dialog(parent, caption, startPath);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  if (RunModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  return dialog.selectedFiles().constFirst();
}

QString ProgramsFilterName() {
  return QCoreApplication::translate("uikit", "Executable files (*)");
}

QString AllFilesFilterName() {
  return QCoreApplication::translate("uikit", "All files (*)");
}

QString AskProgramFileName(QWidget* parent, const QString& caption, const QString& startPath,
                           const QString& pipeFilter) {
  if (auto queued = FileQuestion(FileChooser::kProgram, pipeFilter)) return *queued;
  QFileDialog dialog(parent, caption, startPath);
  // Which files may run is a question of their mode, not their name: only Qt's own chooser
  // takes the filter that asks it.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  // Owned by the dialog, so it goes when the dialog leaves scope.
  auto* executables = new ExecutablesOnly(&dialog);
  dialog.setProxyModel(executables);
  // Both of these match any name by their pattern, so the proxy alone makes the difference between
  // them.
  QStringList filters = {ProgramsFilterName(), AllFilesFilterName()};
  const QString more = FileFilter(pipeFilter);
  if (!more.isEmpty()) filters += more.split(QStringLiteral(";;"));
  dialog.setNameFilters(filters);
  dialog.selectNameFilter(filters.constFirst());
  // The chosen filter is recognised by its translated name, so the list and this comparison must
  // take it from the same function. Any other filter, including those from `pipeFilter`, switches
  // the proxy off.
  QObject::connect(
      &dialog, &QFileDialog::filterSelected, executables,
      [executables](const QString& name) { executables->SetActive(name == ProgramsFilterName()); });
  if (RunModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  return dialog.selectedFiles().constFirst();
}

void SetNextFileName(const QString& fileName) {
  nextFileName = fileName;
}

int FileQuestionCount() {
  return fileQuestions;
}

FileChooser LastFileChooser() {
  return lastFileChooser;
}

QString LastFileFilter() {
  return lastFileFilter;
}

WaitCursor::WaitCursor() {
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

// Qt keeps override cursors on a stack, so each guard takes off one entry and the one below shows
// again.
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
  // The desktop's own pointing hand stands in when the picture cannot be loaded.
  if (pixmap.isNull()) return QCursor(Qt::PointingHandCursor);
  return QCursor(pixmap, 6, 0);
}

QPixmap LampPixmap(int status) {
  if (status < 0 || status > 2) return QPixmap();
  // Status 1 cuts the square from x 16 to 31; the range check above keeps the cut within the three
  // lamps.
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
