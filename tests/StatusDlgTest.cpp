// The status dialog over a share list whose shares a fake network drives: rows and lamps, the
// button rules, the mouse and keyboard rules (shortcuts, Tab and modifier keys keep the selected
// row), the selected row drawn with its texts, a cut path's tooltip, the removal question, live
// rows and closing. The share list keeps its shares by drive letter, highest first: rows H, G, F.

#include <QCheckBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <QTreeWidget>
#include <algorithm>
#include <map>
#include <memory>

#include "ModalScript.h"
#include "TrayFixture.h"
#include "platform/FixedText.h"
#include "ui/LinkLabel.h"
#include "ui/StatusDlg.h"
#include "ui/UiKit.h"
#include "ui/sharesheet/ShareSheet.h"

using traytest::ShareWorld;

namespace {

int Distance(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
         std::abs(qBlue(a) - qBlue(b));
}

// The colour most pixels of the picture have: a cell's background.
QRgb Background(const QImage& image) {
  std::map<QRgb, int> counts;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
  }
  QRgb best = 0;
  int most = -1;
  for (const auto& [colour, count] : counts) {
    if (count > most) {
      best = colour;
      most = count;
    }
  }
  return best;
}

// Pixels that stand out from the background: the drawn text.
int Ink(const QImage& image) {
  const QRgb background = Background(image);
  int ink = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (Distance(image.pixel(x, y), background) > 120) ++ink;
    }
  }
  return ink;
}

}  // namespace

class StatusDlgTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<ShareWorld> world_;
  std::unique_ptr<CStatusDlg> dialog_;

  void Open(int allowSave = 1, int shares = 3, int threadMode = 0) {
    world_ = std::make_unique<ShareWorld>(shares, threadMode);
    world_->list->EventLog().Open(1, 1, "");
    QVERIFY(world_->Start());
    dialog_ = std::make_unique<CStatusDlg>(*world_->list, allowSave);
    dialog_->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog_.get()));
  }
  QTreeWidget* Tree() {
    return uikit::FindControl<QTreeWidget>(dialog_.get(), CStatusDlg::kIdList);
  }
  QPushButton* Button(int id) { return uikit::FindControl<QPushButton>(dialog_.get(), id); }
  QString Cell(int row, int column) { return Tree()->topLevelItem(row)->text(column); }
  int Lamp(int row) { return Tree()->topLevelItem(row)->data(0, CStatusDlg::kLampRole).toInt(); }
  void ClickRow(int row) {
    QTreeWidget* tree = Tree();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                      tree->visualItemRect(tree->topLevelItem(row)).center());
  }
  void ClickBelowRows() {
    QTreeWidget* tree = Tree();
    const QRect last = tree->visualItemRect(tree->topLevelItem(tree->topLevelItemCount() - 1));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                      QPoint(last.center().x(), last.bottom() + 20));
  }
  // The rows the list itself shows selected (its highlight), top to bottom.
  QList<int> Highlighted() {
    QList<int> rows;
    for (QTreeWidgetItem* item : Tree()->selectedItems()) rows << Tree()->indexOfTopLevelItem(item);
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  // Enabled state of Add, Remove, Connect, Failover as a word, e.g. "1001".
  QString Enabled() {
    QString s;
    for (int id : {CStatusDlg::kIdAdd, CStatusDlg::kIdRemove, CStatusDlg::kIdConnect,
                   CStatusDlg::kIdFailover}) {
      s += Button(id)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    }
    return s;
  }

 private slots:
  void cleanup() {
    dialog_.reset();
    world_.reset();
  }

  void templateControls() {
    Open();
    const struct {
      int id;
      const char* text;
    } buttons[] = {
        {1, "Exit"}, {1005, "&Add"}, {1007, "&Remove"}, {1008, "&Connect"}, {1009, "&Failover"}};
    for (const auto& b : buttons) {
      QVERIFY2(Button(b.id) != nullptr, b.text);
      QCOMPARE(Button(b.id)->text(), QString::fromLatin1(b.text));
    }
    QVERIFY(Button(1)->isDefault());
    auto* title = uikit::FindControl<CLinkLabel>(dialog_.get(), CStatusDlg::kIdTitle);
    QVERIFY(title != nullptr);
    QCOMPARE(title->text(), QStringLiteral("Status"));
    QVERIFY(title->font().bold());
    auto* subtitle = uikit::FindControl<QLabel>(dialog_.get(), CStatusDlg::kIdSubtitle);
    QCOMPARE(subtitle->text(), QStringLiteral("Overview about all shares"));

    // Template order is the tab order, Exit first.
    QWidget* w = Button(1);
    const int chain[] = {1003, 1005, 1007, 1008, 1009, 1};
    for (int id : chain) {
      do {
        w = w->nextInFocusChain();
      } while (uikit::ControlId(w) == 0 || w->focusPolicy() == Qt::NoFocus);
      QCOMPARE(uikit::ControlId(w), id);
    }
  }

  void columns() {
    Open();
    QTreeWidget* tree = Tree();
    QCOMPARE(tree->columnCount(), 5);
    const char* headings[] = {"S", "DR", "Path", "Act.", "Free (MB)"};
    const Qt::Alignment align[] = {Qt::AlignHCenter, Qt::AlignHCenter, Qt::AlignLeft,
                                   Qt::AlignHCenter, Qt::AlignRight};
    for (int c = 0; c < 5; ++c) {
      QCOMPARE(tree->headerItem()->text(c), QString::fromLatin1(headings[c]));
      QCOMPARE(Qt::Alignment(tree->headerItem()->textAlignment(c)) & Qt::AlignHorizontal_Mask,
               align[c]);
      QCOMPARE(Qt::Alignment(tree->topLevelItem(0)->textAlignment(c)) & Qt::AlignHorizontal_Mask,
               align[c]);
    }
    const int w = tree->fontMetrics().horizontalAdvance(QStringLiteral("0"));
    QCOMPARE(tree->columnWidth(0), 20);
    QCOMPARE(tree->columnWidth(1), 5 * w);
    QCOMPARE(tree->columnWidth(3), 6 * w);
    QCOMPARE(tree->columnWidth(4), 10 * w);
    int sum = 0;
    for (int c = 0; c < 5; ++c) sum += tree->columnWidth(c);
    // Room is left for the vertical scroll bar.
    QCOMPARE(tree->width() - 2 * tree->frameWidth() - sum, 22);
  }

  void rows_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("drive");
    QTest::addColumn<int>("lamp");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("free");
    QTest::newRow("primary, space checked") << 2 << "F:" << 0 << "\\\\nasA\\data"
                                            << "2048";
    QTest::newRow("local failover, no space check") << 1 << "G:" << 1 << "/fake/local"
                                                    << " ";
    QTest::newRow("not connected, space checked") << 0 << "H:" << 2 << "\\\\nasD\\gone"
                                                  << "0";
  }
  void rows() {
    QFETCH(int, row);
    QFETCH(QString, drive);
    QFETCH(int, lamp);
    QFETCH(QString, path);
    QFETCH(QString, free);
    Open();
    QCOMPARE(Tree()->topLevelItemCount(), 3);
    QCOMPARE(Cell(row, 0), QString());
    QCOMPARE(Cell(row, 1), drive);
    QCOMPARE(Lamp(row), lamp);
    QVERIFY(!Tree()->topLevelItem(row)->icon(0).isNull());
    QCOMPARE(Cell(row, 2), path);
    bool number = false;
    Cell(row, 3).toInt(&number);
    QVERIFY(number);
    QCOMPARE(Cell(row, 4), free);
  }

  void emptyList() {
    Open(1, 0);
    QCOMPARE(Tree()->topLevelItemCount(), 0);
    QCOMPARE(Enabled(), QStringLiteral("1000"));
    QVERIFY(Button(1)->isEnabled());
  }

  void buttonsBySelection_data() {
    QTest::addColumn<int>("allowSave");
    QTest::addColumn<int>("row");  // -1: a click below the rows
    QTest::addColumn<QString>("enabled");
    QTest::addColumn<QString>("addText");
    QTest::addColumn<QString>("connectText");
    QTest::newRow("no selection") << 1 << -1 << "1000"
                                  << "&Add"
                                  << "&Connect";
    QTest::newRow("connected, with failover") << 1 << 2 << "1111"
                                              << "&Edit"
                                              << "&Disconnect";
    QTest::newRow("not connected, no failover") << 1 << 0 << "1110"
                                                << "&Edit"
                                                << "&Connect";
    QTest::newRow("AllowSave 0, no selection") << 0 << -1 << "0000"
                                               << "&Add"
                                               << "&Connect";
    QTest::newRow("AllowSave 0, selected") << 0 << 2 << "0011"
                                           << "&Edit"
                                           << "&Disconnect";
  }
  void buttonsBySelection() {
    QFETCH(int, allowSave);
    QFETCH(int, row);
    QFETCH(QString, enabled);
    QFETCH(QString, addText);
    QFETCH(QString, connectText);
    Open(allowSave);
    if (row < 0) {
      ClickBelowRows();
    } else {
      ClickRow(row);
    }
    QCOMPARE(dialog_->SelectedRow(), row);
    QCOMPARE(Enabled(), enabled);
    QCOMPARE(Button(CStatusDlg::kIdAdd)->text(), addText);
    QCOMPARE(Button(CStatusDlg::kIdConnect)->text(), connectText);
    if (row < 0) QCOMPARE(QApplication::focusWidget(), Button(1));
  }

  void clickBelowRowsRebuildsAndKeepsConnectText() {
    Open();
    const int refills = dialog_->RefillCount();
    ClickRow(2);
    QCOMPARE(Button(CStatusDlg::kIdConnect)->text(), QStringLiteral("&Disconnect"));
    QCOMPARE(dialog_->RefillCount(), refills);
    ClickBelowRows();
    QCOMPARE(dialog_->SelectedRow(), -1);
    QCOMPARE(dialog_->RefillCount(), refills + 1);
    QCOMPARE(Button(CStatusDlg::kIdAdd)->text(), QStringLiteral("&Add"));
    QCOMPARE(Button(CStatusDlg::kIdConnect)->text(), QStringLiteral("&Disconnect"));
    QCOMPARE(Enabled(), QStringLiteral("1000"));
    QCOMPARE(QApplication::focusWidget(), Button(1));
    QCOMPARE(Highlighted(), QList<int>());
  }

  void keys_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("selected");
    const int none = Qt::NoModifier;
    QTest::newRow("Up on the first row") << 0 << int(Qt::Key_Up) << none << 0;
    QTest::newRow("Down on the last row") << 2 << int(Qt::Key_Down) << none << 2;
    QTest::newRow("Down moves") << 0 << int(Qt::Key_Down) << none << 1;
    QTest::newRow("Up moves") << 2 << int(Qt::Key_Up) << none << 1;
    QTest::newRow("another key clears") << 1 << int(Qt::Key_Space) << none << -1;
    QTest::newRow("a letter clears") << 0 << int(Qt::Key_A) << none << -1;
    QTest::newRow("a capital letter clears") << 0 << int(Qt::Key_A) << int(Qt::ShiftModifier) << -1;
    QTest::newRow("Home clears") << 2 << int(Qt::Key_Home) << none << -1;
    // The dialog's keys: focus moves, modifiers and shortcuts leave the selection alone.
    QTest::newRow("Tab keeps") << 1 << int(Qt::Key_Tab) << none << 1;
    QTest::newRow("Shift+Tab keeps") << 1 << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << 1;
    QTest::newRow("Alt alone keeps") << 2 << int(Qt::Key_Alt) << none << 2;
    QTest::newRow("Shift alone keeps") << 2 << int(Qt::Key_Shift) << none << 2;
    QTest::newRow("Control alone keeps") << 0 << int(Qt::Key_Control) << none << 0;
    QTest::newRow("Alt+letter of no button keeps")
        << 0 << int(Qt::Key_X) << int(Qt::AltModifier) << 0;
    QTest::newRow("Control+letter keeps") << 1 << int(Qt::Key_C) << int(Qt::ControlModifier) << 1;
  }
  void keys() {
    QFETCH(int, start);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, selected);
    Open();
    ClickRow(start);
    const QString connectBefore = Button(CStatusDlg::kIdConnect)->text();
    const int refills = dialog_->RefillCount();
    QTest::keyClick(Tree(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(dialog_->SelectedRow(), selected);
    // No key rebuilds the list: a move keeps a row selected, another key refills nothing.
    QCOMPARE(dialog_->RefillCount(), refills);
    if (selected < 0) {
      QCOMPARE(Enabled(), QStringLiteral("1000"));
      QCOMPARE(Button(CStatusDlg::kIdAdd)->text(), QStringLiteral("&Add"));
      QCOMPARE(Button(CStatusDlg::kIdConnect)->text(), connectBefore);
      QCOMPARE(QApplication::focusWidget(), Button(1));
    } else {
      QCOMPARE(Button(CStatusDlg::kIdAdd)->text(), QStringLiteral("&Edit"));
      const QString expected =
          selected == 0 ? QStringLiteral("&Connect") : QStringLiteral("&Disconnect");
      QCOMPARE(Button(CStatusDlg::kIdConnect)->text(), expected);
    }
    // The list highlights exactly the dialog's selection.
    QCOMPARE(Highlighted(), selected < 0 ? QList<int>() : QList<int>({selected}));
  }

  // A button's Alt+letter, pressed while the list has the focus, acts on the clicked row.
  void shortcutsActOnTheClickedRow_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("lamp");       // the row's lamp afterwards
    QTest::addColumn<bool>("asked");     // the removal question came
    QTest::addColumn<QString>("sheet");  // the share sheet's caption, when it opened
    QTest::newRow("Alt+D disconnects F:") << 2 << int(Qt::Key_D) << 2 << false << QString();
    QTest::newRow("Alt+C connects H:, host still down")
        << 0 << int(Qt::Key_C) << 2 << false << QString();
    QTest::newRow("Alt+F fails F: over") << 2 << int(Qt::Key_F) << 1 << false << QString();
    QTest::newRow("Alt+R asks to remove G:") << 1 << int(Qt::Key_R) << 1 << true << QString();
    QTest::newRow("Alt+E edits H:") << 0 << int(Qt::Key_E) << 2 << false << "Edit share";
  }
  void shortcutsActOnTheClickedRow() {
    QFETCH(int, row);
    QFETCH(int, key);
    QFETCH(int, lamp);
    QFETCH(bool, asked);
    QFETCH(QString, sheet);
    Open();
    const QString drive = Cell(row, 1);
    // Shortcuts reach the active window only.
    dialog_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog_.get()));
    ClickRow(row);
    Tree()->setFocus();
    const int questions = uikit::LastQuestion().count;
    if (asked) uikit::SetNextAnswer(uikit::kAnswerNo);
    QString shown;
    ModalScript script;
    script.On<CShare>([&](CShare* share) {
      shown = share->windowTitle();
      share->reject();
    });
    QTest::keyClick(Tree(), Qt::Key(key), Qt::AltModifier);
    // The button clicks itself a moment later, and every button ends with no row selected.
    QTRY_COMPARE(dialog_->SelectedRow(), -1);
    QCOMPARE(uikit::LastQuestion().count, questions + (asked ? 1 : 0));
    QCOMPARE(shown, sheet);
    const int at = Tree()->topLevelItemCount() > row && Cell(row, 1) == drive ? row : -1;
    QVERIFY2(at >= 0, qPrintable(drive));
    QCOMPARE(Lamp(at), lamp);
  }

  // A selected row reads like any other, on the highlight of the user's palette.
  void selectedRowShowsItsTexts_data() {
    QTest::addColumn<QColor>("highlight");  // invalid: the style's own
    QTest::addColumn<QColor>("highlightedText");
    QTest::newRow("the style's colours") << QColor() << QColor();
    QTest::newRow("a dark highlight") << QColor(0x80, 0x20, 0x20) << QColor(Qt::white);
    QTest::newRow("a light highlight") << QColor(0xff, 0xe0, 0x80) << QColor(Qt::black);
  }
  void selectedRowShowsItsTexts() {
    QFETCH(QColor, highlight);
    QFETCH(QColor, highlightedText);
    Open();
    QTreeWidget* tree = Tree();
    if (highlight.isValid()) {
      QPalette palette = tree->palette();
      palette.setColor(QPalette::Highlight, highlight);
      palette.setColor(QPalette::HighlightedText, highlightedText);
      tree->setPalette(palette);
    }
    // Row 2 is F:; its drive, path, count and free space, inside the grid lines.
    const auto cells = [&] {
      std::vector<QImage> images;
      for (int column = 1; column <= 4; ++column) {
        const QRect cell = tree->visualRect(tree->model()->index(2, column)).adjusted(2, 2, -2, -2);
        images.push_back(tree->viewport()->grab(cell).toImage());
      }
      return images;
    };
    const std::vector<QImage> plain = cells();
    ClickRow(2);
    tree->setFocus();
    QCOMPARE(dialog_->SelectedRow(), 2);
    QVERIFY(tree->topLevelItem(2)->isSelected());
    const std::vector<QImage> selected = cells();
    const QColor expected = tree->palette().color(QPalette::Active, QPalette::Highlight);
    for (int i = 0; i < 4; ++i) {
      const QString column = QString::number(i + 1);
      QVERIFY2(Ink(plain[i]) > 10, qPrintable(column));
      // The text is drawn, about as much of it as without the selection ...
      QVERIFY2(Ink(selected[i]) * 2 > Ink(plain[i]), qPrintable(column));
      // ... on the highlight colour.
      QVERIFY2(Distance(Background(selected[i]), expected.rgb()) < 40, qPrintable(column));
    }
  }

  // A path the column cuts short shows whole in its tooltip; one that fits has none.
  void cutPathHasItsTooltip() {
    world_ = std::make_unique<ShareWorld>(0);
    const std::string longShare(90, 'x');
    ShareRecord cut = traytest::Remote('K', "nasD", longShare.c_str());
    ShareRecord whole = traytest::Remote('J', "nasD", "short");
    QVERIFY(world_->list->StoreShare(cut));
    QVERIFY(world_->list->StoreShare(whole));
    world_->count = 2;
    QVERIFY(world_->Start());
    dialog_ = std::make_unique<CStatusDlg>(*world_->list, 1);
    dialog_->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog_.get()));
    QTreeWidget* tree = Tree();
    const auto hover = [&](int row) {
      const QRect rect = tree->visualRect(tree->model()->index(row, 2));
      QHelpEvent help(QEvent::ToolTip, rect.center(), tree->viewport()->mapToGlobal(rect.center()));
      QApplication::sendEvent(tree->viewport(), &help);
    };
    QCOMPARE(Cell(0, 1), QStringLiteral("K:"));
    const QString full = QStringLiteral("\\\\nasD\\") + QString::fromStdString(longShare);
    QCOMPARE(Cell(0, 2), full);
    hover(0);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), full);
    hover(1);
    QTRY_VERIFY(!QToolTip::isVisible());
  }

  void keyWithoutSelectionDoesNothing() {
    Open();
    const int refills = dialog_->RefillCount();
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_G, Qt::Key_End}) {
      Tree()->setFocus();
      QTest::keyClick(Tree(), key);
      QCOMPARE(dialog_->SelectedRow(), -1);
      // Nor does the list highlight a row of its own.
      QCOMPARE(Highlighted(), QList<int>());
    }
    QCOMPARE(dialog_->RefillCount(), refills);
  }

  void remove_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("rowsAfter");
    QTest::newRow("No keeps the share") << int(uikit::kAnswerNo) << 3;
    QTest::newRow("Yes removes it") << int(uikit::kAnswerYes) << 2;
  }
  void remove() {
    QFETCH(int, answer);
    QFETCH(int, rowsAfter);
    Open();
    ClickRow(1);
    const int refills = dialog_->RefillCount();
    const int asked = uikit::LastQuestion().count;
    uikit::SetNextAnswer(answer);
    QTest::mouseClick(Button(CStatusDlg::kIdRemove), Qt::LeftButton);
    QCOMPARE(uikit::LastQuestion().count, asked + 1);
    QCOMPARE(uikit::LastQuestion().text,
             QStringLiteral("Do you really want to delete\t\nthis share?\n\n"));
    QCOMPARE(uikit::LastQuestion().caption, QStringLiteral("Delete"));
    QVERIFY(uikit::LastQuestion().buttons == uikit::Buttons::kYesNo);
    QVERIFY(uikit::LastQuestion().icon == uikit::Icon::kQuestion);
    QCOMPARE(dialog_->SelectedRow(), -1);
    QCOMPARE(dialog_->RefillCount(), refills + 1);
    QCOMPARE(Tree()->topLevelItemCount(), rowsAfter);
    QCOMPARE(world_->list->Count(), rowsAfter);
    if (rowsAfter == 2) QCOMPARE(Cell(1, 1), QStringLiteral("F:"));
  }

  void manualOperations_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("lamp");
    QTest::addColumn<QString>("path");
    QTest::newRow("Disconnect") << 2 << int(CStatusDlg::kIdConnect) << 2 << "\\\\nasA\\data";
    QTest::newRow("Failover") << 2 << int(CStatusDlg::kIdFailover) << 1 << "\\\\nasB\\backup";
    QTest::newRow("Connect, host still down")
        << 0 << int(CStatusDlg::kIdConnect) << 2 << "\\\\nasD\\gone";
  }
  void manualOperations() {
    QFETCH(int, row);
    QFETCH(int, button);
    QFETCH(int, lamp);
    QFETCH(QString, path);
    Open();
    QTreeWidgetItem* other = Tree()->topLevelItem(1);
    const int refills = dialog_->RefillCount();
    ClickRow(row);
    QSignalSpy ended(dialog_.get(), &CStatusDlg::OperationEnded);
    QTest::mouseClick(Button(button), Qt::LeftButton);
    // The row shows the new state when the operation has ended; the list is not rebuilt, the
    // selection is gone.
    QTRY_COMPARE(ended.count(), 1);
    QCOMPARE(Lamp(row), lamp);
    QCOMPARE(Cell(row, 2), path);
    QVERIFY(!Tree()->topLevelItem(row)->data(0, CStatusDlg::kBusyRole).toBool());
    QCOMPARE(dialog_->RefillCount(), refills);
    QCOMPARE(Tree()->topLevelItem(1), other);
    QCOMPARE(dialog_->SelectedRow(), -1);
    QCOMPARE(Enabled(), QStringLiteral("1000"));
    // No row stays highlighted while every button says nothing is selected.
    QCOMPARE(Highlighted(), QList<int>());
  }

  void notificationRedrawsItsRowOnly() {
    Open();
    const int refills = dialog_->RefillCount();
    // Marks in rows the notification is not about: they stay as they are.
    Tree()->topLevelItem(0)->setText(2, QStringLiteral("untouched"));
    Tree()->topLevelItem(1)->setText(2, QStringLiteral("untouched"));
    world_->world.SetHostUp("nasA", false);
    world_->world.SetServerRunning("nasA", false);
    QVERIFY(world_->Pass());
    QTRY_COMPARE(Lamp(2), 1);
    QCOMPARE(Cell(2, 2), QStringLiteral("\\\\nasB\\backup"));
    QCOMPARE(Cell(0, 2), QStringLiteral("untouched"));
    QCOMPARE(Cell(1, 2), QStringLiteral("untouched"));
    QCOMPARE(dialog_->RefillCount(), refills);
    QVERIFY(dialog_->RowRefreshCount() >= 1);
  }

  void escapeClosesAndUnregisters() {
    Open();
    QTest::keyClick(dialog_.get(), Qt::Key_Escape);
    QVERIFY(!dialog_->isVisible());
    QCOMPARE(dialog_->result(), int(QDialog::Accepted));
    const int refreshes = dialog_->RowRefreshCount();
    world_->world.SetServerRunning("nasA", false);
    QVERIFY(world_->Pass());
    QTest::qWait(50);
    QCOMPARE(dialog_->RowRefreshCount(), refreshes);
    // A dialog that is gone gets nothing either, even with a change already queued.
    dialog_.reset();
    world_->world.SetServerRunning("nasA", true);
    QVERIFY(world_->Pass());
    QTest::qWait(50);
  }

  // --- a server that never answers: F's pass waits in a call to nasA until the test lets it go.
  // All shares share one drive-operations object (the program's default), so the other shares'
  // passes wait behind F's call too.

  void heldServerLeavesEveryRowAndTheShareSheetUsable() {
    Open(1, 3, 1);
    QVERIFY(world_->HoldNasAAndPass());
    for (int row : {0, 1, 2, 1}) {
      ClickRow(row);
      QCOMPARE(dialog_->SelectedRow(), row);
    }
    QCOMPARE(Enabled(), QStringLiteral("1111"));  // G: connected, with failover
    // The sheet opens on a share and closes again; its drive combo asks no server.
    ModalScript edit;
    edit.On<CShare>([](CShare* sheet) { sheet->reject(); });
    QTest::mouseClick(Button(CStatusDlg::kIdAdd), Qt::LeftButton);
    QCOMPARE(edit.Pending(), 0);
    QCOMPARE(dialog_->SelectedRow(), -1);
    QCOMPARE(Tree()->topLevelItemCount(), 3);
    QVERIFY(world_->ReleaseNasA());
  }

  void heldServerQueuesAFailoverThatEndsWhenTheServerAnswers() {
    Open(1, 3, 1);
    QVERIFY(world_->HoldNasAAndPass());
    QSignalSpy ended(dialog_.get(), &CStatusDlg::OperationEnded);
    const int fId = world_->list->Ids().back();
    ClickRow(2);
    QTest::mouseClick(Button(CStatusDlg::kIdFailover), Qt::LeftButton);
    // Back at once: the row shows the share busy, and selected again, its buttons wait for it.
    QCOMPARE(dialog_->SelectedRow(), -1);
    QVERIFY(Tree()->topLevelItem(2)->data(0, CStatusDlg::kBusyRole).toBool());
    ClickRow(2);
    QCOMPARE(Enabled(), QStringLiteral("0000"));
    // Another row still acts: its operation is queued behind the same server's call.
    ClickRow(0);
    QCOMPARE(Enabled(), QStringLiteral("1110"));
    QTest::mouseClick(Button(CStatusDlg::kIdConnect), Qt::LeftButton);
    QVERIFY(Tree()->topLevelItem(0)->data(0, CStatusDlg::kBusyRole).toBool());
    QTest::qWait(100);  // events go on; nothing ends while the server is silent
    QCOMPARE(ended.count(), 0);
    ClickRow(2);

    QVERIFY(world_->ReleaseNasA());
    QTRY_COMPARE(ended.count(), 2);
    QVERIFY(ended.at(0).at(0).toInt() == fId || ended.at(1).at(0).toInt() == fId);
    QCOMPARE(Lamp(2), 1);
    QCOMPARE(Cell(2, 2), QStringLiteral("\\\\nasB\\backup"));
    QVERIFY(!Tree()->topLevelItem(2)->data(0, CStatusDlg::kBusyRole).toBool());
    // The row still selected gets its buttons back.
    QCOMPARE(dialog_->SelectedRow(), 2);
    QCOMPARE(Enabled(), QStringLiteral("1111"));
  }

  void closingWhileAnOperationWaitsLosesNeitherItNorItsReport() {
    Open(1, 3, 1);
    QVERIFY(world_->HoldNasAAndPass());
    const int fId = world_->list->Ids().back();
    ClickRow(2);
    QTest::mouseClick(Button(CStatusDlg::kIdFailover), Qt::LeftButton);
    QTest::keyClick(dialog_.get(), Qt::Key_Escape);
    dialog_.reset();
    QVERIFY(world_->ReleaseNasA());
    CShareMonitor::StatusSnapshot status{};
    QTRY_VERIFY(world_->list->StatusOf(fId, &status) && status.busy == 0);
    QCOMPARE(status.currentTarget, 1);
    QVERIFY(world_->log.Codes().back() == 101);
  }

  void removingWhileTheServerIsSilentTakesTheRowAtOnce() {
    Open(1, 3, 1);
    QVERIFY(world_->HoldNasAAndPass());
    QSignalSpy ended(dialog_.get(), &CStatusDlg::OperationEnded);
    ClickRow(2);
    uikit::SetNextAnswer(uikit::kAnswerYes);
    QTest::mouseClick(Button(CStatusDlg::kIdRemove), Qt::LeftButton);
    QCOMPARE(Tree()->topLevelItemCount(), 2);
    QCOMPARE(ended.count(), 0);
    world_->world.ReleaseCalls("nasA");
    QTRY_COMPARE(ended.count(), 1);
    QCOMPARE(world_->log.Codes().back(), 103);
    QVERIFY(world_->world.EntryOf('F') == platform::EntryKind::kNone);
  }

  // A share added through the open dialog gets live rows at once: its first binding and a later
  // failure show in its row without the dialog being opened again.
  void shareAddedWhileOpenHasLiveRows() {
    Open();
    ModalScript add;
    add.On<CShare>([](CShare* sheet) {
      for (const auto& [id, text] : {std::pair{int(CShareA::kIdHost), "nasA"},
                                     std::pair{int(CShareA::kIdDirectory), "data"}}) {
        auto* edit = uikit::FindControl<QLineEdit>(&sheet->share, id);
        edit->setFocus();
        QTest::keyClicks(edit, QString::fromLatin1(text));
      }
      QVERIFY(sheet->SetActivePage(3));
      QTest::mouseClick(uikit::FindControl<QCheckBox>(&sheet->additional, CShareD::kIdAutostart),
                        Qt::LeftButton);
      QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
    });
    QTest::mouseClick(Button(CStatusDlg::kIdAdd), Qt::LeftButton);
    QCOMPARE(add.Pending(), 0);
    QCOMPARE(Tree()->topLevelItemCount(), 4);
    int row = -1;
    for (int r = 0; r < 4; ++r) {
      if (Cell(r, 1) == QStringLiteral("D:")) row = r;
    }
    QVERIFY(row >= 0);
    QCOMPARE(Lamp(row), 2);
    const int refills = dialog_->RefillCount();
    // Its monitor starts (after its delay) and binds the drive; the row follows.
    world_->count = 4;
    QVERIFY(world_->clock.Advance(4 * 333 + 4100, world_->count));
    QTRY_COMPARE(Lamp(row), 0);
    QCOMPARE(Cell(row, 2), QStringLiteral("\\\\nasA\\data"));
    world_->world.SetHostUp("nasA", false);
    world_->world.SetServerRunning("nasA", false);
    QVERIFY(world_->Pass());
    QTRY_COMPARE(Lamp(row), 2);
    QCOMPARE(dialog_->RefillCount(), refills);
  }

  void notificationOfUnknownShareChangesNothing() {
    Open();
    const QString before = Cell(0, 2);
    dialog_->OnShareChanged(999);
    QCOMPARE(Cell(0, 2), before);
    QCOMPARE(Tree()->topLevelItemCount(), 3);
  }
};

QTEST_MAIN(StatusDlgTest)
#include "StatusDlgTest.moc"
