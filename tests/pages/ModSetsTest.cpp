// The module sets page: the views in address order, the selection rules and limits, saving
// with its refusals, new, duplicate and delete, the interface address dialog's effect, the
// online rename and LED toggle against the simulated installation, and where each leaving
// button leads with the variables loop running or not.
#include "tests/pages/PageFixture.h"
#include "tests/support/WaitFor.h"

#include "field/Module.h"
#include "field/ModuleSet.h"
#include "field/ModuleSets.h"
#include "field/RecursiveLock.h"
#include "field/FieldStructure.h"
#include "field/Variable.h"
#include "pages/automation/Links.h"
#include "pages/automation/View.h"
#include "pages/commissioning/IntfAddr.h"
#include "pages/commissioning/ModSets.h"
#include "pages/commissioning/Modules.h"
#include "shell/top/Main.h"
#include "shell/top/Menu.h"
#include "shell/MessageBox.h"
#include "pages/updates/Settings.h"

#include <gmock/gmock.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>




namespace {

using testing::ElementsAre;
using testsupport::TPageTest;
using testsupport::WaitFor;

constexpr uint32_t InputModule = 0x4101;
constexpr uint32_t OutputModule = 0x410A;
constexpr uint32_t Meter = 0x5002;

const char* const SavingError = "An error occurred saving module set configuration.\n";

class ModuleSetsPage : public TPageTest {
protected:
  TModuleSetsForm& Page = ModuleSetsForm();

  void Open(bool online) {
    Page.Prepare(online);
    MainForm().ShowPage(Page.Scene());
  }

  // "name@address" of every list item, in list order.
  std::vector<std::string> ListedSets() const { return Listed(Page.ListBox); }
  std::vector<std::string> TiledSets() const { return Listed(Page.GridBox); }
  static std::vector<std::string> Listed(QListWidget* box) {
    std::vector<std::string> sets;
    for (int row = 0; row < box->count(); ++row) {
      QWidget* widget = box->itemWidget(box->item(row));
      if (!TModuleSetsForm::ItemSet(box->item(row)))
        continue;
      sets.push_back(widget->findChild<QLabel*>("name")->text().toStdString() + "@" +
                     widget->findChild<QLabel*>("address")->text().toStdString());
    }
    return sets;
  }
  QWidget* ListItem(int row) const { return Page.ListBox->itemWidget(Page.ListBox->item(row)); }
  static TCheckBox* Lamp(QWidget* item) { return item->findChild<TCheckBox*>("lightbutton"); }
  static void ClickLamp(QWidget* item) { Click(Lamp(item)); }
  QWidget* Tile(int row) const { return Page.GridBox->itemWidget(Page.GridBox->item(row)); }

