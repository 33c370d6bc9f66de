// The German user interface: the translation file is complete and current with the code, the
// compiled translation built into the program holds every German text, the user's locale picks
// it together with Qt's own German (the buttons of a question, the file dialog, an edit field's
// context menu), and the real dialogs and the tray menu read German under a German locale
// (pictures of them land in the build folder as orbelin-de-*.png). Runs with
// LANG=de_DE.UTF-8 on the offscreen platform, with the translation installed exactly as the tray
// program installs it.

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QTreeWidget>
#include <QXmlStreamReader>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <utility>
#include <vector>

#include "TrayFixture.h"
#include "app/MainFrame.h"
#include "gtest/gtest.h"
#include "shell/StartUp.h"
#include "ui/AboutDlg.h"
#include "ui/StatusDlg.h"
#include "ui/Strings.h"
#include "ui/Translations.h"
#include "ui/UiKit.h"
#include "ui/preferences/IntervalPage.h"
#include "ui/preferences/MessagesPage.h"
#include "ui/preferences/NasPage.h"
#include "ui/sharesheet/ActionsPage.h"
#include "ui/sharesheet/AdditionalPage.h"
#include "ui/sharesheet/FailoverPage.h"
#include "ui/wizard/DescriptionStep.h"
#include "ui/wizard/ProgramStep.h"

namespace {

// One entry of the translation file. Context and source together identify it; unfinished is also
// set for entries marked vanished or obsolete.
struct TsMessage {
  QString context;
  QString source;
  QString translation;
  bool unfinished = false;
};

// Every message of a Qt Linguist file; empty with `error` set when it does not parse.
std::vector<TsMessage> ReadTs(const QString& path, QString* error) {
  // Reads the file as a stream and carries the context along, since a context's name comes once,
  // before its messages. A context CSetupA with source "Sound" and translation "Tonausgabe" gives
  // {"CSetupA", "Sound", "Tonausgabe", false}. On success error is left untouched, so the caller
  // has to pass it in empty.
  std::vector<TsMessage> out;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("cannot open ") + path;
    return out;
  }
  QXmlStreamReader xml(&file);
  QString context;
  TsMessage message;
  while (!xml.atEnd()) {
    xml.readNext();
    if (!xml.isStartElement()) continue;
    const auto name = xml.name();
    if (name == QLatin1String("name")) {
      context = xml.readElementText();
    } else if (name == QLatin1String("message")) {
      // Starts afresh for each message, so that nothing of the one before is carried over; the
      // context is the last name read.
      message = TsMessage{context, {}, {}, false};
    } else if (name == QLatin1String("source")) {
      message.source = xml.readElementText();
    } else if (name == QLatin1String("translation")) {
      // The attribute is read before readElementText(), which moves the reader on to the end of
      // the element.
      const auto type = xml.attributes().value(QLatin1String("type"));
      message.unfinished = type == QLatin1String("unfinished") ||
                           type == QLatin1String("vanished") || type == QLatin1String("obsolete");
      message.translation = xml.readElementText();
      // The entry is complete here because Qt Linguist files put the source before the
      // translation. A message without a translation element isn't returned.
      out.push_back(message);
    }
  }
  if (xml.hasError()) {
    *error = xml.errorString();
    // Drops what was read before the error, so a broken file can't pass for a short one.
    out.clear();
  }
  return out;
}

QString TsPath() {
  return QStringLiteral(ORBELIN_SOURCE_DIR "/res/i18n/orbelin_de.ts");
}

// Reduces messages to the pair that identifies them. Translations are left out, so two files with
// the same texts compare equal whatever their state of translation; duplicates fall together.
std::set<std::pair<QString, QString>> Keys(const std::vector<TsMessage>& messages) {
  std::set<std::pair<QString, QString>> keys;
  for (const TsMessage& m : messages) keys.insert({m.context, m.source});
  return keys;
}

// Looks a text up in the installed translations. Without a match Qt hands back the source text, so
// a missing German text shows up as its English one.
QString T(const char* context, const char* source) {
  return QCoreApplication::translate(context, source);
}

// ---- The translation file

