// A project replaced, or parts of it deleted, while the forms keep them. On the installation
// that scripts/run serves, read and continued, each form is shown with a set, a module or a
// link and left; the project is then replaced by each way the user has (or a set or a module is
// deleted), the language changes (French, Italian,
// English), the link is lost and found again, the updaters report, and the form is shown once
// more. A form that reached anything of the old project would read freed memory, which the
// tests' AddressSanitizer build reports; the forms must also name nothing of it any more.
#include "tests/pages/PageFixture.h"

#include "field/Module.h"
#include "field/ModuleSet.h"
#include "field/ModuleSets.h"
#include "field/ModulesLink.h"
#include "pages/automation/Alarms.h"
#include "pages/automation/LinkCfg.h"
#include "pages/automation/Links.h"
#include "pages/automation/View.h"
#include "pages/automation/ViewBuild.h"
#include "pages/automation/ViewGrid.h"
#include "pages/commissioning/ModList.h"
#include "pages/commissioning/ModSets.h"
#include "pages/commissioning/Modules.h"
#include "shell/FileDialog.h"
#include "shell/MessageBox.h"
#include "shell/FormRegistry.h"
#include "shell/top/Main.h"
#include "shell/top/Menu.h"
#include "shellcore/UiTextHandler.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QListWidget>

#include <functional>
#include <string>
#include <vector>

namespace {

using testsupport::TPageTest;

// The three-phase meter of the "Feeders" set of the demonstration installation.
constexpr uint64_t MeterId = 0x120005;

// Whether a pointer that a form keeps is an object of the project as it is now.
bool IsSetOfProject(const TModuleSet* set) {
  const TModuleSets& project = ModuleSets();
  const TReadLock lock(project.GetLock());
  for (const auto& own : project.GetSets())
    if (own.get() == set)
      return true;
  return false;
}
bool IsModuleOfProject(const TModule* module) {
  const TModuleSets& project = ModuleSets();
  const TReadLock lock(project.GetLock());
  for (const auto& set : project.GetSets()) {
    const TReadLock setLock(set->GetLock());
    for (const auto& own : set->GetModules())
      if (own.get() == module)
        return true;
  }
  return false;
}
// Every set a list's items carry (`setOf`) is one of the project now.
void ExpectOnlySetsOfProject(const QListWidget* list, TModuleSet* (*setOf)(const QListWidgetItem*)) {
  for (int row = 0; row < list->count(); ++row)
    if (const TModuleSet* set = setOf(list->item(row))) {
      EXPECT_TRUE(IsSetOfProject(set)) << list->objectName().toStdString() << " row " << row;
    }
}
bool IsLinkOfProject(const TModulesLink* link) {
  const TModuleSets& project = ModuleSets();
  const TReadLock lock(project.GetLock());
  for (const auto& own : project.GetLinks())
    if (own.get() == link)
      return true;
  return false;
}

class ProjectReplacedTest : public TPageTest {
protected:
  ProjectReplacedTest() : TPageTest(TResources::AsAtStartUp) {
    UseDemoInstallation();
    Serve();
  }
  ~ProjectReplacedTest() override { UiTextHandler().SetLanguage("en-EN", true); }

