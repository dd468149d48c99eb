// The menu page: its tabs, the enabling rules, every button's action, the button pressed at
// start, and a picture of both tabs in the sample style.
#include "tests/support/ShellFixture.h"

#include "field/ModuleSet.h"
#include "field/ModuleSets.h"
#include "pages/automation/Alarms.h"
#include "pages/automation/Links.h"
#include "pages/automation/View.h"
#include "pages/commissioning/ModSets.h"
#include "shell/FileDialog.h"
#include "shell/top/Main.h"
#include "shell/top/Menu.h"
#include "shell/MessageBox.h"
#include "pages/updates/Settings.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <filesystem>

namespace {
namespace fs = std::filesystem;

// Loads a project of one module set.
class TOneSetProjectFiles : public IProjectFileAccess {
public:
  // The path is ignored; any load adds exactly one module set. That is what enables the export
  // button in the import test.
  void LoadProject(const std::string&) override { ModuleSets().AddSet(std::make_unique<TModuleSet>()); }
  void SaveProject(const std::string& path) override { Saved.push_back(path); }
  std::vector<std::string> Saved;
};

class MenuTest : public testsupport::TShellFixture {
protected:
  // The menu form is shared by the whole shell; the constructor below replaces its module-list
  // hooks with recorders.
  TMenuForm& Menu = MenuForm();
  // What the read buttons asked of the module list page.
  std::vector<int> ReadResults; // returned by the reads, in turn
  // Index of the next entry of `ReadResults` to return. Because `at()` throws past the end, a read
  // that a case did not provide fails the test.
  int Reads = 0;
  // The module-list calls in order, with each bool written as 0 or 1, so "ShowResults 1 2 1" means
  // recompute, mode 2, auto-continue.
  std::vector<std::string> Calls;

  MenuTest() {
    Menu.ModuleList.ReadFieldStructure = [this] { return ReadResults.at(Reads++); };
    Menu.ModuleList.SelectFirstTab = [this] { Calls.push_back("SelectFirstTab"); };
    Menu.ModuleList.ShowResults = [this](bool recompute, int mode, bool autoContinue) {
      Calls.push_back("ShowResults " + std::to_string(recompute) + " " + std::to_string(mode) + " " +
                      std::to_string(autoContinue));
    };
    // Shift defaults to released, so each test that needs shift sets the mode explicitly.
    Menu.LeftShiftHeld = [] { return false; };
    MainForm().ShowHomePage();
  }

  // Adding a set does not by itself change the buttons; UpdateButtons applies the enabling rules
  // again.
  void AddSet() {
    ModuleSets().AddSet(std::make_unique<TModuleSet>());
    Menu.UpdateButtons();
  }

  static void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