TEST(TranslationFile, EveryMessageHasAFinishedNonEmptyTranslation) {
  QString error;
  const std::vector<TsMessage> messages = ReadTs(TsPath(), &error);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  // Without this an empty file would pass, since the loop below would have nothing to check.
  ASSERT_FALSE(messages.empty());
  for (const TsMessage& m : messages) {
    const std::string where = m.context.toStdString() + ": \"" + m.source.toStdString() + "\"";
    EXPECT_FALSE(m.unfinished) << where;
    EXPECT_FALSE(m.translation.isEmpty()) << where;
  }
}

// lupdate over the user-interface sources, into a copy of the file, with the options of the
// build's update target: a text added to the code without a German translation, or a text the
// code no longer has, shows up as a difference.
TEST(TranslationFile, MatchesTheTextsOfTheCode) {
  QTemporaryDir work;
  ASSERT_TRUE(work.isValid());
  // lupdate rewrites the file it is given, so it works on a copy and the source tree stays as it
  // is.
  const QString copy = work.filePath(QStringLiteral("orbelin_de.ts"));
  ASSERT_TRUE(QFile::copy(TsPath(), copy));
  QProcess lupdate;
  // Puts lupdate's error output into readAll() as well, so the failure message below can show it.
  lupdate.setProcessChannelMode(QProcess::MergedChannels);
  // With -no-obsolete, lupdate removes entries whose text has left the code; that is what makes
  // them missing from the copy. The folders searched are ui and app.
  lupdate.start(QStringLiteral(ORBELIN_LUPDATE),
                {QStringLiteral("-no-obsolete"), QStringLiteral("-locations"),
                 QStringLiteral("none"), QStringLiteral("-I"), QStringLiteral(ORBELIN_SOURCE_DIR),
                 QStringLiteral(ORBELIN_SOURCE_DIR "/ui"),
                 QStringLiteral(ORBELIN_SOURCE_DIR "/app"), QStringLiteral("-ts"), copy});
  // False both when lupdate couldn't be started and when it takes longer than 60 seconds.
  ASSERT_TRUE(lupdate.waitForFinished(60000));
  ASSERT_EQ(lupdate.exitCode(), 0) << lupdate.readAll().toStdString();

  QString error;
  // Both reads share one error string. ReadTs doesn't clear it, so a failure of the first read is
  // still there for the check after the second.
  const std::vector<TsMessage> before = ReadTs(TsPath(), &error);
  const std::vector<TsMessage> after = ReadTs(copy, &error);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  const auto old = Keys(before);
  const auto now = Keys(after);
  // First direction: what lupdate found in the code must already be in the file.
  for (const auto& [context, source] : now) {
    EXPECT_TRUE(old.count({context, source})) << "not translated yet: " << context.toStdString()
                                              << ": \"" << source.toStdString() << "\"";
  }
  // Second direction: what the file holds must still be found in the code.
  for (const auto& [context, source] : old) {
    EXPECT_TRUE(now.count({context, source})) << "no longer in the code: " << context.toStdString()
                                              << ": \"" << source.toStdString() << "\"";
  }
}

// ---- The compiled translation and the choice by locale

struct LocaleCase {
  // A locale name as QLocale reads it. It also serves as the test's name, so it has to keep to
  // letters, digits and underscores.
  const char* locale;
  bool german;
};

class LocaleChoice : public ::testing::TestWithParam<LocaleCase> {};

// Names each test after its locale, so a failure reads as de_AT and not as a row number.
std::string LocaleName(const ::testing::TestParamInfo<LocaleCase>& row) {
  return row.param.locale;
}

TEST_P(LocaleChoice, GermanForEveryGermanLocaleOnly) {
  // A translator of its own that isn't installed, so the German texts of the running application
  // stay as they are for the other tests.
  QTranslator translator;
  // Qt looks from the full locale name to the shorter one: de_AT tries orbelin_de_AT and then
  // orbelin_de, so one German file serves Germany, Austria and Switzerland.
  const bool loaded =
      translator.load(QLocale(QString::fromLatin1(GetParam().locale)), QStringLiteral("orbelin"),
                      QStringLiteral("_"), QStringLiteral(":/i18n"));
  EXPECT_EQ(loaded, GetParam().german);
  // Looks one known text up directly in the translator, to show that the loaded file is the German
  // one and not just some file that was found.
  if (loaded) {
    EXPECT_EQ(translator.translate("Strings", "DR"), QStringLiteral("LW"));
  }
}