  // Leaves the current page by its Home button, as the user does (which stops the loop it ran).
  static void GoHome() {
    auto* home = MainForm().CurrentPage()->findChild<QPushButton*>("HomeButton");
    ASSERT_NE(home, nullptr);
    Click(home);
    ASSERT_EQ(MainForm().CurrentPage(), &MenuForm());
  }
  // System configuration, Read configuration from USB, Continue: the module sets page online.
  static void ReadAndContinue() {
    PressMenuButton(MenuForm().UsbImportButton);
    ASSERT_EQ(MainForm().CurrentPage(), &ModuleListForm());
    ASSERT_TRUE(ModuleListForm().UsbImportContinueButton->isEnabled());
    Click(ModuleListForm().UsbImportContinueButton);
    ASSERT_EQ(MainForm().CurrentPage(), &ModuleSetsForm());
  }
  static void SelectRow(TListBox* list, const std::function<bool(QListWidgetItem*)>& wanted) {
    for (int row = 0; row < list->count(); ++row)
      if (wanted(list->item(row)))
        return list->SetItemIndex(row);
    ADD_FAILURE() << "no such item in " << list->objectName().toStdString();
  }
  static void OpenLinksPage() {
    PressMenuButton(MenuForm().LinksConfigButton);
    ASSERT_EQ(MainForm().CurrentPage(), &LinksForm());
  }
  // System configuration, Edit configuration: the module sets page offline, "Feeders" selected.
  static void EditConfiguration() {
    PressMenuButton(MenuForm().EditOfflineButton);
    ASSERT_EQ(MainForm().CurrentPage(), &ModuleSetsForm());
    SelectRow(ModuleSetsForm().ListBox,
              [](QListWidgetItem* item) { return TModuleSetsForm::ItemSet(item)->GetName() == "Feeders"; });
  }
  // The three-phase meter on the modules page.
  static void SelectMeter() {
    SelectRow(ModulesForm().ListBox, [](QListWidgetItem* item) { return TModulesForm::ItemModule(item)->Id == MeterId; });
    ASSERT_EQ(ModulesForm().SelectedModule()->Id, MeterId);
  }
  static void OpenViewPage() {
    MenuForm().TabControl->SetItemIndex(0);
    Click(MenuForm().ViewButton);
    ASSERT_EQ(MainForm().CurrentPage(), &ViewForm());
  }

