// Every text of every window fits its control: each dialog and page is opened in English and in
// German (with Qt's own German beside ours), at the user's font and at a larger one, and the
// test fails when a label, check box, radio button or push button is narrower (or, for a label,
// lower) than its text needs, when a control reaches out of the window or page that shows it, or
// when two controls overlap. The German windows are saved in the build folder as
// orbelin-de-fit-*.png (user's font) and orbelin-de-large-*.png, exactly as checked.

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <memory>

#include "TrayFixture.h"
#include "ui/AboutDlg.h"
#include "ui/DriveOpDlg.h"
#include "ui/StatusDlg.h"
#include "ui/Strings.h"
#include "ui/Translations.h"
#include "ui/UiKit.h"
#include "ui/preferences/PreferencesSheet.h"
#include "ui/sharesheet/ShareSheet.h"
#include "ui/sharesheet/TargetControls.h"
#include "ui/wizard/DescriptionStep.h"
#include "ui/wizard/ProgramStep.h"

namespace {

// Names a widget in a misfit line by class, object name and text. Line breaks in the text are
// written as \n, because the misfits are later joined with line breaks.
QString Describe(const QWidget* w) {
  QString text;
  if (const auto* label = qobject_cast<const QLabel*>(w)) text = label->text();
  if (const auto* button = qobject_cast<const QAbstractButton*>(w)) text = button->text();
  text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
  // arg() with three strings fills the places in one pass, so a %1 inside a control's text isn't
  // replaced in turn.
  return QStringLiteral("%1 %2 \"%3\"")
      .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(), text);
}

QString Size(const QSize& s) {
  return QStringLiteral("%1x%2").arg(s.width()).arg(s.height());
}

// Parts of a composite control (a list's header and scroll bars, a combo's edit): the toolkit
// lays those out itself.
bool PartOfComposite(const QWidget* w, const QWidget* window) {
  // Looks at the ancestors between the widget and the window, neither of the two included. A combo
  // box itself is therefore still checked, while the line edit inside it is skipped.
  for (const QWidget* p = w->parentWidget(); p != nullptr && p != window; p = p->parentWidget()) {
    if (qobject_cast<const QAbstractScrollArea*>(p) != nullptr ||
        qobject_cast<const QComboBox*>(p) != nullptr ||
        qobject_cast<const QLineEdit*>(p) != nullptr ||
        qobject_cast<const QAbstractSpinBox*>(p) != nullptr ||
        qobject_cast<const QTabBar*>(p) != nullptr) {
      return true;
    }
  }
  return false;
}

// The controls compared for overlap. Containers are left out, since a frame drawn around its
// siblings would be reported although it is meant to enclose them.
bool IsLeaf(const QWidget* w) {
  return qobject_cast<const QLabel*>(w) != nullptr ||
         qobject_cast<const QAbstractButton*>(w) != nullptr ||
         qobject_cast<const QLineEdit*>(w) != nullptr ||
         qobject_cast<const QComboBox*>(w) != nullptr ||
         qobject_cast<const QAbstractItemView*>(w) != nullptr;
}

// What the style gives the button's text to be drawn in, against the text's width.
void CheckButton(const QAbstractButton* b, QStringList* misfits) {
  if (b->text().isEmpty()) return;
  // The style works out the room from this option, so it has to carry the button's state, text and
  // default flags; a style may keep extra space for a default button's frame.
  QStyleOptionButton opt;
  opt.initFrom(b);
  opt.text = b->text();
  QStyle::SubElement element = QStyle::SE_PushButtonContents;
  // TextShowMnemonic leaves the & of a shortcut out of the width; for a text of several lines the
  // widest one counts.
  int need = QFontMetrics(b->font()).size(Qt::TextShowMnemonic, b->text()).width();
  if (const auto* push = qobject_cast<const QPushButton*>(b)) {
    if (push->isDefault()) opt.features |= QStyleOptionButton::DefaultButton;
    if (push->autoDefault()) opt.features |= QStyleOptionButton::AutoDefaultButton;
    // Icon and text share the contents: 60 px of text beside a 16 px icon need 60 + 16 + 4 = 80
    // px.
    if (!push->icon().isNull()) need += push->iconSize().width() + 4;
  } else if (qobject_cast<const QCheckBox*>(b) != nullptr) {
    element = QStyle::SE_CheckBoxContents;
  } else if (qobject_cast<const QRadioButton*>(b) != nullptr) {
    element = QStyle::SE_RadioButtonContents;
  } else {
    // Other kinds of button, such as tool buttons, get no text check; Misfits still checks their
    // position.
    return;
  }
  const QRect room = b->style()->subElementRect(element, &opt, b);
  if (need > room.width()) {
    *misfits << QStringLiteral("%1: text needs %2 px, has %3")
                    .arg(Describe(b))
                    .arg(need)
                    .arg(room.width());
  }
}