INSTANTIATE_TEST_SUITE_P(Locales, LocaleChoice,
                         ::testing::Values(LocaleCase{"de_DE", true}, LocaleCase{"de_AT", true},
                                           LocaleCase{"de_CH", true}, LocaleCase{"en_US", false},
                                           LocaleCase{"en_GB", false}, LocaleCase{"fr_FR", false},
                                           LocaleCase{"C", false}),
                         LocaleName);

TEST(CompiledTranslation, TheUsersLocaleIsGerman) {
  // The test's environment says LANG=de_DE.UTF-8; everything below depends on it.
  ASSERT_EQ(QLocale().language(), QLocale::German) << QLocale().name().toStdString();
}

// The string table, by identifier, through the program's own lookup.
TEST(CompiledTranslation, StringTableReadsGerman) {
  // The keys are the numeric ids of the string table. The tabs, line ends and bars in the texts
  // belong to the stored form; the question box and the file dialog tested further down show them
  // without these.
  const std::map<int, const char*> german = {
      {129, "&Trennen"},
      {130, "&Verbinden"},
      {131, "&Hinzufügen"},
      {132, "&Ändern"},
      {133, "S"},
      {134, "LW"},
      {135, "Pfad"},
      {136, "Akt."},
      {137, "Frei (MB)"},
      {140, "Share hinzufügen"},
      {141, "Share ändern"},
      {142, "Übernehmen"},
      {143, "Einstellungen"},
      {144, "Bezeichnung"},
      {145, "Befehl"},
      {148, "Programme (*.exe)|*.exe|Batchfiles (*.bat)|*.bat|NT-Batchfiles (*.cmd)|*.cmd||"},
      {149, "Audiodateien (*.wav)|*.wav||"},
      {150, "Logdatei (*.log)|*.log||"},
      {151, "- keine Ausführung -"},
      {152, "Wollen Sie diese Aktion wirklich\t\nlöschen?\n\n"},
      {153, "Löschen"},
      {154, "Wollen Sie diese Share wirklich\t\nlöschen?\n\n"},
      {155, "Löschen"},
      {156, "Ein interner Fehler ist aufgetreten!\t\nBitte starten Sie die Applikation neu.\n\n"},
      {157, "Wollen Sie die NAS wirklich\t\nherunterfahren?\n\n"},
      {158, "NAS"},
      {159,
       "Die von Ihnen verwendete Windowsversion\t\nwird von diesem Programm nicht "
       "unterstützt!\t\n\n"},
      {160, "Status von Laufwerk %c: ermitteln..."},
      {161, "Laufwerk %c: trennen..."},
      {162, "Laufwerk %c: verbinden..."},
      {57344, "ORBELIN"},
  };
  for (const auto& [id, text] : german) {
    // Stops the test at the first id the table doesn't know, while a wrong text below lets the
    // loop go on to the next.
    ASSERT_TRUE(strings::Has(id)) << id;
    EXPECT_EQ(strings::Get(id), QString::fromUtf8(text)) << id;
  }
  // Format() puts the drive letter in the place of %c, so "Laufwerk %c: verbinden..." becomes
  // "Laufwerk E: verbinden...".
  EXPECT_EQ(strings::Format(strings::kConnectDrive, 'E'),
            QStringLiteral("Laufwerk E: verbinden..."));
}

// One row of the table below: the context and English text to look up, and the German text
// expected for them. The German text is held as UTF-8.
struct DialogText {
  const char* context;
  const char* english;
  const char* german;
};

// Called by GoogleTest to print the parameter of a failed row, so the report names context and
// text.
void PrintTo(const DialogText& text, std::ostream* os) {
  *os << text.context << ": \"" << text.english << "\"";
}

