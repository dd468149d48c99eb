// The module list page's firmware column and row actions against the simulated installation:
// the firmware check's flags and cells, the selection boxes, the upgrade of the selected
// devices through the upgrader plug-in, the diagnostic LED, the interface clock, the
// universal-module configuration hook and the help callout.
#include "shell/CalloutPanel.h"
#include "tests/pages/PageFixture.h"
#include "tests/support/ForwardingUpgrader.h"
#include "tests/support/WaitFor.h"

#include "field/ModuleModels.h"
#include "field/ModuleSets.h"
#include "field/fwupgrade/FirmwareUpgrader.h"
#include "pages/commissioning/FwUpgrad.h"
#include "pages/commissioning/ModList.h"
#include "shellcore/GlobalRecords.h"
#include "shellcore/UiTextHandler.h"
#include "shell/top/Main.h"
#include "shell/top/Menu.h"
#include "shell/MessageBox.h"
#include "tools/fieldsim/ModelMaps.h"

#include <gmock/gmock.h>

#include <QCoreApplication>
#include <QFrame>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {
using testing::HasSubstr;
using testing::Not;
using fieldsim::Version;

// These object codes pick the catalogue models that Package, AddVersioned and FindModule work
// with. The tests also compare them with an entry's ObjectCode and use them to look up display
// names.
constexpr uint32_t Interface = 0x4001, InputModule = 0x4101, OutputModule = 0x410A, Display = 0x4003,
                   UniversalCommand = 0x420A, ContactorCommand = 0x410C;
// These are the part ids written into the version records and the package entries. The upgrade
// list reports them back as PartId.
constexpr uint32_t InterfaceOwnPart = 17, InputPart = 1;

// Each test builds a simulated installation, serves it, opens the module list page and then drives
// the page's widgets. The page's hooks and the upgrade dialog are shared between tests, so the
// fixture saves them when it is built and puts them back when it is destroyed.
class ModuleListFirmwareTest : public testsupport::TPageTest {
protected:
  // Page is declared before the saved hooks, so it is already bound when KeptConfigureUniversal
  // reads Page.ConfigureUniversal during member initialisation.
  TModuleListForm& Page = ModuleListForm();

  // The interface's rotary switch is set (the basic scheme); the group names stay where the
  // installation keeps them.
  ModuleListFirmwareTest() : TPageTest(TResources::AsAtStartUp) {
    InterfaceKeepsGroupNames = false;
    // A nonzero switch gives the import tab, with its UsbImport widgets. The addressing test sets
    // it to 0 and checks that the page's TabPrefix is "UsbAddressing".
    Installation.Interface.RotaryAddress = 10;
    // Every test starts from the home page, so the menu press in Import is what brings up the
    // module list page.
    MainForm().ShowHomePage();
    // The record holds the part, a version of (1,0,0), the firmware 1.4.2 and a boot version.
    // Against the 1.5.0 package in the first test, this is the interface's outdated firmware.
    Installation.Interface.Versions = {{InterfaceOwnPart, Version(1, 0, 0), Version(1, 4, 2), Version(1, 0, 0)}};
  }
  // CreateUpgrader is static and the upgrade form is shared, so a test's replacement would
  // otherwise outlive the test. Restoring Page.ConfigureUniversal undoes the hook the
  // configuration test sets.
  ~ModuleListFirmwareTest() override {
    FirmwareUpgradeForm().Run = KeptUpgradeRun;
    TFirmwareUpgradeForm::CreateUpgrader = KeptFactory;
    Page.ConfigureUniversal = KeptConfigureUniversal;
  }

  // These three copies are taken during member initialisation, before any test body replaces a
  // hook.
  const std::function<int(const TFirmwareUpgradeForm::TFirmwareList&)> KeptUpgradeRun = FirmwareUpgradeForm().Run;
  const decltype(TFirmwareUpgradeForm::CreateUpgrader) KeptFactory = TFirmwareUpgradeForm::CreateUpgrader;
  const std::function<bool(TFieldStructureEntry&)> KeptConfigureUniversal = Page.ConfigureUniversal;

  // The module gets one version record for `part`: firmware `version` and boot version 1.2.3,
  // which the upgrade list reports as BootVersion. For example, address 2 passes 0x102 as
  // AddModule's third argument.
  fieldsim::TSimModule& AddVersioned(uint8_t address, uint32_t objectCode, uint32_t part, uint32_t version) {
    fieldsim::TSimModule& module = AddModule(address, objectCode, 0x100u + address, address);
    module.Versions = {{static_cast<uint8_t>(part), Version(1, 0, 0), version, Version(1, 2, 3)}};
    return module;
  }
  // The catalogue hands out a const model, and the cast lets the test add a package entry to it.
  // The entry's path "/firmware/pack.fwz" and weight 4096 come back in the upgrade list as
  // PackagePath and Weight.
  static void Package(uint32_t objectCode, uint32_t part, uint32_t version) {
    auto* model = const_cast<TModuleModel*>(ModuleModels().FindByObjectCode(static_cast<int32_t>(objectCode)));
    model->AddPackageFirmware(static_cast<uint8_t>(part), version, "/firmware/pack.fwz", "fw.bin", 4096);
  }
  // The ASSERT inside this void helper only ends the helper, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE to stop the test.
  void Import() {
    PressMenuButton(MenuForm().UsbImportButton);
    ASSERT_EQ(MainForm().CurrentPage(), &Page);
  }
  // The upgrades go through the plug-in into the simulated installation; OK is pressed at the
  // end. The dialog's temporary folder goes to `tempFolder` when one is given.
  static void UpgradeThroughThePlugIn(std::string* tempFolder = nullptr) {
    // Each time the page asks for an upgrader, the real plug-in is loaded.
    TFirmwareUpgradeForm::CreateUpgrader = [] { return LoadFirmwareUpgrader(OVRA_FWUPGRADE_PLUGIN); };
    // Run stands in for the dialog's modal run: the dialog is prepared and shown non-modally, the
    // test waits for OK, presses it, and returns the result to the page.
    FirmwareUpgradeForm().Run = [tempFolder](const TFirmwareUpgradeForm::TFirmwareList& firmware) {
      TFirmwareUpgradeForm& dialog = FirmwareUpgradeForm();
      // The copy is made because Prepare takes the list by non-const reference, while Run receives
      // it as const.
      TFirmwareUpgradeForm::TFirmwareList list = firmware;
      dialog.Prepare(list);
      dialog.show();
      // The OK button appears only when the run is over, so waiting for it waits for the upgrades
      // to finish.
      testsupport::WaitFor([&] { return IsShown(dialog.OkButton); }, 20);
      // The folder is read while the dialog is still open. The upgrade test then checks that it
      // was set and that it is gone once the dialog has closed.
      if (tempFolder)
        *tempFolder = dialog.TempFolder();
      QTest::mouseClick(dialog.OkButton, Qt::LeftButton);
      return dialog.result();
    };
  }
  // Column 6 holds the firmware cell. Row 0 is the interface and row i is the module added at
  // address i.
  QLabel* FirmwareCell(int row) const { return testsupport::TableCell(Page.UsbImportTablePanel, 6, row); }
  QLabel* NameCell(int row) const { return testsupport::TableCell(Page.UsbImportTablePanel, 2, row); }
  QLabel* ResultCell(int row) const { return testsupport::TableCell(Page.UsbImportTablePanel, 5, row); }
  // A null cell gives a null box, so `BoxOf(cell) != nullptr` can be checked without a separate
  // guard.
  static TCheckBox* BoxOf(QLabel* cell) { return cell ? cell->findChild<TCheckBox*>() : nullptr; }
  // The click lands on the fixed point (6, 8) of the button, not on QTest's default centre.
  static void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, 8)); }
};

