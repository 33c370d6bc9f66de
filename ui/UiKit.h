// The small toolkit every dialog of the program is built with: dialog units, controls found by
// their template identifiers, the modal questions and file dialogs behind hooks that tests
// answer, the wait cursor and the beep.
//
// Thread contract: the user-interface thread only.
#pragma once

#include <QComboBox>
#include <QCursor>
#include <QDialog>
#include <QFont>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QObject>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <string>

namespace uikit {

// Dialog templates place controls in dialog units: one horizontal unit is a quarter of the
// dialog font's average character width, one vertical unit an eighth of its height.
struct BaseUnits {
  int avgWidth = 0;
  int height = 0;
};
BaseUnits MeasureBaseUnits(const QFont& font);
// The font every dialog of the program uses: the desktop's own application font.
QFont DialogFont();
int DluToPixelsX(const BaseUnits& units, int x);
int DluToPixelsY(const BaseUnits& units, int y);
QRect DluRect(const BaseUnits& units, int x, int y, int width, int height);
// Sets the widget's geometry from a template rectangle in dialog units.
void Place(QWidget* widget, const BaseUnits& units, int x, int y, int width, int height);
// A template's right-aligned static text.
QLabel* RightLabel(const QString& text, QWidget* parent);

// Every control carries its template identifier: the objectName "id_<n>" and the property
// "controlId".
inline constexpr char kControlIdProperty[] = "controlId";
void SetControlId(QWidget* widget, int id);
// The identifier set by SetControlId, or 0.
int ControlId(const QObject* object);
QString ControlName(int id);

// The first descendant of `root` of type T with the identifier `id`, or nullptr.
template <typename T>
T* FindControl(const QObject* root, int id) {
  if (root == nullptr) return nullptr;
  const auto found = root->findChildren<T*>(ControlName(id));
  for (T* candidate : found) {
    if (ControlId(candidate) == id) return candidate;
  }
  return nullptr;
}

// Runs a dialog modally for the windows it belongs to (its owner's window and theirs), never for
// the whole program, and returns its result. The notification-area icon's window is no dialog's
// owner, so it stays live while any dialog runs: its menu opens and a double click reaches the
// frame, which keeps a second dialog of its own from opening by its own rule. A dialog without an
// owner blocks no other window.
int RunModal(QDialog& dialog);

// Answers as the message boxes of the templates number them.
enum Answer : int { kAnswerOk = 1, kAnswerCancel = 2, kAnswerYes = 6, kAnswerNo = 7 };
enum class Buttons { kOk, kOkCancel, kYesNo, kYesNoCancel };
enum class Icon { kNone, kInformation, kQuestion, kExclamation, kError };

// Shows a modal message box and returns the answer (Escape gives No, Cancel or OK, as the
// buttons allow). With an answer queued by SetNextAnswer nothing is shown and that answer is
// returned once.
int Ask(QWidget* parent, const QString& text, const QString& caption, Buttons buttons, Icon icon);
void SetNextAnswer(int answer);
// The last question asked through Ask, shown or answered from the queue: for tests.
struct Question {
  QString text;
  QString caption;
  Buttons buttons = Buttons::kOk;
  Icon icon = Icon::kNone;
  int count = 0;  // how many questions were asked so far
};
const Question& LastQuestion();

// Whether a key press is one a list acts on itself: not a modifier key on its own, not Tab or
// Backtab (they move the focus), not Escape or Enter (the dialog's closing and default button),
// not a shortcut (a key held with Alt, Control or Meta, such as a button's Alt+letter). The lists'
// key rules apply to these keys only; the others are the dialog's and leave the selection alone.
bool IsListKey(const QKeyEvent& event);

// Converts a filter of the form "Programs (*.exe)|*.exe|Batchfiles (*.bat)|*.bat||" into the
// form file dialogs take ("Programs (*.exe);;Batchfiles (*.bat)").
QString FileFilter(const QString& pipeFilter);
// The file choosers. Each returns the chosen path, or an empty text when cancelled. With a name
// queued by SetNextFileName nothing is shown and that name is returned once (an empty name plays
// a cancelled dialog).
enum class FileChooser { kNone, kOpen, kSave, kProgram, kFolder };
// An existing file.
QString AskOpenFileName(QWidget* parent, const QString& caption, const QString& startPath,
                        const QString& pipeFilter);
// A file to write to, which need not exist yet; an existing one is taken without asking, since
// the program appends to it rather than replacing it.
QString AskSaveFileName(QWidget* parent, const QString& caption, const QString& startPath,
                        const QString& pipeFilter, const QString& defaultSuffix);
// An existing program: the chooser starts on the executable files, then offers all files, then
// the filters of `pipeFilter`.
QString AskProgramFileName(QWidget* parent, const QString& caption, const QString& startPath,
                           const QString& pipeFilter);
// An existing folder.
QString AskFolderName(QWidget* parent, const QString& caption, const QString& startPath);
void SetNextFileName(const QString& fileName);
// How often a chooser ran, which one ran last and the filter it was given: for tests.
int FileQuestionCount();
FileChooser LastFileChooser();
QString LastFileFilter();
// The names of the program chooser's first two filters, as the chooser shows them.
QString ProgramsFilterName();
QString AllFilesFilterName();

// Shows the wait cursor for its lifetime; guards nest.
class WaitCursor {
 public:
  WaitCursor();
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

// The program's own pictures by resource identifier: 131 the about picture, 135 the tray
// icon, 137 the status header picture, 153 the lamp strip (three 16 x 16 lamps: green, yellow,
// red), 161 / 163 / 164 the neutral, success and failure drive icons (32 x 32). Null for an
// unknown identifier.
enum Resource : int {
  kBitmapAbout = 131,
  kCursorHand = 132,
  kIconTray = 135,
  kBitmapHeader = 137,
  kBitmapLamps = 153,
  kIconQuery = 161,
  kIconSuccess = 163,
  kIconFailure = 164,
};
QPixmap ResourcePixmap(int id);
QIcon ResourceIcon(int id);
// Cursor 132, the pointing hand with its hot spot at the fingertip (6, 0).
QCursor HandCursor();
// The lamp of a DriveStatus (0 green, 1 yellow, 2 red) cut from the strip; null otherwise.
QPixmap LampPixmap(int status);

void Beep();
// How often Beep ran: for tests.
int BeepCount();

// How a list fills a combo box through its view of one (the share list's drive combo, the action
// list's combos): entries in the order they are added, each with its number as data.
template <typename View>
class ComboView : public View {
 public:
  explicit ComboView(QComboBox* combo) : combo_(combo) {}
  int AddString(const std::string& text) override {
    combo_->addItem(QString::fromStdString(text));
    return combo_->count() - 1;
  }
  void SetItemData(int entry, int data) override { combo_->setItemData(entry, data); }

 protected:
  QComboBox* combo_;
};

}  // namespace uikit