class DialogTexts : public ::testing::TestWithParam<DialogText> {};

// An English text can have different translations by context: "Exit" is "Beenden" in CMainFrame
// but "Zurück" in CStatusDlg. Each lookup therefore uses the row's own context.
TEST_P(DialogTexts, ReadGerman) {
  EXPECT_EQ(T(GetParam().context, GetParam().english), QString::fromUtf8(GetParam().german));
}

// The German column of every dialog, the tray menu and the preset combo entries, under the
// translation context of the class that shows the text. Rows whose two texts are equal are the
// ones the German set keeps as they are.
const DialogText kDialogTexts[] = {
    {"CMainFrame", "About...", "Über..."},
    {"CMainFrame", "Status", "Status"},
    {"CMainFrame", "Preferences", "Einstellungen"},
    {"CMainFrame", "NAS Shutdown", "NAS Herunterfahren"},
    {"CMainFrame", "Exit", "Beenden"},
    {"CStatusDlg", "Exit", "Zurück"},
    {"CStatusDlg", "&Remove", "&Entfernen"},
    {"CStatusDlg", "&Failover", "&Failover"},
    {"CStatusDlg", "Status", "Status"},
    {"CStatusDlg", "Overview about all shares", "Übersicht der aktuellen Verbindungen"},
    {"CShareA", "Drive", "Laufwerk"},
    {"CShareA", "Hostname", "Hostname"},
    {"CShareA", "Directory", "Verzeichnis"},
    {"CShareA", "Username", "Benutzername"},
    {"CShareA", "Password", "Passwort"},
    {"CShareB", "&Activate", "&Aktivieren"},
    {"CShareB", "Type", "Typ"},
    {"CShareB", "Directory", "Verzeichnis"},
    {"CShareB", "Username", "Benutzername"},
    {"CShareB", "Password", "Passwort"},
    {"CShareC", "  Actions  ", "  Aktionen  "},
    {"CShareC", "Connect", "Verbinden"},
    {"CShareC", "Failover", "Failover"},
    {"CShareC", "Error", "Fehler"},
    {"CShareD", "  Additional  ", "  Sonstiges  "},
    {"CShareD", "&Autostart", "&Autostart"},
    {"CShareD", "&Messages", "&Meldungen"},
    {"CShareD", "&Reconnect if available", "&Wiederherstellen Verbindung"},
    {"CShareD", "&Check drive space", "&Speicherplatz prüfen"},
    {"CShareD", "free", "frei"},
    {"CSetupA", "  Messages  ", "  Meldungen  "},
    {"CSetupA", "Sound", "Tonausgabe"},
    {"CSetupA", "Protocol", "Protokoll"},
    {"CSetupA", "Connect", "Verbinden"},
    {"CSetupA", "Error", "Fehler"},
    {"CSetupA", "Type", "Art"},
    {"CSetupA", "Output", "Ausgabe"},
    {"CSetupA", "File", "Datei"},
    {"CSetupA", "Eventlog", "Eventlog"},
    {"CSetupB", "  Actions  ", "  Aktionen  "},
    {"CSetupB", "&Add", "&Hinzufügen"},
    {"CSetupB", "&Remove", "&Entfernen"},
    {"CSetupC", " Interval  ", " Intervalle  "},
    {"CSetupC", "Checkinterval", "Prüfintervall"},
    {"CSetupC", "sec.", "Sek."},
    {"CSetupD", "Shutdown", "Herunterfahren"},
    {"CSetupD", "Minimize", "Minimieren"},
    {"CActionWizardA", "Action Wizzard", "Aktionen Assistent"},
    {"CActionWizardA", "Next >", "Weiter >"},
    {"CActionWizardA",
     "This wizzard will help you to create actions\nwhich can be used for failover "
     "scenarios\nor events.",
     "Mit diesem Assistenten können Sie Aktionen\ndefinieren, die Sie später für "
     "Failoverszenarien\nverwenden können."},
    {"CActionWizardA", "Please enter a short description\nfor this action:",
     "Bitte geben Sie zunächst eine Bezeichnung\nfür die Aktion an:"},
    {"CActionWizardB", "Action wizzard", "Aktionen Assistent"},
    {"CActionWizardB", "Finish", "Fertig"},
    {"CActionWizardB", "Please specify a program and the associated\nparameters:",
     "Definieren Sie bitte nun das Programm und\ndie Startoptionen:"},
    {"CActionWizardB", "Program", "Programm"},
    {"CActionWizardB", "Parameters", "Optionen"},
    {"CActionWizardB", "Minimize", "Minimieren"},
    {"CWizardStep", "< Back", "< Zurück"},
    {"CWizardStep", "Cancel", "Abbrechen"},
    {"CWizardStep", "Create action", "Aktion anlegen"},
    {"CAboutDlg", "Exit", "Zurück"},
    {"CAboutDlg", "Copyright (c) Tamrik.\nAll rights reserved.\n\nNews and updates:",
     "Copyright (c) Tamrik.\nAlle Rechte vorbehalten.\n\nNeuigkeiten und Updates:"},
    {"uikit", "Executable files (*)", "Ausführbare Dateien (*)"},
    {"uikit", "All files (*)", "Alle Dateien (*)"},
};