  // What reaches a hidden form: every language, the link lost and found again, both notices
  // of the updaters.
  void TouchTheHiddenForms() {
    for (const char* language : {"fr-FR", "it-IT", "en-EN"})
      UiTextHandler().SetLanguage(language, true);
    ModuleSets().SetLinkLost(true);
    QCoreApplication::processEvents();
    TFormRegistry::Broadcast(WM_UPDATE_STATE_CHANGED, 2, 1);
    ModuleSets().SetLinkLost(false);
    TFormRegistry::Broadcast(WM_UPDATE_STATE_CHANGED, 1, 1);
    QCoreApplication::processEvents();
  }
};

// The ways the user replaces the project or deletes parts of it, each from the menu page and
// back to it.
struct TRoute {
  const char* Name;
  // `file`: where a project may be exported.
  std::function<void(const std::string& file)> Replace;
};

// A form shown with parts of the project and left for the menu page; shown again; and what it
// keeps then, each part checked against the project as it is now.
struct TFormCase {
  const char* Name;
  std::function<void()> ShowAndLeave;
  TPageForm& (*Form)();
  std::function<void()> ExpectNothingOld;
};

class FormsOfAReplacedProject : public ProjectReplacedTest, public testing::WithParamInterface<TFormCase> {
public:
  struct TTestAccess : ProjectReplacedTest {
    using ProjectReplacedTest::GoHome;
    using ProjectReplacedTest::OpenLinksPage;
    using ProjectReplacedTest::OpenViewPage;
    using ProjectReplacedTest::ReadAndContinue;
    using ProjectReplacedTest::SelectRow;
    using ProjectReplacedTest::EditConfiguration;
    using ProjectReplacedTest::SelectMeter;
    using TPageTest::Click;
    using TPageTest::PressMenuButton;
  };
};

using TAccess = FormsOfAReplacedProject::TTestAccess;

const TRoute Routes[] = {
    {"Import configuration from file",
     [](const std::string& file) {
       TFileDialog::SetNextFileName(file);
       TAccess::PressMenuButton(MenuForm().FileExportButton);
       TFileDialog::SetNextFileName(file);
       TAccess::PressMenuButton(MenuForm().FileImportButton);
     }},
    {"Read configuration from USB, Continue",
     [](const std::string&) {
       TAccess::ReadAndContinue();
       TAccess::GoHome();
     }},
    {"Push and link, its links read again",
     [](const std::string&) {
       TAccess::OpenLinksPage();
       TAccess::GoHome();
     }},
    {"Edit configuration, a set deleted",
     [](const std::string&) {
       TAccess::EditConfiguration();
       TMessageBox::SetNextAnswer(mrYes);
       TAccess::Click(ModuleSetsForm().DeleteButton);
       ASSERT_EQ(ModuleSets().FindSetByName("Feeders"), nullptr);
       TAccess::GoHome();
     }},
    {"Edit configuration, a module deleted",
     [](const std::string&) {
       TAccess::EditConfiguration();
       TAccess::Click(ModuleSetsForm().ModulesButton);
       ASSERT_EQ(MainForm().CurrentPage(), &ModulesForm());
       TAccess::SelectMeter();
       TMessageBox::SetNextAnswer(mrYes);
       TAccess::Click(ModulesForm().DeleteButton);
       ASSERT_EQ(ModuleSets().FindModuleById(MeterId), nullptr);
       TAccess::GoHome();
     }},
};

TEST_P(FormsOfAReplacedProject, TouchNothingOfIt) {
  const TFormCase& form = GetParam();
  for (const TRoute& route : Routes) {
    SCOPED_TRACE(route.Name);
    ASSERT_NO_FATAL_FAILURE(TAccess::ReadAndContinue());
    ASSERT_NO_FATAL_FAILURE(TAccess::GoHome());
    ASSERT_NO_FATAL_FAILURE(form.ShowAndLeave());
    ASSERT_EQ(MainForm().CurrentPage(), &MenuForm());
    ASSERT_NO_FATAL_FAILURE(route.Replace((LogDir.Path() / "exported.xml").string()));
    ASSERT_EQ(MainForm().CurrentPage(), &MenuForm());
    TouchTheHiddenForms();
    MainForm().ShowPage(form.Form().Scene());
    form.ExpectNothingOld();
    TouchTheHiddenForms();
    ASSERT_NO_FATAL_FAILURE(TAccess::GoHome());
  }
}

const TFormCase FormCases[] = {
    {"Modules",
     [] {
       // Online, as Continue leaves the module sets page.
       ModuleSetsForm().Prepare(true);
       MainForm().ShowPage(ModuleSetsForm().Scene());
       TAccess::SelectRow(ModuleSetsForm().ListBox, [](QListWidgetItem* item) {
         return TModuleSetsForm::ItemSet(item)->GetName() == "Feeders";
       });
       TAccess::Click(ModuleSetsForm().ModulesButton);
       ASSERT_EQ(MainForm().CurrentPage(), &ModulesForm());
       TAccess::SelectMeter();
       TAccess::GoHome();
     },
     [] () -> TPageForm& { return ModulesForm(); },
     [] {
       TModulesForm& page = ModulesForm();
       EXPECT_TRUE(!page.ModuleSet || IsSetOfProject(page.ModuleSet));
       for (int row = 0; row < page.ListBox->count(); ++row)
         EXPECT_TRUE(IsModuleOfProject(TModulesForm::ItemModule(page.ListBox->item(row))));
     }},
    {"ModuleSets",
     [] {
       ModuleSetsForm().Prepare(false);
       MainForm().ShowPage(ModuleSetsForm().Scene());
       TAccess::SelectRow(ModuleSetsForm().ListBox, [](QListWidgetItem* item) {
         return TModuleSetsForm::ItemSet(item)->GetName() == "Feeders";
       });
       TAccess::GoHome();
     },
     [] () -> TPageForm& { return ModuleSetsForm(); },
     [] {
       for (TListBox* list : {ModuleSetsForm().ListBox, ModuleSetsForm().GridBox})
         ExpectOnlySetsOfProject(list, TModuleSetsForm::ItemSet);
     }},
    {"Links",
     [] {
       TAccess::OpenLinksPage();
       ASSERT_EQ(LinksForm().ListBox->count(), 1);
       TAccess::GoHome();
     },
     [] () -> TPageForm& { return LinksForm(); },
     [] {
       // Shown, the page has read the links anew.
       TLinksForm& page = LinksForm();
       EXPECT_EQ(page.ListBox->count(), 1);
       for (int row = 0; row < page.ListBox->count(); ++row)
         EXPECT_TRUE(IsLinkOfProject(TLinksForm::ItemLink(page.ListBox->item(row))));
       for (int i = 0; i < page.FilterComboBox->count(); ++i)
         if (const auto* module = reinterpret_cast<const TModule*>(page.FilterComboBox->itemData(i).value<quintptr>())) {
           EXPECT_TRUE(IsModuleOfProject(module));
         }
     }},
    {"LinkConfig",
     [] {
       TAccess::OpenLinksPage();
       QWidget* item = LinksForm().ListBox->itemWidget(LinksForm().ListBox->item(0));
       TAccess::Click(item->findChild<QPushButton*>("editbutton"));
       ASSERT_EQ(MainForm().CurrentPage(), &LinkConfigForm());
       ASSERT_NE(LinkConfigForm().WorkingLink(), nullptr);
       TAccess::GoHome();
     },
     [] () -> TPageForm& { return LinkConfigForm(); },
     [] {
       TLinkConfigForm& page = LinkConfigForm();
       EXPECT_TRUE(!page.WorkingLink() || IsLinkOfProject(page.WorkingLink()));
       for (TComboBox* list : {page.TriggerModuleComboBox, page.ActionModuleComboBox})
         for (int i = 0; i < list->count(); ++i)
           if (const auto* module = static_cast<const TModule*>(list->itemData(i).value<void*>())) {
             EXPECT_TRUE(IsModuleOfProject(module));
           }
     }},
    {"View",
     [] {
       TAccess::OpenViewPage();
       ASSERT_NE(ViewForm().SelectedSet(), nullptr);
       ViewForm().UpdateTimerTimer();
       TAccess::GoHome();
     },
     [] () -> TPageForm& { return ViewForm(); },
     [] {
       ExpectOnlySetsOfProject(ViewForm().ListBox, viewbuild::SetOfItem);
       ViewForm().UpdateTimerTimer();
     }},
    {"ViewGrid",
     [] {
       TAccess::OpenViewPage();
       TAccess::Click(ViewForm().findChild<QPushButton*>("GridViewButton"));
       ASSERT_EQ(MainForm().CurrentPage(), &ViewGridForm());
       ViewGridForm().GridBox->SetItemIndex(0);
       ASSERT_NE(ViewGridForm().SelectedSet(), nullptr);
       ViewGridForm().UpdateTimerTimer();
       TAccess::GoHome();
     },
     [] () -> TPageForm& { return ViewGridForm(); },
     [] {
       ExpectOnlySetsOfProject(ViewGridForm().GridBox, viewbuild::SetOfItem);
       ViewGridForm().UpdateTimerTimer();
     }},
    {"Alarms",
     [] {
       MenuForm().TabControl->SetItemIndex(0);
       TAccess::Click(MenuForm().AlarmsButton);
       ASSERT_EQ(MainForm().CurrentPage(), &AlarmsForm());
       ASSERT_FALSE(AlarmsForm().Cells().empty());
       TAccess::GoHome();
     },
     [] () -> TPageForm& { return AlarmsForm(); },
     [] {
       // Shown, the page has read the alarms anew and names the sets of the project now.
       EXPECT_FALSE(AlarmsForm().Cells().empty());
     }},
};

INSTANTIATE_TEST_SUITE_P(EveryForm, FormsOfAReplacedProject, testing::ValuesIn(FormCases),
                         [](const testing::TestParamInfo<TFormCase>& info) { return std::string(info.param.Name); });

} // namespace