void CheckLabel(const QLabel* label, QStringList* misfits) {
  if (label->text().isEmpty() || !label->pixmap().isNull()) return;
  // Plain font metrics would measure the tags of rich text as if they were shown, so such labels
  // are skipped.
  if (label->textFormat() == Qt::RichText ||
      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()))) {
    return;
  }
  // The margin counts on both sides: with a margin of 2, contents of 100x20 leave a room of 96x16.
  const int m = label->margin();
  const QRect room = label->contentsRect().adjusted(m, m, -m, -m);
  int flags = int(label->alignment()) | Qt::TextExpandTabs;
  // With wrapping, the text is broken at the room's width, so a long text comes out too high and a
  // single long word too wide. Without it, the longest line decides the width.
  if (label->wordWrap()) flags |= Qt::TextWordWrap;
  const QRect need = QFontMetrics(label->font()).boundingRect(room, flags, label->text());
  if (need.width() > room.width() || need.height() > room.height()) {
    *misfits << QStringLiteral("%1: text needs %2, has %3")
                    .arg(Describe(label), Size(need.size()), Size(room.size()));
  }
}

// Every shown control of the window and its pages.
QStringList Misfits(QWidget* window) {
  QStringList misfits;
  const QList<QWidget*> all = window->findChildren<QWidget*>();
  std::vector<QWidget*> shown;
  for (QWidget* w : all) {
    // isVisibleTo() asks what would show if the window did, which leaves out a sheet's pages that
    // are hidden at the moment. A child that is a window of its own isn't placed inside its parent
    // and is skipped.
    if (w->isWindow() || !w->isVisibleTo(window) || PartOfComposite(w, window)) continue;
    shown.push_back(w);
    const QWidget* parent = w->parentWidget();
    // geometry() is in the parent's coordinates, and so is parent->rect(), which starts at 0,0.
    if (!parent->rect().contains(w->geometry())) {
      misfits << QStringLiteral("%1: at %2,%3 %4 reaches out of its parent (%5)")
                     .arg(Describe(w))
                     .arg(w->x())
                     .arg(w->y())
                     .arg(Size(w->size()), Size(parent->size()));
    }
    if (const auto* label = qobject_cast<const QLabel*>(w)) CheckLabel(label, &misfits);
    if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
      CheckButton(button, &misfits);
    }
  }
  for (size_t i = 0; i < shown.size(); ++i) {
    for (size_t j = i + 1; j < shown.size(); ++j) {
      QWidget* a = shown[i];
      QWidget* b = shown[j];
      // Geometries under different parents have different origins and can't be compared, so pairs
      // are formed among siblings.
      if (a->parentWidget() != b->parentWidget() || !IsLeaf(a) || !IsLeaf(b)) continue;
      // Rectangles that touch may share a pixel through rounding.
      const QRect both = a->geometry() & b->geometry();
      // A 50 px wide control at x = 0 and a neighbour at x = 49 share a width of 1, which passes;
      // at x = 48 they share 2 and are reported if they also share more than one pixel of height.
      if (both.width() > 1 && both.height() > 1) {
        misfits << QStringLiteral("%1 overlaps %2").arg(Describe(a), Describe(b));
      }
    }
  }
  return misfits;
}

struct Language {
  const char* tag;
  QLocale locale;
};

}  // namespace

// One data-driven test, everyWindow, opens one window per row, gathers what Look() finds and fails
// at the end with the full list. Qt Test runs private slots as tests, so the helpers above them
// are ordinary methods. misfits_ and picturePrefix_ belong to the running row and are set anew for
// each.
class TextFitTest : public QObject {
  Q_OBJECT

 private:
  // The application font before a row has changed it: scaling starts from it and cleanup() puts it
  // back.
  QFont userFont_;
  QString picturePrefix_;  // empty: no pictures (English rows)
  QStringList misfits_;

  // Checks the window as it is now, under a name, and saves its picture for German rows.
  void Look(QWidget* window, const QString& name) {
    // Misfits are gathered and not failed on at once, so one run lists the problems of a sheet's
    // pages together.
    for (const QString& m : Misfits(window)) misfits_ << name + QStringLiteral(": ") + m;
    if (!picturePrefix_.isEmpty()) {
      const QString file =
          QStringLiteral(ORBELIN_SHOT_DIR "/") + picturePrefix_ + name + QStringLiteral(".png");
      QVERIFY2(window->grab().save(file), qPrintable(file));
    }
  }

