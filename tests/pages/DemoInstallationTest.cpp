// The installations that scripts/run serves, driven as a person tries them: the demonstration
// installation read and continued, then every page of the menu used on it to the end; the
// faulty installation read, each of its faults on the module list.
#include "tests/pages/PageFixture.h"
#include "tests/support/WaitFor.h"

#include "field/Module.h"
#include "field/ModuleSet.h"
#include "field/ModuleSets.h"
#include "field/ModulesLink.h"
#include "pages/automation/Alarms.h"
#include "pages/automation/LinkCfg.h"
#include "pages/automation/Links.h"
#include "pages/automation/View.h"
#include "pages/automation/ViewGrid.h"
#include "pages/commissioning/ModList.h"
#include "pages/commissioning/ModSets.h"
#include "pages/commissioning/Modules.h"
#include "shell/top/Main.h"
#include "shell/top/Menu.h"
#include "shell/MessageBox.h"
#include "shellcore/UiTextHandler.h"

#include <gmock/gmock.h>

#include <QLabel>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>

namespace {

using testing::ElementsAre;
using testsupport::WaitFor;

constexpr uint64_t TripUnitId = 0x110001, OutputsId = 0x120004;

class DemoInstallationTest : public testsupport::TPageTest {
protected:
  // Selects the item of a combo box that holds the module, as the user's choice does.
  static void ChooseModule(TComboBox* combo, uint64_t id) {
    for (int i = 0; i < combo->count(); ++i)
      if (const auto* module = static_cast<TModule*>(combo->itemData(i).value<void*>()); module && module->Id == id)
        return combo->SetItemIndex(i);
    ADD_FAILURE() << "module " << std::hex << id << " not offered";
  }
  // Selects the first entity that the combo box offers.
  static void ChooseFirstEntity(TComboBox* combo) {
    for (int i = 0; i < combo->count(); ++i)
      if ((combo->itemData(i).toUInt() & 0xFFFF) != 0)
        return combo->SetItemIndex(i);
    ADD_FAILURE() << "no entity offered";
  }
  // Leaves the current page by its Home button, as the user does (which stops the loop it ran).
  static void GoHome() {
    auto* home = MainForm().CurrentPage()->findChild<QPushButton*>("HomeButton");
    ASSERT_NE(home, nullptr);
    Click(home);
    ASSERT_EQ(MainForm().CurrentPage(), &MenuForm());
  }
  std::vector<fieldsim::TSimLink> SimLinks() {
    return WithInstallation([](fieldsim::TSimInstallation& i) { return i.Interface.Links; });
  }
};

// Read -> Continue imports every module of every set; then a link with the trip unit as its
// trigger, the trip unit's protection on the View page, the grid of the five sets, the alarms.
TEST_F(DemoInstallationTest, EveryPageIsUsedToTheEndAfterReadAndContinue) {
  UseDemoInstallation();
  ServeLive();
  TModuleSets& project = ModuleSets();

  // Read: every device is usable, none is refused.
  PressMenuButton(MenuForm().UsbImportButton);
  TModuleListForm& list = ModuleListForm();
  ASSERT_EQ(MainForm().CurrentPage(), &list);
  ASSERT_EQ(list.FieldStructure.Entries.size(), 1 + Installation.Modules.size());
  for (const TFieldStructureEntry& entry : list.FieldStructure.Entries)
    EXPECT_LT(entry.CheckCode, 5) << std::hex << entry.Id;
  EXPECT_EQ(list.FieldStructure.UsableCount, list.FieldStructure.Entries.size());
  ASSERT_TRUE(list.UsbImportContinueButton->isEnabled());
  Click(list.UsbImportContinueButton);

  // Continue: every module imported, with the group names the display keeps, and the link.
  ASSERT_EQ(MainForm().CurrentPage(), &ModuleSetsForm());
  for (const fieldsim::TSimModule& module : Installation.Modules)
    EXPECT_NE(project.FindModuleById(module.Id), nullptr) << module.Text;
  std::vector<std::string> names;
  for (const auto& set : project.GetSets())
    names.push_back(set->GetName());
  EXPECT_THAT(names, ElementsAre("Main switchboard", "Feeders", "Lighting", "Pumps", "Ventilation"));
  EXPECT_EQ(project.GetLinks().size(), 1u);

  // Push & link: the trip unit triggers an output, saved online and programmed in the interface.
  ASSERT_NO_FATAL_FAILURE(GoHome());
  PressMenuButton(MenuForm().LinksConfigButton);
  ASSERT_EQ(MainForm().CurrentPage(), &LinksForm());
  EXPECT_EQ(project.GetLinks().size(), 1u);
  Click(LinksForm().AddButton);
  TLinkConfigForm& link = LinkConfigForm();
  ASSERT_EQ(MainForm().CurrentPage(), &link);
  ChooseModule(link.TriggerModuleComboBox, TripUnitId);
  ChooseFirstEntity(link.TriggerEntityComboBox);
  ChooseModule(link.ActionModuleComboBox, OutputsId);
  ChooseFirstEntity(link.ActionEntityComboBox);
  ASSERT_TRUE(link.SaveButton->isEnabled());
  Click(link.SaveButton);
  EXPECT_EQ(link.HintLabel->text(), "Link saved");
  ASSERT_EQ(project.GetLinks().size(), 2u);
  EXPECT_EQ(project.GetLinks()[1]->Trigger->Id, TripUnitId);
  EXPECT_THAT(SimLinks(), testing::Contains(fieldsim::TSimLink{TripUnitId, OutputsId}));

  // View: the incoming breaker's protection, read from its trip unit.
  ASSERT_NO_FATAL_FAILURE(GoHome());
  MenuForm().TabControl->SetItemIndex(0);
  Click(MenuForm().ViewButton);
  TViewForm& view = ViewForm();
  ASSERT_EQ(MainForm().CurrentPage(), &view);
  ASSERT_EQ(view.SelectedSet()->GetName(), "Main switchboard");
  ASSERT_TRUE(view.IsTabItemShown(view.ProtectionTabItem));
  view.SelectTabItem(view.ProtectionTabItem);
  QLabel* temperature = view.findChild<QLabel*>("TemperatureLabel");
  ASSERT_NE(temperature, nullptr);
  EXPECT_TRUE(WaitFor([&] {
    view.UpdateTimerTimer();
    return temperature->text().endsWith("°C") && !temperature->text().startsWith("-");
  })) << temperature->text().toStdString();
  ASSERT_TRUE(SaveGrab(MainForm(), "demo-protection.png"));

  // The grid: a tile per set.
  Click(view.GridViewButton);
  ASSERT_EQ(MainForm().CurrentPage(), &ViewGridForm());
  EXPECT_EQ(ViewGridForm().GridBox->count(), 5);
  ASSERT_NO_FATAL_FAILURE(GoHome());
  EXPECT_FALSE(project.IsVariablesLoopRunning());

  // Alarms: the interface's three.
  MenuForm().TabControl->SetItemIndex(0);
  Click(MenuForm().AlarmsButton);
  ASSERT_EQ(MainForm().CurrentPage(), &AlarmsForm());
  EXPECT_EQ(AlarmsForm().Cells().size(), 3u * 4u);

  // Edit configuration online: the installation matches the project, and Continue writes it.
  ASSERT_NO_FATAL_FAILURE(GoHome());
  PressMenuButton(MenuForm().EditOnlineButton);
  if (MainForm().CurrentPage() == &list) {
    for (const TFieldStructureEntry& entry : list.FieldStructure.Entries)
      EXPECT_LT(entry.CheckCode, 5) << std::hex << entry.Id;
    ASSERT_TRUE(list.UsbImportContinueButton->isEnabled());
    Click(list.UsbImportContinueButton);
  }
  EXPECT_EQ(MainForm().CurrentPage(), &ModuleSetsForm());
  EXPECT_EQ(project.GetSets().size(), 5u);
  EXPECT_TRUE(Unanswered.empty()) << Unanswered.front();
}

// What scripts/run opens: a copy of the demonstration project, which holds every module of the
// demonstration installation. "Edit configuration online" compares the two: nothing is
// unmatched either way, so the page goes on to the module sets by itself; with the interface's
// clock to set it waits for the user, Continue enabled, and Continue goes on.
TEST_F(DemoInstallationTest, EditingOnlineFindsTheDemonstrationProjectWhole) {
  const std::filesystem::path file = Temp.Path() / "demo-project.xml";
  std::filesystem::copy_file(OVRA_TEST_SOURCE_DIR "/../tools/fieldsim/demo-project.xml", file);
  MainForm().LoadProjectFile(file.string());
  UseDemoInstallation();
  ServeLive();
  TModuleSets& project = ModuleSets();
  ASSERT_EQ(project.GetSets().size(), 5u);
  TModuleListForm& list = ModuleListForm();
  // The result cells of the table that say a module has no counterpart, on either side.
  const auto unmatchedShown = [&] {
    std::vector<std::string> hints;
    for (const QLabel* cell : list.UsbImportTablePanel->findChildren<QLabel*>())
      if (cell->isVisibleTo(list.UsbImportTablePanel) && cell->toolTip().contains("has not correspondence"))
        hints.push_back(cell->toolTip().toStdString());
    return hints;
  };

  // What the modules hold, and the group names: the project holds only some settings, and
  // writing it changes none of them (a setting it does not hold is left as the device has it).
  const auto fieldState = [&] {
    return WithInstallation([](fieldsim::TSimInstallation& i) {
      std::map<uint64_t, std::map<uint16_t, uint16_t>> registers;
      for (const fieldsim::TSimModule& module : i.Modules)
        registers[module.Id] = module.Map.HoldingRegisters;
      return std::pair{registers, i.Interface.GroupNames};
    });
  };
  const auto before = fieldState();

  PressMenuButton(MenuForm().EditOnlineButton);
  EXPECT_EQ(MainForm().CurrentPage(), &ModuleSetsForm());
  EXPECT_TRUE(fieldState() == before);
  ASSERT_EQ(list.FieldStructure.Entries.size(), 1 + Installation.Modules.size());
  for (const TFieldStructureEntry& entry : list.FieldStructure.Entries)
    EXPECT_EQ(entry.CheckCode, fccNone) << std::hex << entry.Id;

  ASSERT_NO_FATAL_FAILURE(GoHome());
  WithInstallation([](fieldsim::TSimInstallation& installation) {
    installation.Interface.Map.HoldingRegisters[146] = static_cast<uint16_t>(45 << 8);
    installation.Interface.ClockSetAt = std::chrono::steady_clock::now();
  });
  PressMenuButton(MenuForm().EditOnlineButton);
  ASSERT_EQ(MainForm().CurrentPage(), &list);
  for (const TFieldStructureEntry& entry : list.FieldStructure.Entries)
    EXPECT_LT(entry.CheckCode, FirstFieldErrorCode) << std::hex << entry.Id;
  EXPECT_THAT(unmatchedShown(), testing::IsEmpty());
  EXPECT_EQ(list.UsbImportResultLabel2->text().toStdString(),
            "Press “Continue” to export project data or press “Refresh” to retry.");
  ASSERT_TRUE(SaveGrab(MainForm(), "demo-edit-online.png"));
  ASSERT_TRUE(list.UsbImportContinueButton->isEnabled());
  Click(list.UsbImportContinueButton);
  EXPECT_EQ(MainForm().CurrentPage(), &ModuleSetsForm());
  EXPECT_EQ(project.GetSets().size(), 5u);
  EXPECT_TRUE(Unanswered.empty()) << Unanswered.front();
  // Continue wrote the project's settings: the meters keep the network (3P + N, 2P) and the
  // supply that the installation held.
  const auto options = [&](uint64_t id) {
    return WithInstallation([id](fieldsim::TSimInstallation& i) { return i.FindModuleById(id)->Map.HoldingRegisters[0x5000]; });
  };
  EXPECT_EQ(options(0x120005), 0x3400);
  EXPECT_EQ(options(0x130001), 0x1100);
  EXPECT_TRUE(fieldState() == before);
}

// The faulty installation: each fault on the module list, the fresh module pre-addressed.
TEST_F(DemoInstallationTest, TheFaultyInstallationShowsEachFaultOnTheModuleList) {
  UseInstallationFile("faulty-installation.txt");
  Serve();
  ResetMessageBoxes();
  TMessageBox::SetNextAnswer(mrOk);
  PressMenuButton(MenuForm().UsbImportButton);
  TModuleListForm& list = ModuleListForm();
  ASSERT_EQ(MainForm().CurrentPage(), &list);
  EXPECT_THAT(Boxes(), ElementsAre("Arbitrary addresses has been preprogrammed on fresh modules.\n"
                                   "Their addresses are highlighted."));
  std::map<uint64_t, const TFieldStructureEntry*> entries;
  for (const TFieldStructureEntry& entry : list.FieldStructure.Entries)
    entries[entry.Id] = &entry;
  ASSERT_EQ(entries.size(), 1 + Installation.Modules.size());
  EXPECT_EQ(entries[0x2000]->CheckCode, fccDesyncRtc);
  EXPECT_EQ(entries[0x210001]->CheckCode, fccDuplicatedFunction);
  EXPECT_EQ(entries[0x210002]->CheckCode, fccDuplicatedFunction);
  EXPECT_EQ(entries[0x220001]->CheckCode, fccIncompatibleFw);
  EXPECT_EQ(entries[0x220002]->CheckCode, fccInvalidFw);
  // The fresh module took the first free address and keeps it.
  EXPECT_TRUE(ModuleSets().IsPreprogrammed(0x230001));
  EXPECT_EQ(entries[0x230001]->Address, 3);
  EXPECT_EQ(WithInstallation([](fieldsim::TSimInstallation& i) { return i.FindModuleById(0x230001)->Address; }), 3);
  // The silent module is listed, its firmware unread, and its row says that it does not
  // answer, with the failed-exchange icon and not the good result's.
  EXPECT_EQ(entries[0x240001]->VersionCount, 0u);
  EXPECT_TRUE(entries[0x240001]->NotAnswering);
  EXPECT_FALSE(entries[0x230001]->NotAnswering);
  const auto row = entries[0x240001] - list.FieldStructure.Entries.data();
  const QLabel* result = list.findChild<QLabel*>("UsbAddressingErrorLabel" + QString::number(row));
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->findChild<QLabel*>("text")->text(), "Does not answer");
  EXPECT_TRUE(result->findChild<QLabel*>("iconnoanswer")->isVisibleTo(result));
  EXPECT_FALSE(result->findChild<QLabel*>("iconok")->isVisibleTo(result));
  EXPECT_FALSE(result->toolTip().isEmpty());
  EXPECT_FALSE(list.UsbAddressingContinueButton->isHidden());
  ASSERT_TRUE(SaveGrab(MainForm(), "faulty-modlist.png"));
}