  // The order of the list is fixed here, so the expected vectors must list the enabled buttons in
  // this same order.
  std::vector<std::string> EnabledButtons() const {
    std::vector<std::string> names;
    for (QPushButton* button : {Menu.SoftwareCfgButton, Menu.SystemCfgButton, Menu.ViewButton, Menu.AlarmsButton,
                                Menu.UsbImportButton, Menu.EditOnlineButton, Menu.LinksConfigButton,
                                Menu.FileImportButton, Menu.EditOfflineButton, Menu.FileExportButton})
      if (IsOwnEnabled(button))
        names.push_back(button->objectName().toStdString());
    return names;
  }
};

// The counts go from 5 enabled with no set, to 9 with a set (all except LinksConfigButton), to 10
// once the field links are readable, and back to 5 when the page is shown again after the sets are
// deleted.
TEST_F(MenuTest, ButtonsThatNeedAProjectWaitForAModuleSetAndTheLinksForTheFieldsLinkTable) {
  using TNames = std::vector<std::string>;
  EXPECT_EQ(EnabledButtons(), (TNames{"SoftwareCfgButton", "SystemCfgButton", "UsbImportButton", "FileImportButton",
                                      "EditOfflineButton"}));
  AddSet();
  EXPECT_EQ(EnabledButtons(), (TNames{"SoftwareCfgButton", "SystemCfgButton", "ViewButton", "AlarmsButton",
                                      "UsbImportButton", "EditOnlineButton", "FileImportButton", "EditOfflineButton",
                                      "FileExportButton"}));
  ModuleSets().FieldLinksReadable = true;
  Menu.UpdateButtons();
  EXPECT_EQ(EnabledButtons().size(), 10u);
  ModuleSets().DeleteAllSets();
  // Showing the page applies the rules again. (The alarms page finds no interface.)
  TMessageBox::SetNextAnswer(mrOk);
  // Opening the alarms page raises a box; the queued answer closes it, so the page change
  // completes.
  MainForm().ShowPage(AlarmsForm().Scene());
  MainForm().ShowHomePage();
  EXPECT_EQ(EnabledButtons().size(), 5u);
}

TEST_F(MenuTest, SystemConfigurationOpensItsTabAndBackReturnsToTheMainTab) {
  EXPECT_FALSE(IsShown(Menu.findChild<QPushButton*>("BackButton")));
  EXPECT_EQ(Menu.findChild<QLabel*>("HeaderTitleLabel")->text(), "");
  EXPECT_EQ(StyleLookup(Menu.Root()), "RootMenuStyle");

  Click(Menu.SystemCfgButton);

  // Tab 1 is the system configuration tab; tab 0 is the main tab.
  EXPECT_EQ(Menu.TabControl->ItemIndex(), 1);
  EXPECT_EQ(Menu.findChild<QLabel*>("HeaderTitleLabel")->text(), "System configuration");
  EXPECT_EQ(StyleLookup(Menu.Root()), "RootMenuSystemConfigStyle");
  EXPECT_TRUE(IsShown(Menu.findChild<QPushButton*>("BackButton")));
  EXPECT_TRUE(IsShown(Menu.findChild<QPushButton*>("HomeButton")));

  Click(Menu.findChild<QPushButton*>("BackButton"));

  EXPECT_EQ(Menu.TabControl->ItemIndex(), 0);
  EXPECT_EQ(StyleLookup(Menu.Root()), "RootMenuStyle");
  EXPECT_FALSE(IsShown(Menu.findChild<QPushButton*>("HomeButton")));
}

TEST_F(MenuTest, TheActiveTabSurvivesPageChangesUntilHome) {
  Click(Menu.SystemCfgButton);
  // EditOfflineButton opens the module sets page in offline mode.
  Click(Menu.EditOfflineButton);
  EXPECT_EQ(MainForm().CurrentPage(), &ModuleSetsForm());
  EXPECT_FALSE(ModuleSetsForm().IsOnline());

  MainForm().ShowPage(Menu.Scene());
  EXPECT_EQ(Menu.TabControl->ItemIndex(), 1);

  Click(Menu.findChild<QPushButton*>("HomeButton"));
  EXPECT_EQ(Menu.TabControl->ItemIndex(), 0);
  EXPECT_EQ(MainForm().CurrentPage(), &Menu);
}

TEST_F(MenuTest, MainTabButtonsOpenTheirPages) {
  AddSet();
  TAppUpdaterThread& thread = GetAppUpdaterThread(true, true);
  // The mode is reset to 0 first, so a 2 afterwards can only come from the button press.
  thread.SoftwareUpdater.RequestMode = 0;
  // This is reset to null at the end so that the thread is not left attached to the main form for
  // later tests.
  MainForm().AppUpdaterThread = &thread;

  Click(Menu.SoftwareCfgButton);
  EXPECT_EQ(MainForm().CurrentPage(), &SettingsForm());
  EXPECT_EQ(SettingsForm().TabControl->ItemIndex(), TSettingsForm::SoftwareTab);
  EXPECT_EQ(thread.SoftwareUpdater.RequestMode, 2); // the immediate check

  MainForm().ShowHomePage();
  Click(Menu.ViewButton);
  EXPECT_EQ(MainForm().CurrentPage(), &ViewForm());
  // The filter box is filled by the button press before the view page is shown.
  EXPECT_EQ(ViewForm().FilterComboBox->count(), 4); // prepared

  MainForm().ShowHomePage();
  TMessageBox::SetNextAnswer(mrOk);
  Click(Menu.AlarmsButton);
  EXPECT_EQ(MainForm().CurrentPage(), &AlarmsForm());
  // It read the table at once: there is no interface here.
  ASSERT_EQ(TMessageBox::Shown().size(), 1u);
  // `rfind(text, 0) == 0` checks that the message starts with this text.
  EXPECT_EQ(TMessageBox::Shown()[0].Text.rfind("Unable to read alarms from interface.", 0), 0u);
  MainForm().AppUpdaterThread = nullptr;
}

TEST_F(MenuTest, LinksButtonOpensTheLinksPageOnline) {
  AddSet();
  ModuleSets().FieldLinksReadable = true;
  Menu.UpdateButtons();
  Click(Menu.SystemCfgButton);

  TMessageBox::SetNextAnswer(mrOk);
  Click(Menu.LinksConfigButton);

  EXPECT_EQ(MainForm().CurrentPage(), &LinksForm());
  EXPECT_TRUE(LinksForm().IsOnline());
  // It read the link table at once: there is no interface here.
  ASSERT_EQ(TMessageBox::Shown().size(), 1u);
  EXPECT_EQ(TMessageBox::Shown()[0].Text.rfind("Unable to read links configuration from USB.", 0), 0u);
}

// By the cases, a read result of 2 leads to another read, 0 ends with SelectFirstTab and
// ShowResults, and 1 ends with nothing shown. USB import shows in mode 0 without auto-continue;
// editing online uses mode 1, or mode 2 with left shift, and always auto-continues.
TEST_F(MenuTest, ReadButtonsReadUntilNoRecoveryAsksAgainAndShowTheResultInTheirMode) {
  struct TCase {
    const char* Button;
    bool Shift;
    std::vector<int> Results;
    std::vector<std::string> Calls;
  } cases[] = {
      {"UsbImportButton", false, {2, 2, 0}, {"SelectFirstTab", "ShowResults 1 0 0"}},
      {"UsbImportButton", false, {2, 1}, {}},
      {"EditOnlineButton", false, {0}, {"SelectFirstTab", "ShowResults 1 1 1"}},
      {"EditOnlineButton", true, {0}, {"SelectFirstTab", "ShowResults 1 2 1"}},
      {"EditOnlineButton", true, {1}, {}},
  };
  AddSet();
  Click(Menu.SystemCfgButton);
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Button << " shift " << c.Shift << " reads " << c.Results.size());
    ReadResults = c.Results;
    // The counters are reset for each case, because the fixture is shared across all cases of the
    // loop.
    Reads = 0;
    Calls.clear();
    Menu.LeftShiftHeld = [shift = c.Shift] { return shift; };

