// A change of language while the program runs: what was shown before the change follows it at
// once, the tables already built included, and so do Qt's own texts (file dialogs, standard
// buttons) and the message box's buttons.
#include "tests/pages/PageFixture.h"

#include "pages/commissioning/ModList.h"
#include "pages/commissioning/ModSets.h"
#include "pages/commissioning/Modules.h"
#include "shell/Main.h"
#include "shell/Menu.h"
#include "shell/MessageBox.h"
#include "shellcore/UiTextHandler.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLibraryInfo>

#include <filesystem>

namespace {

using testsupport::TPageTest;

class LanguageSwitch : public TPageTest {
protected:
  LanguageSwitch() : TPageTest(TResources::AsAtStartUp) {}
  ~LanguageSwitch() override { UiTextHandler().SetLanguage("en-EN", true); }

  // The texts of the result cells the module list shows.
  static QStringList ResultTexts() {
    QStringList texts;
    for (const QLabel* text : ModuleListForm().findChildren<QLabel*>("text"))
      if (text->isVisibleTo(&ModuleListForm()) && !text->text().isEmpty())
        texts << text->text();
    return texts;
  }
};

TEST_F(LanguageSwitch, QtsOwnTextsFollowTheLanguage) {
  const std::filesystem::path folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath).toStdString();
  ASSERT_TRUE(std::filesystem::exists(folder / "qtbase_fr.qm"))
      << "Qt's translations are not installed in " << folder << " (Debian package qt6-translations-l10n)";
  const struct {
    const char* Language;
    const char* Cancel;
  } cases[] = {{"fr-FR", "Annuler"}, {"it-IT", "Annulla"}, {"en-EN", "Cancel"}};
  for (const auto& c : cases) {
    UiTextHandler().SetLanguage(c.Language, true);
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), c.Cancel) << c.Language;
  }
}

TEST_F(LanguageSwitch, TheMessageBoxButtonsFollowTheLanguage) {
  const struct {
    const char* Language;
    QStringList Texts; // Yes, No, Cancel
  } cases[] = {{"fr-FR", {"Oui", "Non", "Annuler"}}, {"it-IT", {"Sì", "No", "Annulla"}}, {"en-EN", {"Yes", "No", "Cancel"}}};
  for (const auto& c : cases) {
    UiTextHandler().SetLanguage(c.Language, true);
    TMessageBoxForm box(&MainForm(), mtConfirmation, mbYes | mbNo | mbCancel, "Ovra", "?");
    QStringList texts;
    for (const char* name : {"buttonYes", "buttonNo", "buttonCancel"})
      texts << box.findChild<QPushButton*>(name)->text();
    EXPECT_EQ(texts, c.Texts) << c.Language;
  }
}

// The module list read in English shows the duplicated function of the faulty installation;
// after the switch to French the same table shows it in French.
TEST_F(LanguageSwitch, TheModuleListTableBuiltBeforeTheSwitchFollowsIt) {
  UseInstallationFile("faulty-installation.txt");
  Serve();
  UiTextHandler().SetLanguage("en-EN", true);
  PressMenuButton(MenuForm().UsbImportButton);
  ASSERT_EQ(MainForm().CurrentPage(), &ModuleListForm());
  ASSERT_TRUE(ResultTexts().contains("Duplicated function")) << ResultTexts().join(", ").toStdString();

  UiTextHandler().SetLanguage("fr-FR", true);
  EXPECT_TRUE(ResultTexts().contains("Fonction en double")) << ResultTexts().join(", ").toStdString();
  EXPECT_FALSE(ResultTexts().contains("Duplicated function"));
  SavePicture("language-switch-modlist-fr");
}

// The modules page's list, built in English, names its models in French after the switch.
TEST_F(LanguageSwitch, TheModulesListBuiltBeforeTheSwitchFollowsIt) {
  UiTextHandler().SetLanguage("en-EN", true);
  AddSet(1, "Main", {0x4101});
  ModuleSetsForm().Prepare(false);
  MainForm().ShowPage(ModuleSetsForm().Scene());
  ModuleSetsForm().ListBox->SetItemIndex(0);
  Click(ModuleSetsForm().ModulesButton);
  ASSERT_EQ(MainForm().CurrentPage(), &ModulesForm());
  const auto name = [] { return ModulesForm().findChild<QLabel*>("name")->text(); };
  ASSERT_EQ(name(), "Input module");
  UiTextHandler().SetLanguage("fr-FR", true);
  EXPECT_EQ(name(), "Module d'entrées");
}

} // namespace