// Each meter of the demonstration installation, read and continued as a new user does, shows
// on the modules page the network its type offers and a supply direction, in every sample
// language (pictures: build/tests/pages/artefacts/demo-meter-*.png).
class DemoMetersTest : public testsupport::TPageTest {
protected:
  DemoMetersTest() : TPageTest(TResources::AsAtStartUp) {}
  ~DemoMetersTest() override { UiTextHandler().SetLanguage("en-EN", true); }
};

TEST_F(DemoMetersTest, EachMeterShowsTheNetworkItsTypeOffersAndASupply) {
  UseDemoInstallation();
  ServeLive();
  MainForm().show();
  PressMenuButton(MenuForm().UsbImportButton);
  ASSERT_EQ(MainForm().CurrentPage(), &ModuleListForm());
  Click(ModuleListForm().UsbImportContinueButton);
  TModuleSetsForm& sets = ModuleSetsForm();
  ASSERT_EQ(MainForm().CurrentPage(), &sets);
  TModulesForm& modules = ModulesForm();
  struct TMeter {
    const char* Set;
    uint64_t Id;
    const char* Network;    // the choice its type offers, shown
    uint32_t NetworkCode;   // and its code, as the installation holds it
  };
  const TMeter meters[] = {{"Feeders", 0x120005, "MsNetwork3PhComboBox", 0x34},
                           {"Lighting", 0x130001, "MsNetwork1PhComboBox", 0x11}};
  const std::map<std::string, std::string> downstream = {{"en-EN", "downstream"}, {"fr-FR", "aval"}, {"it-IT", "a valle"}};
  for (const auto& [language, supply] : downstream) {
    UiTextHandler().SetLanguage(language, true);
    for (const TMeter& meter : meters) {
      SCOPED_TRACE(language + " " + meter.Set);
      MainForm().ShowPage(sets.Scene());
      for (int row = 0; row < sets.ListBox->count(); ++row) {
        sets.ListBox->SetItemIndex(row);
        if (sets.SelectedSet()->GetName() == meter.Set)
          break;
      }
      ASSERT_EQ(sets.SelectedSet()->GetName(), meter.Set);
      Click(sets.ModulesButton);
      ASSERT_EQ(MainForm().CurrentPage(), &modules);
      ASSERT_TRUE(modules.LeftTitleLabel->text().endsWith(meter.Set)) << modules.LeftTitleLabel->text().toStdString();
      for (int row = 0; row < modules.ListBox->count(); ++row) {
        modules.ListBox->SetItemIndex(row);
        if (modules.SelectedModule()->Id == meter.Id)
          break;
      }
      ASSERT_EQ(modules.SelectedModule()->Id, meter.Id);
      if (IsShown(modules.AdvancedButton))
        Click(modules.AdvancedButton);
      auto* network = modules.findChild<TComboBox*>(meter.Network);
      ASSERT_NE(network, nullptr);
      EXPECT_TRUE(IsShown(network));
      EXPECT_EQ(network->currentData().toUInt(), meter.NetworkCode);
      EXPECT_FALSE(network->currentText().isEmpty());
      EXPECT_EQ(modules.MsSupplyComboBox->currentText().toStdString(), supply);
      EXPECT_TRUE(SaveGrab(MainForm(), "demo-meter-" + std::string(meter.Set) + "-" + language + ".png"));
    }
  }
}

} // namespace