  void Select(int row) { Page.ListBox->SetItemIndex(row); }
  void TypeName(const QString& name) {
    Page.NameTextBox->selectAll();
    QTest::keyClicks(Page.NameTextBox, name);
  }
  // Saves and returns the error box's text, "" when none was shown.
  std::string Save() {
    ResetMessageBoxes();
    TMessageBox::SetNextAnswer(mrOk);
    Click(Page.SaveButton);
    const auto& shown = TMessageBox::Shown();
    std::string text = shown.empty() ? "" : shown.back().Text;
    ResetMessageBoxes();
    return text;
  }
  std::vector<std::string> ProjectSets() const {
    std::vector<std::string> sets;
    const TReadLock lock(ModuleSets().GetLock());
    for (const auto& set : ModuleSets().GetSets())
      sets.push_back(set->GetName() + "@" + std::to_string(set->GetAddress()));
    return sets;
  }
};

TEST_F(ModuleSetsPage, ViewsListTheSetsInAddressOrderAndSelectTheFirst) {
  AddSet(15, "Feeders", {Meter});
  AddSet(12, "Main <b>sw</b>", {InputModule, OutputModule});
  AddSet(13, "Spare");
  Open(false);

  EXPECT_THAT(ListedSets(), ElementsAre("Main <b>sw</b>@12", "Spare@13", "Feeders@15"));
  EXPECT_EQ(TiledSets(), ListedSets());
  EXPECT_EQ(Page.GridBox->count(), 4); // and the add tile
  EXPECT_EQ(Page.ListBox->currentRow(), 0);
  EXPECT_EQ(Page.GridBox->currentRow(), 0);
  EXPECT_EQ(Page.NameTextBox->text(), "Main <b>sw</b>");
  EXPECT_EQ(ListItem(0)->findChild<QLabel*>("name")->textFormat(), Qt::PlainText);
  EXPECT_EQ(Page.SetAddressSpinBox->value(), 12);
  EXPECT_EQ(Page.InterfaceAddressSpinBox->value(), 10);
  EXPECT_EQ(Page.SetAddressSpinBox->minimum(), 11);
  EXPECT_EQ(Page.SetAddressSpinBox->maximum(), 19);
  EXPECT_TRUE(IsShown(Page.BasicAddressingPanel));
  EXPECT_FALSE(IsShown(Page.AdvancedAddressingPanel));
  EXPECT_EQ(StyleLookup(Page.Root()), "RootSystemConfigStyle");

  // The function icons: inputs have states, outputs commands, a meter measures.
  auto shownIcons = [](QWidget* item) {
    std::string icons;
    for (const char* name : {"functionstate", "functioncommand", "functionmeasure", "linked"})
      icons += IsShown(item->findChild<QLabel*>(name)) ? name[0] == 'l' ? 'L' : name[8] : '-';
    return icons;
  };
  EXPECT_EQ(shownIcons(ListItem(0)), "sc--");
  EXPECT_EQ(shownIcons(ListItem(1)), "----");
  EXPECT_EQ(shownIcons(Tile(2)), "--m-");
  EXPECT_EQ(Tile(0)->findChild<QWidget*>("functions")->width(), 60);
  // Offline: arrows and delete buttons, no LED buttons, no communication icons.
  EXPECT_TRUE(IsShown(ListItem(0)->findChild<QLabel*>("arrow")));
  EXPECT_FALSE(IsShown(ListItem(0)->findChild<TCheckBox*>("lightbutton")));
  EXPECT_FALSE(IsShown(ListItem(0)->findChild<QLabel*>("commstatus")));
  EXPECT_FALSE(IsShown(ListItem(0)->findChild<QLabel*>("breakerstate")));
  EXPECT_TRUE(IsShown(Tile(0)->findChild<QPushButton*>("deletebutton")));
  EXPECT_TRUE(IsShown(Tile(0)->findChild<QPushButton*>("editbutton")));
  EXPECT_FALSE(Page.GridBox->item(3)->isHidden());
}

TEST_F(ModuleSetsPage, AnEmptyProjectSelectsNothingAndOffersOnlyANewSet) {
  Open(false);
  EXPECT_EQ(Page.ListBox->currentRow(), -1);
  EXPECT_EQ(Page.NameTextBox->text(), "");
  EXPECT_FALSE(IsOwnEnabled(Page.NameTextBox));
  EXPECT_EQ(Page.SetAddressSpinBox->value(), 11);
  for (QPushButton* button : {Page.SaveButton, Page.DeleteButton, Page.ModulesButton, Page.ViewButton, Page.LinksButton})
    EXPECT_FALSE(IsOwnEnabled(button)) << button->objectName().toStdString();
  EXPECT_TRUE(Page.AddListBoxItem->isEnabled());
  EXPECT_FALSE(Page.DuplicateListBoxItem->isEnabled());
  EXPECT_TRUE(IsOwnEnabled(Page.AddButton));
  EXPECT_EQ(Page.GridBox->count(), 1); // the add tile
}

TEST_F(ModuleSetsPage, TheNumberOfSetsIsLimitedBySchemeAndFreedByADelete) {
  struct TCase {
    bool Advanced;
    int Limit;
  } cases[] = {{false, 9}, {true, 32}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Limit);
    ModuleSets().DeleteAllSets();
    ModuleSets().AdvancedAddressing = c.Advanced;
    for (int i = 1; i <= c.Limit; ++i)
      AddSet(static_cast<uint8_t>(c.Advanced ? i : 10 + i), "Set " + std::to_string(i));
    Open(false);
    EXPECT_FALSE(Page.AddListBoxItem->isEnabled());
    EXPECT_FALSE(Page.DuplicateListBoxItem->isEnabled());
    EXPECT_FALSE(IsOwnEnabled(Page.AddButton));

    TMessageBox::SetNextAnswer(mrYes);
    Click(Page.DeleteButton);
    EXPECT_EQ(Page.ListBox->count(), c.Limit - 1);
    EXPECT_TRUE(Page.AddListBoxItem->isEnabled());
    EXPECT_TRUE(Page.DuplicateListBoxItem->isEnabled());
    EXPECT_TRUE(IsOwnEnabled(Page.AddButton));
  }
}

TEST_F(ModuleSetsPage, SaveRefusesWhatWouldBreakTheProjectAndKeepsTheEdits) {
  ModuleSets().AdvancedAddressing = true;
  ModuleSets().InterfaceAddress = 100;
  AddSet(11, "Group 1");
  AddSet(12, "Group 2");
  Open(false);
  struct TCase {
    int Row; // -1: a new set
    const char* Name;
    int Address; // 0: not changed
    const char* Error;
    const char* Saved; // the set as saved
  } cases[] = {
      {0, "   ", 0, "Specified name is invalid.\nPlease insert a different name.", ""},
      {0, "group 2", 0, "A module set with the same name is already present.\nPlease insert a different name.", ""},
      {0, "Group 1", 12, "A module set with the same address is already present.\nPlease insert a different address.",
       ""},
      {0, "Group 1", 100, "A module set with the same address is already present.\nPlease insert a different address.",
       ""},
      {-1, "GROUP 2", 0, "A module set with the same name is already present.\nPlease insert a different name.", ""},
      {-1, "Hall", 12, "A module set with the same address is already present.\nPlease insert a different address.",
       ""},
      {-1, "Hall", 100, "A module set with the same address is already present.\nPlease insert a different address.",
       ""},
      // Accepted: blanks go, a change of letter case of the set's own name, the same name.
      {0, "  Hall\t ", 0, "", "Hall@11"},
      {0, "HALL", 0, "", "HALL@11"},
      {1, "Group 2", 20, "", "Group 2@20"},
      {-1, "Annex", 0, "", "Annex@101"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Row << " '" << c.Name << "' " << c.Address);
    const std::vector<std::string> before = ProjectSets();
    Select(0); // drops the edits of the case before
    if (c.Row < 0)
      Page.AddListBoxItem->trigger();
    else
      Select(c.Row);
    TypeName(c.Name);
    if (c.Address)
      Page.SetAddressSpinBox->setValue(c.Address);

    const std::string error = Save();

    if (*c.Error) {
      EXPECT_EQ(error, SavingError + std::string(c.Error));
      EXPECT_EQ(ProjectSets(), before);
      EXPECT_TRUE(IsOwnEnabled(Page.SaveButton));
      EXPECT_EQ(Page.ListBox->currentRow(), c.Row);
    } else {
      EXPECT_EQ(error, "");
      TModuleSet* set = Page.SelectedSet();
      ASSERT_NE(set, nullptr);
      EXPECT_EQ(set->GetName() + "@" + std::to_string(set->GetAddress()), c.Saved);
      EXPECT_FALSE(IsOwnEnabled(Page.SaveButton));
      EXPECT_EQ(Page.HintLabel->text(), "Module set saved");
      EXPECT_TRUE(ModuleSets().Modified);
      EXPECT_EQ(TiledSets(), ListedSets());
    }
  }
  EXPECT_THAT(ListedSets(), ElementsAre("HALL@11", "Group 2@20", "Annex@101"));
}

