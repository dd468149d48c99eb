// The module list page against the simulated installation: reading it in each mode, the
// recovery offer, the three tables with their spans and codes, automatic continue,
// pre-addressing and what Continue sends to the installation.
#include "tests/pages/PageFixture.h"
#include "tests/support/WaitFor.h"
#include "tools/fieldsim/InstallationFile.h"

#include "field/Module.h"
#include "field/ModuleModels.h"
#include "field/ModuleSet.h"
#include "field/ModuleSets.h"
#include "field/ModulesLink.h"
#include "field/RecursiveLock.h"
#include "pages/commissioning/FwUpgrad.h"
#include "pages/commissioning/ModList.h"
#include "pages/commissioning/ModSets.h"
#include "shellcore/GlobalRecords.h"
#include "shell/BlockingJob.h"
#include "shell/top/Main.h"
#include "shell/top/Menu.h"
#include "shell/MessageBox.h"
#include "shell/NumberInput.h"
#include "shell/Widgets.h"
#include "shellcore/UiTextHandler.h"

#include <gmock/gmock.h>

#include <QApplication>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QGuiApplication>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <fstream>

#include <stdexcept>

namespace {
using testing::ElementsAre;
using testing::HasSubstr;

constexpr uint32_t Meter = 0x5002, ThreeChannelMeter = 0x5004, Adapter = 0x4109, TripUnitBreaker = 0x1302,
                   InputModule = 0x4101, Display = 0x4003, Unknown = 0x6FFF,
                   UniversalCommand = 0x420A;

class ModuleListTest : public testsupport::TPageTest {
protected:
  TModuleListForm& Page = ModuleListForm();
  TMenuForm& Menu = MenuForm();

  // The interface's rotary switch is set (the basic scheme); the group names stay where the
  // installation keeps them.
  ModuleListTest() : TPageTest(TResources::AsAtStartUp) {
    InterfaceKeepsGroupNames = false;
    Installation.Interface.RotaryAddress = 10;
    Menu.LeftShiftHeld = [this] { return Shift; };
    MainForm().ShowHomePage();
  }
  ~ModuleListTest() override { FirmwareUpgradeForm().Run = KeptUpgradeRun; }

  const std::function<int(const TFirmwareUpgradeForm::TFirmwareList&)> KeptUpgradeRun = FirmwareUpgradeForm().Run;

  // Four sets: a meter; a three-channel meter; an adapter with its trip-unit breaker; an input
  // module; every module at the address of its rotary switch. The interface keeps no group
  // names, a display in set 1 does.
  void BuildSampleInstallation() {
    AddModule(1, Meter, 0x10, 1);
    AddModule(1, Display, 0x11, 1).StoresGroupNames = true;
    Installation.Modules.back().GroupNames[1] = u"Incomer";
    // Each channel of the three-channel meter is a set of its own.
    for (uint8_t channel = 0; channel < 3; ++channel)
      AddModule(static_cast<uint8_t>(2 + 3 * channel), ThreeChannelMeter, 0x20u + channel,
                static_cast<uint8_t>(2 + 3 * channel));
    AddModule(3, Adapter, 0x30, 3);
    AddModule(3, TripUnitBreaker, 0x31, 3);
    AddModule(4, InputModule, 0x40, 4);
    Installation.Interface.Links.push_back({0x40, 0x10});
  }

  // Imports a meter in set 1 and an input module in set 2 in the basic or the advanced
  // scheme, then takes the input module out of the installation.
  void ImportTwoSetsThenRemoveOne(bool basic) {
    AddModule(1, Meter, 0x10, basic ? 1 : 0);
    AddModule(2, InputModule, 0x20, basic ? 2 : 0);
    Serve();
    PressMenuButton(Menu.UsbImportButton);
    Click(basic ? Page.UsbImportContinueButton : Page.UsbAddressingContinueButton);
    WithInstallation([](fieldsim::TSimInstallation& installation) { installation.Modules.pop_back(); });
    GoHome();
  }

  // Back to the menu page as the module sets page's Home button goes: its polling stops.
  static void GoHome() {
    ModuleSets().SetVariablesLoop(false, false, false, "");
    MainForm().ShowHomePage();
  }

  // The kinds of request the simulator received since the mark, runs of one kind as one:
  // group names read or written, live values read or written, links read, addresses or
  // configuration written.
  std::vector<std::string> JobsSince(size_t mark) const {
    std::vector<std::string> kinds;
    const auto requests = Requests();
    for (size_t i = mark; i < requests.size(); ++i) {
      const auto& [unit, pdu] = requests[i];
      std::string kind;
      const std::optional<fieldsim::TRoutedRequest> routed = fieldsim::ParseRoutedRequest(pdu);
      const fieldsim::TBytes& inner = routed ? routed->Inner : pdu;
      const uint8_t fc = inner[0];
      const uint8_t sub = inner.size() > 1 ? inner[1] : 0;
      if (unit != fieldsim::TSimInterface::InterfaceUnit)
        kind = fc == 3 || fc == 4 || fc == 1 || fc == 2 ? "read values" : "write values";
      else if (fc == 103 && (sub == 7 || sub == 8))
        kind = sub == 7 ? "write group names" : "read group names";
      else if (fc == 104 && sub == 48)
        kind = "read links";
      else if (fc == 103 && (sub == 36 || sub == 40))
        kind = sub == 36 ? "write addresses" : "write configuration";
      if (!kind.empty() && (kinds.empty() || kinds.back() != kind))
        kinds.push_back(kind);
    }
    return kinds;
  }

  size_t ProjectModuleCount() const {
    size_t count = 0;
    const TReadLock lock(ModuleSets().GetLock());
    for (const auto& set : ModuleSets().GetSets())
      count += set->GetModules().size();
    return count;
  }

