#include "shell/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>

bool LoadQtTranslations(const std::string& languageId) {
  static std::unique_ptr<QTranslator> installed;
  if (installed) {
    QCoreApplication::removeTranslator(installed.get());
    installed.reset();
  }
  const QString language = QString::fromStdString(languageId).section(QLatin1Char('-'), 0, 0);
  if (language.isEmpty() || language.compare(QLatin1String("en"), Qt::CaseInsensitive) == 0)
    return false;
  auto translator = std::make_unique<QTranslator>();
  // "qt_<language>" gathers the translations of every Qt module.
  if (!translator->load(QLatin1String("qt_") + language.toLower(), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    return false;
  QCoreApplication::installTranslator(translator.get());
  installed = std::move(translator);
  return true;
}