TEST_F(ModuleSetsPage, NamesAreCutTo16CharactersAndAddressesMoveOnlyWhenChanged) {
  // A set outside the decade of the basic interface: the box shows its real address, marked,
  // and says how to mend it.
  AddSet(3, "Line A");
  Open(false);
  EXPECT_EQ(Page.SetAddressSpinBox->value(), 3);
  EXPECT_EQ(NumberState(Page.SetAddressSpinBox), TNumberState::Limited);
  const std::string outside = "Address 3 is outside the scheme (11 to 19): choose one in it.";
  EXPECT_EQ(Page.HintLabel->text().toStdString(), outside);
  EXPECT_EQ(Page.SetAddressSpinBox->toolTip().toStdString(), outside);

  // Blanks at the ends do not count: the 16 characters are the name's.
  TypeName("  Main board of the plant X");
  EXPECT_EQ(Page.NameTextBox->text(), "  Main board of th  ");
  EXPECT_EQ(Save(), "");
  EXPECT_EQ(ProjectSets(), std::vector<std::string>{"Main board of th@3"});
  EXPECT_EQ(Page.NameTextBox->text(), "Main board of th");
  SavePicture("modsets-address-outside");

  // The first change of the user takes the scheme's range again: the step up lands in it.
  Page.SetAddressSpinBox->stepUp();
  EXPECT_EQ(Page.SetAddressSpinBox->value(), 11);
  EXPECT_EQ(NumberState(Page.SetAddressSpinBox), TNumberState::Good);
  Page.SetAddressSpinBox->setValue(14);
  EXPECT_EQ(Save(), "");
  EXPECT_EQ(ProjectSets(), std::vector<std::string>{"Main board of th@14"});
}

TEST_F(ModuleSetsPage, ANewSetFollowsItsAddressWithItsNameUntilTheUserTypes) {
  AddSet(11, "Group 11");
  AddSet(12, "Group 12");
  Open(false);

  Page.AddListBoxItem->trigger();
  EXPECT_EQ(Page.ListBox->currentRow(), -1);
  EXPECT_EQ(Page.SetAddressSpinBox->value(), 13);
  EXPECT_EQ(Page.NameTextBox->text(), "Group 13");
  EXPECT_TRUE(IsOwnEnabled(Page.SaveButton));
  EXPECT_FALSE(IsOwnEnabled(Page.ModulesButton));
  EXPECT_FALSE(IsOwnEnabled(Page.DeleteButton));
  EXPECT_TRUE(ModuleSets().GetSets().size() == 2u); // nothing added before Save

  Page.SetAddressSpinBox->setValue(15);
  EXPECT_EQ(Page.NameTextBox->text(), "Group 15");
  QTest::keyClicks(Page.NameTextBox, "b");
  Page.SetAddressSpinBox->setValue(16);
  EXPECT_EQ(Page.NameTextBox->text(), "Group 15b");

  EXPECT_EQ(Save(), "");
  EXPECT_THAT(ListedSets(), ElementsAre("Group 11@11", "Group 12@12", "Group 15b@16"));
  EXPECT_EQ(Page.ListBox->currentRow(), 2);
  EXPECT_TRUE(IsOwnEnabled(Page.ModulesButton));

  // The add tile of the grid starts a new set in the list view.
  Page.TabControl->SetItemIndex(1);
  Click(Tile(Page.GridBox->count() - 1)->findChild<QPushButton*>("background"));
  EXPECT_EQ(Page.TabControl->ItemIndex(), 0);
  EXPECT_EQ(Page.NameTextBox->text(), "Group 17");
}