// The rows get numbers as names, because texts with spaces and signs can't be test names; PrintTo
// above tells which row it was.
INSTANTIATE_TEST_SUITE_P(GermanColumn, DialogTexts, ::testing::ValuesIn(kDialogTexts));

// ---- The real dialogs and menu in German

class GermanWidgets : public ::testing::Test {
 protected:
  // Runs once, before the first test of this fixture. Home, configuration, data and runtime
  // folders are pointed at a temporary directory, each at a subfolder named after its variable, so
  // the tests don't read or write the files of the user who runs them.
  static void SetUpTestSuite() {
    home_ = new QTemporaryDir;
    for (const char* name :
         {"HOME", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
      const QString path = home_->filePath(QString::fromLatin1(name));
      QDir().mkpath(path);
      qputenv(name, path.toUtf8());
    }
    // Without this address the tests aren't led to the desktop session's message bus.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  static void TearDownTestSuite() {
    // Deleting the QTemporaryDir also removes the folder with its contents.
    delete home_;
    home_ = nullptr;
  }

  // The entries of a combo in order, so that a whole preset list can be compared at once.
  static QStringList Texts(const QComboBox* combo) {
    QStringList out;
    for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
    return out;
  }

  // A picture of `widget` in the build folder, for people to look at.
  static void SaveShot(QWidget& widget, const char* name) {
    // Sets the widget to the size its contents ask for. A widget that was not shown has no useful
    // size of its own yet; grab() itself doesn't need it on screen.
    widget.adjustSize();
    const QPixmap shot = widget.grab();
    ASSERT_FALSE(shot.isNull()) << name;
    EXPECT_TRUE(shot.save(QStringLiteral(ORBELIN_SHOT_DIR "/") + QString::fromLatin1(name)))
        << name;
  }

  // Shared by the tests of the fixture; it lives from SetUpTestSuite to TearDownTestSuite.
  static QTemporaryDir* home_;
};

QTemporaryDir* GermanWidgets::home_ = nullptr;

TEST_F(GermanWidgets, StatusDialogHeadingsAndButtons) {
  // Comes before the dialog so that it is destroyed after it, as the dialog works on the world's
  // list.
  traytest::ShareWorld world;
  ASSERT_TRUE(world.Start());
  CStatusDlg dialog(*world.list, 1);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  auto* tree = uikit::FindControl<QTreeWidget>(&dialog, CStatusDlg::kIdList);
  ASSERT_NE(tree, nullptr);
  const QStringList headings = {"S", "LW", "Pfad", "Akt.", "Frei (MB)"};
  // Checked first, so that a column too many is noticed as well as a wrong heading.
  ASSERT_EQ(tree->columnCount(), headings.size());
  for (int c = 0; c < headings.size(); ++c) EXPECT_EQ(tree->headerItem()->text(c), headings[c]);

  const auto text = [&](int id) {
    // A missing button gives a text that matches none of the expected ones, so the comparison
    // fails instead of a null pointer being read.
    auto* button = uikit::FindControl<QPushButton>(&dialog, id);
    return button != nullptr ? button->text() : QStringLiteral("(missing)");
  };
  // These are the texts before a row is selected: the Add button still adds.
  EXPECT_EQ(text(CStatusDlg::kIdExit), QStringLiteral("Zurück"));
  EXPECT_EQ(text(CStatusDlg::kIdRemove), QStringLiteral("&Entfernen"));
  EXPECT_EQ(text(CStatusDlg::kIdFailover), QStringLiteral("&Failover"));
  EXPECT_EQ(text(CStatusDlg::kIdAdd), QStringLiteral("&Hinzufügen"));
  EXPECT_EQ(text(CStatusDlg::kIdConnect), QStringLiteral("&Verbinden"));
  auto* subtitle = uikit::FindControl<QLabel>(&dialog, CStatusDlg::kIdSubtitle);
  ASSERT_NE(subtitle, nullptr);
  EXPECT_EQ(subtitle->text(), QStringLiteral("Übersicht der aktuellen Verbindungen"));

  // Rows run H, G, F: H is not connected, F is. Selecting a row makes Add the edit button and
  // the connect button say what a click would do.
  const auto click = [&](int row) {
    // The rectangle is in viewport coordinates and the viewport takes the mouse events, so the
    // click is sent there.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                      tree->visualItemRect(tree->topLevelItem(row)).center());
  };
  const struct {
    int row;
    // Goes from F to H and back to F, so the connect button is seen changing in both directions.
    const char* connect;
  } steps[] = {{2, "&Trennen"}, {0, "&Verbinden"}, {2, "&Trennen"}};
  for (const auto& step : steps) {
    click(step.row);
    EXPECT_EQ(text(CStatusDlg::kIdAdd), QStringLiteral("&Ändern")) << step.row;
    EXPECT_EQ(text(CStatusDlg::kIdConnect), QString::fromUtf8(step.connect)) << step.row;
  }
  SaveShot(dialog, "orbelin-de-status-dialog.png");
}

TEST_F(GermanWidgets, TrayMenuReadsGermanAndTheTipStaysAsItIs) {
  // The offscreen platform has no system tray, so the icon has to be told to act as if there were
  // one.
  CTrayIcon::SetAvailableForTests(true);
  auto program = std::make_unique<ProgramObjects>();
  // Set before the frame is built; the menu expected below includes the entry for shutting down
  // the NAS.
  program->settings.NASShutdown = "true";
  {
    // The inner block ends the menu and the frame before program, which the frame was given by
    // reference.
    CMainFrame frame(*program);
    ASSERT_TRUE(frame.Create());
    std::unique_ptr<QMenu> menu = frame.LoadMenu();
    QStringList entries;
    for (QAction* action : menu->actions()) {
      // Separators are written as "-", so the comparison covers the grouping of the menu along
      // with its texts and their order.
      entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    EXPECT_EQ(entries, QStringList({"Über...", "-", "Status", "Einstellungen", "-",
                                    "NAS Herunterfahren", "-", "Beenden"}));
    EXPECT_EQ(frame.Tray().Tip(), QStringLiteral("Orbelin"));
    SaveShot(*menu, "orbelin-de-tray-menu.png");
  }
}

TEST_F(GermanWidgets, PagesCaptionsAndPresetEntries) {
  CShareB failover;
  auto* type = uikit::FindControl<QComboBox>(&failover, CShareB::kIdType);
  ASSERT_NE(type, nullptr);
  // Compares the whole list, so an extra entry, a missing one or a changed order fails.
  EXPECT_EQ(Texts(type), QStringList({"Remote", "Lokal"}));
  EXPECT_EQ(failover.Caption(), QStringLiteral("  Failover  "));

  // The pages are temporaries that are gone at the end of each row's expression; the pair keeps
  // the caption as a QString of its own.
  const std::pair<QString, QString> captions[] = {
      {CShareC().Caption(), QStringLiteral("  Aktionen  ")},
      {CShareD().Caption(), QStringLiteral("  Sonstiges  ")},
      {CSetupA().Caption(), QStringLiteral("  Meldungen  ")},
      {CSetupC().Caption(), QStringLiteral(" Intervalle  ")},
  };
  for (const auto& [seen, expected] : captions) EXPECT_EQ(seen, expected);

  // Log type, check interval and free-space threshold presets.
  CSetupA messages;
  CSetupC interval;
  CShareD additional;
  std::vector<QStringList> presets;
  for (QWidget* page : std::initializer_list<QWidget*>{&messages, &interval, &additional}) {
    for (QComboBox* combo : page->findChildren<QComboBox*>()) {
      // Combos without entries hold no preset list and are passed over.
      if (combo->count() > 0) presets.push_back(Texts(combo));
    }
  }
  const QStringList logTypes = {"Datei", "Eventlog"};
  const QStringList intervals = {"2", "3", "4", "5", "6", "7", "8", "9", "10"};
  const QStringList thresholds = {"1%",  "2%",  "3%",  "4%",  "5%",  "10%", "15%",
                                  "20%", "25%", "30%", "35%", "40%", "45%", "50%"};
  // Asks whether some combo on the three pages holds exactly this list, without tying it to a
  // control. A list with one entry more or less isn't found.
  for (const QStringList& expected : {logTypes, intervals, thresholds}) {
    EXPECT_NE(std::find(presets.begin(), presets.end(), expected), presets.end())
        << expected.join(QLatin1Char(',')).toStdString();
  }
}

TEST_F(GermanWidgets, AboutBoxAndWizard) {
  CAboutDlg about;
  EXPECT_EQ(about.windowTitle(), QStringLiteral("Über"));
  auto* exit = uikit::FindControl<QPushButton>(&about, CAboutDlg::kIdExit);
  ASSERT_NE(exit, nullptr);
  EXPECT_EQ(exit->text(), QStringLiteral("Zurück"));
  SaveShot(about, "orbelin-de-about.png");

  CActionWizardA first;
  CActionWizardB second;
  EXPECT_EQ(first.windowTitle(), QStringLiteral("Aktionen Assistent"));
  EXPECT_EQ(second.windowTitle(), QStringLiteral("Aktionen Assistent"));
  QStringList buttons;
  // The buttons of both steps go into one list, because "Weiter >" belongs to the first step and
  // "Fertig" to the second.
  for (QWidget* step : std::initializer_list<QWidget*>{&first, &second}) {
    for (QPushButton* b : step->findChildren<QPushButton*>()) buttons << b->text();
  }
  for (const char* text : {"Weiter >", "Fertig", "< Zurück", "Abbrechen"}) {
    EXPECT_TRUE(buttons.contains(QString::fromUtf8(text))) << text;
  }
  SaveShot(first, "orbelin-de-action-wizard.png");
}

// Runs `body` on the modal window of type T that `start` opens, then lets `start` return.
template <typename T>
void InsideModal(const std::function<void()>& start, const std::function<void(T*)>& body) {
  // start() returns after the modal window has closed, so body is run from a timer that ticks
  // inside the window's own event loop. The body therefore has to close the window, as the callers
  // here do with reject().
  bool ran = false;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* active = qobject_cast<T*>(QApplication::activeModalWidget());
    // Ticks before the window is up, ticks while a modal window of another type is active, and
    // ticks after body has started do nothing.
    if (active == nullptr || ran) return;
    ran = true;
    body(active);
  });
  poll.start();
  start();
  // Fails when start() came back without a modal T having been seen; the checks in body would
  // otherwise be skipped unnoticed.
  EXPECT_TRUE(ran);
}

