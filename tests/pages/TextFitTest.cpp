// Every page and dialog, in every sample language, on the demonstration installation: no label,
// button, check box, radio button or model box shows a text wider than itself (or a wrapped
// text taller than itself), unless it cuts the text on purpose with "…" and carries the whole
// text as its tool tip. The language is switched while the program runs, as the settings page
// does, so the texts seen are those each page re-applied. A picture of every page and dialog in
// every language goes to the test artefacts (build/tests/pages/artefacts/fit-<language>-*.png).
#include "tests/pages/PageFixture.h"
#include "tests/pages/TextFit.h"

#include "field/ModuleSets.h"
#include "shell/top/Main.h"
#include "shell/top/Menu.h"
#include "shell/FormRegistry.h"
#include "shell/PageForm.h"
#include "shell/Widgets.h"
#include "shellcore/UiTextHandler.h"
#include "pages/automation/Alarms.h"
#include "pages/automation/Links.h"
#include "pages/automation/View.h"
#include "pages/automation/ViewGrid.h"
#include "pages/commissioning/IntfAddr.h"
#include "pages/commissioning/ModList.h"
#include "pages/commissioning/ModSets.h"
#include "pages/commissioning/Modules.h"
#include "pages/commissioning/UnivAbt.h"
#include "pages/commissioning/UnivCmdM.h"
#include "pages/commissioning/UnivCntM.h"
#include "pages/commissioning/UnivStsM.h"
#include "pages/updates/PrjReprt.h"
#include "pages/updates/Settings.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTextDocument>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

namespace {

using testsupport::TPageTest;

using testsupport::TextsThatDoNotFit;

class TextFit : public TPageTest, public testing::WithParamInterface<const char*> {
protected:
  TextFit() : TPageTest(TResources::AsAtStartUp) {
    UseDemoInstallation();
    ServeLive();
    MainForm().show();
    // As the settings page does: the language changes while every form is built.
    UiTextHandler().SetLanguage(GetParam(), true);
    // The pages' application-update button shows too.
    TFormRegistry::Broadcast(WM_UPDATE_STATE_CHANGED, 1, 1);
  }

  void SetUp() override {
#ifdef __SANITIZE_THREAD__
    // Every page is painted for its picture, and Qt paints on a thread pool of its own whose
    // synchronisation ThreadSanitizer cannot see (Qt is not built with it); the walk through
    // every page in every language would also take most of that build's test time.
    GTEST_SKIP() << "pictures are not painted under ThreadSanitizer";
#endif
  }

  // The page shown now, its picture and its misfits.
  void CheckPage(const std::string& name) {
    ASSERT_NE(MainForm().CurrentPage(), nullptr);
    QCoreApplication::processEvents(); // pending layouts and polish, before the grab
    Check(MainForm(), name);
  }

  void Check(const QWidget& window, const std::string& name) {
    const std::string file = std::string("fit-") + GetParam() + "-" + name + ".png";
    EXPECT_TRUE(SaveArtefact(const_cast<QWidget&>(window).grab().toImage(), file));
    for (const std::string& misfit : TextsThatDoNotFit(window))
      ADD_FAILURE() << GetParam() << " " << name << ": " << misfit;
  }

  // Opens a modal dialog with `open`, checks it while it is open and cancels it.
  void CheckDialog(QDialog& dialog, const std::string& name, const std::function<void()>& open) {
    bool checked = false;
    QTimer::singleShot(0, &dialog, [&] {
      QCoreApplication::processEvents(); // pending layouts and polish, before the grab
      Check(dialog, name);
      checked = true;
      dialog.reject();
    });
    open();
    EXPECT_TRUE(checked) << name;
  }

  template <class T = QPushButton>
  static T* Find(const QWidget& form, const char* name) {
    T* found = form.findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }

  // Clicks the tab, which must be reachable: whole in its bar.
  static void ClickTab(QTabWidget* control, int index) {
    QTabBar* bar = control->tabBar();
    const QRect tab = bar->tabRect(index);
    EXPECT_TRUE(bar->rect().contains(tab)) << control->objectName().toStdString() << " tab " << index;
    QTest::mouseClick(bar, Qt::LeftButton, {}, tab.center());
    EXPECT_EQ(control->currentIndex(), index) << control->objectName().toStdString() << " tab " << index;
  }

  // Selects each row of a list in turn and checks the page each time.
  void CheckEachRow(TListBox* list, const std::string& name, const std::function<void(int)>& onRow = {}) {
    for (int row = 0; row < list->count(); ++row) {
      list->SetItemIndex(row);
      if (onRow)
        onRow(row);
      ASSERT_NO_FATAL_FAILURE(CheckPage(name + "-" + std::to_string(row)));
    }
  }
};

TEST_P(TextFit, MenuAndSettingsPages) {
  ASSERT_NO_FATAL_FAILURE(CheckPage("menu"));
  MenuForm().TabControl->SetItemIndex(1);
  ASSERT_NO_FATAL_FAILURE(CheckPage("menu-system"));
  MenuForm().TabControl->SetItemIndex(0);
  Click(MenuForm().SoftwareCfgButton);
  ASSERT_EQ(MainForm().CurrentPage(), &SettingsForm());
  ASSERT_NO_FATAL_FAILURE(CheckPage("settings"));
  SettingsForm().SelectTab(TSettingsForm::NotesTab, true);
  ASSERT_NO_FATAL_FAILURE(CheckPage("settings-notes"));
}

TEST_P(TextFit, CommissioningPagesAndDialogs) {
  PressMenuButton(MenuForm().UsbImportButton);
  TModuleListForm& list = ModuleListForm();
  ASSERT_EQ(MainForm().CurrentPage(), &list);
  ASSERT_NO_FATAL_FAILURE(CheckPage("modlist-basic"));
  Click(Find(list, "UsbImportAdvancedButton"));
  ASSERT_NO_FATAL_FAILURE(CheckPage("modlist-advanced"));
  Click(Find(list, "UsbImportBasicButton"));

  CheckDialog(UnivCommandModuleConfigForm(), "univ-command", [] { UnivCommandModuleConfigForm().Execute(1); });
  CheckDialog(UnivStateModuleConfigForm(), "univ-state", [] { UnivStateModuleConfigForm().Execute(1); });
  CheckDialog(UnivContactorModuleConfigForm(), "univ-contactor", [] { UnivContactorModuleConfigForm().Execute(1); });
  CheckDialog(UnivModuleAboutForm(), "univ-about", [] { UnivModuleAboutForm().Execute(0, 1, 0); });

  Click(Find(list, "UsbImportContinueButton"));
  TModuleSetsForm& sets = ModuleSetsForm();
  ASSERT_EQ(MainForm().CurrentPage(), &sets);
  CheckEachRow(sets.ListBox, "modsets");
  CheckDialog(ProjectReportForm(), "report", [] { ProjectReportForm().ShowModal(); });

  Click(sets.LinksButton);
  ASSERT_EQ(MainForm().CurrentPage(), &LinksForm());
  ASSERT_NO_FATAL_FAILURE(CheckPage("links"));
  Click(LinksForm().AddButton);
  ASSERT_NO_FATAL_FAILURE(CheckPage("linkcfg"));
  MainForm().ShowPage(sets.Scene());

  sets.ListBox->SetItemIndex(0);
  for (int set = 0; set < sets.ListBox->count(); ++set) {
    MainForm().ShowPage(sets.Scene());
    sets.ListBox->SetItemIndex(set);
    Click(sets.ModulesButton);
    TModulesForm& modules = ModulesForm();
    ASSERT_EQ(MainForm().CurrentPage(), &modules);
    CheckEachRow(Find<TListBox>(modules, "ListBox"), "modules-" + std::to_string(set), [&](int row) {
      QPushButton* advanced = Find(modules, "AdvancedButton");
      if (IsShown(advanced)) {
        Click(advanced);
        ASSERT_NO_FATAL_FAILURE(CheckPage("modules-" + std::to_string(set) + "-" + std::to_string(row) + "-advanced"));
        Click(Find(modules, "SettingsButton"));
      }
    });
  }

  // The interface address is set offline.
  MainForm().ShowHomePage();
  PressMenuButton(MenuForm().EditOfflineButton);
  ASSERT_EQ(MainForm().CurrentPage(), &sets);
  ASSERT_NO_FATAL_FAILURE(CheckPage("modsets-offline"));
  CheckDialog(InterfaceAddressForm(), "intfaddr", [&] { Click(sets.InterfaceAddressButton); });
}

TEST_P(TextFit, AutomationAndSupervisionPages) {
  TFieldStructure structure;
  ASSERT_EQ(ModuleSets().GetFieldStructure(structure, global::Preferences().ComPort), 0u);
  ModuleSets().ImportFieldStructure(structure, false);
  MenuForm().UpdateButtons();

  Click(MenuForm().ViewButton);
  ASSERT_EQ(MainForm().CurrentPage(), &ViewForm());
  // Each set on each of its tabs, chosen as the user does: by clicking the tab.
  CheckEachRow(ViewForm().ListBox, "view", [&](int row) {
    QTabWidget* top = ViewForm().TabControl;
    for (int t = 0; t < top->count(); ++t) {
      if (!top->isTabVisible(t))
        continue;
      ClickTab(top, t);
      auto* sub = top->widget(t)->findChild<QTabWidget*>();
      for (int i = 0; sub && i < sub->count(); ++i) {
        if (!sub->isTabVisible(i))
          continue;
        ClickTab(sub, i);
        ASSERT_NO_FATAL_FAILURE(CheckPage("view-" + std::to_string(row) + "-" + std::to_string(t) + std::to_string(i)));
      }
    }
  });
  // A desktop font larger than ours: the meter's measure tabs still all lie whole in their bar,
  // whichever was chosen last and whatever set came before.
  QTabWidget* measures = ViewForm().MeasureTabControl;
  QFont large = measures->tabBar()->font();
  large.setPixelSize(24);
  measures->tabBar()->setFont(large);
  ViewForm().ListBox->SetItemIndex(1);
  ClickTab(ViewForm().TabControl, 1);
  for (int i : {4, 0, 2}) {
    ClickTab(measures, i);
    for (const std::string& misfit : TextsThatDoNotFit(*measures))
      ADD_FAILURE() << misfit;
    ViewForm().ListBox->SetItemIndex(0);
    ViewForm().ListBox->SetItemIndex(1);
  }
  ASSERT_NO_FATAL_FAILURE(CheckPage("view-large-font"));
  measures->tabBar()->setFont(QFont());
  Click(ViewForm().GridViewButton);
  ASSERT_EQ(MainForm().CurrentPage(), &ViewGridForm());
  ASSERT_NO_FATAL_FAILURE(CheckPage("grid"));
  // Each tile's callout shows all its lines (seven at most on this installation) and commands.
  auto* lines = Find<QScrollArea>(ViewGridForm(), "StateMeasureScrollBox");
  TListBox* tiles = Find<TListBox>(ViewGridForm(), "GridBox");
  for (int row = 0; row < tiles->count(); ++row) {
    tiles->SetItemIndex(row);
    ASSERT_NO_FATAL_FAILURE(CheckPage("grid-callout-" + std::to_string(row)));
    EXPECT_EQ(lines->verticalScrollBar()->maximum(), 0) << "tile " << row;
  }

  MainForm().ShowHomePage();
  Click(MenuForm().AlarmsButton);
  ASSERT_EQ(MainForm().CurrentPage(), &AlarmsForm());
  ASSERT_NO_FATAL_FAILURE(CheckPage("alarms"));
}

INSTANTIATE_TEST_SUITE_P(SampleLanguages, TextFit, testing::Values("en-EN", "fr-FR", "it-IT"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).substr(0, 2);
                         });

} // namespace