  bool Shift = false;
};

TEST_F(ModuleListTest, ImportShowsTheBasicTableAndContinueImportsInJobOrder) {
  BuildSampleInstallation();
  Serve();

  PressMenuButton(Menu.UsbImportButton);

  ASSERT_EQ(MainForm().CurrentPage(), &Page);
  EXPECT_EQ(Page.Mode, TModuleListForm::ModeImport);
  EXPECT_EQ(Page.BasicAddressing, 1);
  EXPECT_EQ(Page.TabControl->ItemIndex(), 0);
  EXPECT_EQ(Page.TabPrefix, "UsbImport");
  EXPECT_EQ(Page.findChild<QLabel*>("HeaderTitleLabel")->text(), "Read configuration from USB");
  EXPECT_EQ(Page.UsbImportResultLabel1->text(), "Found:\n6 groups - 8 modules");
  EXPECT_EQ(Page.UsbImportResultLabel2->text(), "Press “Continue” to import structure or press “Refresh” to retry.");
  EXPECT_TRUE(Page.UsbImportContinueButton->isEnabled());
  EXPECT_TRUE(IsShown(Page.UsbImportAdvancedButton));
  EXPECT_FALSE(IsShown(Page.UsbImportBasicButton));
  EXPECT_TRUE(Boxes().empty());
  SavePicture("modlist-basic");

  const size_t mark = Simulator.Requests().size();
  Click(Page.UsbImportContinueButton);

  EXPECT_THAT(JobsSince(mark), ElementsAre("read group names", "read values", "read links"));
  EXPECT_EQ(MainForm().CurrentPage(), &ModuleSetsForm());
  EXPECT_TRUE(ModuleSetsForm().IsOnline());
  EXPECT_FALSE(ModuleSets().AdvancedAddressing);
  EXPECT_EQ(ModuleSets().GetSets().size(), 6u);
  EXPECT_EQ(ProjectModuleCount(), 8u);
  EXPECT_EQ(ModuleSets().FindSetByAddress(1)->GetName(), "Incomer");
  EXPECT_EQ(ModuleSets().GetLinks().size(), 1u);
  EXPECT_TRUE(ModuleSets().IsVariablesLoopRunning()); // the module sets page reads the values
}

// What scripts/run offers: the demo installation read, imported and taken on.
TEST_F(ModuleListTest, TheDemoInstallationImportsAndGoesOnToTheModuleSets) {
  UseDemoInstallation();
  Serve();

  PressMenuButton(Menu.UsbImportButton);
  ASSERT_EQ(MainForm().CurrentPage(), &Page);
  EXPECT_TRUE(Boxes().empty());
  ASSERT_TRUE(Page.UsbImportContinueButton->isEnabled());
  Click(Page.UsbImportContinueButton);

  EXPECT_EQ(MainForm().CurrentPage(), &ModuleSetsForm());
  EXPECT_EQ(ModuleSets().GetSets().size(), 5u);
  EXPECT_EQ(ModuleSets().GetLinks().size(), 1u);
}

TEST_F(ModuleListTest, BasicTableSpansChannelsAndAdapterPairs) {
  BuildSampleInstallation();
  Serve();
  PressMenuButton(Menu.UsbImportButton);
  QWidget* panel = Page.UsbImportTablePanel;
  using testsupport::TableCell;

  // Rows: 0 interface, 1 meter, 2 display, 3-5 the channels, 6 adapter, 7 breaker, 8 input.
  struct TSpan {
    int Row, Column, Rows; // Rows 0: no cell of its own
  } spans[] = {
      {1, 0, 1}, {3, 0, 3}, {4, 0, 0}, {5, 0, 0}, {3, 6, 3}, {4, 6, 0}, {3, 4, 1}, {4, 4, 1},
      {6, 0, 2}, {7, 0, 0}, {6, 4, 2}, {7, 4, 0}, {6, 6, 1}, {7, 6, 1}, {8, 5, 1},
  };
  for (const TSpan& s : spans) {
    SCOPED_TRACE(testing::Message() << "row " << s.Row << " column " << s.Column);
    QLabel* cell = TableCell(panel, s.Column, s.Row);
    if (s.Rows == 0) {
      EXPECT_EQ(cell, nullptr);
    } else {
      ASSERT_NE(cell, nullptr);
      EXPECT_EQ(cell->height(), 27 * s.Rows);
    }
  }
  // Without a text of its own a device shows its catalogue name, cut to the cell.
  EXPECT_EQ(TableCell(panel, 1, 1)->toolTip(), "Energy meter EM-3 three-phase");
  EXPECT_TRUE(TableCell(panel, 1, 1)->text().endsWith(QChar(0x2026)));
  EXPECT_EQ(TableCell(panel, 3, 6)->text(), "0000-0000-0000-0030");
  EXPECT_EQ(TableCell(panel, 4, 8)->text(), "4");
  // The light boxes of the models with a diagnostic LED; the adapter's answers for its pair.
  EXPECT_NE(TableCell(panel, 0, 1)->findChild<TCheckBox*>(), nullptr);
  EXPECT_NE(TableCell(panel, 0, 6)->findChild<TCheckBox*>(), nullptr);
  // Every result is fine: the ok icon only.
  QLabel* result = TableCell(panel, 5, 8);
  EXPECT_TRUE(IsShown(result->findChild<QLabel*>("iconok")));
  EXPECT_FALSE(IsShown(result->findChild<QLabel*>("iconerror")));
  EXPECT_EQ(panel->height(), 55 + 9 * 27 + 2);
}

TEST_F(ModuleListTest, AChosenUniversalConfigurationIsWrittenBeforeTheImport) {
  AddModule(1, Meter, 0x10, 1);
  fieldsim::TSimModule& universal = AddModule(2, UniversalCommand, 0x20, 2);
  universal.Universal = fieldsim::TUniversalKind::Command;
  universal.SwitchState = 0; // the configuration is left to software
  universal.ConfigCode = TFieldStructureEntry::NotConfigured;
  Serve();

  PressMenuButton(Menu.UsbImportButton);

  TFieldStructureEntry& entry = Page.FieldStructure.Entries[2];
  EXPECT_TRUE(entry.SwitchFlag);
  EXPECT_EQ(entry.CheckCode, fccNotConfigured);
  QLabel* name = testsupport::TableCell(Page.UsbImportTablePanel, 2, 2);
  name->ensurePolished();
  EXPECT_TRUE(name->font().italic());
  QLabel* result = testsupport::TableCell(Page.UsbImportTablePanel, 5, 2);
  EXPECT_EQ(result->findChild<QLabel*>("text")->text(), "Configurable function");
  EXPECT_TRUE(IsShown(result->findChild<QLabel*>("iconwarning")));
  EXPECT_TRUE(Page.UsbImportContinueButton->isEnabled());

  // As the configuration dialog of the row leaves it: a contactor command with a latching relay.
  entry.NewConfigCode = 3;
  entry.NewObjectCode = 0x420E;
  const size_t mark = Simulator.Requests().size();
  Click(Page.UsbImportContinueButton);

  EXPECT_THAT(JobsSince(mark), ElementsAre("write configuration", "read values", "read links"));
  WithInstallation([](fieldsim::TSimInstallation& installation) {
    EXPECT_EQ(installation.Modules[1].ConfigCode, 3);
    EXPECT_EQ(installation.Modules[1].ObjectCode, 0x420Eu);
  });
  EXPECT_EQ(entry.ObjectCode, 0x420Eu);
  EXPECT_EQ(MainForm().CurrentPage(), &ModuleSetsForm());
}

TEST_F(ModuleListTest, LightBoxesSwitchTheDiagnosticLedAndBackLeadsToTheMenuTab) {
  AddModule(1, Meter, 0x10, 1);
  Serve();
  PressMenuButton(Menu.UsbImportButton);
  auto* box = testsupport::TableCell(Page.UsbImportTablePanel, 0, 1)->findChild<TCheckBox*>();
  ASSERT_NE(box, nullptr);
  auto ledOn = [this] {
    return WithInstallation([](fieldsim::TSimInstallation& installation) { return installation.Modules[0].LedOn; });
  };

  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, 8));
  EXPECT_TRUE(ledOn());
  EXPECT_TRUE(box->isChecked());
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, 8));
  EXPECT_FALSE(ledOn());
  EXPECT_FALSE(box->isChecked());
  // A request that fails leaves the box as it was.
  Unplug();
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, 8));
  EXPECT_FALSE(box->isChecked());

  Click(Page.findChild<QPushButton*>("BackButton"));
  EXPECT_EQ(MainForm().CurrentPage(), &Menu);
  EXPECT_EQ(Menu.TabControl->ItemIndex(), 1);
}