// Removes the shortcut markers, so the comparisons don't depend on which letter is marked: "&Ja"
// becomes "Ja".
QString Plain(QString text) {
  return text.remove(QLatin1Char('&'));
}

TEST_F(GermanWidgets, QtsOwnButtonsOfAQuestionReadGerman) {
  InsideModal<QMessageBox>(
      [] {
        uikit::Ask(nullptr, strings::Get(strings::kNasShutdownQuestion),
                   strings::Get(strings::kNasShutdownCaption), uikit::Buttons::kYesNo,
                   uikit::Icon::kQuestion);
      },
      [](QMessageBox* box) {
        QStringList buttons;
        for (QAbstractButton* b : box->buttons()) buttons << Plain(b->text());
        // The order of the buttons follows the platform's style, so it is taken out of the
        // comparison.
        buttons.sort();
        EXPECT_EQ(buttons, QStringList({"Ja", "Nein"}));
        // The stored text has a tab before the line break and two line ends after the question
        // mark; the box shows it without them.
        EXPECT_EQ(box->text(), QStringLiteral("Wollen Sie die NAS wirklich\nherunterfahren?"));
        SaveShot(*box, "orbelin-de-question.png");
        box->reject();
      });
}

TEST_F(GermanWidgets, QtsOwnFileDialogReadsGerman) {
  // Gives the dialog an empty folder to open in, so its contents don't depend on the machine.
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  InsideModal<QFileDialog>(
      [&] {
        uikit::AskSaveFileName(nullptr, QString(), folder.filePath(QStringLiteral("orbelin.log")),
                               strings::Get(strings::kLogFilter), QStringLiteral("log"));
      },
      [](QFileDialog* dialog) {
        // The labels are found by the object names inside Qt's own file dialog. A native dialog of
        // the desktop has no such children and would give "(missing)".
        const auto label = [dialog](const char* name) {
          auto* l = dialog->findChild<QLabel*>(QString::fromLatin1(name));
          return l != nullptr ? Plain(l->text()) : QStringLiteral("(missing)");
        };
        EXPECT_EQ(label("lookInLabel"), QStringLiteral("Suchen in:"));
        EXPECT_EQ(label("fileNameLabel"), QStringLiteral("Dateiname:"));
        EXPECT_EQ(label("fileTypeLabel"), QStringLiteral("Dateien des Typs:"));
        QStringList buttons;
        for (QAbstractButton* b : dialog->findChild<QDialogButtonBox*>()->buttons()) {
          buttons << Plain(b->text());
        }
        buttons.sort();
        EXPECT_EQ(buttons, QStringList({"Abbrechen", "Speichern"}));
        // The stored filter "Logdatei (*.log)|*.log||" pairs a description with a pattern; as a Qt
        // name filter the description remains.
        EXPECT_EQ(dialog->nameFilters(), QStringList({"Logdatei (*.log)"}));
        SaveShot(*dialog, "orbelin-de-file-dialog.png");
        dialog->reject();
      });
}