TEST_F(ModuleSetsPage, DuplicateCopiesTheModulesUnderTheNextFreeAddress) {
  AddSet(11, "Meters", {Meter, Meter});
  Open(false);
  ModuleSets().Modified = false;

  Page.DuplicateListBoxItem->trigger();

  EXPECT_THAT(ListedSets(), ElementsAre("Meters@11", "Group 12@12"));
  EXPECT_EQ(Page.ListBox->currentRow(), 1);
  EXPECT_EQ(Page.SelectedSet()->GetModules().size(), 2u);
  EXPECT_EQ(Page.HintLabel->text(), "Module set duplicated");
  EXPECT_TRUE(ModuleSets().Modified);
  EXPECT_FALSE(IsOwnEnabled(Page.SaveButton));
}

TEST_F(ModuleSetsPage, DeleteSelectsTheSetAtTheSamePlaceOrTheLast) {
  AddSet(11, "A");
  AddSet(12, "B");
  AddSet(13, "C");
  Open(false);

  Select(2);
  TMessageBox::SetNextAnswer(mrNo);
  Click(Page.DeleteButton);
  EXPECT_EQ(ListedSets().size(), 3u);

  TMessageBox::SetNextAnswer(mrYes);
  Click(Page.DeleteButton);
  EXPECT_THAT(ListedSets(), ElementsAre("A@11", "B@12"));
  EXPECT_EQ(Page.ListBox->currentRow(), 1);
  EXPECT_EQ(Page.HintLabel->text(), "Module set deleted");

  // From the grid: its delete button.
  TMessageBox::SetNextAnswer(mrYes);
  Click(Tile(0)->findChild<QPushButton*>("deletebutton"));
  EXPECT_THAT(TiledSets(), ElementsAre("B@12"));
  EXPECT_EQ(ListedSets(), TiledSets());
  EXPECT_EQ(Page.ListBox->currentRow(), 0);

  TMessageBox::SetNextAnswer(mrYes);
  Click(Page.DeleteButton);
  EXPECT_EQ(Page.ListBox->currentRow(), -1);
  EXPECT_TRUE(ModuleSets().GetSets().empty());
  EXPECT_EQ(Page.GridBox->count(), 1);
}

TEST_F(ModuleSetsPage, EditButtonOfATileOpensItsSetInTheListView) {
  AddSet(11, "A");
  AddSet(12, "B");
  Open(false);
  Click(Page.GridViewButton);
  EXPECT_EQ(Page.TabControl->ItemIndex(), 1);
  EXPECT_EQ(StyleLookup(Page.Root()), "RootDefaultStyle");

  Click(Tile(1)->findChild<QPushButton*>("editbutton"));

  EXPECT_EQ(Page.TabControl->ItemIndex(), 0);
  EXPECT_EQ(Page.NameTextBox->text(), "B");
}

TEST_F(ModuleSetsPage, UnsavedEditsAreLostOnlyWhenTheUserAgrees) {
  AddSet(11, "A");
  Open(false);
  TypeName("Changed");

  TMessageBox::SetNextAnswer(mrNo);
  Click(Page.findChild<QPushButton*>("BackButton"));
  EXPECT_EQ(MainForm().CurrentPage(), &Page);
  EXPECT_EQ(Page.NameTextBox->text(), "Changed");
  EXPECT_EQ(TMessageBox::Shown().back().Text,
            "You have unsaved changes.\n\nAre you sure you want to leave this page?");

  TMessageBox::SetNextAnswer(mrYes);
  Click(Page.findChild<QPushButton*>("BackButton"));
  EXPECT_EQ(MainForm().CurrentPage(), &MenuForm());
  EXPECT_EQ(ModuleSets().GetSets()[0]->GetName(), "A");
}

// The dialog as the user would fill it, through the page's seam.
class ModuleSetsInterfaceAddress : public ModuleSetsPage {
protected:
  void UseDialog(bool advanced, int address, int answer = mrYes) {
    Page.ShowInterfaceAddressDialog = [this, advanced, address, answer] {
      TInterfaceAddressForm& dialog = InterfaceAddressForm();
      dialog.show();
      (advanced ? dialog.AdvancedAddressingRadioButton : dialog.BasicAddressingRadioButton)->setChecked(true);
      (advanced ? dialog.AdvancedInterfaceAddressSpinBox : dialog.BasicInterfaceAddressSpinBox)->setValue(address);
      TMessageBox::SetNextAnswer(answer);
      dialog.setResult(mrNone);
      Click(dialog.OkButton);
      dialog.hide();
      ResetMessageBoxes();
      return dialog.result() == mrNone ? mrCancel : dialog.result();
    };
  }
};