// A rebuild of the basic table (here after the clock sync) shows the LEDs lit as they are.
TEST_F(ModuleListTest, LightBoxesShowTheLitLedsAfterTheTableIsRebuilt) {
  AddModule(1, Meter, 0x10, 1);
  for (uint16_t r = 144; r <= 146; ++r)
    Installation.Interface.Map.HoldingRegisters[r] = 0; // no valid date: the clock button
  Serve();
  PressMenuButton(Menu.UsbImportButton);
  auto lightBox = [this] { return testsupport::TableCell(Page.UsbImportTablePanel, 0, 1)->findChild<TCheckBox*>(); };
  ASSERT_NE(lightBox(), nullptr);
  QTest::mouseClick(lightBox(), Qt::LeftButton, {}, QPoint(6, 8));
  ASSERT_TRUE(lightBox()->isChecked());

  auto* clock = testsupport::TableCell(Page.UsbImportTablePanel, 2, 0)->findChild<QPushButton*>("UsbImportActionButton0");
  ASSERT_NE(clock, nullptr);
  QTest::mouseClick(clock, Qt::LeftButton);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_NE(lightBox(), nullptr);
  EXPECT_TRUE(lightBox()->isChecked());
  EXPECT_TRUE(WithInstallation([](fieldsim::TSimInstallation& installation) { return installation.Modules[0].LedOn; }));
  SavePicture("modlist-led-after-rebuild");

  // Switched off, it stays off through the next rebuild.
  QTest::mouseClick(lightBox(), Qt::LeftButton, {}, QPoint(6, 8));
  Page.SyncRtcButtonClick();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(lightBox()->isChecked());
}

TEST_F(ModuleListTest, ErrorTableListsTheFaultyDevicesWithTheirCodes) {
  AddModule(1, Meter, 0x10, 1);
  AddModule(1, Unknown, 0x11, 1);
  AddModule(2, InputModule, 0x20, 0); // rotary switch at 0
  AddModule(3, InputModule, 0x30, 3);
  Serve();

  PressMenuButton(Menu.UsbImportButton);

  ASSERT_EQ(MainForm().CurrentPage(), &Page);
  EXPECT_EQ(Page.UsbImportResultLabel1->text(), "Found:\n2 modules with error");
  EXPECT_EQ(Page.UsbImportTitleLabel->text(), "Found errors");
  QWidget* panel = Page.UsbImportTablePanel;
  using testsupport::TableCell;
  // Only the faulty rows, in structure order.
  ASSERT_NE(TableCell(panel, 5, 1), nullptr);
  EXPECT_EQ(TableCell(panel, 5, 2), nullptr);
  EXPECT_EQ(TableCell(panel, 2, 0)->text(), "-"); // no model
  EXPECT_EQ(TableCell(panel, 5, 0)->toolTip(), "Model not recognized.");
  EXPECT_EQ(TableCell(panel, 4, 1)->text(), "-"); // invalid address
  EXPECT_EQ(TableCell(panel, 5, 1)->findChild<QLabel*>("text")->text(), "Invalid address");
  EXPECT_TRUE(IsShown(TableCell(panel, 5, 1)->findChild<QLabel*>("iconerror")));
  EXPECT_FALSE(Page.UsbImportContinueButton->isEnabled());
  EXPECT_TRUE(IsShown(Page.UsbImportAdvancedButton));
  SavePicture("modlist-errors");

  // One faulty device: the singular.
  WithInstallation([](fieldsim::TSimInstallation& installation) { installation.Modules.erase(installation.Modules.begin() + 1); });
  Click(Page.UsbImportRefreshButton);
  EXPECT_EQ(Page.UsbImportResultLabel1->text(), "Found:\n1 module with error");
}

// A Refresh that lasts: the wait cursor while it reads, the page dimmed, and the instruction
// line says what runs, lit, until the results replace it.
TEST_F(ModuleListTest, ALongRefreshShowsTheWaitCursorAndWhatRuns) {
  AddModule(1, Meter, 0x10, 1);
  Serve();
  PressMenuButton(Menu.UsbImportButton);
  const QString found = Page.UsbImportResultLabel1->text();
  Front->SetReplyDelayMs(150);
  bool saidWhatRuns = false, waitCursorThroughout = true, dimmed = false;
  QTimer watch;
  watch.setInterval(1);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (!saidWhatRuns && Page.UsbImportResultLabel2->text() == "Reading the installation…") {
      saidWhatRuns = true;
      const QWidget* shade = MainForm().findChild<QWidget*>("BusyShade");
      dimmed = shade && !shade->isHidden();
      SaveGrab(MainForm(), "modlist-refresh-busy.png");
    }
    const QCursor* cursor = QGuiApplication::overrideCursor();
    if (IsBlockingJobRunning())
      waitCursorThroughout &= cursor && cursor->shape() == Qt::WaitCursor;
  });
  watch.start();

  Click(Page.UsbImportRefreshButton);

  watch.stop();
  EXPECT_TRUE(saidWhatRuns);
  EXPECT_TRUE(dimmed);
  EXPECT_TRUE(waitCursorThroughout);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(Page.UsbImportResultLabel1->text(), found);
  EXPECT_EQ(MainForm().findChild<QWidget*>("BusyShade"), nullptr);
}

TEST_F(ModuleListTest, RefreshAfterTheLinkWentShowsTheErrorAndAnEmptyTable) {
  AddModule(1, Meter, 0x10, 1);
  Serve();
  PressMenuButton(Menu.UsbImportButton);
  Unplug();

  Click(Page.UsbImportRefreshButton);

  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_THAT(Boxes()[0], HasSubstr("Unable to communicate with the device"));
  EXPECT_THAT(Boxes()[0], HasSubstr("Error: 0001-01"));
  EXPECT_EQ(Page.UsbImportResultLabel2->text(), "No modules found. Press “Refresh” to retry.");
  EXPECT_FALSE(IsShown(Page.UsbImportTablePanel));
  EXPECT_FALSE(Page.UsbImportContinueButton->isEnabled());
}

TEST_F(ModuleListTest, OnlineModesContinueByThemselvesOnACleanStructure) {
  struct TCase {
    bool Shift;
    int ClockMinute; // the interface clock's minute; the PC's is 31
    bool Continues;
    std::vector<std::string> Jobs;
  } cases[] = {
      {false, 31, true, {"write group names", "write values"}},
      {true, 31, true, {"read values"}},
      // Only a desynchronized clock: mode 2 goes on, mode 1 waits for the user.
      {true, 45, true, {"read values"}},
      {false, 45, false, {}},
  };
  AddModule(1, Meter, 0x10, 1);
  fieldsim::TSimModule& display = AddModule(1, Display, 0x11, 1);
  display.StoresGroupNames = true;
  display.GroupNames = {{1, u"Meters"}, {2, u"Inputs"}};
  AddModule(2, InputModule, 0x20, 2);
  Serve();
  // The project: the installation read once, the sets' names with it.
  PressMenuButton(Menu.UsbImportButton);
  Click(Page.UsbImportContinueButton);
  ASSERT_EQ(ModuleSets().GetSets().size(), 2u);

  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "shift " << c.Shift << " minute " << c.ClockMinute);
    WithInstallation([&](fieldsim::TSimInstallation& installation) {
      installation.Interface.Map.HoldingRegisters[146] = static_cast<uint16_t>(c.ClockMinute << 8);
      installation.Interface.ClockSetAt = std::chrono::steady_clock::now();
    });
    GoHome();
    Shift = c.Shift;
    const size_t mark = Simulator.Requests().size();

    PressMenuButton(Menu.EditOnlineButton);

    EXPECT_EQ(Page.Mode, c.Shift ? TModuleListForm::ModeOnlineNoExport : TModuleListForm::ModeOnlineExport);
    EXPECT_EQ(MainForm().CurrentPage() == &ModuleSetsForm(), c.Continues);
    // What Continue sent after the reads of the structure, versions and clock.
    std::vector<std::string> jobs = JobsSince(mark);
    std::erase(jobs, "read group names");
    EXPECT_EQ(jobs, c.Jobs);
    EXPECT_EQ(ModuleSets().GetSets().size(), 2u);
  }
  EXPECT_EQ(Page.UsbImportResultLabel2->text(),
            "Press “Continue” to export project data or press “Refresh” to retry.");
}

