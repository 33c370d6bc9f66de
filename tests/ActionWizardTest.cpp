// The action wizard's two steps run as the Actions page runs them: the Next and Finish rules,
// the text limits, values kept across Back and Next with the first field selected, the browse
// button with its refusal of over-long paths, the program chooser itself (the programs first,
// then all files), and Cancel creating nothing.

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "ModalScript.h"
#include "ui/Strings.h"
#include "ui/UiKit.h"
#include "ui/wizard/ActionWizard.h"
#include "ui/wizard/DescriptionStep.h"
#include "ui/wizard/ProgramStep.h"

namespace {

QLineEdit* Edit(QWidget* step, int id) {
  return uikit::FindControl<QLineEdit>(step, id);
}
QPushButton* Button(QWidget* step, int id) {
  return uikit::FindControl<QPushButton>(step, id);
}
// A disabled button ignores the mouse, so a click on Next or Finish moves the wizard on only if
// the fields have already enabled it.
void Click(QWidget* step, int id) {
  QTest::mouseClick(Button(step, id), Qt::LeftButton);
}

// Sends real key events, so the field's length limit and the step's enabling rules react as they
// would to a user. Keys go in at the cursor or over a selection, and an empty `text` sends none,
// leaving the field as it was.
void Type(QWidget* step, int id, const QString& text) {
  QLineEdit* edit = Edit(step, id);
  edit->setFocus();
  QTest::keyClicks(edit, text);
}

// Step 1 filled with `description`, then Next.
void FillFirst(CActionWizardA* a, const QString& description) {
  // `description` must not be empty: Next would stay disabled and the click below would leave step
  // 1 open.
  Type(a, CActionWizardA::kIdDescription, description);
  Click(a, CWizardStep::kIdOk);
}

}  // namespace

// Qt Test runs the private slots one after another in one process, and a slot with a `_data` twin
// once per row. The question and file chooser records in uikit are shared by those runs, so a test
// may rely only on changes it causes itself.
class ActionWizardTest : public QObject {
  Q_OBJECT

 private slots:
  void nextFollowsTheDescription() {
    // The script has to be filled before RunActionWizard, which returns only once the wizard has
    // closed; the handlers do their work during that call.
    ModalScript script;
    script.On<CActionWizardA>([](CActionWizardA* a) {
      QPushButton* next = Button(a, CWizardStep::kIdOk);
      QVERIFY(!next->isEnabled());
      QVERIFY(!Button(a, CWizardStep::kIdBack)->isEnabled());
      Type(a, CActionWizardA::kIdDescription, QStringLiteral("x"));
      QVERIFY(next->isEnabled());
      // Deleting the only character shows that Next follows the current text and does not stay
      // enabled after the first key.
      QTest::keyClick(Edit(a, CActionWizardA::kIdDescription), Qt::Key_Backspace);
      QVERIFY(!next->isEnabled());
      Click(a, CWizardStep::kIdCancel);
    });
    ActionWizardResult result;
    QVERIFY(!RunActionWizard(nullptr, &result));
    // A wizard that never showed its step could also return false, so the test checks that no
    // handler is left waiting.
    QCOMPARE(script.Pending(), 0);
  }