  // Runs `body` inside the modal run of `start`, which opens a modal window of type T.
  template <typename T>
  void InsideModal(const std::function<void()>& start, const std::function<void(T*)>& body) {
    // start() blocks in the modal window's event loop, so the body can't simply follow it. The
    // timer is started first and ticks inside that loop; the first tick that finds a modal T runs
    // body. The body has to close the window unless the window ends by itself, or start() doesn't
    // return.
    bool ran = false;
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, this, [&] {
      auto* active = qobject_cast<T*>(QApplication::activeModalWidget());
      // ran keeps later ticks from running body a second time, for instance while body itself
      // handles events.
      if (active == nullptr || ran) return;
      ran = true;
      body(active);
    });
    poll.start();
    start();
    QVERIFY(ran);
  }

  void StatusDialog(bool selected) {
    // Declared before the dialog, so that the list the dialog works on outlives it.
    traytest::ShareWorld world;
    QVERIFY(world.Start());
    CStatusDlg dialog(*world.list, 1);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    if (selected) {
      // Row 2 is F:, connected: the buttons read "Edit" and "Disconnect".
      auto* tree = uikit::FindControl<QTreeWidget>(&dialog, CStatusDlg::kIdList);
      // visualItemRect() is in viewport coordinates, so the click goes to the viewport and not to
      // the tree.
      QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                        tree->visualItemRect(tree->topLevelItem(2)).center());
      QCOMPARE(dialog.SelectedRow(), 2);
    }
    Look(&dialog, selected ? QStringLiteral("status-selected") : QStringLiteral("status"));
  }

  void DrivePopup() {
    traytest::ShareWorld world;
    QVERIFY(world.Start());
    CDriveOpDlg popup(*world.list);
    popup.SetShare(1, 'F');
    // Each status line as it is shown: detect, disconnect, connect.
    connect(&popup, &CDriveOpDlg::StepDone, this, [&](int step) {
      // The check runs inside the signal, while this step's line is on show. Other steps are
      // passed over.
      if (step == 0 || step == 1 || step == 3) {
        Look(&popup, QStringLiteral("drive-popup-step%1").arg(step));
      }
    });
    // Blocks until the popup closes; StepDone arrives during this call, so the handler has to be
    // connected before it.
    popup.exec();
  }

  void ShareSheet() {
    traytest::ShareWorld world;
    QVERIFY(world.Start());
    ShareRecord rec{};
    QVERIFY(world.list->GetShare(1, &rec));
    CShare sheet(strings::Get(strings::kEditShareCaption), nullptr, *world.list);
    sheet.LoadRecord(rec);
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    // The position in this list is the page index, and the name becomes part of the picture's file
    // name.
    const char* pages[] = {"share", "failover", "actions", "additional"};
    for (int page = 0; page < 4; ++page) {
      QVERIFY(sheet.SetActivePage(page));
      Look(&sheet, QStringLiteral("share-sheet-") + QString::fromLatin1(pages[page]));
    }
    // Every reason a target test can give, in the line beside the test (the failover's shown
    // ticked, so its line is there to see).
    sheet.failover.activated = 1;
    QVERIFY(sheet.SetActivePage(1));
    using Reason = TargetCheck::Reason;
    for (int page : {0, 1}) {
      QVERIFY(sheet.SetActivePage(page));
      // CShareA's id is looked up on page 1 as well, so both pages have to keep the line under
      // that id.
      auto* line = uikit::FindControl<QLabel>(sheet.GetPage(page), CShareA::kIdTestReason);
      QVERIFY(line != nullptr);
      for (Reason reason :
           {Reason::kNone, Reason::kHostDown, Reason::kLoginRefused, Reason::kShareNotFound,
            Reason::kFolderNotFound, Reason::kNotListable, Reason::kUnavailable}) {
        // The text goes straight into the label, so no real target has to be tested. All seven
        // reasons are measured, but the picture taken after the loop shows the last one,
        // kUnavailable.
        line->setText(TargetControls::ReasonText(TargetCheck{0, reason, {}}));
        for (const QString& m : Misfits(&sheet)) misfits_ << QStringLiteral("test reason: ") + m;
      }
      Look(&sheet,
           QStringLiteral("share-sheet-%1-test-reason").arg(QString::fromLatin1(pages[page])));
    }
    sheet.reject();
  }

  void PreferencesSheet() {
    traytest::ShareWorld world;
    QVERIFY(world.Start());
    CSetup sheet(strings::Get(strings::kPreferencesCaption), nullptr, world.list->Actions());
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    const char* pages[] = {"messages", "actions", "interval", "nas"};
    for (int page = 0; page < 4; ++page) {
      QVERIFY(sheet.SetActivePage(page));
      Look(&sheet, QStringLiteral("preferences-") + QString::fromLatin1(pages[page]));
    }
    sheet.reject();
  }

  template <typename Step>
  void WizardStep(const QString& name) {
    // Visit() runs the step modally, so the look happens in the callback, and reject() there lets
    // Visit() return.
    Step step;
    InsideModal<Step>([&] { step.Visit(); },
                      [&](Step* shown) {
                        Look(shown, name);
                        shown->reject();
                      });
  }

  void AboutBox() {
    CAboutDlg about;
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    Look(&about, QStringLiteral("about"));
  }

  void Question() {
    InsideModal<QMessageBox>(
        [] {
          uikit::Ask(nullptr, strings::Get(strings::kDeleteShareQuestion),
                     strings::Get(strings::kDeleteShareCaption), uikit::Buttons::kYesNo,
                     uikit::Icon::kQuestion);
        },
        [&](QMessageBox* box) {
          Look(box, QStringLiteral("question"));
          box->reject();
        });
  }

 private slots:
  void initTestCase() { userFont_ = QApplication::font(); }

  // Qt Test calls this after each row, a failed one included, so a large font or German texts
  // don't leak into what runs next.
  void cleanup() {
    QApplication::setFont(userFont_);
    uikit::InstallTranslations(QLocale(QLocale::English, QLocale::UnitedStates));
  }

  // 2 languages, 2 scales and 9 windows give 36 rows. The window name is matched again in
  // everyWindow(), so a new name needs its branch there: a row that matches none opens no window
  // and passes.
  void everyWindow_data() {
    QTest::addColumn<bool>("german");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QString>("window");
    const char* windows[] = {"status dialog", "status dialog, row selected",
                             "drive popup",   "share sheet",
                             "preferences",   "wizard step 1",
                             "wizard step 2", "about box",
                             "question"};
    for (bool german : {false, true}) {
      for (double scale : {1.0, 1.5}) {
        for (const char* window : windows) {
          QTest::addRow("%s, %s, %s", german ? "German" : "English",
                        scale > 1.0 ? "large font" : "user's font", window)
              << german << scale << QString::fromLatin1(window);
        }
      }
    }
  }
  void everyWindow() {
    QFETCH(bool, german);
    QFETCH(double, scale);
    QFETCH(QString, window);
    // Translations and font are in place before a window is built, since its texts and layout are
    // made from them.
    const uikit::InstalledTranslations installed =
        uikit::InstallTranslations(german ? QLocale(QLocale::German, QLocale::Germany)
                                          : QLocale(QLocale::English, QLocale::UnitedStates));
    if (german) {
      QVERIFY(installed.program);
      QVERIFY2(installed.toolkit, "Qt's German translation (qtbase_de.qm) is missing");
    }
    QFont font = userFont_;
    // Scaled from the saved font and not from the current one: 10 pt becomes 15 pt at 1.5.
    font.setPointSizeF(userFont_.pointSizeF() * scale);
    QApplication::setFont(font);
    picturePrefix_ = german ? (scale > 1.0 ? QStringLiteral("orbelin-de-large-")
                                           : QStringLiteral("orbelin-de-fit-"))
                            : QString();
    // The rows share one test object, so the misfits of the row before would be counted again.
    misfits_.clear();

    if (window == QLatin1String("status dialog")) StatusDialog(false);
    if (window == QLatin1String("status dialog, row selected")) StatusDialog(true);
    if (window == QLatin1String("drive popup")) DrivePopup();
    if (window == QLatin1String("share sheet")) ShareSheet();
    if (window == QLatin1String("preferences")) PreferencesSheet();
    if (window == QLatin1String("wizard step 1")) WizardStep<CActionWizardA>("wizard-step1");
    if (window == QLatin1String("wizard step 2")) WizardStep<CActionWizardB>("wizard-step2");
    if (window == QLatin1String("about box")) AboutBox();
    if (window == QLatin1String("question")) Question();
    QVERIFY2(misfits_.isEmpty(), qPrintable(misfits_.join(QLatin1Char('\n'))));
  }
};

// Supplies a main() with a QApplication. The moc include after it is needed because the Q_OBJECT
// class is defined in a .cpp file.
QTEST_MAIN(TextFitTest)
#include "TextFitTest.moc"