TEST_F(ModuleListTest, ContinueGoesOnAfterTheLinkWentAndThenListsWhatFailed) {
  LoadSampleResources();
  UiTextHandler().SetLanguage("fr-FR", true);
  AddModule(1, Meter, 0x10, 1);
  AddModule(1, Display, 0x11, 1).StoresGroupNames = true;
  AddModule(2, InputModule, 0x20, 2);
  Serve();
  PressMenuButton(Menu.UsbImportButton);
  ASSERT_TRUE(Page.UsbImportContinueButton->isEnabled());
  Unplug();

  Click(Page.UsbImportContinueButton);
  UiTextHandler().SetLanguage("en-EN", true);

  // The flow went on as it always does: the structure is imported, the next page shown.
  EXPECT_EQ(MainForm().CurrentPage(), &ModuleSetsForm());
  EXPECT_EQ(ModuleSets().GetSets().size(), 2u);
  EXPECT_TRUE(ModuleSets().GetLinks().empty());
  ASSERT_EQ(Boxes().size(), 1u);
  // The meter and the input module did not answer; the display has no values to read.
  EXPECT_EQ(Boxes()[0], "Tout n'a pas pu être fait avec l'installation :\nNoms des groupes : erreur 0001-0101."
                        "\nValeurs : 2 modules n'ont pas répondu.\nLiaisons : erreur 0001-0101.");
}

// Continue with a cable pulled on the installation's side (the port open, nothing answers):
// the module sets page then shows the link lost and every set that was asked failed; once the
// installation answers again, every set shows it.
TEST_F(ModuleListTest, ContinueThatNothingAnswersShowsTheLinkLostUntilItAnswersAgain) {
  AddModule(1, Meter, 0x10, 1);
  AddModule(2, InputModule, 0x20, 2);
  Serve();
  PressMenuButton(Menu.UsbImportButton);
  ASSERT_TRUE(Page.UsbImportContinueButton->isEnabled());
  Front->SetStopped(true);
  Click(Page.UsbImportContinueButton);

  TModuleSetsForm& sets = ModuleSetsForm();
  ASSERT_EQ(MainForm().CurrentPage(), &sets);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_THAT(Boxes()[0], testing::HasSubstr("0001-0201"));
  EXPECT_TRUE(ModuleSets().IsLinkLost());
  EXPECT_EQ(StyleLookup(sets.OnlineIconPanel), "IconCommunicationKo");
  // Each set's icon: shown only for a set that was asked.
  auto icons = [&](const char* style) {
    for (int row = 0; row < sets.ListBox->count(); ++row) {
      const QLabel* icon = sets.ListBox->itemWidget(sets.ListBox->item(row))->findChild<QLabel*>("commstatus");
      if (IsShown(icon) && StyleLookup(icon) != style)
        return false;
    }
    return true;
  };
  EXPECT_TRUE(icons("IconCommunicationKo"));

  Front->SetStopped(false);
  auto answering = [] {
    for (const auto& set : ModuleSets().GetSets())
      if (ModuleSets().ShownCommStatus(set->GetCommStatus()) != commstate::Succeeded)
        return false;
    return true;
  };
  EXPECT_TRUE(testsupport::WaitFor(answering, 20));
  EXPECT_TRUE(testsupport::WaitFor([&] { return icons("IconCommunicationOk"); }, 10));
  EXPECT_TRUE(testsupport::WaitFor([&] { return StyleLookup(sets.OnlineIconPanel) == "iconOnline"; }, 10));
}

TEST_F(ModuleListTest, ContinueOfTheOnlineModeTellsAFailedExport) {
  AddModule(1, Meter, 0x10, 1);
  AddModule(2, InputModule, 0x20, 2);
  Serve();
  PressMenuButton(Menu.UsbImportButton);
  Click(Page.UsbImportContinueButton);
  ASSERT_EQ(ModuleSets().GetSets().size(), 2u);
  ASSERT_TRUE(Boxes().empty()) << "nothing failed";
  GoHome();
  WithInstallation([](fieldsim::TSimInstallation& installation) {
    installation.Interface.Map.HoldingRegisters[146] = static_cast<uint16_t>(45 << 8); // a clock to set: no automatic continue
    installation.Interface.ClockSetAt = std::chrono::steady_clock::now();
  });
  PressMenuButton(Menu.EditOnlineButton);
  ASSERT_EQ(Page.Mode, TModuleListForm::ModeOnlineExport);
  ASSERT_EQ(MainForm().CurrentPage(), &Page);
  Unplug();

  Click(Page.UsbImportContinueButton);

  EXPECT_EQ(MainForm().CurrentPage(), &ModuleSetsForm());
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0], "Not everything could be done with the installation:\nExport of the project: error 0004-0101.");
}

TEST_F(ModuleListTest, OnlineTableShowsProjectModulesMissingInTheField) {
  ImportTwoSetsThenRemoveOne(true);

  PressMenuButton(Menu.EditOnlineButton);

  ASSERT_EQ(MainForm().CurrentPage(), &Page);
  using testsupport::TableCell;
  QLabel* missing = TableCell(Page.UsbImportTablePanel, 5, 2);
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->toolTip(), "Project module has not correspondence in field structure.");
  EXPECT_EQ(TableCell(Page.UsbImportTablePanel, 4, 2)->text(), "2");
  EXPECT_EQ(Page.UsbImportResultLabel2->text(), "Press “Refresh” to retry.");
  EXPECT_FALSE(Page.UsbImportContinueButton->isEnabled());

}

// The advanced scheme: fresh modules answer at 254 until the page gives them an address.
class ModuleListAdvancedTest : public ModuleListTest {
protected:
  ModuleListAdvancedTest() { Installation.Interface.RotaryAddress = 0; }
};