  // All four combinations of empty and filled fields; only the row with both filled expects Finish
  // to be enabled.
  void finishNeedsProgramAndParameters_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("neither") << ""
                             << "" << false;
    QTest::newRow("program only") << "/bin/echo"
                                  << "" << false;
    QTest::newRow("parameters only") << ""
                                     << "%DRIVE%" << false;
    QTest::newRow("both") << "/bin/echo"
                          << "%DRIVE%" << true;
  }
  void finishNeedsProgramAndParameters() {
    QFETCH(QString, program);
    QFETCH(QString, parameters);
    QFETCH(bool, enabled);
    ModalScript script;
    script.On<CActionWizardA>([](CActionWizardA* a) { FillFirst(a, QStringLiteral("d")); })
        .On<CActionWizardB>([=](CActionWizardB* b) {
          QVERIFY(Button(b, CWizardStep::kIdBack)->isEnabled());
          // For the rows with an empty value this types nothing, so the field keeps its initial
          // state.
          Type(b, CActionWizardB::kIdProgram, program);
          Type(b, CActionWizardB::kIdParameters, parameters);
          QCOMPARE(Button(b, CWizardStep::kIdOk)->isEnabled(), enabled);
          // Every row leaves by Cancel, since Finish is disabled in three of the four. That is why
          // the wizard's result is false even in the "both" row.
          Click(b, CWizardStep::kIdCancel);
        });
    ActionWizardResult result;
    QVERIFY(!RunActionWizard(nullptr, &result));
    QCOMPARE(script.Pending(), 0);
  }

  void typingStopsAtTheLimits_data() {
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("limit");
    // Qt Test checks the type of each streamed value against its column, so the control id is cast
    // to the column's `int`.
    QTest::newRow("description") << 1 << int(CActionWizardA::kIdDescription) << 32;
    QTest::newRow("program") << 2 << int(CActionWizardB::kIdProgram) << 255;
    QTest::newRow("parameters") << 2 << int(CActionWizardB::kIdParameters) << 255;
  }
  void typingStopsAtTheLimits() {
    QFETCH(int, step);
    QFETCH(int, id);
    QFETCH(int, limit);
    // Takes a plain QWidget so that one check serves both step classes.
    const auto check = [=](QWidget* w) {
      // Five keys too many: 37 for the description, 260 for the program or parameters. The field
      // must drop the surplus and hold exactly 32 or 255.
      Type(w, id, QString(limit + 5, QLatin1Char('a')));
      QCOMPARE(Edit(w, id)->text().size(), limit);
      Click(w, CWizardStep::kIdCancel);
    };
    ModalScript script;
    // Cancelling on step 1 means step 2 never opens, so this script has one handler; a row for
    // step 2 must first get past step 1.
    if (step == 1) {
      script.On<CActionWizardA>([=](CActionWizardA* a) { check(a); });
    } else {
      script.On<CActionWizardA>([](CActionWizardA* a) { FillFirst(a, QStringLiteral("d")); })
          .On<CActionWizardB>([=](CActionWizardB* b) { check(b); });
    }
    ActionWizardResult result;
    QVERIFY(!RunActionWizard(nullptr, &result));
    QCOMPARE(script.Pending(), 0);
  }

  void backAndNextKeepTheValues() {
    ModalScript script;
    // The handlers run in the order added, giving the path step 1, step 2, Back to step 1, Next to
    // step 2, Finish. The last two visits type nothing, so whatever they find was kept by the
    // wizard.
    script.On<CActionWizardA>([](CActionWizardA* a) { FillFirst(a, QStringLiteral("Notify")); })
        .On<CActionWizardB>([](CActionWizardB* b) {
          Type(b, CActionWizardB::kIdProgram, QStringLiteral("/usr/bin/logger"));
          Type(b, CActionWizardB::kIdParameters, QStringLiteral("%DRIVE% %STATUS%"));
          QTest::mouseClick(uikit::FindControl<QCheckBox>(b, CActionWizardB::kIdMinimize),
                            Qt::LeftButton);
          Click(b, CWizardStep::kIdBack);
        })
        .On<CActionWizardA>([](CActionWizardA* a) {
          QLineEdit* edit = Edit(a, CActionWizardA::kIdDescription);
          QCOMPARE(edit->text(), QStringLiteral("Notify"));
          // The whole text is selected on return, so typing would replace it.
          QCOMPARE(edit->selectedText(), QStringLiteral("Notify"));
          QVERIFY(!Button(a, CWizardStep::kIdBack)->isEnabled());
          QVERIFY(Button(a, CWizardStep::kIdOk)->isEnabled());
          Click(a, CWizardStep::kIdOk);
        })
        .On<CActionWizardB>([](CActionWizardB* b) {
          QLineEdit* program = Edit(b, CActionWizardB::kIdProgram);
          QCOMPARE(program->text(), QStringLiteral("/usr/bin/logger"));
          QCOMPARE(program->selectedText(), program->text());
          QCOMPARE(Edit(b, CActionWizardB::kIdParameters)->text(),
                   QStringLiteral("%DRIVE% %STATUS%"));
          QVERIFY(uikit::FindControl<QCheckBox>(b, CActionWizardB::kIdMinimize)->isChecked());
          Click(b, CWizardStep::kIdOk);
        });
    ActionWizardResult result;
    QVERIFY(RunActionWizard(nullptr, &result));
    QCOMPARE(script.Pending(), 0);
    QCOMPARE(result.description, std::string("Notify"));
    QCOMPARE(result.program, std::string("/usr/bin/logger"));
    QCOMPARE(result.parameters, std::string("%DRIVE% %STATUS%"));
    // The check box arrives in the result as the number 1, set by the single click made before
    // going Back.
    QCOMPARE(result.minimize, 1);
  }

  void browseFillsTheProgram_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("refused");
    // "/opt/" is 5 characters, so 250 more give 255, the longest path that fits, and 251 give 256,
    // the first that is refused.
    const QString fits = QStringLiteral("/opt/") + QString(250, QLatin1Char('p'));
    const QString tooLong = QStringLiteral("/opt/") + QString(251, QLatin1Char('p'));
    QTest::newRow("chosen") << "/usr/bin/true"
                            << "/usr/bin/true" << false;
    // An empty chosen name stands for a cancelled chooser, and the typed program must survive it.
    QTest::newRow("cancelled") << ""
                               << "/bin/typed" << false;
    QTest::newRow("255 characters") << fits << fits << false;
    QTest::newRow("256 characters refused") << tooLong << "/bin/typed" << true;
  }
  void browseFillsTheProgram() {
    QFETCH(QString, chosen);
    QFETCH(QString, program);
    QFETCH(bool, refused);
    // The question count carries over from earlier rows, so only its growth during this row is
    // compared.
    const int asked = uikit::LastQuestion().count;
    ModalScript script;
    script.On<CActionWizardA>([](CActionWizardA* a) { FillFirst(a, QStringLiteral("d")); })
        .On<CActionWizardB>([=](CActionWizardB* b) {
          Type(b, CActionWizardB::kIdProgram, QStringLiteral("/bin/typed"));
          Type(b, CActionWizardB::kIdParameters, QStringLiteral("x"));
          // The answer and the file name must be set before the click, because the chooser and the
          // refusal question run inside it. The answer is prepared only for the row that expects a
          // question.
          if (refused) uikit::SetNextAnswer(uikit::kAnswerOk);
          uikit::SetNextFileName(chosen);
          Click(b, CActionWizardB::kIdBrowse);
          QVERIFY(uikit::LastFileChooser() == uikit::FileChooser::kProgram);
          QVERIFY(uikit::LastFileFilter().startsWith(QStringLiteral("Programs (*.exe)|*.exe|")));
          QCOMPARE(Edit(b, CActionWizardB::kIdProgram)->text(), program);
          // Finish needs parameters too, which is why "x" was typed. It stays enabled after a
          // cancelled or refused choice because "/bin/typed" is still there.
          QVERIFY(Button(b, CWizardStep::kIdOk)->isEnabled());
          Click(b, CWizardStep::kIdOk);
        });
    ActionWizardResult result;
    QVERIFY(RunActionWizard(nullptr, &result));
    QCOMPARE(script.Pending(), 0);
    QCOMPARE(QString::fromStdString(result.program), program);
    QCOMPARE(uikit::LastQuestion().count, asked + (refused ? 1 : 0));
    // Compared only after a refusal, since otherwise the last question could belong to an earlier
    // row.
    if (refused) QCOMPARE(uikit::LastQuestion().text, CActionWizardB::PathTooLongMessage());
  }

  // The real chooser in a folder with a program, a text file and a subfolder: it starts on the
  // files that may run (and the folders), its next filter shows every file, and the name typed
  // comes back whole.
  void programChooserStartsOnThePrograms() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // Must return void, because QVERIFY leaves the lambda with a plain `return`.
    const auto make = [&](const char* name, QFile::Permissions mode) {
      QFile file(folder.filePath(QString::fromLatin1(name)));
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write("#!/bin/sh\n");
      file.close();
      QVERIFY(file.setPermissions(mode));
    };
    // Both files have the same content; the owner's execute permission on "tool" is what sets them
    // apart besides the name.
    make("tool", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    make("notes.txt", QFile::ReadOwner | QFile::WriteOwner);
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("sub")));

    // Filled by the handler while the chooser is open and compared after it closes.
    QStringList programs, everything, filters;
    ModalScript script;
    script.On<QFileDialog>([&](QFileDialog* dialog) {
      filters = dialog->nameFilters();
      // The view, the type list and the name field are found by the object names Qt gives them in
      // its own widget dialog, so the chooser must not be a native one.
      auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
      QVERIFY(view != nullptr);
      const auto listed = [view] {
        QStringList names;
        const QModelIndex root = view->rootIndex();
        for (int row = 0; row < view->model()->rowCount(root); ++row) {
          names << view->model()->index(row, 0, root).data().toString();
        }
        // Sorted so that the comparison does not depend on the dialog's order.
        names.sort();
        return names;
      };
      // The dialog reads the folder in the background, so the check is retried until "sub" and
      // "tool" are listed; reading at once could catch an empty or partial list.
      QTRY_COMPARE(listed().size(), 2);
      programs = listed();
      // The user picks the next filter in the file-type list.
      auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
      QVERIFY(types != nullptr);
      types->setFocus();
      QTest::keyClick(types, Qt::Key_Down);
      // The new filter also takes effect with a delay; the third entry is "notes.txt".
      QTRY_COMPARE(listed().size(), 3);
      everything = listed();
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      name->setText(QStringLiteral("tool"));
      QTest::keyClick(name, Qt::Key_Return);
    });
    const QString chosen = uikit::AskProgramFileName(
        nullptr, QStringLiteral("Program"), folder.path(), strings::Get(strings::kProgramFilter));
    QCOMPARE(script.Pending(), 0);
    // Guards the two `at` calls below, which must not go past the end of the list.
    QVERIFY(filters.size() >= 2);
    QCOMPARE(filters.at(0), uikit::ProgramsFilterName());
    QCOMPARE(filters.at(1), uikit::AllFilesFilterName());
    QCOMPARE(programs, QStringList({"sub", "tool"}));
    QCOMPARE(everything, QStringList({"notes.txt", "sub", "tool"}));
    // Only "tool" was entered, so the folder part has to come from the chooser.
    QCOMPARE(chosen, folder.filePath(QStringLiteral("tool")));
  }

  void cancelOnTheSecondStepCreatesNothing() {
    ModalScript script;
    script.On<CActionWizardA>([](CActionWizardA* a) { FillFirst(a, QStringLiteral("d")); })
        .On<CActionWizardB>([](CActionWizardB* b) {
          Type(b, CActionWizardB::kIdProgram, QStringLiteral("/bin/echo"));
          Type(b, CActionWizardB::kIdParameters, QStringLiteral("x"));
          // Escape goes to the step itself, with both fields filled and Finish therefore
          // available, so the false result comes from cancelling and not from missing input.
          QTest::keyClick(b, Qt::Key_Escape);
        });
    ActionWizardResult result;
    // A marker value: if the wizard copied its fields out on Cancel, this would become "d".
    result.description = "untouched";
    QVERIFY(!RunActionWizard(nullptr, &result));
    QCOMPARE(result.description, std::string("untouched"));
    QVERIFY(result.program.empty());
  }
};

QTEST_MAIN(ActionWizardTest)
#include "ActionWizardTest.moc"