    Click(Menu.findChild<QPushButton*>(c.Button));

    // The read count must equal the number of results given: no read is left over, and an extra
    // read would throw from `at()`.
    EXPECT_EQ(Reads, static_cast<int>(c.Results.size()));
    EXPECT_EQ(Calls, c.Calls);
  }
}

TEST_F(MenuTest, ShiftIsTakenBeforeTheRead) {
  AddSet();
  bool shift = true;
  Menu.LeftShiftHeld = [&] { return shift; };
  // The read releases shift; a result still in mode 2 proves that shift was sampled before the
  // read.
  Menu.ModuleList.ReadFieldStructure = [&] {
    shift = false; // released during the read
    return 0;
  };

  Click(Menu.EditOnlineButton);

  EXPECT_EQ(Calls.back(), "ShowResults 1 2 1");
}

TEST_F(MenuTest, ImportUpdatesTheButtonsUnlessItWasCancelled) {
  auto files = std::make_unique<TOneSetProjectFiles>();
  // A reference is kept before ownership moves into the main form, so the saved paths can be
  // checked afterwards.
  TOneSetProjectFiles& access = *files;
  MainForm().SetProjectFileAccess(std::move(files));
  Click(Menu.SystemCfgButton);

  // A cancelled dialog loads nothing, so no set exists and export stays disabled.
  TFileDialog::SetNextCancel();
  Click(Menu.FileImportButton);
  EXPECT_FALSE(IsOwnEnabled(Menu.FileExportButton));

  TFileDialog::SetNextFileName("/projects/plant.xml");
  // The chosen file reaches LoadProject, which adds a set; the buttons are then updated and export
  // becomes enabled.
  Click(Menu.FileImportButton);
  EXPECT_TRUE(IsOwnEnabled(Menu.FileExportButton));

  TFileDialog::SetNextFileName("/projects/copy.xml");
  Click(Menu.FileExportButton);
  // Export hands the chosen name, unchanged, to SaveProject.
  EXPECT_EQ(access.Saved, std::vector<std::string>{"/projects/copy.xml"});
}