TEST_F(ModuleListAdvancedTest, FreshModulesArePreaddressedAndHighlighted) {
  AddModule(1, InputModule, 0x10, 0);
  AddModule(2, InputModule, 0x20, 0);
  AddModule(254, Meter, 0x30, 0);
  AddModule(254, InputModule, 0x40, 0);
  Serve();

  PressMenuButton(Menu.UsbImportButton);

  ASSERT_EQ(MainForm().CurrentPage(), &Page);
  EXPECT_EQ(Page.BasicAddressing, 0);
  EXPECT_EQ(Page.TabControl->ItemIndex(), 1);
  EXPECT_EQ(Page.TabPrefix, "UsbAddressing");
  WithInstallation([](fieldsim::TSimInstallation& installation) {
    EXPECT_EQ(installation.Modules[2].Address, 3);
    EXPECT_EQ(installation.Modules[3].Address, 4);
  });
  EXPECT_THAT(Boxes(), ElementsAre("Arbitrary addresses has been preprogrammed on fresh modules.\nTheir addresses are "
                                   "highlighted."));
  auto spinBox = [&](int row) {
    return testsupport::TableCell(Page.UsbAddressingTablePanel, 4, row)->findChild<QSpinBox*>();
  };
  EXPECT_EQ(spinBox(3)->value(), 3);
  EXPECT_THAT(spinBox(3)->styleSheet().toStdString(), HasSubstr("#FF7A0E"));
  EXPECT_THAT(spinBox(4)->styleSheet().toStdString(), HasSubstr("#FF7A0E"));
  EXPECT_TRUE(spinBox(1)->styleSheet().isEmpty());
  EXPECT_TRUE(Page.UsbAddressingContinueButton->isEnabled());
  SavePicture("modlist-advanced");
}

TEST_F(ModuleListAdvancedTest, ProjectModulesMissingInTheFieldFillSpareRows) {
  ImportTwoSetsThenRemoveOne(false);
  ASSERT_TRUE(ModuleSets().AdvancedAddressing);

  PressMenuButton(Menu.EditOnlineButton);

  ASSERT_EQ(MainForm().CurrentPage(), &Page);
  EXPECT_EQ(Page.TabControl->ItemIndex(), 1);
  QWidget* panel = Page.UsbAddressingTablePanel;
  auto* row = panel->findChild<QWidget*>("UsbAddressingRow0");
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(IsShown(row));
  EXPECT_EQ(row->findChild<QLabel*>("UsbAddressingAddressLabel0")->text(), "2");
  EXPECT_EQ(row->findChild<QLabel*>("UsbAddressingErrorLabel0")->toolTip(),
            "Project module has not correspondence in field structure.");
  // One spare row per project module; those not needed stay hidden.
  EXPECT_FALSE(IsShown(panel->findChild<QWidget*>("UsbAddressingRow1")));
  EXPECT_EQ(panel->height(), row->y() + row->height() + 2);
  EXPECT_FALSE(Page.UsbAddressingContinueButton->isEnabled());
  EXPECT_EQ(Page.UsbAddressingResultLabel2->text(),
            "Group modules in sets assigning the same address.\nPress “Refresh” to retry.");
}

TEST_F(ModuleListAdvancedTest, AddressChangesFollowTheAdapterPairAndEmptyTextDisablesContinue) {
  AddModule(1, Adapter, 0x30, 0);
  AddModule(1, TripUnitBreaker, 0x31, 0);
  AddModule(2, InputModule, 0x40, 0);
  Serve();
  PressMenuButton(Menu.UsbImportButton);
  ASSERT_EQ(Page.TabControl->ItemIndex(), 1);
  using testsupport::TableCell;
  QLabel* adapterAddress = TableCell(Page.UsbAddressingTablePanel, 4, 1);
  ASSERT_NE(adapterAddress, nullptr);
  EXPECT_EQ(adapterAddress->height(), 54);
  auto* spinBox = adapterAddress->findChild<QSpinBox*>();
  ASSERT_NE(spinBox, nullptr);

  spinBox->setValue(2); // the input module's address: one set
  EXPECT_EQ(Page.FieldStructure.Entries[1].NewAddress, 2);
  EXPECT_EQ(Page.FieldStructure.Entries[2].NewAddress, 2);
  EXPECT_EQ(Page.FieldStructure.Entries[3].NewAddress, 2);

  spinBox->clear();
  EXPECT_FALSE(Page.UsbAddressingContinueButton->isEnabled());
  QTest::keyClicks(spinBox, "5");
  EXPECT_TRUE(Page.UsbAddressingContinueButton->isEnabled());
  EXPECT_EQ(Page.FieldStructure.Entries[2].NewAddress, 5);

  // Continue of the addressing tab writes the addresses and imports every entry.
  const size_t mark = Simulator.Requests().size();
  Click(Page.UsbAddressingContinueButton);
  EXPECT_EQ(JobsSince(mark).front(), "write addresses");
  EXPECT_EQ(MainForm().CurrentPage(), &ModuleSetsForm());
  EXPECT_TRUE(ModuleSets().AdvancedAddressing);
  EXPECT_NE(ModuleSets().FindSetByAddress(5), nullptr);
  WithInstallation([](fieldsim::TSimInstallation& installation) { EXPECT_EQ(installation.Modules[1].Address, 5); });
}

// An address typed in the addressing table is kept through every read of the installation
// again (Refresh, the refresh after Update FW, Basic then Advanced) for the devices still there;
// it is not written until Continue. A read from the menu starts afresh.
TEST_F(ModuleListAdvancedTest, ATypedAddressSurvivesAReadAgain) {
  AddModule(1, InputModule, 0x40, 0);
  AddModule(2, Meter, 0x41, 0);
  Serve();
  const auto keptRun = FirmwareUpgradeForm().Run;
  int upgrades = 0;
  FirmwareUpgradeForm().Run = [&upgrades](const TFirmwareUpgradeForm::TFirmwareList&) { return ++upgrades, mrOk; };
  const struct {
    const char* Kind;
    std::function<void()> ReadAgain;
  } cases[] = {
      {"Refresh", [&] { Click(Page.UsbAddressingRefreshButton); }},
      {"Update FW", [&] { Page.UsbImportAddressingFirmwareButtonClick(); }},
      {"Basic then Advanced",
       [&] {
         Click(Page.UsbAddressingBasicButton);
         ASSERT_EQ(Page.TabControl->ItemIndex(), 0);
         Click(Page.UsbImportAdvancedButton);
       }},
  };
  using testsupport::TableCell;
  auto meterBox = [&] { return TableCell(Page.UsbAddressingTablePanel, 4, 2)->findChild<QSpinBox*>(); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Kind);
    ResetMessageBoxes();
    PressMenuButton(Menu.UsbImportButton);
    ASSERT_EQ(Page.TabControl->ItemIndex(), 1);
    QSpinBox* box = meterBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "2") << "a read from the menu starts afresh";
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, "5");
    QTest::keyClick(box, Qt::Key_Tab);
    ASSERT_EQ(Page.FieldStructure.Entries[2].NewAddress, 5);

    c.ReadAgain();

    ASSERT_EQ(Page.TabControl->ItemIndex(), 1);
    ASSERT_NE(meterBox(), nullptr);
    EXPECT_EQ(meterBox()->text(), "5");
    EXPECT_EQ(Page.FieldStructure.Entries[2].Id, 0x41u);
    EXPECT_EQ(Page.FieldStructure.Entries[2].NewAddress, 5);
    EXPECT_EQ(Page.FieldStructure.Entries[2].Address, 2);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(WithInstallation([](auto& installation) { return int(installation.Modules[1].Address); }), 2)
        << "nothing written before Continue";
  }
  EXPECT_EQ(upgrades, 1);
  FirmwareUpgradeForm().Run = keptRun;
}