// One device per row after the interface, each in a set of its own.
TEST_F(ModuleListFirmwareTest, TheFirmwareCheckFlagsEveryDeviceAndFillsItsCell) {
  // Each row states the expected flags of the first version record, the cell's style, whether a
  // selection box is shown and a piece of the tooltip.
  struct TCase {
    const char* What;
    uint32_t ObjectCode;
    uint32_t Part;
    uint32_t Version;
    uint32_t Flags;
    const char* Style;
    bool Box;
    const char* Hint; // "" when the cell shows "-"
  };
  const TCase cases[] = {
      {"interface, older than the package", Interface, InterfaceOwnPart, Version(1, 4, 2), 0x35,
       "LabelTableCellWarningStyle", true, "upgradable to: <b>1.5.0</b>"},
      {"older than the package", InputModule, InputPart, Version(1, 1, 0), 0x35, "LabelTableCellStyle", true,
       "current version: <b>1.1.0</b> "},
      {"as new as the package", InputModule, InputPart, Version(1, 2, 0), 0x13, "LabelTableCellOkStyle", false,
       "<c=green>updated</c>"},
      {"newer than the package", InputModule, InputPart, Version(1, 3, 0), 0x13, "LabelTableCellOkStyle", false,
       "<c=green>updated</c>"},
      {"below the model's minimum", InputModule, InputPart, Version(1, 0, 9), 0x3D, "LabelTableCellStyle", true,
       "upgradable to: <b>1.2.0</b>"},
      {"no package for its model", OutputModule, InputPart, Version(1, 0, 3), 0x01, "LabelTableCellOkStyle", false,
       "current version: <b>1.0.3</b> "},
      {"only over USB", Display, InterfaceOwnPart, Version(3, 0, 1), 0x55, "LabelTableCellKoStyle", false,
       "connect it using USB cable"},
      {"not answering the version read", InputModule, InputPart, Version(1, 1, 0), 0, "LabelTableCellStyle", false, ""},
  };
  // There is no package for OutputModule, so its row shows only its current version. Display gets
  // a 3.1.0 package, but its row is flagged "only over USB" and gets no box.
  Package(Interface, InterfaceOwnPart, Version(1, 5, 0));
  Package(InputModule, InputPart, Version(1, 2, 0));
  Package(Display, InterfaceOwnPart, Version(3, 1, 0));
  // The loop starts at 1 because case 0 is the interface, which the fixture set to 1.4.2. Each
  // other case goes at address i, so row i of the table matches cases[i].
  for (size_t i = 1; i < std::size(cases); ++i)
    AddVersioned(static_cast<uint8_t>(i), cases[i].ObjectCode, cases[i].Part, cases[i].Version);
  Serve();
  // The structure is read while all eight devices answer, so the last entry exists even though its
  // version read later fails.
  ASSERT_EQ(Page.ReadFieldStructure(), TModuleListForm::ReadDone);
  // The last device leaves the installation between the structure read and the version read.
  WithInstallation([](fieldsim::TSimInstallation& installation) { installation.Modules.pop_back(); });
  // Rebuilding the results reads the versions. By then address 7 is gone, so its entry has no
  // version records.
  Page.ShowResults(true, TModuleListForm::ModeImport, false);

  // The count is 8 because the structure read happened before the pop.
  ASSERT_EQ(Page.FieldStructure.Count(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const TCase& c = cases[i];
    SCOPED_TRACE(c.What);
    const TFieldStructureEntry& entry = Page.FieldStructure.Entries[i];
    // An entry with no version record counts as flags 0. This covers the device that left the
    // installation.
    EXPECT_EQ(entry.VersionCount > 0 ? entry.Versions[0].Flags : 0u, c.Flags);
    QLabel* cell = FirmwareCell(static_cast<int>(i));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(StyleLookup(cell).toStdString(), c.Style);
    EXPECT_EQ(BoxOf(cell) != nullptr, c.Box);
    if (c.Box) {
      // Every box starts checked.
      EXPECT_TRUE(BoxOf(cell)->isChecked());
    }
    // A row with a hint carries it only in its tooltip and leaves its text empty. A row without
    // one shows "-".
    if (*c.Hint) {
      EXPECT_TRUE(cell->text().isEmpty());
      EXPECT_THAT(cell->toolTip().toStdString(), testing::StartsWith("Module firmware\n• [<b>FW1</b>] current version: "));
      EXPECT_THAT(cell->toolTip().toStdString(), HasSubstr(c.Hint));
    } else {
      EXPECT_EQ(cell->text(), "-");
    }
  }
  // The interface's icon recommends the upgrade.
  QLabel* icon = FirmwareCell(0)->findChild<QLabel*>("icon");
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->toolTip(), "It is recommended to upgrade the firmware");
  // The outdated module's line gives its current version and then the package version in red.
  EXPECT_EQ(FirmwareCell(1)->toolTip(),
            "Module firmware\n• [<b>FW1</b>] current version: <b>1.1.0</b> <c=red>upgradable to: <b>1.2.0</b></c>");
  // Without a package, the line ends after the current version and its trailing space.
  EXPECT_EQ(FirmwareCell(5)->toolTip(), "Module firmware\n• [<b>FW1</b>] current version: <b>1.0.3</b> ");

  // Three records are upgradable from here: the interface's and two input modules'.
  EXPECT_EQ(Page.FieldStructure.UpgradableCount, 3);
  EXPECT_EQ(Page.FirmwareCheckBoxes.size(), 3u);
  EXPECT_THAT(Page.UsbImportResultLabel2->text().toStdString(), HasSubstr("press “FW upgrade”"));
  EXPECT_TRUE(Page.UsbImportFirmwareButton->isEnabled());
  EXPECT_TRUE(Page.UsbImportAllFirmwareCheckBox->isEnabled());
  // With every box checked, the all-box reads Checked.
  EXPECT_EQ(Page.UsbImportAllFirmwareCheckBox->checkState(), Qt::Checked);
  SavePicture("modlist-firmware");
}

