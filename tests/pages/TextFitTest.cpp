// Every page and dialog, in every sample language, on the demonstration installation: no label,
// button, check box, radio button or model box shows a text wider than itself (or a wrapped
// text taller than itself), unless it cuts the text on purpose with "…" and carries the whole
// text as its tool tip. The language is switched while the program runs, as the settings page
// does, so the texts seen are those each page re-applied. A picture of every page and dialog in
// every language goes to the test artefacts (build/tests/pages/artefacts/fit-<language>-*.png).
#include "tests/pages/PageFixture.h"
#include "tests/pages/TextFit.h"

#include "field/ModuleSet.h"
#include "field/ModuleSets.h"
#include "shell/top/Main.h"
#include "shell/top/Menu.h"
#include "shell/FormRegistry.h"
#include "shell/PageForm.h"
#include "shell/Widgets.h"
#include "shellcore/UiTextHandler.h"
#include "pages/automation/Alarms.h"
#include "pages/automation/LinkCfg.h"
#include "pages/automation/Links.h"
#include "pages/automation/View.h"
#include "pages/automation/ViewBuild.h"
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
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <map>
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

  // The panel under each tab of the list view is that tab's: every tab control that has a shown
  // tab stands on a shown one (a control on a hidden tab shows that tab's panel under the title
  // of another).
  static void ExpectEveryTabShowsItsPanel(const std::string& where) {
    TViewForm& view = ViewForm();
    for (TTabControl* control : {view.TabControl, view.StateTabControl, view.MeasureTabControl, view.ProtectionTabControl}) {
      if (TViewForm::FirstShownTab(control) < 0)
        continue;
      const int current = control->currentIndex();
      EXPECT_TRUE(control->isTabVisible(current))
          << where << ": " << control->objectName().toStdString() << " shows the panel of its hidden tab "
          << control->tabText(current).toStdString();
    }
  }

  // The grid view's callout: its caption, the lines and the command areas it shows.
  static std::vector<std::string> CalloutParts() {
    const TViewGridForm& grid = ViewGridForm();
    std::vector<std::string> parts = {grid.CalloutCaptionLabel->text().toStdString()};
    const QRegularExpression names("^(StateMeasure\\d\\dLabel|Command(Breaker|Contactor|Generic\\d)Layout)$");
    for (const QWidget* part : grid.DetailsCalloutPanel->findChildren<QWidget*>(names))
      if (IsShown(part))
        parts.push_back(part->objectName().toStdString());
    std::sort(parts.begin() + 1, parts.end());
    return parts;
  }

  // The sub tab control of the top tab.
  static QTabWidget* SubTabs(QTabWidget* top, int index) { return top->widget(index)->findChild<QTabWidget*>(); }

  static double Lightness(const QImage& picture, const QRect& area) {
    double sum = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x)
        sum += picture.pixelColor(x, y).lightnessF();
    return sum / (area.width() * area.height());
  }

  // Clicks the page's button while the link answers slowly. Once the work has lasted, the page
  // looks as it is, taking no input: its controls darker than before, the line that says what
  // runs lit (a picture goes to the artefacts); afterwards nothing of that look is left.
  void ClickWhileTheLinkIsSlow(QPushButton* button, QLabel* line, const QWidget* control, const std::string& name) {
    QWidget& window = MainForm();
    const QImage before = window.grab().toImage();
    const QRect controlArea(control->mapTo(&window, QPoint(0, 0)), control->size());
    const QPoint lineCorner = line->mapTo(&window, QPoint(1, 1));
    const QString lineBefore = line->text();
    Front->SetReplyDelayMs(40);
    bool seen = false;
    QTimer watch;
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      const QWidget* shade = window.findChild<QWidget*>("BusyShade");
      if (seen || !shade || !shade->isVisible())
        return;
      seen = true;
      Front->SetReplyDelayMs(0);
      const QImage busy = window.grab().toImage();
      EXPECT_TRUE(SaveArtefact(busy, std::string("fit-") + GetParam() + "-" + name + "-busy.png"));
      EXPECT_LT(Lightness(busy, controlArea), 0.9 * Lightness(before, controlArea)) << name;
      EXPECT_NE(line->text(), lineBefore) << name << ": the line says what runs";
      EXPECT_EQ(busy.pixelColor(lineCorner), before.pixelColor(lineCorner)) << name << ": the line is lit";
    });
    watch.start();
    Click(button);
    watch.stop();
    Front->SetReplyDelayMs(0);
    EXPECT_TRUE(seen) << name;
    EXPECT_EQ(window.findChild<QWidget*>("BusyShade"), nullptr) << name;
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

  ASSERT_NO_FATAL_FAILURE(ClickWhileTheLinkIsSlow(Find(list, "UsbImportContinueButton"), list.UsbImportResultLabel2,
                                                  Find(list, "UsbImportRefreshButton"), "modlist-continue"));
  TModuleSetsForm& sets = ModuleSetsForm();
  ASSERT_EQ(MainForm().CurrentPage(), &sets);
  CheckEachRow(sets.ListBox, "modsets");
  CheckDialog(ProjectReportForm(), "report", [] { ProjectReportForm().ShowModal(); });

  Click(sets.LinksButton);
  ASSERT_EQ(MainForm().CurrentPage(), &LinksForm());
  ASSERT_NO_FATAL_FAILURE(CheckPage("links"));
  // The modules' names whole: the items have room for them.
  for (const QLabel* name : LinksForm().ListBox->findChildren<QLabel*>(QRegularExpression("^name(left|right)$")))
    if (IsShown(name)) {
      EXPECT_TRUE(name->toolTip().isEmpty()) << name->toolTip().toStdString() << " cut to " << name->text().toStdString();
    }
  Click(LinksForm().AddButton);
  ASSERT_NO_FATAL_FAILURE(CheckPage("linkcfg"));
  // The module and entity boxes of each side in one column.
  for (const char* side : {"Trigger", "Action"}) {
    const QRect module = Find<QWidget>(LinkConfigForm(), (std::string(side) + "ModuleComboBox").c_str())->geometry();
    const QRect entity = Find<QWidget>(LinkConfigForm(), (std::string(side) + "EntityComboBox").c_str())->geometry();
    EXPECT_EQ(entity.left(), module.left()) << side;
    EXPECT_EQ(entity.right(), module.right()) << side;
  }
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
  // The installation taken over as the user does: read, then Continue.
  PressMenuButton(MenuForm().UsbImportButton);
  ASSERT_EQ(MainForm().CurrentPage(), &ModuleListForm());
  Click(Find(ModuleListForm(), "UsbImportContinueButton"));
  ASSERT_EQ(MainForm().CurrentPage(), &ModuleSetsForm());
  Click(Find(ModuleSetsForm(), "HomeButton"));
  MenuForm().TabControl->SetItemIndex(0);

  Click(MenuForm().ViewButton);
  ASSERT_EQ(MainForm().CurrentPage(), &ViewForm());
  // Each set after each other set.
  TListBox* sets = ViewForm().ListBox;
  for (int before = 0; before < sets->count(); ++before) {
    for (int row = 0; row < sets->count(); ++row) {
      sets->SetItemIndex(before);
      sets->SetItemIndex(row);
      ExpectEveryTabShowsItsPanel("set " + std::to_string(row) + " after set " + std::to_string(before));
    }
  }
  // Each set after each other set, left from each tab and sub tab of the one before (the
  // protection's sub tabs are never hidden, only their top tab).
  QTabWidget* top = ViewForm().TabControl;
  for (int before = 0; before < sets->count(); ++before) {
    sets->SetItemIndex(before);
    std::vector<std::pair<int, int>> tabs; // the shown top tabs and their shown sub tabs
    for (int t = 0; t < top->count(); ++t)
      for (int i = 0; top->isTabVisible(t) && i < SubTabs(top, t)->count(); ++i)
        if (SubTabs(top, t)->isTabVisible(i))
          tabs.emplace_back(t, i);
    for (const auto& [t, i] : tabs) {
      for (int row = 0; row < sets->count(); ++row) {
        if (row == before)
          continue;
        sets->SetItemIndex(before);
        QCoreApplication::processEvents(); // the tab bars laid out anew, as before a person's click
        ClickTab(top, t);
        ClickTab(SubTabs(top, t), i);
        sets->SetItemIndex(row);
        ExpectEveryTabShowsItsPanel("set " + std::to_string(row) + " after set " + std::to_string(before) +
                                    " on tab " + std::to_string(t) + std::to_string(i));
      }
    }
  }
  // Each set on each of its tabs, chosen as the user does: by clicking the tab.
  CheckEachRow(ViewForm().ListBox, "view", [&](int row) {
    QTabWidget* top = ViewForm().TabControl;
    for (int t = 0; t < top->count(); ++t) {
      if (!top->isTabVisible(t))
        continue;
      ClickTab(top, t);
      ExpectEveryTabShowsItsPanel("set " + std::to_string(row) + " top tab " + std::to_string(t));
      ASSERT_NO_FATAL_FAILURE(CheckPage("view-" + std::to_string(row) + "-" + std::to_string(t)));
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
    EXPECT_EQ(ViewGridForm().CalloutCaptionLabel->text().toStdString(),
              viewbuild::SetOfItem(tiles->item(row))->GetName());
  }
  // Each tile after each other tile: its callout shows the lines and commands it shows when
  // opened on its own, nothing of the tile before.
  std::vector<std::vector<std::string>> alone;
  for (int row = 0; row < tiles->count(); ++row) {
    tiles->SetItemIndex(-1);
    tiles->SetItemIndex(row);
    alone.push_back(CalloutParts());
  }
  for (int before = 0; before < tiles->count(); ++before)
    for (int row = 0; row < tiles->count(); ++row) {
      tiles->SetItemIndex(before);
      tiles->SetItemIndex(row);
      EXPECT_EQ(CalloutParts(), alone[static_cast<size_t>(row)]) << "tile " << row << " after tile " << before;
    }

  // Home, as the user leaves, ends the variables loop, which holds the port.
  Click(Find(ViewGridForm(), "HomeButton"));
  MenuForm().TabControl->SetItemIndex(0);
  Click(MenuForm().AlarmsButton);
  ASSERT_EQ(MainForm().CurrentPage(), &AlarmsForm());
  ASSERT_NO_FATAL_FAILURE(CheckPage("alarms"));
  // The installation's three alarms, as the program writes them in the language in use; the
  // set names as the installation keeps them.
  const std::map<std::string, std::vector<std::vector<std::string>>> expected = {
      {"en-EN",
       {{"Lighting", "13", "No communication"}, {"Feeders", "12", "Alarm on Input 1"}, {"Main switchboard", "11", "03:0x1A2B"}}},
      {"fr-FR",
       {{"24/04/2025 18:02:11", "Lighting", "13", "Pas de communication"},
        {"25/04/2025 07:45:30", "Feeders", "12", "Alarme 1"},
        {"25/04/2025 08:10:05", "Main switchboard", "11", "03:0x1A2B"}}},
      {"it-IT",
       {{"24/04/25 18:02:11", "Lighting", "13", "Nessuna comunicazione"},
        {"25/04/25 07:45:30", "Feeders", "12", "Allarme 1"},
        {"25/04/25 08:10:05", "Main switchboard", "11", "03:0x1A2B"}}}};
  const std::vector<QLabel*> cells = AlarmsForm().Cells();
  std::vector<std::vector<std::string>> shown;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i % 4 == 0)
      shown.emplace_back();
    // The date of English is the user's own form: not pinned here.
    if (i % 4 != 0 || std::string(GetParam()) != "en-EN")
      shown.back().push_back(cells[i]->text().toStdString());
  }
  EXPECT_EQ(shown, expected.at(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(SampleLanguages, TextFit, testing::Values("en-EN", "fr-FR", "it-IT"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).substr(0, 2);
                         });

} // namespace