// An address limited to the range is said as the box is left, and stays unconfirmed over every
// read again: the first press of Continue after it writes nothing and says why, the second
// writes the limit.
TEST_F(ModuleListAdvancedTest, ALimitedAddressStaysUnconfirmedOverAReadAgain) {
  AddModule(1, InputModule, 0x40, 0);
  AddModule(2, Meter, 0x41, 0);
  Serve();
  const auto keptRun = FirmwareUpgradeForm().Run;
  FirmwareUpgradeForm().Run = [](const TFirmwareUpgradeForm::TFirmwareList&) { return mrOk; };
  MainForm().show();
  QApplication::setActiveWindow(&MainForm());
  const struct {
    const char* Kind;
    bool LeaveBox;
    std::function<void()> ReadAgain;
  } cases[] = {
      {"Refresh", true, [&] { Click(Page.UsbAddressingRefreshButton); }},
      {"Refresh, the box still in the edit", false, [&] { Click(Page.UsbAddressingRefreshButton); }},
      {"Update FW", true, [&] { Page.UsbImportAddressingFirmwareButtonClick(); }},
      {"Basic then Advanced", true,
       [&] {
         Click(Page.UsbAddressingBasicButton);
         Click(Page.UsbImportAdvancedButton);
       }},
  };
  const QString says = "300 is out of range: limited to 247.";
  auto meterBox = [&] { return testsupport::TableCell(Page.UsbAddressingTablePanel, 4, 2)->findChild<QSpinBox*>(); };
  auto meterAddress = [&] { return WithInstallation([](auto& installation) { return int(installation.Modules[1].Address); }); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Kind);
    ResetMessageBoxes();
    const TBoxMark boxes = BoxMark();
    PressMenuButton(Menu.UsbImportButton);
    ASSERT_EQ(Page.TabControl->ItemIndex(), 1);
    QSpinBox* box = meterBox();
    ASSERT_NE(box, nullptr);
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, "300");
    if (c.LeaveBox) {
      QTest::keyClick(box, Qt::Key_Tab);
      EXPECT_EQ(box->text(), "247");
      EXPECT_EQ(Page.HintLabel->text(), says) << "said as the box is left";
      EXPECT_EQ(Page.HintLabel->property("hintKind").toString(), "warning");
    }

    c.ReadAgain();

    ASSERT_EQ(Page.TabControl->ItemIndex(), 1);
    ASSERT_NE(meterBox(), nullptr);
    EXPECT_EQ(meterBox()->text(), "247");
    EXPECT_EQ(NumberState(meterBox()), TNumberState::Limited);
    EXPECT_EQ(meterBox()->toolTip(), says);
    EXPECT_EQ(Page.HintLabel->text(), says) << "still said after the read again";
    EXPECT_TRUE(BoxesSince(boxes).empty()) << testing::PrintToString(BoxesSince(boxes));

    const size_t mark = Simulator.Requests().size();
    Click(Page.UsbAddressingContinueButton);
    EXPECT_THAT(BoxesSince(boxes), ElementsAre(says.toStdString() + " Press again to keep it."));
    EXPECT_EQ(MainForm().CurrentPage(), &Page);
    EXPECT_THAT(JobsSince(mark), testing::Not(testing::Contains("write addresses")));
    EXPECT_EQ(meterAddress(), 2) << "the first press writes nothing";

    Click(Page.UsbAddressingContinueButton);
    EXPECT_EQ(MainForm().CurrentPage(), &ModuleSetsForm());
    EXPECT_EQ(meterAddress(), 247);
    WithInstallation([](auto& installation) { return installation.Modules[1].Address = 2; });
    GoHome();
  }
  FirmwareUpgradeForm().Run = keptRun;
}

// A device whose address was typed and that a read again no longer finds: the user is asked
// before the typed address goes; No keeps the table as it was.
TEST_F(ModuleListAdvancedTest, ATypedAddressOfADeviceThatWentIsDroppedOnlyWhenTheUserAgrees) {
  AddModule(1, InputModule, 0x40, 0);
  AddModule(2, Meter, 0x41, 0);
  Serve();
  PressMenuButton(Menu.UsbImportButton);
  ASSERT_EQ(Page.TabControl->ItemIndex(), 1);
  QSpinBox* box = testsupport::TableCell(Page.UsbAddressingTablePanel, 4, 2)->findChild<QSpinBox*>();
  ASSERT_NE(box, nullptr);
  box->setFocus();
  box->selectAll();
  QTest::keyClicks(box, "5");
  QTest::keyClick(box, Qt::Key_Tab);
  WithInstallation([](fieldsim::TSimInstallation& installation) {
    installation.Modules.erase(installation.Modules.begin() + 1);
    return 0;
  });

  TMessageBox::SetNextAnswer(mrNo);
  Click(Page.UsbAddressingRefreshButton);
  ASSERT_EQ(Boxes().size(), 1u) << testing::PrintToString(Boxes());
  EXPECT_THAT(Boxes()[0], HasSubstr("no longer holds 1 of the modules you gave an address:\n0000-0000-0000-0041 → 5"));
  ASSERT_EQ(Page.FieldStructure.Count(), 3u) << "No keeps the table as it was";
  EXPECT_EQ(Page.FieldStructure.Entries[2].NewAddress, 5);

  ResetMessageBoxes();
  TMessageBox::SetNextAnswer(mrYes);
  Click(Page.UsbAddressingRefreshButton);
  EXPECT_THAT(Boxes(), ElementsAre(HasSubstr("no longer holds"))) << testing::PrintToString(Boxes());
  EXPECT_EQ(Page.FieldStructure.Count(), 2u);
}

TEST_F(ModuleListAdvancedTest, AFailedPreaddressingIsShownAndThePageIsNot) {
  Installation.Interface.Address = 254; // a fresh interface
  Installation.PrivateAccessCode = "WRONG"; // it refuses the program's access code
  AddModule(1, Meter, 0x10, 0);
  Serve();

  PressMenuButton(Menu.UsbImportButton);

  EXPECT_THAT(Boxes(), ElementsAre("Unable to assign address to modules.\nError: 0002-0303"));
  EXPECT_EQ(MainForm().CurrentPage(), &Menu);
}

TEST_F(ModuleListAdvancedTest, BasicInTheErrorTableUsesTheStructureAlreadyRead) {
  AddModule(1, Meter, 0x10, 1); // rotary switches set: errors in the advanced scheme
  AddModule(2, InputModule, 0x20, 2);
  Serve();
  PressMenuButton(Menu.UsbImportButton);
  ASSERT_EQ(Page.TabControl->ItemIndex(), 0);
  EXPECT_EQ(Page.UsbImportTitleLabel->text(), "Found errors");
  EXPECT_EQ(testsupport::TableCell(Page.UsbImportTablePanel, 5, 1)->toolTip(),
            "Module has static address. Set rotary switch to position “0”.");
  ASSERT_TRUE(IsShown(Page.UsbImportBasicButton));
  EXPECT_FALSE(IsShown(Page.UsbImportAdvancedButton));
  const size_t mark = Simulator.Requests().size();

  Click(Page.UsbImportBasicButton);

  // Now the interface, whose rotary switch is not set, is the one in error.
  EXPECT_EQ(Page.BasicAddressing, 1);
  EXPECT_EQ(Page.UsbImportResultLabel1->text(), "Found:\n1 module with error");
  EXPECT_THAT(Page.UsbImportResultLabel2->text().toStdString(), HasSubstr("rotary switch set to position “0”"));
  EXPECT_EQ(testsupport::TableCell(Page.UsbImportTablePanel, 3, 0)->text(), "0000-0000-0000-0100");
  EXPECT_TRUE(IsShown(Page.UsbImportAdvancedButton));
  // The structure was not read again.
  for (size_t i = mark; i < Requests().size(); ++i) {
    const auto& [unit, pdu] = Requests()[i];
    EXPECT_FALSE(unit == fieldsim::TSimInterface::InterfaceUnit && pdu[0] == 104 && pdu[1] == 41);
  }
}