TEST_F(ModuleListFirmwareTest, TheBoxesSelectTheDevicesAndTheAllBoxFollowsThem) {
  // The three modules are identical, each one part below the package.
  Package(InputModule, InputPart, Version(1, 2, 0));
  for (uint8_t address = 1; address <= 3; ++address)
    AddVersioned(address, InputModule, InputPart, Version(1, 1, 0));
  Serve();
  ASSERT_NO_FATAL_FAILURE(Import());
  ASSERT_EQ(Page.FirmwareCheckBoxes.size(), 3u);
  TCheckBox* all = Page.UsbImportAllFirmwareCheckBox;
  // The test reads the all-box's checkmark opacity from its "CheckmarkOpacity" property: 0.5 while
  // partly checked, 1.0 otherwise.
  auto opacity = [all] { return all->property("CheckmarkOpacity").toDouble(); };

  // Unchecking one of the three leaves two checked, so the all-box is partial and the button stays
  // enabled.
  Click(Page.FirmwareCheckBoxes[1]);
  EXPECT_EQ(all->checkState(), Qt::PartiallyChecked); // checked, its mark half opaque
  EXPECT_EQ(opacity(), 0.5);
  EXPECT_TRUE(Page.UsbImportFirmwareButton->isEnabled());
  // Once all three are unchecked, the all-box clears and the upgrade button is disabled.
  Click(Page.FirmwareCheckBoxes[0]);
  Click(Page.FirmwareCheckBoxes[2]);
  EXPECT_EQ(all->checkState(), Qt::Unchecked);
  EXPECT_EQ(opacity(), 1.0);
  EXPECT_FALSE(Page.UsbImportFirmwareButton->isEnabled());

  // A click on an unchecked all-box checks every box.
  Click(all);
  EXPECT_EQ(all->checkState(), Qt::Checked);
  for (TCheckBox* box : Page.FirmwareCheckBoxes)
    EXPECT_TRUE(box->isChecked());
  EXPECT_TRUE(Page.UsbImportFirmwareButton->isEnabled());
  // A click on a partly checked all-box unchecks every box.
  Click(Page.FirmwareCheckBoxes[0]);
  Click(all);
  EXPECT_EQ(all->checkState(), Qt::Unchecked);
  for (TCheckBox* box : Page.FirmwareCheckBoxes)
    EXPECT_FALSE(box->isChecked());
  EXPECT_FALSE(Page.UsbImportFirmwareButton->isEnabled());
}

TEST_F(ModuleListFirmwareTest, TheUpgradeListHoldsTheCheckedDevicesAndForceTakesEveryRecord) {
  Package(InputModule, InputPart, Version(1, 2, 0));
  Package(InputModule, 2, Version(2, 0, 0));
  // Module 1 gets a second record, part 2 at 2.0.0, with boot version 0. This matches the part-2
  // package, so the part is already up to date.
  AddVersioned(1, InputModule, InputPart, Version(1, 1, 0)).Versions.push_back({2, Version(1, 0, 0), Version(2, 0, 0), 0});
  AddVersioned(2, InputModule, InputPart, Version(1, 1, 0));
  AddVersioned(3, InputModule, InputPart, Version(1, 1, 0));
  std::vector<TFirmwareUpgradeForm::TFirmwareList> lists;
  // Run records each list and reports mrOk without showing the dialog, which lets the test inspect
  // exactly what the page sends.
  FirmwareUpgradeForm().Run = [&lists](const TFirmwareUpgradeForm::TFirmwareList& list) {
    lists.push_back(list);
    return static_cast<int>(mrOk);
  };
  Serve();
  ASSERT_NO_FATAL_FAILURE(Import());
  ASSERT_EQ(Page.FirmwareCheckBoxes.size(), 3u);
  // This unchecks address 2, so only addresses 1 and 3 are sent.
  Click(Page.FirmwareCheckBoxes[1]);
  QTest::mouseClick(Page.UsbImportFirmwareButton, Qt::LeftButton);

  ASSERT_EQ(lists.size(), 1u);
  const TFirmwareUpgradeForm::TFirmwareList& list = lists[0];
  ASSERT_EQ(list.size(), 2u); // the up-to-date part 2 of the first module is left out
  EXPECT_EQ(list[0].Address, 1);
  EXPECT_EQ(list[0].PartId, InputPart);
  EXPECT_EQ(list[0].CurrentVersion, Version(1, 1, 0));
  EXPECT_EQ(list[0].NewVersion, Version(1, 2, 0));
  EXPECT_EQ(list[0].BootVersion, Version(1, 2, 3));
  EXPECT_EQ(list[0].Description, ModuleModels().FindByObjectCode(InputModule)->GetDisplayName());
  EXPECT_EQ(list[0].PackagePath, "/firmware/pack.fwz");
  EXPECT_EQ(list[0].Weight, 4096u);
  EXPECT_EQ(list[1].Address, 3);
  // Without forcing, each device sends one record, so every entry has Index 0 and Count 1.
  for (const auto& firmware : list) {
    EXPECT_EQ(firmware.Index, 0);
    EXPECT_EQ(firmware.Count, 1);
  }
  // Refresh ran: the table was built again with every box checked.
  EXPECT_EQ(Page.FirmwareCheckBoxes.size(), 3u);

  // Forced, an up-to-date part goes too, and every part of a device counts.
  global::Preferences().ForceFwUpgrade = true;
  // The refresh rebuilds the table with every box checked again, so all three devices are
  // selected.
  Click(Page.UsbImportRefreshButton);
  QTest::mouseClick(Page.UsbImportFirmwareButton, Qt::LeftButton);
  ASSERT_EQ(lists.size(), 2u);
  // Four records are sent: parts 1 and 2 of address 1 (Index 0 and 1 of Count 2), plus one each
  // for addresses 2 and 3.
  ASSERT_EQ(lists[1].size(), 4u);
  EXPECT_EQ(lists[1][1].PartId, 2);
  EXPECT_EQ(lists[1][0].Index, 0);
  EXPECT_EQ(lists[1][1].Index, 1);
  EXPECT_EQ(lists[1][0].Count, 2);
  EXPECT_EQ(lists[1][1].Count, 2);
  global::Preferences().ForceFwUpgrade = false;
}

