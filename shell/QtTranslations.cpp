#include "shell/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>

namespace {

// Qt's translations lag behind its sources: the file dialog's type column ("Folder", "File",
// "Drive") moved to the file icon provider, whose context the installed translations may not
// have yet; the file dialog's own context holds the same texts.
class TQtTranslator : public QTranslator {
public:
  QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                    int n = -1) const override {
    QString text = QTranslator::translate(context, sourceText, disambiguation, n);
    if (text.isEmpty() && qstrcmp(context, "QAbstractFileIconProvider") == 0)
      text = QTranslator::translate("QFileDialog", sourceText, nullptr, n);
    return text;
  }
};

} // namespace

bool LoadQtTranslations(const std::string& languageId) {
  static std::unique_ptr<QTranslator> installed;
  if (installed) {
    QCoreApplication::removeTranslator(installed.get());
    installed.reset();
  }
  const QString language = QString::fromStdString(languageId).section(QLatin1Char('-'), 0, 0);
  if (language.isEmpty() || language.compare(QLatin1String("en"), Qt::CaseInsensitive) == 0)
    return false;
  auto translator = std::make_unique<TQtTranslator>();
  // "qt_<language>" gathers the translations of every Qt module.
  if (!translator->load(QLatin1String("qt_") + language.toLower(), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    return false;
  QCoreApplication::installTranslator(translator.get());
  installed = std::move(translator);
  return true;
}