TEST_F(ModuleListAdvancedTest, AFailedAddressWriteOnContinueIsShownAndThePageStays) {
  Installation.PrivateAccessCode = "WRONG"; // the interface refuses its new address
  AddModule(1, Meter, 0x10, 0);
  Serve();
  PressMenuButton(Menu.UsbImportButton);
  ASSERT_EQ(Page.TabControl->ItemIndex(), 1);
  testsupport::TableCell(Page.UsbAddressingTablePanel, 4, 0)->findChild<QSpinBox*>()->setValue(20);

  Click(Page.UsbAddressingContinueButton);

  EXPECT_THAT(Boxes(), ElementsAre("Unable to assign address to modules.\nError: 0002-0303"));
  EXPECT_EQ(MainForm().CurrentPage(), &Page);
  EXPECT_TRUE(ModuleSets().GetSets().empty());
  EXPECT_TRUE(Page.UsbAddressingContinueButton->isEnabled()); // the user may try again
}

TEST_F(ModuleListAdvancedTest, ImportAfterAFailedLinkReadLeavesNoLinks) {
  AddModule(1, Meter, 0x10, 0);
  AddModule(2, InputModule, 0x20, 0);
  Installation.Interface.Links.push_back({0x20, 0x10});
  Serve();
  PressMenuButton(Menu.UsbImportButton);
  Click(Page.UsbAddressingContinueButton);
  ASSERT_EQ(ModuleSets().GetLinks().size(), 1u);
  WithInstallation([](fieldsim::TSimInstallation& installation) { installation.Interface.HasLinkTable = false; });
  GoHome();

  PressMenuButton(Menu.UsbImportButton);
  Click(Page.UsbAddressingContinueButton);

  EXPECT_TRUE(ModuleSets().GetLinks().empty());
  EXPECT_FALSE(ModuleSets().FieldLinksReadable.load());
  EXPECT_EQ(ProjectModuleCount(), 2u);
}

// Pre-addressing on a structure of the test's own: no installation is needed when nothing is
// written, and a port that does not open shows what would have been written.
class PreaddressTest : public ModuleListTest {
protected:
  PreaddressTest() { global::Preferences().ComPort = "/nonexistent/port"; }

  void SetAddresses(std::vector<uint8_t> addresses) {
    Page.FieldStructure = TFieldStructure();
    for (uint8_t address : addresses) {
      TFieldStructureEntry& entry = Page.FieldStructure.Entries.emplace_back();
      entry.Address = entry.NewAddress = address;
    }
  }
  std::vector<int> NewAddresses() const {
    std::vector<int> addresses;
    for (const TFieldStructureEntry& entry : Page.FieldStructure.Entries)
      addresses.push_back(entry.NewAddress);
    return addresses;
  }
};

TEST_F(PreaddressTest, CandidatesSkipEveryAddressTakenAndStayWithinTheBus) {
  struct TCase {
    std::vector<uint8_t> Addresses; // entry 0 the interface
    bool Written;
    std::vector<int> NewAddresses;
  } cases[] = {
      {{10, 1, 2, 254, 254}, true, {10, 1, 2, 3, 4}},
      // Never the interface's address, current or new.
      {{3, 1, 2, 254}, true, {3, 1, 2, 4}},
      {{254, 1, 254}, true, {247, 1, 2}},
      {{10, 1, 2}, false, {10, 1, 2}},
      {{}, false, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Addresses.size() << " entries");
    SetAddresses(c.Addresses);
    const int result = Page.PreaddressFreshModules();
    EXPECT_EQ(result != TModuleListForm::NothingPreaddressed, c.Written);
    EXPECT_EQ(NewAddresses(), c.NewAddresses);
  }
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(PreaddressTest, NoFreeAddressWritesNothingAndSaysSo) {
  std::vector<uint8_t> addresses{10};
  for (int a = 1; a <= 247; ++a)
    if (a != 10)
      addresses.push_back(static_cast<uint8_t>(a));
  addresses.push_back(254);
  addresses.push_back(254);
  SetAddresses(addresses);

  EXPECT_EQ(Page.PreaddressFreshModules(), TModuleListForm::NothingPreaddressed);

  EXPECT_EQ(NewAddresses().back(), 254);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_THAT(Boxes()[0], HasSubstr("No free address"));
}

// A configuration read answered with exception 1 by a device whose own firmware is broken.
class RecoveryTest : public ModuleListTest {
protected:
  RecoveryTest() {
    Installation.Interface.HasConfigurationTable = false;
    Installation.Interface.Versions = {{17, 0, 0, fieldsim::Version(1, 0, 0)}};
    Package(0x4001);
    Package(Display);
    FirmwareUpgradeForm().Run = [this](const TFirmwareUpgradeForm::TFirmwareList& list) {
      Upgrades.push_back(list);
      if (Throw)
        throw std::runtime_error("no upgrade library");
      return DialogResult;
    };
  }
  static void Package(uint32_t objectCode) {
    auto* model = const_cast<TModuleModel*>(ModuleModels().FindByObjectCode(static_cast<int32_t>(objectCode)));
    model->AddPackageFirmware(17, fieldsim::Version(1, 5, 0), "/firmware/pack.fwz", "main.bin", 1234);
  }

  std::vector<TFirmwareUpgradeForm::TFirmwareList> Upgrades;
  int DialogResult = mrOk;
  bool Throw = false;
};

TEST_F(RecoveryTest, ABrokenInterfaceIsOfferedItsPackageFirmware) {
  Serve();
  TMessageBox::SetNextAnswer(mrYes);

  EXPECT_EQ(Page.ReadFieldStructure(), TModuleListForm::ReadRecovered);

  ASSERT_EQ(TMessageBox::Shown().size(), 1u);
  EXPECT_THAT(TMessageBox::Shown()[0].Text, HasSubstr("Communication interface seems to run a broken firmware"));
  ASSERT_EQ(Upgrades.size(), 1u);
  ASSERT_EQ(Upgrades[0].size(), 1u);
  const TFirmwareUpgradeForm::TFirmwareToUpgrade& firmware = Upgrades[0][0];
  EXPECT_EQ(firmware.ObjectCode, 0x4001u);
  EXPECT_EQ(firmware.PartId, 17);
  EXPECT_EQ(firmware.Address, 248); // as the interface information describes it
  EXPECT_EQ(firmware.BootVersion, fieldsim::Version(1, 0, 0));
  EXPECT_EQ(firmware.CurrentVersion, 0u);
  EXPECT_EQ(firmware.NewVersion, fieldsim::Version(1, 5, 0));
  EXPECT_EQ(firmware.EntryName, "main.bin");
  EXPECT_EQ(firmware.Weight, 1234);
  EXPECT_EQ(firmware.Count, 1);
  EXPECT_EQ(Page.FieldStructure.Count(), 0u);
}

TEST_F(RecoveryTest, OutcomesOfTheOffer) {
  struct TCase {
    const char* Name;
    uint32_t ObjectCode;
    uint32_t FirmwareVersion;
    int Answer; // mrNone: no question expected
    int DialogResult;
    bool Throw;
    int Read;
    const char* Box; // the last box shown, empty for the question alone
  } cases[] = {
      {"display", Display, 0, mrYes, mrOk, false, TModuleListForm::ReadRecovered, "Display seems to run"},
      {"declined", 0x4001, 0, mrNo, mrOk, false, TModuleListForm::ReadFailed, "Communication interface seems"},
      {"cancelled", 0x4001, 0, mrYes, mrCancel, false, TModuleListForm::ReadFailed, "Communication interface seems"},
      {"thrown", 0x4001, 0, mrYes, mrOk, true, TModuleListForm::ReadFailed,
       "An error occurred initializing upgrade procedure.\nError: no upgrade library"},
      {"firmware present", 0x4001, 0x010000, mrNone, mrOk, false, TModuleListForm::ReadFailed, "Error: 0005-0004."},
      {"no model", Unknown, 0, mrNone, mrOk, false, TModuleListForm::ReadFailed, "Error: 0005-0001."},
  };
  Serve();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WithInstallation([&](fieldsim::TSimInstallation& installation) {
      installation.Interface.ObjectCode = c.ObjectCode;
      installation.Interface.Versions[0].FirmwareVersion = c.FirmwareVersion;
    });
    if (c.Answer != mrNone)
      TMessageBox::SetNextAnswer(c.Answer);
    DialogResult = c.DialogResult;
    Throw = c.Throw;
    const TBoxMark mark = BoxMark();

    EXPECT_EQ(Page.ReadFieldStructure(), c.Read);

    const std::vector<std::string> boxes = BoxesSince(mark);
    ASSERT_FALSE(boxes.empty());
    EXPECT_THAT(boxes.back(), HasSubstr(c.Box));
    EXPECT_EQ(boxes.size(), c.Throw ? 2u : 1u); // no error box after a declined or cancelled offer
    // After an offer the structure is emptied; a refused recovery leaves what was read.
    EXPECT_EQ(Page.FieldStructure.Count(), c.Answer == mrNone ? 1u : 0u);
  }
}

