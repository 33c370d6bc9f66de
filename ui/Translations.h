// The user interface's languages: the program's own translation (embedded under :/i18n) and Qt's
// own translation of the texts it shows itself (the Yes and No of every question, the file
// dialogs, the edit fields' context menus), both picked by the user's locale, so a German
// desktop reads German throughout. English needs no file: it is the source text.
//
// Thread contract: the user-interface thread, once the application object exists.
#pragma once

#include <QLocale>
#include <QString>

namespace uikit {

struct InstalledTranslations {
  bool program = false;  // ours was found for the locale
  bool toolkit = false;  // Qt's own was found for the locale
};

// Installs both translations for `locale`, replacing the ones installed before (none are left
// for a locale without translations). Widgets made afterwards read the new language.
InstalledTranslations InstallTranslations(const QLocale& locale = QLocale());

// Where Qt's own translations are looked for: Qt's translations folder.
QString ToolkitTranslationsFolder();

}  // namespace uikit
