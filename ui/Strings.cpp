/*
 * Turns numeric text identifiers into user-interface strings through one constant table that pairs
 * each identifier with its English source text. Lookups go through Find; Get then hands the source
 * text to Qt's translator on every call, and Format fills a drive letter into Get's result.
 * Nothing is cached, so a text follows the translators installed at the moment of the call.
 */
#include "ui/Strings.h"

#include <QCoreApplication>
#include <iterator>

namespace strings {

namespace {

struct Entry {
  int id;
  // Both the key into the translation catalogue and the text shown when no translation matches;
  // rewording it here detaches existing translations until they are updated too.
  const char* source;
};

// Identifier and English source text; lupdate collects the texts from here. Each area of the
// user interface keeps its entries in a block of its own.
constexpr Entry kTable[] = {
    // Status dialog, tray, drive operation popup
    {kDisconnect, QT_TRANSLATE_NOOP("Strings", "&Disconnect")},
    {kConnect, QT_TRANSLATE_NOOP("Strings", "&Connect")},
    {kAdd, QT_TRANSLATE_NOOP("Strings", "&Add")},
    {kEdit, QT_TRANSLATE_NOOP("Strings", "&Edit")},
    {kColumnStatus, QT_TRANSLATE_NOOP("Strings", "S")},
    {kColumnDrive, QT_TRANSLATE_NOOP("Strings", "DR")},
    {kColumnPath, QT_TRANSLATE_NOOP("Strings", "Path")},
    {kColumnActivity, QT_TRANSLATE_NOOP("Strings", "Act.")},
    {kColumnFree, QT_TRANSLATE_NOOP("Strings", "Free (MB)")},
    {kDeleteShareQuestion,
     QT_TRANSLATE_NOOP("Strings", "Do you really want to delete\t\nthis share?\n\n")},
    {kDeleteShareCaption, QT_TRANSLATE_NOOP("Strings", "Delete")},
    {kNasShutdownQuestion,
     QT_TRANSLATE_NOOP("Strings", "Do you really want to\t\nshutdown the NAS?\n\n")},
    {kNasShutdownCaption, QT_TRANSLATE_NOOP("Strings", "NAS")},
    {kUnsupportedSystem,
     QT_TRANSLATE_NOOP("Strings",
                       "This program does not support the installed\t\nversion of Windows!\t\n\n")},
    {kDetectStatus, QT_TRANSLATE_NOOP("Strings", "Detect status of drive %c:...")},
    {kDisconnectDrive, QT_TRANSLATE_NOOP("Strings", "Disconnect drive %c:...")},
    {kConnectDrive, QT_TRANSLATE_NOOP("Strings", "Connect drive %c:...")},
    {kAppTitle, QT_TRANSLATE_NOOP("Strings", "ORBELIN")},

    // Share sheet, preferences sheet, action wizard
    {kAddShareCaption, QT_TRANSLATE_NOOP("Strings", "Add share")},
    {kEditShareCaption, QT_TRANSLATE_NOOP("Strings", "Edit share")},
    {kActivate, QT_TRANSLATE_NOOP("Strings", "Activate")},
    {kPreferencesCaption, QT_TRANSLATE_NOOP("Strings", "Preferences")},
    {kColumnComment, QT_TRANSLATE_NOOP("Strings", "Comment")},
    {kColumnCommand, QT_TRANSLATE_NOOP("Strings", "Command")},
    {kProgramFilter,
     QT_TRANSLATE_NOOP(
         "Strings",
         "Programs (*.exe)|*.exe|Batchfiles (*.bat)|*.bat|NT-Batchfiles (*.cmd)|*.cmd||")},
    {kSoundFilter, QT_TRANSLATE_NOOP("Strings", "Audiofiles (*.wav)|*.wav||")},
    {kLogFilter, QT_TRANSLATE_NOOP("Strings", "Logfile (*.log)|*.log||")},
    {kNoAction, QT_TRANSLATE_NOOP("Strings", "- none -")},
    {kDeleteActionQuestion,
     QT_TRANSLATE_NOOP("Strings", "Do you really want to delete\t\nthis action?\n\n")},
    {kDeleteActionCaption, QT_TRANSLATE_NOOP("Strings", "Delete")},
    {kInternalError,
     QT_TRANSLATE_NOOP("Strings", "Interal error exception!\t\nPlease restart application.\n\n")},
};

// Scans the table from the top, so the first of two entries with the same identifier would win.
// The pointer refers to static storage and stays valid.
const Entry* Find(int id) {
  for (const Entry& entry : kTable) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

}  // namespace

QString Get(int id) {
  const Entry* entry = Find(id);
  if (entry == nullptr) return QString();
  // The context must equal the one in the table's QT_TRANSLATE_NOOP marks, or the lookup misses
  // and English appears.
  return QCoreApplication::translate("Strings", entry->source);
}

QString Format(int id, char letter) {
  QString text = Get(id);
  // Substitution follows translation, so a translation may place the mark anywhere: kConnectDrive
  // with 'Z' gives "Connect drive Z:..." in English. A text without the mark comes back unchanged.
  text.replace(QStringLiteral("%c"), QString(QLatin1Char(letter)));
  return text;
}

// Tells a missing identifier from an entry whose text is empty, which Get's result alone can't.
bool Has(int id) {
  return Find(id) != nullptr;
}

}  // namespace strings