TEST_F(ModuleSetsInterfaceAddress, SetsFollowTheInterfaceIntoItsDecadeAndTheProjectIsModified) {
  ModuleSets().AdvancedAddressing = true;
  AddSet(5, "Five");
  AddSet(15, "Fifteen");
  AddSet(30, "Thirty");
  Open(false);
  Select(1);
  ModuleSets().Modified = false;

  UseDialog(false, 20);
  Click(Page.InterfaceAddressButton);

  EXPECT_THAT(ProjectSets(), ElementsAre("Five@25", "Fifteen@21", "Thirty@22"));
  EXPECT_THAT(ListedSets(), ElementsAre("Fifteen@21", "Thirty@22", "Five@25"));
  EXPECT_EQ(ListedSets(), TiledSets());
  EXPECT_EQ(Page.NameTextBox->text(), "Fifteen"); // still selected
  EXPECT_EQ(Page.InterfaceAddressSpinBox->value(), 20);
  EXPECT_EQ(Page.SetAddressSpinBox->minimum(), 21);
  EXPECT_TRUE(IsShown(Page.BasicAddressingPanel));
  EXPECT_TRUE(ModuleSets().Modified);

  // Back to advanced: nothing moves, but the change is still a change.
  ModuleSets().Modified = false;
  UseDialog(true, 200);
  Click(Page.InterfaceAddressButton);
  EXPECT_THAT(ProjectSets(), ElementsAre("Five@25", "Fifteen@21", "Thirty@22"));
  EXPECT_EQ(Page.SetAddressSpinBox->maximum(), 247);
  EXPECT_TRUE(IsShown(Page.AdvancedAddressingPanel));
  EXPECT_TRUE(ModuleSets().Modified);

  // Answering No leaves the project as it was.
  ModuleSets().Modified = false;
  UseDialog(false, 50, mrNo);
  Click(Page.InterfaceAddressButton);
  EXPECT_EQ(ModuleSets().InterfaceAddress.load(), 200);
  EXPECT_TRUE(ModuleSets().AdvancedAddressing);
  EXPECT_FALSE(ModuleSets().Modified);
}

// Offline edits, saved to a project file and read back, give the same project.
TEST_F(ModuleSetsPage, OfflineEditsSurviveSavingAndReloadingTheProject) {
  MainForm().LoadProjectFile(OVRA_TEST_SOURCE_DIR "/field/data/projects/rich.xml");
  Open(false);
  const size_t loaded = ProjectSets().size();

  Select(0);
  TypeName("Renamed");
  ASSERT_EQ(Save(), "");
  Page.DuplicateListBoxItem->trigger();
  Page.AddListBoxItem->trigger();
  TypeName("Brand new");
  Page.SetAddressSpinBox->setValue(200);
  ASSERT_EQ(Save(), "");
  Select(1);
  TMessageBox::SetNextAnswer(mrYes);
  Click(Page.DeleteButton);
  const std::vector<std::string> edited = ProjectSets();
  ASSERT_EQ(edited.size(), loaded + 1);

  ASSERT_TRUE(ReopenProject("edited.xml"));
  Open(false);

  EXPECT_EQ(ProjectSets(), edited);
  EXPECT_TRUE(ModuleSets().AdvancedAddressing);
  EXPECT_EQ(ModuleSets().InterfaceAddress.load(), 12);
}

// ---- Online, against the simulated installation ----

class ModuleSetsOnline : public ModuleSetsPage {
protected:
  void SetUp() override {
    AddSet(1, "Incomer", {InputModule});
    AddSet(2, "Feeders", {Meter});
    Serve();
  }
  // The page online in the program's window, with the sample style and texts.
  void OpenShownOnline() {
    LoadSampleResources();
    global::Preferences().ComPort = Front->SlavePath();
    MainForm().show();
    Open(true);
  }
  // Whether both sets' icons, in the list and in the tiles, show that style.
  bool EveryIconShows(const char* style) {
    for (int row = 0; row < 2; ++row)
      for (QWidget* item : {ListItem(row), Tile(row)})
        if (StyleLookup(item->findChild<QLabel*>("commstatus")) != style)
          return false;
    return true;
  }
};

TEST_F(ModuleSetsOnline, OnlyARenameIsOfferedAndTheLoopRunsInReadOnceMode) {
  Open(true);
  EXPECT_TRUE(ModuleSets().IsVariablesLoopRunning());
  EXPECT_TRUE(ModuleSets().IsReadOnceMode());
  EXPECT_TRUE(IsShown(Page.OnlineIconPanel));
  EXPECT_EQ(ModuleSets().GetSets()[0]->GetModules()[0]->GetViewMask(), TModuleSetsForm::FastPollViewMask);

  EXPECT_TRUE(IsOwnEnabled(Page.NameTextBox));
  for (QWidget* control : std::initializer_list<QWidget*>{Page.AddButton, Page.DeleteButton, Page.SetAddressSpinBox,
                                                          Page.InterfaceAddressButton})
    EXPECT_FALSE(IsOwnEnabled(control)) << control->objectName().toStdString();
  EXPECT_TRUE(IsOwnEnabled(Page.ViewButton));
  EXPECT_TRUE(IsOwnEnabled(Page.LinksButton));
  EXPECT_FALSE(IsShown(ListItem(0)->findChild<QLabel*>("arrow")));
  EXPECT_TRUE(IsShown(ListItem(0)->findChild<TCheckBox*>("lightbutton")));
  EXPECT_FALSE(IsShown(Tile(0)->findChild<QPushButton*>("deletebutton")));
  EXPECT_TRUE(Page.GridBox->item(2)->isHidden()); // the add tile

  // The communication icons once the loop has read the sets.
  ASSERT_TRUE(WaitFor([] { return ModuleSets().GetSets()[1]->GetCommStatus() != commstate::None; }));
  Page.FormShow();
  ASSERT_TRUE(WaitFor([&] { return IsShown(ListItem(1)->findChild<QLabel*>("commstatus")); }));
  EXPECT_EQ(StyleLookup(ListItem(1)->findChild<QLabel*>("commstatus")), "IconCommunicationOk");
}

