#include "ui/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>
#include <vector>

namespace uikit {

namespace {

// The translators installed now; the user-interface thread only.
std::vector<std::unique_ptr<QTranslator>>& Installed() {
  static std::vector<std::unique_ptr<QTranslator>> installed;
  return installed;
}

bool Install(const QLocale& locale, const QString& name, const QString& folder) {
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(locale, name, QStringLiteral("_"), folder)) return false;
  QCoreApplication::installTranslator(translator.get());
  Installed().push_back(std::move(translator));
  return true;
}

}  // namespace

QString ToolkitTranslationsFolder() {
  return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

InstalledTranslations InstallTranslations(const QLocale& locale) {
  for (const auto& translator : Installed()) QCoreApplication::removeTranslator(translator.get());
  Installed().clear();
  InstalledTranslations result;
  // Qt's first: a translator installed later is asked first, and ours never names Qt's contexts.
  result.toolkit = Install(locale, QStringLiteral("qtbase"), ToolkitTranslationsFolder());
  result.program = Install(locale, QStringLiteral("orbelin"), QStringLiteral(":/i18n"));
  return result;
}

}  // namespace uikit