TEST_F(ModuleListFirmwareTest, ASetUpFailureIsShownAndThePageRefreshes) {
  Package(InputModule, InputPart, Version(1, 2, 0));
  AddVersioned(1, InputModule, InputPart, Version(1, 1, 0));
  // A failure while setting up the upgrade is simulated by Run throwing.
  FirmwareUpgradeForm().Run = [](const TFirmwareUpgradeForm::TFirmwareList&) -> int {
    throw std::runtime_error("no firmware-upgrade library installed");
  };
  Serve();
  ASSERT_NO_FATAL_FAILURE(Import());
  // The request count is taken after the import, so any growth after the click comes from the page
  // reading the installation again.
  const size_t requests = Simulator.Requests().size();
  QTest::mouseClick(Page.UsbImportFirmwareButton, Qt::LeftButton);
  // The page reports the exception's text after "Error: " in a single message box.
  EXPECT_THAT(Boxes(), testing::ElementsAre("An error occurred initializing upgrade procedure.\nError: no "
                                            "firmware-upgrade library installed"));
  EXPECT_GT(Simulator.Requests().size(), requests); // read again
}

// The upgrade of the demo's input module with the sample package, through the plug-in.
TEST_F(ModuleListFirmwareTest, UpgradeWritesTheSelectedFirmwareAndTheRefreshShowsTheNewVersion) {
  testsupport::TTempDir data;
  // AppDataDir is global configuration. Here it points at a directory of this test's own for the
  // run.
  global::Config().AppDataDir = data.Path().string();
  ModuleModels().ReadFirmwarePackage(OVRA_SAMPLE_FIRMWARE);
  // The module is at 1.1.0, and the sample package brings it to 1.2.0, as the check on the
  // simulator below shows.
  AddVersioned(2, InputModule, InputPart, Version(1, 1, 0));
  std::string tempFolder;
  UpgradeThroughThePlugIn(&tempFolder);
  Serve();
  ASSERT_NO_FATAL_FAILURE(Import());
  // Entry 0 is the interface, so entry 1 is the module at address 2.
  const TFieldStructureEntry& before = Page.FieldStructure.Entries[1];
  EXPECT_EQ(before.Versions[0].FirmwareVersion, Version(1, 1, 0));
  ASSERT_NE(BoxOf(FirmwareCell(1)), nullptr);

  QTest::mouseClick(Page.UsbImportFirmwareButton, Qt::LeftButton);

  EXPECT_EQ(FirmwareUpgradeForm().Upgraded(), 1);
  EXPECT_FALSE(tempFolder.empty());
  // The dialog's temporary folder existed during the run and has been removed by the time the
  // click returns.
  EXPECT_FALSE(std::filesystem::exists(tempFolder));
  // The simulator itself now holds 1.2.0, so the write reached the device and was not only shown.
  WithInstallation([](fieldsim::TSimInstallation& installation) {
    EXPECT_EQ(installation.FindModule(2, InputModule)->Versions[0].FirmwareVersion, Version(1, 2, 0));
  });
  // The page read the installation again after the dialog, so the entry and its cell reflect the
  // new firmware and no upgrade is offered.
  const TFieldStructureEntry& after = Page.FieldStructure.Entries[1];
  EXPECT_EQ(after.Versions[0].FirmwareVersion, Version(1, 2, 0));
  EXPECT_EQ(Page.FieldStructure.UpgradableCount, 0);
  EXPECT_EQ(StyleLookup(FirmwareCell(1)).toStdString(), "LabelTableCellOkStyle");
  EXPECT_THAT(FirmwareCell(1)->toolTip().toStdString(), HasSubstr("<b>1.2.0</b> <c=green>updated</c>"));
  EXPECT_FALSE(Page.UsbImportFirmwareButton->isEnabled());
  EXPECT_THAT(Boxes(), testing::IsEmpty());
}