TEST_F(ModuleSetsOnline, ARenameIsWrittenToTheInstallationAndTakenBackWhenItFails) {
  Open(true);
  // Group 1 lies outside the basic decade of interface 10: the box shows it, the set stays.
  EXPECT_EQ(Page.SetAddressSpinBox->value(), 1);
  EXPECT_EQ(NumberState(Page.SetAddressSpinBox), TNumberState::Limited);
  TypeName("Hall A");
  EXPECT_EQ(Save(), "");
  EXPECT_EQ(ModuleSets().GetSets()[0]->GetName(), "Hall A");
  EXPECT_EQ(ModuleSets().GetSets()[0]->GetAddress(), 1);
  EXPECT_EQ(WithInstallation([](auto& i) { return i.Interface.GroupNames[1]; }), u"Hall A");
  EXPECT_THAT(ListedSets(), ElementsAre("Hall A@1", "Feeders@2"));

  // The interface no longer takes group names: it refuses the write.
  WithInstallation([](auto& i) { i.Interface.StoresGroupNames = false; });
  TypeName("Hall B");
  EXPECT_EQ(Save(), SavingError + std::string("Unable to transfer set name to display module."));
  EXPECT_EQ(ModuleSets().GetSets()[0]->GetName(), "Hall A");
  EXPECT_EQ(WithInstallation([](auto& i) { return i.Interface.GroupNames[1]; }), u"Hall A");
  EXPECT_TRUE(IsOwnEnabled(Page.SaveButton));
  EXPECT_EQ(Page.NameTextBox->text(), "Hall B");
}

TEST_F(ModuleSetsOnline, TheLightButtonTogglesTheLedsOfTheSetsModules) {
  Open(true);
  ClickLamp(ListItem(1));
  EXPECT_TRUE(WaitFor([&] { return WithInstallation([](auto& i) { return i.Modules[1].LedOn; }); }));
  EXPECT_TRUE(WaitFor([&] { return Lamp(ListItem(1))->isChecked() && Lamp(Tile(1))->isChecked(); }));
  EXPECT_FALSE(WithInstallation([](auto& i) { return i.Modules[0].LedOn; }));
  EXPECT_FALSE(Lamp(ListItem(0))->isChecked());
  ClickLamp(Tile(1));
  EXPECT_TRUE(WaitFor([&] { return !WithInstallation([](auto& i) { return i.Modules[1].LedOn; }); }));
  EXPECT_TRUE(WaitFor([&] { return !Lamp(ListItem(1))->isChecked() && !Lamp(Tile(1))->isChecked(); }));
}

// The LED button shows the devices' LEDs: a click changes nothing by itself; a request that
// nothing answers leaves the lamp as it was, also once the installation answers again; one
// that the devices take lights it, and one that fails then leaves it lit.
TEST_F(ModuleSetsOnline, TheLightButtonShowsTheDevicesLedsNotTheClick) {
  OpenShownOnline();
  ASSERT_TRUE(WaitFor([&] { return EveryIconShows("IconCommunicationOk"); }));
  ASSERT_TRUE(WaitFor([] { return !ModuleSets().IsFirstPass(); }));
  auto ledOn = [&] { return WithInstallation([](auto& i) { return i.Modules[0].LedOn; }); };
  for (const bool lit : {false, true}) {
    SCOPED_TRACE(lit ? "lit" : "dark");
    Front->SetStopped(true);
    ClickLamp(ListItem(0));
    EXPECT_EQ(Lamp(ListItem(0))->isChecked(), lit) << "the click itself";
    EXPECT_TRUE(WaitFor([&] { return EveryIconShows("IconCommunicationKo"); }));
    EXPECT_EQ(Lamp(ListItem(0))->isChecked(), lit);
    EXPECT_EQ(Lamp(Tile(0))->isChecked(), lit);
    if (!lit) {
      ASSERT_TRUE(SaveGrab(MainForm(), "modsets-online-led-unanswered.png"));
    }
    Front->SetStopped(false);
    EXPECT_TRUE(WaitFor([&] { return EveryIconShows("IconCommunicationOk"); }));
    EXPECT_EQ(Lamp(ListItem(0))->isChecked(), lit);
    EXPECT_EQ(ledOn(), lit);
    if (!lit) {
      ClickLamp(Tile(0));
      EXPECT_TRUE(WaitFor(ledOn));
      EXPECT_TRUE(WaitFor([&] { return Lamp(ListItem(0))->isChecked() && Lamp(Tile(0))->isChecked(); }));
    }
  }
  EXPECT_FALSE(Lamp(ListItem(1))->isChecked()) << "the other set";
  ASSERT_TRUE(SaveGrab(MainForm(), "modsets-online-led-lit.png"));
}