// The cases show that names match regardless of case ("editonline", "SYSTEMCFG") and that a
// disabled button is not pressed ("EditOnline" without a set). "Home", "AppUpdate", "Back" and the
// empty value change nothing. UsbImport is enabled even without a set.
TEST_F(MenuTest, StartValuePressesTheEnabledMenuButtonOfThatName) {
  struct TCase {
    const char* Value;
    bool WithSet;
    int Reads;
    int Tab;
  } cases[] = {
      {"editonline", true, 1, 0}, {"EditOnline", false, 0, 0}, {"Home", true, 0, 0}, {"AppUpdate", true, 0, 0},
      {"Back", true, 0, 0},       {"SYSTEMCFG", false, 0, 1},  {"", true, 0, 0},     {"UsbImport", false, 1, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Value);
    ModuleSets().DeleteAllSets();
    if (c.WithSet)
      AddSet();
    Menu.UpdateButtons();
    // The main tab is shown again because the SYSTEMCFG case leaves tab 1 active for the next
    // case.
    Menu.ShowMainTab();
    // A single read returning 1 ends without showing results, so the menu stays the current page
    // in every case.
    ReadResults = {1};
    Reads = 0;

    Menu.PressStartButton(c.Value);

    EXPECT_EQ(Reads, c.Reads);
    EXPECT_EQ(Menu.TabControl->ItemIndex(), c.Tab);
    EXPECT_EQ(MainForm().CurrentPage(), &Menu);
  }
}

TEST_F(MenuTest, UpdateIndicatorShowsTheAppUpdateButton) {
  QPushButton* button = Menu.findChild<QPushButton*>("AppUpdateButton");
  EXPECT_FALSE(IsShown(button));
  EXPECT_EQ(button->toolTip(), "A software update is available");

  // A first argument of 2 leaves the button hidden, while 1 shows it.
  Menu.Dispatch(WM_UPDATE_STATE_CHANGED, 2, 1);
  EXPECT_FALSE(IsShown(button));
  Menu.Dispatch(WM_UPDATE_STATE_CHANGED, 1, 1);
  EXPECT_TRUE(IsShown(button));
  // Its glyph, drawn when it is first shown.
  EXPECT_FALSE(button->icon().isNull());
  // A non-null 14×14 pixmap shows that the icon actually has an image, not merely an empty icon
  // object.
  EXPECT_FALSE(button->icon().pixmap(14, 14).isNull());
  Click(button);
  EXPECT_EQ(MainForm().CurrentPage(), &SettingsForm());
}

TEST_F(MenuTest, TranslatedTextsAreAppliedOnALanguageChange) {
  InstallSampleResources();
  // The user part of the settings selects the Italian texts. The resource library must be loaded
  // before the settings are read, which is the order of the calls below.
  WriteSettings(platform::TRegistryPart::User, R"({"LanguageId": "it-IT"})");
  MainForm().LoadResourceLibrary();
  MainForm().ReadMachineSettings();
  MainForm().ReadUserPreferences();

  EXPECT_EQ(Menu.SoftwareCfgButton->text(), "Configurazione software");
  EXPECT_EQ(Menu.TabControl->tabText(1), Menu.SystemCfgButton->text());
  // The main tab carries no text, while tab 1 mirrors the system configuration button.
  EXPECT_EQ(Menu.TabControl->tabText(0), "");
}

// Pictures of both tabs in the sample style, for a person to look at
// (build/tests/shell/artefacts/menu-*.png).
TEST_F(MenuTest, PictureOfBothTabs) {
  InstallSampleResources();
  MainForm().LoadResourceLibrary();
  MainForm().ReadMachineSettings();
  MainForm().ReadUserPreferences();
  AddSet();
  MainForm().show();
  MainForm().ShowHomePage();
  const fs::path artefacts = OVRA_TEST_ARTEFACT_DIR;
  fs::create_directories(artefacts);

  QCoreApplication::processEvents(); // pending layouts and polish, before the grab
  const QImage mainTab = MainForm().grab().toImage();
  Click(Menu.SystemCfgButton);
  QCoreApplication::processEvents(); // pending layouts and polish, before the grab
  const QImage systemTab = MainForm().grab().toImage();
  Menu.Dispatch(WM_UPDATE_STATE_CHANGED, 1, 1);
  QCoreApplication::processEvents(); // pending layouts and polish, before the grab
  // Only part of the window around the shown update button is saved, after the state change has
  // been processed.
  ASSERT_TRUE(MainForm().grab(QRect(700, 0, 190, 44)).save(QString::fromStdString((artefacts / "menu-update-button.png").string())));

  ASSERT_TRUE(mainTab.save(QString::fromStdString((artefacts / "menu-main.png").string())));
  ASSERT_TRUE(systemTab.save(QString::fromStdString((artefacts / "menu-system.png").string())));
  // The main window grabs at 890×640.
  EXPECT_EQ(mainTab.size(), QSize(890, 640));
  // Different pictures show that the tab change actually changed what is drawn.
  EXPECT_NE(mainTab, systemTab);
}

} // namespace