// The plug-in, except that a run goes on for a moment after it has reported the firmware's end,
// its serial port still open, as a component does that closes its link only on its way out.
class TLingeringUpgrader final : public testsupport::TForwardingUpgrader {
public:
  using TForwardingUpgrader::TForwardingUpgrader;

protected:
  // Each trace other than an info message is forwarded and then holds the calling thread for 500
  // ms, so the component's run lasts beyond its last report.
  void Trace(const std::string& description, int32_t result) override {
    TForwardingUpgrader::Trace(description, result);
    if (result != enResultAction_msgInfo)
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
};

// The device stops answering in the middle of the write; the question after the failure is
// answered and OK pressed the moment it shows. The dialog closes once the component's run has
// ended, so the page's re-read that follows finds the port free and shows the installation.
TEST_F(ModuleListFirmwareTest, OkPressedAtOnceAfterAStalledUpgradeReadsTheInstallationAgain) {
  testsupport::TTempDir data;
  global::Config().AppDataDir = data.Path().string();
  ModuleModels().ReadFirmwarePackage(OVRA_SAMPLE_FIRMWARE);
  AddVersioned(2, InputModule, InputPart, Version(1, 1, 0));
  // The real plug-in is wrapped, so every upgrader the page creates lingers.
  TFirmwareUpgradeForm::CreateUpgrader = [] {
    return std::make_unique<TLingeringUpgrader>(LoadFirmwareUpgrader(OVRA_FWUPGRADE_PLUGIN));
  };
  Serve();
  ASSERT_NO_FATAL_FAILURE(Import());
  ASSERT_NE(BoxOf(FirmwareCell(1)), nullptr);
  // Block 6 and its repeat go unanswered.
  const fieldsim::TBytes block6{0x45, 2, 2, 0x41, 0x01, 1, 0, 5};
  // Two faults are queued: one silences the block's write and the other silences its repeat.
  Simulator.QueueFault({fieldsim::TFaultKind::Silence, 0, block6});
  Simulator.QueueFault({fieldsim::TFaultKind::Silence, 0, block6});
  ResetMessageBoxes();
  // This answers the question that follows the failure with Yes.
  TMessageBox::SetNextAnswer(mrYes);
  TFirmwareUpgradeForm& dialog = FirmwareUpgradeForm();
  bool pressed = false;
  // The callback runs once the dialog goes modal. It checks that the modal is the upgrade dialog,
  // waits for OK and presses it at once, before the lingering run has finished.
  testsupport::OnNextModal([&](QWidget* modal) {
    ASSERT_EQ(modal, &dialog);
    ASSERT_TRUE(testsupport::WaitFor([&] { return IsShown(dialog.OkButton); }, 20));
    QTest::mouseClick(dialog.OkButton, Qt::LeftButton);
    pressed = true;
  });

  // The click returns only after the modal dialog has closed, so everything after it sees the
  // page's re-read.
  QTest::mouseClick(Page.UsbImportFirmwareButton, Qt::LeftButton);

  ASSERT_TRUE(pressed);
  // Even though OK was pressed, a failed run leaves the result at mrCancel, and the upgrader has
  // already been released.
  EXPECT_EQ(dialog.result(), mrCancel);
  EXPECT_FALSE(dialog.HasUpgrader());
  EXPECT_THAT(Boxes(), testing::ElementsAre(HasSubstr("Error: Writing block 6 failed\n")));
  // The page read the installation again: both devices, the module's upgrade offered again.
  EXPECT_EQ(MainForm().CurrentPage(), &Page);
  // Two entries mean the re-read found both the interface and the module, with the module still at
  // 1.1.0.
  ASSERT_EQ(Page.FieldStructure.Count(), 2u);
  EXPECT_EQ(Page.FieldStructure.Entries[1].Versions[0].FirmwareVersion, Version(1, 1, 0));
  EXPECT_NE(BoxOf(FirmwareCell(1)), nullptr);
  EXPECT_TRUE(Page.UsbImportFirmwareButton->isEnabled());
  // The component's run ended and it was released before the read opened the port.
  const std::string log = CommLogText();
  const size_t cleanUp = log.find("CLEANUP FIRMWARE UPGRADE LIBRARY");
  ASSERT_NE(cleanUp, std::string::npos);
  // In the log, the run's result comes before the library cleanup, and the structure read comes
  // after it. No "ERROR 0x0100" appears anywhere, and on failure the log from the cleanup onward
  // is printed.
  EXPECT_LT(log.find("- RunAction result: 0"), cleanUp);
  EXPECT_NE(log.find("GET FIELD STRUCTURE", cleanUp), std::string::npos);
  EXPECT_EQ(log.find("ERROR 0x0100"), std::string::npos) << log.substr(cleanUp);
}

// Offering the upgrade makes the dialog's window ready while the page waits for the click, so
// that the click does not pay for it; the dialog stays hidden. No offer, no window.
TEST_F(ModuleListFirmwareTest, OfferingTheUpgradeMakesTheDialogWindowAhead) {
  ModuleModels().ReadFirmwarePackage(OVRA_SAMPLE_FIRMWARE);
  // The module is up to date, so the button stays disabled and the dialog has no reason to be
  // made.
  AddVersioned(2, InputModule, InputPart, Version(1, 2, 0)); // up to date: nothing offered
  Serve();
  ASSERT_NO_FATAL_FAILURE(Import());
  ASSERT_FALSE(Page.UsbImportFirmwareButton->isEnabled());
  TFirmwareUpgradeForm& dialog = FirmwareUpgradeForm(); // made by the fixture
  // Two event passes give any deferred work a chance to run. The window must still not exist
  // afterwards.
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_FALSE(dialog.testAttribute(Qt::WA_WState_Created));

  // The module is made outdated in the simulator, so the refresh offers its upgrade.
  WithInstallation([](fieldsim::TSimInstallation& installation) {
    installation.FindModule(2, InputModule)->Versions[0].FirmwareVersion = Version(1, 1, 0);
  });
  Click(Page.UsbImportRefreshButton);
  ASSERT_TRUE(Page.UsbImportFirmwareButton->isEnabled());
  // The window is created some time after the offer, so the test waits for it instead of checking
  // at once.
  ASSERT_TRUE(testsupport::WaitFor([&] { return dialog.testAttribute(Qt::WA_WState_Created); }));
  EXPECT_EQ(dialog.parentWidget(), &MainForm());
  // Both the dialog and its OK button are already polished, so the first show has no styling left
  // to do.
  EXPECT_TRUE(dialog.testAttribute(Qt::WA_WState_Polished));
  EXPECT_TRUE(dialog.OkButton->testAttribute(Qt::WA_WState_Polished));
  EXPECT_FALSE(dialog.isVisible());

  // The click then shows that window modally over the page, and the upgrade runs in it.
  testsupport::TTempDir data;
  global::Config().AppDataDir = data.Path().string();
  TFirmwareUpgradeForm::CreateUpgrader = [] { return LoadFirmwareUpgrader(OVRA_FWUPGRADE_PLUGIN); };
  bool grabbed = false;
  testsupport::OnNextModal([&](QWidget* modal) {
    ASSERT_EQ(modal, &dialog);
    // The grab is taken while the dialog is modal, before OK appears, to show the window made
    // ahead.
    grabbed = SaveArtefact(GrabOverWindow(dialog), "fwupgrade-window-made-ahead.png");
    ASSERT_TRUE(testsupport::WaitFor([&] { return IsShown(dialog.OkButton); }, 20));
    QTest::mouseClick(dialog.OkButton, Qt::LeftButton);
  });
  QTest::mouseClick(Page.UsbImportFirmwareButton, Qt::LeftButton);
  EXPECT_TRUE(grabbed);
  // Exactly one record was upgraded in the dialog that was made ahead.
  EXPECT_EQ(dialog.Upgraded(), 1);
}

// A firmware below the catalogue's minimum is an error of its row; once upgraded, the rows show
// the installation as it stands (the faulty installation: the addressing tab).
TEST_F(ModuleListFirmwareTest, AfterAnUpgradeTheRowsShowTheUpgradedFirmware) {
  testsupport::TTempDir data;
  global::Config().AppDataDir = data.Path().string();
  ModuleModels().ReadFirmwarePackage(OVRA_SAMPLE_FIRMWARE);
  // The faulty installation opens on the addressing tab, so its table panel and its firmware
  // button are used.
  UseInstallationFile("faulty-installation.txt");
  UpgradeThroughThePlugIn();
  Serve();
  ASSERT_NO_FATAL_FAILURE(Import());
  // The helper counts only visible labels whose text is exactly `text` in the addressing table.
  auto saying = [&](const char* text) {
    int count = 0;
    for (const QLabel* label : Page.UsbAddressingTablePanel->findChildren<QLabel*>())
      count += IsShown(label) && label->text() == text ? 1 : 0;
    return count;
  };
  ASSERT_EQ(saying("Firmware has to be updated"), 1);
  ASSERT_TRUE(Page.UsbAddressingFirmwareButton->isEnabled());

  QTest::mouseClick(Page.UsbAddressingFirmwareButton, Qt::LeftButton);

  // At least one record is expected. The faulty installation may hold more devices that the
  // package upgrades.
  EXPECT_GE(FirmwareUpgradeForm().Upgraded(), 1);
  // WithInstallation passes the lambda's value back, so the version is read from the simulator.
  EXPECT_EQ(WithInstallation([](fieldsim::TSimInstallation& i) { return i.FindModule(2, InputModule)->Versions[0].FirmwareVersion; }),
            Version(1, 2, 0));
  EXPECT_EQ(saying("Firmware has to be updated"), 0);
  EXPECT_TRUE(SaveGrab(MainForm(), "modlist-after-upgrade.png"));
}

// The addressing tab: its own firmware boxes and buttons, and the interface's clock button
// shown only while the clock needs setting.
TEST_F(ModuleListFirmwareTest, TheAddressingTabHasItsOwnFirmwareControlsAndClockButton) {
  // A switch at 0 gives the addressing tab.
  Installation.Interface.RotaryAddress = 0;
  // Zeroing holding registers 144 to 146 leaves the interface without a valid date, as in the
  // clock test below, so the clock button is shown.
  for (uint16_t r = 144; r <= 146; ++r)
    Installation.Interface.Map.HoldingRegisters[r] = 0;
  Package(InputModule, InputPart, Version(1, 2, 0));
  // Module 1 is outdated and module 2 is current, so only one box is made.
  AddVersioned(1, InputModule, InputPart, Version(1, 1, 0)).RotaryAddress = 0;
  AddVersioned(2, InputModule, InputPart, Version(1, 2, 0)).RotaryAddress = 0;
  Serve();
  ASSERT_NO_FATAL_FAILURE(Import());
  ASSERT_EQ(Page.TabPrefix, "UsbAddressing");
  QWidget* panel = Page.UsbAddressingTablePanel;
  // The search is limited to direct children, so it finds row 1's own firmware cell and not a
  // label nested inside another cell.
  auto* firmware = panel->findChild<QLabel*>("UsbAddressingFirmwareLabel1", Qt::FindDirectChildrenOnly);
  ASSERT_NE(firmware, nullptr);
  ASSERT_EQ(Page.FirmwareCheckBoxes.size(), 1u);
  EXPECT_EQ(Page.FirmwareCheckBoxes[0]->parentWidget(), firmware);
  EXPECT_EQ(StyleLookup(panel->findChild<QLabel*>("UsbAddressingFirmwareLabel2")).toStdString(), "LabelTableCellOkStyle");
  EXPECT_TRUE(Page.UsbAddressingFirmwareButton->isEnabled());
  EXPECT_EQ(Page.UsbAddressingAllFirmwareCheckBox->checkState(), Qt::Checked);
  SavePicture("modlist-firmware-advanced");
  // Unchecking the only box clears the all-box and disables the button.
  Click(Page.FirmwareCheckBoxes[0]);
  EXPECT_FALSE(Page.UsbAddressingFirmwareButton->isEnabled());
  EXPECT_EQ(Page.UsbAddressingAllFirmwareCheckBox->checkState(), Qt::Unchecked);

  // Action button 0 belongs to row 0, the interface.
  auto* clock = panel->findChild<QPushButton*>("UsbAddressingActionButton0");
  ASSERT_NE(clock, nullptr);
  EXPECT_TRUE(IsShown(clock));
  QTest::mouseClick(clock, Qt::LeftButton);
  // After syncing, the clock offset is 0, the interface's warning code is cleared, and only the
  // button goes while the page stays.
  EXPECT_EQ(Page.FieldStructure.ClockOffset, 0);
  EXPECT_EQ(Page.FieldStructure.Entries[0].CheckCode, fccNone);
  EXPECT_FALSE(IsShown(clock)); // the table stays, the button goes
  EXPECT_EQ(MainForm().CurrentPage(), &Page);
}

// As scripts/run sets it up: the sample package in the firmware folder offers the demo
// installation's input module its upgrade.
TEST_F(ModuleListFirmwareTest, TheSamplePackageInTheFirmwareFolderFlagsTheDemoInputModule) {
  // The directory may not exist yet. The settings are read after the copy, so the folder already
  // holds the package when it is read.
  std::filesystem::create_directories(global::Config().FirmwareDir);
  std::filesystem::copy_file(OVRA_SAMPLE_FIRMWARE, std::filesystem::path(global::Config().FirmwareDir) / "demo.fwz");
  MainForm().ReadMachineSettings();
  UseDemoInstallation();
  Serve();
  ASSERT_NO_FATAL_FAILURE(Import());
  EXPECT_EQ(Page.FieldStructure.UpgradableCount, 1);
  ASSERT_EQ(Page.FirmwareCheckBoxes.size(), 1u);
  // Each box's "Tag" property holds the index of its entry in FieldStructure.
  const TFieldStructureEntry& entry =
      Page.FieldStructure.Entries[static_cast<size_t>(Page.FirmwareCheckBoxes[0]->property("Tag").toInt())];
  EXPECT_EQ(entry.ObjectCode, InputModule);
  // The demo installation's input module is the one at address 12.
  EXPECT_EQ(entry.Address, 12);
}

TEST_F(ModuleListFirmwareTest, TheLightBoxFollowsTheRequestAndARefusalLeavesIt) {
  AddVersioned(1, InputModule, InputPart, Version(1, 1, 0));
  AddVersioned(2, InputModule, InputPart, Version(1, 1, 0));
  Serve();
  ASSERT_NO_FATAL_FAILURE(Import());
  // Column 0 holds the light boxes. Rows 1 and 2 are the modules at addresses 1 and 2.
  TCheckBox* first = testsupport::TableCell(Page.UsbImportTablePanel, 0, 1)->findChild<TCheckBox*>();
  TCheckBox* second = testsupport::TableCell(Page.UsbImportTablePanel, 0, 2)->findChild<TCheckBox*>();
  ASSERT_TRUE(first && second);
  Click(first);
  EXPECT_TRUE(first->isChecked());
  WithInstallation([](fieldsim::TSimInstallation& installation) {
    // Modules[0] is the module at address 1; the interface is kept apart in
    // Installation.Interface.
    EXPECT_TRUE(installation.Modules[0].LedOn);
    installation.Modules.pop_back(); // the second module is gone: its request is refused
  });
  Click(second);
  // The refused request leaves the second box unchecked and the first one untouched.
  EXPECT_FALSE(second->isChecked());
  EXPECT_TRUE(first->isChecked());
}

TEST_F(ModuleListFirmwareTest, TheClockButtonSetsTheInterfaceClockAndClearsItsWarning) {
  AddVersioned(1, InputModule, InputPart, Version(1, 1, 0));
  for (uint16_t r = 144; r <= 146; ++r)
    Installation.Interface.Map.HoldingRegisters[r] = 0; // no valid date
  Serve();
  ASSERT_NO_FATAL_FAILURE(Import());
  // The warning code is kept so the test can show that a failed write leaves it unchanged.
  const int32_t code = Page.FieldStructure.Entries[0].CheckCode;
  ASSERT_EQ(code, fccInvalidRtc);
  auto* clock = NameCell(0)->findChild<QPushButton*>("UsbImportActionButton0");
  ASSERT_NE(clock, nullptr);
  EXPECT_TRUE(clock->text().isEmpty());
  EXPECT_FALSE(clock->icon().isNull());
  // The button has an icon but no text, and the icon fits inside its contents.
  EXPECT_LE(clock->iconSize().width(), clock->contentsRect().width());
  EXPECT_EQ(clock->toolTip(), "Synchronize Interface RTC");
  SavePicture("modlist-clock");
  // A refused write leaves the offset and the warning.
  Unplug();
  QTest::mouseClick(clock, Qt::LeftButton);
  EXPECT_EQ(Page.FieldStructure.Entries[0].CheckCode, code);
  // A new pseudo-terminal front on the same simulator reconnects the page once its path is set as
  // the COM port.
  Front = std::make_unique<fieldsim::TPtyFront>(Simulator);
  global::Preferences().ComPort = Front->SlavePath();

  // The button is looked up again rather than reusing the earlier pointer.
  clock = NameCell(0)->findChild<QPushButton*>("UsbImportActionButton0");
  ASSERT_NE(clock, nullptr);
  QTest::mouseClick(clock, Qt::LeftButton);
  // Widgets removed with deleteLater are destroyed here. Otherwise the old button could still be
  // found under the name cell.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  EXPECT_EQ(Page.FieldStructure.ClockOffset, 0);
  EXPECT_EQ(Page.FieldStructure.Entries[0].CheckCode, fccNone);
  EXPECT_EQ(NameCell(0)->findChild<QPushButton*>(), nullptr);
  // Row 0's result cell now shows its ok icon.
  EXPECT_TRUE(IsShown(ResultCell(0)->findChild<QLabel*>("iconok")));
  EXPECT_EQ(MainForm().CurrentPage(), &Page); // no automatic continue
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(ModuleListFirmwareTest, TheConfigurationButtonRunsTheHookAndShowsTheNewModel) {
  fieldsim::TSimModule& universal = AddModule(1, UniversalCommand, 0x20, 1);
  universal.Universal = fieldsim::TUniversalKind::Command;
  universal.SwitchState = 0;
  // The universal module is reported as not configured, which makes its row carry the
  // configuration button.
  universal.ConfigCode = TFieldStructureEntry::NotConfigured;
  // With no hook set, the button is shown but disabled.
  Page.ConfigureUniversal = nullptr;
  Serve();
  ASSERT_NO_FATAL_FAILURE(Import());
  // The button is looked up on each use because a rebuilt table replaces it.
  auto button = [this] { return NameCell(1)->findChild<QPushButton*>("UsbImportActionButton1"); };
  ASSERT_NE(button(), nullptr);
  EXPECT_EQ(button()->text(), "...");
  EXPECT_EQ(button()->font().pixelSize(), 10);
  EXPECT_EQ(button()->toolTip(), "Configure universal module");
  EXPECT_FALSE(button()->isEnabled()); // no way to configure
  const QString before = NameCell(1)->text();

  std::vector<int> calls;
  bool change = false;
  // The hook records the index of the entry it is given. It returns false until `change` is set.
  // After that, it sets configuration code 3 and the contactor model and returns true.
  Page.ConfigureUniversal = [&](TFieldStructureEntry& entry) {
    calls.push_back(static_cast<int>(&entry - Page.FieldStructure.Entries.data()));
    if (!change)
      return false;
    entry.NewConfigCode = 3;
    entry.NewObjectCode = ContactorCommand;
    entry.NewModel = ModuleModels().FindByObjectCode(ContactorCommand);
    return true;
  };
  // Rebuilding the table makes the button pick up the hook that is now set.
  Page.ShowBasicTable(false);
  ASSERT_TRUE(button()->isEnabled());
  SavePicture("modlist-universal");
  QTest::mouseClick(button(), Qt::LeftButton);
  // A false return leaves row 1's name cell as it was.
  EXPECT_EQ(NameCell(1)->text(), before); // nothing changed, nothing rebuilt
  change = true;
  QTest::mouseClick(button(), Qt::LeftButton);
  // The replaced widgets are destroyed here so that NameCell finds only the rebuilt row.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // Both clicks passed entry 1, the universal module's row.
  EXPECT_EQ(calls, (std::vector<int>{1, 1}));
  // The new model's name is checked in whichever of the tooltip and the text holds it.
  EXPECT_EQ(NameCell(1)->toolTip().isEmpty() ? NameCell(1)->text().toStdString() : NameCell(1)->toolTip().toStdString(),
            ModuleModels().FindByObjectCode(ContactorCommand)->GetDisplayName());
  // The cell is polished first so that its style, including the italic font checked next, has been
  // applied.
  NameCell(1)->ensurePolished();
  EXPECT_TRUE(NameCell(1)->font().italic());
  EXPECT_EQ(MainForm().CurrentPage(), &Page);
}

TEST_F(ModuleListFirmwareTest, TheHelpIconOpensTheAddressingTopicUnderIt) {
  AddVersioned(1, InputModule, InputPart, Version(1, 1, 0));
  Serve();
  ASSERT_NO_FATAL_FAILURE(Import());
  // The help program path is set after the import; the icon is clicked only after this.
  Page.HelpProgramPath = OVRA_HELP_PROGRAM_PATH;
  QWidget* callout = Page.HelpCalloutPanel;
  EXPECT_FALSE(IsShown(callout));

  QTest::mouseClick(Page.UsbImportHelpPanel, Qt::LeftButton);
  ASSERT_TRUE(IsShown(callout));
  EXPECT_EQ(callout->parentWidget(), Page.Root());
  EXPECT_EQ(callout->size(), QSize(700, 450));
  const QPoint icon = Page.UsbImportHelpPanel->mapTo(Page.Root(), QPoint(0, 0));
  // The callout's top sits 24 + 2 pixels below the icon's top.
  EXPECT_EQ(callout->y(), icon.y() + 24 + 2);
  // The pointer sits 700 - 10 - 10 = 680 pixels from the callout's left edge, and the icon's
  // middle is 12 pixels from its left. For example, an icon at x = 900 puts the callout at x =
  // 232.
  EXPECT_EQ(callout->x() + 700 - 10 - 10, icon.x() + 12); // the pointer under the icon's middle
  EXPECT_EQ(Page.HelpWebBrowser->size(), Page.HelpNonVGLayout->size());
  EXPECT_TRUE(Page.HelpWebBrowser->source().isLocalFile());
  EXPECT_THAT(Page.HelpWebBrowser->source().toLocalFile().toStdString(),
              testing::EndsWith(".eng.help/addressingprocedure.htm"));
  EXPECT_THAT(Page.HelpWebBrowser->toPlainText().toStdString(), HasSubstr("Addressing procedure"));
  // Nothing is fetched from outside the help folder.
  EXPECT_TRUE(Page.HelpWebBrowser->loadResource(QTextDocument::ImageResource, QUrl("https://example.com/a.png")).isNull());
  EXPECT_TRUE(Page.HelpWebBrowser->loadResource(QTextDocument::HtmlResource, QUrl::fromLocalFile("/etc/hostname")).isNull());
  SavePicture("modlist-help");

  QTest::mouseClick(Page.findChild<QPushButton*>("closebutton"), Qt::LeftButton);
  EXPECT_FALSE(IsShown(callout));

  // A help language with topics of its own, and one that falls back to English.
  UiTextHandler().SetLanguage("fr-FR", true);
  QTest::mouseClick(Page.UsbImportHelpPanel, Qt::LeftButton);
  EXPECT_THAT(Page.HelpWebBrowser->toPlainText().toStdString(), HasSubstr("Procédure d'adressage"));
  EXPECT_THAT(Page.HelpWebBrowser->toPlainText().toStdString(), HasSubstr("Actions sur une ligne"));
  QTest::mouseClick(Page.UsbImportHelpPanel, Qt::LeftButton); // a second click hides it
  EXPECT_FALSE(IsShown(callout));
  // Italian has no topics of its own, so the English topic is shown.
  UiTextHandler().SetLanguage("it-IT", true);
  QTest::mouseClick(Page.UsbImportHelpPanel, Qt::LeftButton);
  EXPECT_THAT(Page.HelpWebBrowser->toPlainText().toStdString(), HasSubstr("Addressing procedure"));

  // Escape closes it, also while the topic has the focus; then it reaches the page as before.
  Page.HelpWebBrowser->setFocus();
  QTest::keyClick(Page.HelpWebBrowser, Qt::Key_Escape);
  EXPECT_FALSE(IsShown(callout));
  QTest::keyClick(Page.Scene(), Qt::Key_Escape);
  EXPECT_FALSE(IsShown(callout));
  EXPECT_EQ(MainForm().CurrentPage(), &Page);
}

} // namespace
