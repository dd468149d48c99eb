// A change of language while the program runs: what was shown before the change follows it at
// once, the tables already built included, and so do Qt's own texts (file dialogs, standard
// buttons) and the message box's buttons.
#include "tests/pages/PageFixture.h"

#include "field/LinkEntities.h"
#include "field/Module.h"
#include "field/ModuleModels.h"
#include "pages/automation/Alarms.h"
#include "pages/automation/LinkCfg.h"
#include "pages/automation/Links.h"
#include "pages/automation/View.h"
#include "pages/commissioning/ModList.h"
#include "pages/commissioning/ModSets.h"
#include "pages/commissioning/Modules.h"
#include "shell/top/Main.h"
#include "shell/top/Menu.h"
#include "shell/MessageBox.h"
#include "shellcore/UiText.h"
#include "shellcore/UiTextHandler.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QListWidget>
#include <QMap>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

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

// The whole text of a table cell: a cut one ends in "…" and carries the whole as its hint.
QString WholeText(const QLabel* cell) {
  return cell->text().endsWith(QChar(0x2026)) && !cell->toolTip().isEmpty() ? cell->toolTip() : cell->text();
}

QStringList ItemTexts(const QComboBox* combo) {
  QStringList texts;
  for (int i = 0; i < combo->count(); ++i)
    texts << combo->itemText(i);
  return texts;
}

// The widgets of a list's rows (not those of rows gone and not yet freed).
std::vector<const QWidget*> RowWidgets(const QListWidget* list) {
  std::vector<const QWidget*> widgets;
  for (int row = 0; row < list->count(); ++row)
    if (const QWidget* widget = list->itemWidget(list->item(row)))
      widgets.push_back(widget);
  return widgets;
}

// The tool tips of the named controls of a list's rows.
QStringList ItemHints(const QListWidget* list, const QStringList& names) {
  QStringList hints;
  for (const QWidget* row : RowWidgets(list))
    for (const QWidget* control : row->findChildren<QWidget*>())
      if (names.contains(control->objectName()))
        hints << control->toolTip();
  return hints;
}

// The whole texts of the shown labels of a list's rows whose names begin with `name`.
QStringList ItemLabels(const QListWidget* list, const QString& name) {
  QStringList texts;
  for (const QWidget* row : RowWidgets(list))
    for (const QLabel* label : row->findChildren<QLabel*>())
      if (label->objectName().startsWith(name) && IsShown(label))
        texts << WholeText(label);
  return texts;
}

// A text of the user interface, kept (TUiText only refers to its parts).
struct TText {
  std::string Section, Key, English;
};

// The texts shown in English and what each reads in French, from the catalogue's model names
// and the texts the tables show; built while English is in use.
class TTranslations {
public:
  explicit TTranslations(const std::vector<TText>& texts) {
    std::vector<QString> english = Texts(texts);
    UiTextHandler().SetLanguage("fr-FR", true);
    const std::vector<QString> french = Texts(texts);
    UiTextHandler().SetLanguage("en-EN", true);
    for (size_t i = 0; i < english.size(); ++i)
      French.insert(english[i], french[i]);
  }

  // The French of each text: the whole text, or the module name after "<set>: "; a text with
  // no translation (a name the user gave) stays as it is.
  QStringList InFrench(const QStringList& texts) const {
    QStringList translated;
    for (const QString& text : texts) {
      QString result = French.value(text, text);
      if (const qsizetype colon = text.indexOf(QLatin1String(": ")); colon >= 0 && !French.contains(text))
        result = text.left(colon + 2) + French.value(text.mid(colon + 2), text.mid(colon + 2));
      translated << result;
    }
    return translated;
  }

private:
  static std::vector<QString> Texts(const std::vector<TText>& texts) {
    std::vector<QString> shown;
    for (int i = 0; i < ModuleModels().Count(); ++i)
      shown.push_back(QString::fromStdString(ModuleModels().GetModel(i)->GetDisplayName()));
    for (const TText& text : texts)
      shown.push_back(QString::fromStdString(GetUiText({text.Section, text.Key, text.English})));
    for (const std::string& text : AlarmDiagnosticTexts())
      shown.push_back(QString::fromStdString(text));
    return shown;
  }

  QMap<QString, QString> French;
};

