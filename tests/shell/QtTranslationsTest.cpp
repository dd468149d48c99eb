// Qt's own texts follow the language of the user interface, the file dialog's included.
#include "shell/QtTranslations.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <QAbstractFileIconProvider>
#include <QFileInfo>

namespace {

// What the file dialog's type column says of a folder.
QString FolderType() {
  testsupport::TTempDir folder;
  return QAbstractFileIconProvider().type(QFileInfo(QString::fromStdString(folder.Path().string())));
}

TEST(QtTranslations, FileDialogNamesAFolderInTheLanguageInUse) {
  const struct {
    const char* Language;
    const char* Folder;
    bool Installed;
  } cases[] = {{"fr-FR", "Dossier", true}, {"it-IT", "Cartella", true}, {"en-EN", "Folder", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(LoadQtTranslations(c.Language), c.Installed) << c.Language;
    EXPECT_EQ(FolderType(), QString::fromUtf8(c.Folder)) << c.Language;
  }
}

} // namespace