TEST_F(ModuleSetsOnline, EachLeavingButtonLeadsToItsPageAndEndsTheLoopOrNot) {
  struct TCase {
    const char* Button;
    bool LoopRuns;
    TPageForm* Page;
  } cases[] = {
      {"BackButton", false, &MenuForm()},       {"HomeButton", false, &MenuForm()},
      {"AppUpdateButton", false, &SettingsForm()}, {"ModulesButton", true, &ModulesForm()},
      // The list view starts its own polling in periodic mode.
      {"ViewButton", true, &ViewForm()},        {"LinksButton", false, &LinksForm()},
      {"ReportButton", true, &Page},
  };
  int reports = 0;
  Page.ShowProjectReport = [&] {
    ++reports;
    return int{mrOk};
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Button);
    MainForm().ShowHomePage();
    Open(true);
    Select(1);
    Page.findChild<QPushButton*>(c.Button)->show();

    Click(Page.findChild<QPushButton*>(c.Button));

    EXPECT_EQ(ModuleSets().IsVariablesLoopRunning(), c.LoopRuns);
    EXPECT_EQ(MainForm().CurrentPage(), c.Page);
  }
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(Page.HintLabel->text(), "Report successfully generated");
  EXPECT_EQ(ModulesForm().ModuleSet, ModuleSets().GetSets()[1].get());
  EXPECT_TRUE(ModulesForm().Online);
  EXPECT_TRUE(LinksForm().IsOnline());

  // Back from the modules page: the page is shown again, the loop still runs.
  Open(true);
  Click(Page.ModulesButton);
  Click(ModulesForm().findChild<QPushButton*>("BackButton"));
  EXPECT_EQ(MainForm().CurrentPage(), &Page);
  EXPECT_TRUE(ModuleSets().IsVariablesLoopRunning());
}

// What a user of scripts/run does: the demonstration installation read and imported, then a
// set renamed online; the installation keeps the new group name.
TEST_F(ModuleSetsPage, TheDemonstrationInstallationImportedAndASetRenamedOnline) {
  UseDemoInstallation();
  Serve();
  TModuleSets& project = ModuleSets();
  TFieldStructure structure;
  ASSERT_EQ(project.GetFieldStructure(structure, global::Preferences().ComPort), 0u);
  project.ImportFieldStructure(structure, false);
  project.SetInterfaceModel(static_cast<int32_t>(Installation.Interface.ObjectCode));
  ASSERT_TRUE(project.FindGroupNamesHolder());
  ASSERT_EQ(project.ReadGroupNames(), 0u);
  Open(true);
  ASSERT_THAT(ListedSets(),
              ElementsAre("Main switchboard@11", "Feeders@12", "Lighting@13", "Pumps@14", "Ventilation@15"));

  Select(1);
  TypeName("Feeders east");
  EXPECT_EQ(Save(), "");

  EXPECT_EQ(project.GroupNamesHolder, 13);
  EXPECT_EQ(WithInstallation([](auto& i) { return i.FindModuleById(0x130003)->GroupNames[12]; }), u"Feeders east");
  EXPECT_THAT(ListedSets(),
              ElementsAre("Main switchboard@11", "Feeders east@12", "Lighting@13", "Pumps@14", "Ventilation@15"));
  EXPECT_TRUE(project.IsVariablesLoopRunning());
}

TEST_F(ModuleSetsPage, PicturesOfBothViewsOnlineAndOffline) {
  LoadSampleResources();
  AddSet(1, "Main switchboard", {InputModule, OutputModule});
  AddSet(2, "Feeders", {Meter});
  AddSet(3, "Lighting");
  MainForm().show();
  Open(false);
  QCoreApplication::processEvents(); // pending layouts and polish, before the grab
  const QImage list = MainForm().grab().toImage();
  Click(Page.GridViewButton);
  QCoreApplication::processEvents(); // pending layouts and polish, before the grab
  const QImage grid = MainForm().grab().toImage();
  ASSERT_TRUE(SaveArtefact(list, "modsets-list.png"));
  ASSERT_TRUE(SaveArtefact(grid, "modsets-grid.png"));
  EXPECT_NE(list, grid);
}

// A rename that meets a cut link: every set that had answered, in both views, and the online
// dot of the header show the link lost within a refresh.
TEST_F(ModuleSetsOnline, AfterARenameMeetsACutLinkEverySetAndTheOnlineDotShowIt) {
  OpenShownOnline();
  ASSERT_TRUE(WaitFor([] {
    return ModuleSets().GetSets()[0]->GetCommStatus() == commstate::Succeeded &&
           ModuleSets().GetSets()[1]->GetCommStatus() == commstate::Succeeded;
  }));
  ASSERT_TRUE(WaitFor([&] { return EveryIconShows("IconCommunicationOk"); }));
  EXPECT_EQ(StyleLookup(Page.OnlineIconPanel), "iconOnline");

  Unplug();
  TypeName("Hall B");
  EXPECT_EQ(Save(), SavingError + std::string("Unable to transfer set name to display module."));
  EXPECT_TRUE(ModuleSets().IsLinkLost());
  EXPECT_TRUE(WaitFor([&] { return EveryIconShows("IconCommunicationKo"); }));
  EXPECT_TRUE(WaitFor([&] { return StyleLookup(Page.OnlineIconPanel) == "IconCommunicationKo"; }));
  EXPECT_TRUE(IsShown(Page.OnlineIconPanel));
  ASSERT_TRUE(SaveGrab(MainForm(), "modsets-online-link-lost.png"));
}