// Each table of each page, built in English on the demonstration installation: after the switch
// to French every text it shows reads in French, without the page being left or read again.
TEST_F(LanguageSwitch, EveryTableBuiltBeforeTheSwitchFollowsIt) {
  UseDemoInstallation();
  Serve();
  UiTextHandler().SetLanguage("en-EN", true);
  std::vector<TText> texts = {{"View", "AllFunctions", "(all functions)"},
                                {"View", "FunctionState", "State"},
                                {"View", "FunctionCommand", "Command"},
                                {"View", "FunctionMeasure", "Measure"},
                                {"Module sets", "LinksButton", "Links"},
                                {"Module sets", "DeleteButton", "Delete"},
                                {"Module sets", "AddButton", "Add a new group"},
                                {"Links", "AllModules", "(all modules)"},
                                {"USB import", "UnivConfigButtonHint", "Configure universal module"}};
  const auto goHome = [] { Click(MainForm().CurrentPage()->findChild<QPushButton*>("HomeButton")); };
  const auto fromMenu = [goHome](QPushButton* TMenuForm::*button) {
    goHome();
    MenuForm().TabControl->SetItemIndex(0);
    Click(MenuForm().*button);
  };
  struct TCase {
    const char* Page;
    std::function<void()> Open;
    std::function<QStringList()> Texts;
  };
  const TCase cases[] = {
      {"modlist", [] { PressMenuButton(MenuForm().UsbImportButton); },
       [] {
         QStringList texts;
         for (int row = 0; const QLabel* cell = testsupport::TableCell(ModuleListForm().UsbImportTablePanel, 2, row); ++row)
           texts << WholeText(cell);
         // The hints of the buttons in the name cells (a universal module's configuration).
         for (const QPushButton* button : ModuleListForm().UsbImportTablePanel->findChildren<QPushButton*>())
           if (button->objectName().startsWith(QLatin1String("UsbImportActionButton")))
             texts << button->toolTip();
         return texts;
       }},
      {"modsets", [] { Click(ModuleListForm().UsbImportContinueButton); },
       [] {
         const QStringList names = {"functionstate", "functioncommand", "functionmeasure", "linked", "deletebutton", "background"};
         return ItemHints(ModuleSetsForm().ListBox, names) + ItemHints(ModuleSetsForm().GridBox, names);
       }},
      {"modules",
       [] {
         ModuleSetsForm().ListBox->SetItemIndex(1);
         Click(ModuleSetsForm().ModulesButton);
       },
       [] {
         return ItemTexts(ModulesForm().ModelComboBox) + ItemLabels(ModulesForm().ListBox, "name");
       }},
      {"view", [&] { fromMenu(&TMenuForm::ViewButton); }, [] { return ItemTexts(ViewForm().FilterComboBox); }},
      {"alarms", [&] { fromMenu(&TMenuForm::AlarmsButton); },
       [] {
         QStringList descriptions;
         for (const QLabel* cell : AlarmsForm().Cells())
           if (cell->x() == AlarmsForm().TitleDescriptionLabel->x())
             descriptions << WholeText(cell);
         return descriptions;
       }},
      {"links",
       [&] {
         goHome();
         PressMenuButton(MenuForm().LinksConfigButton);
       },
       [] {
         return ItemTexts(LinksForm().FilterComboBox) + ItemLabels(LinksForm().ListBox, "name");
       }},
      {"linkcfg",
       [&texts] {
         Click(LinksForm().AddButton);
         TComboBox* trigger = LinkConfigForm().TriggerModuleComboBox;
         for (int i = 0; i < trigger->count() && LinkConfigForm().TriggerEntityComboBox->count() == 0; ++i)
           trigger->SetItemIndex(i);
         // The entities of the module chosen are texts of their own.
         if (const auto* module = static_cast<const TModule*>(trigger->currentData().value<void*>()))
           for (const TLinkEntity& entity : LinkEntities(*module, true, nullptr))
             texts.push_back({"Link config", entity.Key, entity.English});
       },
       [] {
         return ItemTexts(LinkConfigForm().TriggerModuleComboBox) + ItemTexts(LinkConfigForm().ActionModuleComboBox) +
                ItemTexts(LinkConfigForm().TriggerEntityComboBox);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Page);
    UiTextHandler().SetLanguage("en-EN", true);
    c.Open();
    const QStringList english = c.Texts();
    ASSERT_FALSE(english.isEmpty());
    const TTranslations translations(texts);

    UiTextHandler().SetLanguage("fr-FR", true);
    const QStringList french = c.Texts();
    EXPECT_EQ(french.join(" | ").toStdString(), translations.InFrench(english).join(" | ").toStdString());
    EXPECT_NE(french, english);
    SavePicture(std::string("language-switch-") + c.Page + "-fr");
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
  // The module that does not answer says so.
  EXPECT_TRUE(ResultTexts().contains("Does not answer")) << ResultTexts().join(", ").toStdString();
  SavePicture("language-switch-modlist-en");

  UiTextHandler().SetLanguage("fr-FR", true);
  EXPECT_TRUE(ResultTexts().contains("Fonction en double")) << ResultTexts().join(", ").toStdString();
  EXPECT_TRUE(ResultTexts().contains("Ne répond pas")) << ResultTexts().join(", ").toStdString();
  EXPECT_FALSE(ResultTexts().contains("Duplicated function"));
  SavePicture("language-switch-modlist-fr");

  UiTextHandler().SetLanguage("it-IT", true);
  EXPECT_TRUE(ResultTexts().contains("Non risponde")) << ResultTexts().join(", ").toStdString();
  SavePicture("language-switch-modlist-it");
}

// The lines a read's outcome writes on the module list: the summary, the instructions, the
// tables' titles and the page's title.
QStringList ModuleListLines() {
  TModuleListForm& page = ModuleListForm();
  QStringList lines;
  for (const QLabel* label : {page.UsbImportResultLabel1, page.UsbImportResultLabel2, page.UsbImportTitleLabel,
                              page.UsbAddressingResultLabel1, page.UsbAddressingResultLabel2,
                              page.UsbAddressingTitleLabel, page.findChild<QLabel*>("HeaderTitleLabel")})
    lines << label->text();
  return lines;
}

// Each outcome the module list shows, read in English: after the switch to French its lines read
// exactly as the same read shows them in French, without the page reading again.
TEST_F(LanguageSwitch, TheModuleListLinesOfAReadFollowIt) {
  const struct {
    const char* Installation;
    bool Advanced; // the Advanced button pressed after the read
  } cases[] = {{"demo-installation.txt", false}, {"demo-installation.txt", true}, {"faulty-installation.txt", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Installation) + (c.Advanced ? " advanced" : " basic"));
    UseInstallationFile(c.Installation);
    Serve();
    const auto read = [&c] {
      Click(MainForm().CurrentPage()->findChild<QPushButton*>("HomeButton"));
      PressMenuButton(MenuForm().UsbImportButton);
      if (c.Advanced)
        Click(ModuleListForm().UsbImportAdvancedButton);
    };
    UiTextHandler().SetLanguage("en-EN", true);
    read();
    const QStringList english = ModuleListLines();
    UiTextHandler().SetLanguage("fr-FR", true);
    const QStringList switched = ModuleListLines();
    SavePicture(std::string("language-switch-modlist-lines-") + std::filesystem::path(c.Installation).stem().string() +
                (c.Advanced ? "-advanced" : "-basic") + "-fr");
    read();
    EXPECT_EQ(switched.join(" | ").toStdString(), ModuleListLines().join(" | ").toStdString());
    EXPECT_NE(switched, english);
  }
}

// What the module sets page says of a set outside the addressing scheme, in its hint line and
// as the address box's reason, reads in French after the switch, as the page says it in French.
TEST_F(LanguageSwitch, TheModuleSetsHintLineAndTheBoxsReasonFollowIt) {
  AddSet(3, "Line A");
  const auto open = [] {
    ModuleSetsForm().Prepare(false);
    MainForm().ShowPage(ModuleSetsForm().Scene());
  };
  const auto said = [] {
    return ModuleSetsForm().HintLabel->text() + " | " + ModuleSetsForm().SetAddressSpinBox->toolTip();
  };
  UiTextHandler().SetLanguage("en-EN", true);
  open();
  const QString english = said();
  ASSERT_TRUE(english.startsWith("Address 3 is outside the scheme")) << english.toStdString();
  UiTextHandler().SetLanguage("fr-FR", true);
  const QString switched = said();
  EXPECT_NE(switched, english);
  open();
  EXPECT_EQ(switched.toStdString(), said().toStdString());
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