// The installation that scripts/run serves for trying the recovery
// (tools/fieldsim/recovery-installation.txt), with the sample packages in the firmware folder
// and the upgrader plug-in: the real dialog writes the interface's firmware at 248.
class RecoveryOnTheSimulatorTest : public ModuleListTest {
protected:
  RecoveryOnTheSimulatorTest() {
    const std::filesystem::path folder = global::Config().FirmwareDir;
    std::filesystem::create_directories(folder);
    for (const std::filesystem::path package : {OVRA_SAMPLE_FIRMWARE, OVRA_RECOVERY_FIRMWARE})
      std::filesystem::copy_file(package, folder / package.filename());
    MainForm().ReadMachineSettings();
    global::Config().AppDataDir = LogDir.Path().string();
    std::ifstream in(OVRA_TEST_SOURCE_DIR "/../tools/fieldsim/recovery-installation.txt");
    Installation = fieldsim::ReadInstallation(in);
    TFirmwareUpgradeForm::CreateUpgrader = [] { return LoadFirmwareUpgrader(OVRA_FWUPGRADE_PLUGIN); };
  }
  ~RecoveryOnTheSimulatorTest() override { TFirmwareUpgradeForm::CreateUpgrader = KeptFactory; }

  // Presses the dialog's OK once the upgrade has ended, as a person would.
  void PressOkWhenTheUpgradeEnds() {
    auto* timer = new QTimer(&Page);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer] {
      TFirmwareUpgradeForm& dialog = FirmwareUpgradeForm();
      if (!dialog.isVisible() || !IsShown(dialog.OkButton))
        return;
      timer->stop();
      timer->deleteLater();
      Click(dialog.OkButton);
    });
    timer->start();
  }

  const decltype(TFirmwareUpgradeForm::CreateUpgrader) KeptFactory = TFirmwareUpgradeForm::CreateUpgrader;
};

TEST_F(RecoveryOnTheSimulatorTest, TheBrokenInterfaceIsRecoveredAt248AndTheInstallationReadAgain) {
  Serve();
  ResetMessageBoxes();
  TMessageBox::SetNextAnswer(mrYes);
  PressOkWhenTheUpgradeEnds();

  PressMenuButton(Menu.UsbImportButton);

  EXPECT_THAT(Boxes(), ElementsAre(HasSubstr("Communication interface seems to run a broken firmware")));
  EXPECT_EQ(FirmwareUpgradeForm().result(), mrOk);
  // The boot protocol named the interface by 248, where its boot loader answers.
  bool bootRequests = false;
  for (const auto& [unit, pdu] : Requests())
    if (pdu.size() > 2 && pdu[0] == 0x45) {
      bootRequests = true;
      EXPECT_EQ(unit, 248);
      EXPECT_EQ(pdu[2], 248);
    }
  EXPECT_TRUE(bootRequests);
  WithInstallation([](fieldsim::TSimInstallation& installation) {
    EXPECT_FALSE(installation.Interface.BrokenFirmware);
    EXPECT_EQ(installation.Interface.Versions[0].FirmwareVersion, fieldsim::Version(1, 4, 2));
  });
  // The menu read again at once: the interface and its two sets, on the page.
  EXPECT_EQ(MainForm().CurrentPage(), &Page);
  ASSERT_EQ(Page.FieldStructure.Count(), 3u);
  EXPECT_EQ(Page.FieldStructure.Entries[0].Versions[0].FirmwareVersion, fieldsim::Version(1, 4, 2));
}

TEST_F(ModuleListTest, FirmwareHintWarnsUnlessTheExtraComponentsAreUpToDate) {
  TAppUpdaterThread& thread = GetAppUpdaterThread(true, true);
  MainForm().AppUpdaterThread = &thread;
  thread.ExtraCompUpdater.State = 2;
  Page.Dispatch(WM_UPDATE_STATE_CHANGED, 2, 2);
  EXPECT_EQ(Page.UsbImportFirmwareButton->toolTip(),
            "Update firmware of the selected modules\n<c=red>Firmware files may be not updated</c>");
  EXPECT_EQ(Page.UsbAddressingFirmwareButton->toolTip(), Page.UsbImportFirmwareButton->toolTip());
  thread.ExtraCompUpdater.State = 1;
  Page.Dispatch(WM_UPDATE_STATE_CHANGED, 2, 1);
  EXPECT_EQ(Page.UsbImportFirmwareButton->toolTip(), "Update firmware of the selected modules");
  MainForm().AppUpdaterThread = nullptr;
}

} // namespace