TEST_F(GermanWidgets, QtsOwnEditMenuReadsGerman) {
  QLineEdit edit(QStringLiteral("\\\\nasA\\data"));
  edit.show();
  // The caller owns the menu that createStandardContextMenu() returns, hence the unique_ptr.
  std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
  QStringList entries;
  for (QAction* action : menu->actions()) {
    // Qt puts the shortcut behind a tab in the entry's text, so what follows the tab is cut off:
    // "Kopieren\tCtrl+C" becomes "Kopieren".
    if (!action->isSeparator()) entries << Plain(action->text()).section(QLatin1Char('\t'), 0, 0);
  }
  // Asks for these seven entries without comparing the whole menu, which may hold more.
  for (const char* entry : {"Rückgängig", "Wiederherstellen", "Ausschneiden", "Kopieren",
                            "Einfügen", "Löschen", "Alles auswählen"}) {
    EXPECT_TRUE(entries.contains(QString::fromUtf8(entry)))
        << entry << " in " << entries.join(", ").toStdString();
  }
  // popup() returns at once, unlike exec(), so the menu can be pictured by the next line.
  menu->popup(QPoint(0, 0));
  SaveShot(*menu, "orbelin-de-edit-menu.png");
}

}  // namespace

// The tests need a main() of their own because widgets require a QApplication and the translations
// have to be installed before the first text is looked up.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // As the tray program does it: the user's locale picks both translations, nothing else.
  uikit::InstallTranslations();
  ::testing::InitGoogleTest(&argc, argv);
  // The result becomes the exit code, which is nonzero when a test has failed.
  return RUN_ALL_TESTS();
}