// A cable pulled on the installation's side (the port stays open, nothing answers): an LED
// request shows every set failed and the online dot the link lost within a refresh; once the
// installation answers again, every set is shown answering within a pass of the loop, though
// the page reads once and nothing of it is due.
TEST_F(ModuleSetsOnline, AnUnansweredLedShowsEverySetFailedUntilTheInstallationAnswersAgain) {
  OpenShownOnline();
  ASSERT_TRUE(WaitFor([&] { return EveryIconShows("IconCommunicationOk"); }));
  // The first pass has read everything: nothing is due any more.
  ASSERT_TRUE(WaitFor([] { return !ModuleSets().IsFirstPass(); }));

  Front->SetStopped(true);
  ClickLamp(ListItem(0));
  EXPECT_TRUE(WaitFor([&] { return EveryIconShows("IconCommunicationKo"); }));
  EXPECT_TRUE(WaitFor([&] { return StyleLookup(Page.OnlineIconPanel) == "IconCommunicationKo"; }));
  EXPECT_EQ(ModuleSets().GetSets()[0]->GetCommStatus(), commstate::Failed) << "the set that was asked";
  ASSERT_TRUE(SaveGrab(MainForm(), "modsets-online-no-answer.png"));

  Front->SetStopped(false);
  EXPECT_TRUE(WaitFor([&] { return EveryIconShows("IconCommunicationOk"); }));
  EXPECT_TRUE(WaitFor([&] { return StyleLookup(Page.OnlineIconPanel) == "iconOnline"; }));
  EXPECT_FALSE(ModuleSets().IsLinkLost());
}

// A healthy link: the page that reads once asks nothing more than what it is told to do. Two
// LED requests, one after the other, find only their own requests on the wire between them.
TEST_F(ModuleSetsOnline, OnAHealthyLinkTheReadOncePageAsksNothingMore) {
  Open(true);
  ASSERT_TRUE(WaitFor([] { return !ModuleSets().IsFirstPass(); }));
  ASSERT_TRUE(WaitFor([] {
    return ModuleSets().GetSets()[0]->GetCommStatus() == commstate::Succeeded &&
           ModuleSets().GetSets()[1]->GetCommStatus() == commstate::Succeeded;
  }));
  auto ledOn = [&] { return WithInstallation([](auto& i) { return i.Modules[0].LedOn; }); };
  // Each LED request: service, diagnostic, the LED, leaving service; all to the interface. The
  // LED is seen on before the request that leaves the service level has arrived, so the count
  // is taken once each request is whole.
  const size_t before = Requests().size();
  auto sequencesDone = [&](size_t sequences) { return WaitFor([&] { return Requests().size() >= before + 4 * sequences; }); };
  ClickLamp(ListItem(0));
  ASSERT_TRUE(WaitFor(ledOn));
  ASSERT_TRUE(sequencesDone(1));
  ClickLamp(ListItem(0));
  ASSERT_TRUE(WaitFor([&] { return !ledOn(); }));
  ASSERT_TRUE(sequencesDone(2));
  // An extra request would come later in the pass that served the LED, or in a later one: the
  // count is taken once a whole further pass has ended. The loop lowers the first-pass flag at
  // the end of every pass, and this page's loop keeps its read-once marks, so raising the flag
  // changes nothing else: the first wait ends the pass under way, the second a whole one.
  for (int pass = 0; pass < 2; ++pass) {
    ModuleSets().SetFirstPass(true);
    ASSERT_TRUE(WaitFor([] { return !ModuleSets().IsFirstPass(); }));
  }
  const auto requests = Requests();
  EXPECT_EQ(requests.size(), before + 8);
  for (size_t i = before; i < requests.size(); ++i)
    EXPECT_EQ(requests[i].first, ModuleSets().InterfaceAddress.load()) << i;
}

TEST_F(ModuleSetsOnline, EveryTextOfTheOnlineViewsIsWholeInItsPicture) {
  OpenShownOnline();
  ASSERT_TRUE(WaitFor([] { return ModuleSets().GetSets()[1]->GetCommStatus() != commstate::None; }));
  Page.FormShow();
  ExpectEveryTextWhole(MainForm(), "modsets-online.png");
  Click(Page.GridViewButton);
  ExpectEveryTextWhole(MainForm(), "modsets-online-grid.png");
}

} // namespace

namespace {

TEST_F(ModuleSetsPage, TextsFollowTheLanguageAndTranslatedFormatsStaySafe) {
  WriteSettings(platform::TRegistryPart::User, R"({"LanguageId": "it-IT"})");
  LoadSampleResources();
  AddSet(11, "Uno");
  Open(false);

  EXPECT_EQ(Page.findChild<QLabel*>("HeaderTitleLabel")->text(), "Gruppi di moduli");
  EXPECT_EQ(Page.SaveButton->text(), "Salva");
  EXPECT_EQ(Page.GridViewButton->text(), "vista a griglia");
  EXPECT_EQ(InterfaceAddressForm().OkButton->text(), "OK");
  EXPECT_EQ(InterfaceAddressForm().AdvancedAddressingRadioButton->text(), "Avanzato");

  TypeName("   ");
  EXPECT_EQ(Save(), "Si è verificato un errore salvando il gruppo di moduli.\nIl nome indicato non è valido.\nInserire "
                    "un nome diverso.");
  TMessageBox::SetNextAnswer(mrYes); // leave the refused edit
  Page.AddListBoxItem->trigger();
  EXPECT_EQ(Page.NameTextBox->text(), "Gruppo 12");
}

} // namespace
