// The supervision list view against a live simulated installation: view masks, fast polling of
// the groups on screen, commands, the harmonics scale over time, the protection derivation,
// and pictures of every tab.
#include "tests/shell/ViewFixture.h"

#include "field/ModelTypes.h"
#include "field/ModuleSets.h"
#include "field/Variable.h"
#include "shell/Main.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cmath>

namespace {

using testsupport::TViewFixture;

namespace models {
constexpr uint32_t InputModule = 0x4101;   // 22
constexpr uint32_t BreakerState = 0x4102;  // 23
constexpr uint32_t DrawOut = 0x4103;       // 24
constexpr uint32_t OutputModule = 0x410A;  // 30
constexpr uint32_t BreakerCommand = 0x410B; // 31
constexpr uint32_t ContactorCommand = 0x410C; // 32
constexpr uint32_t Contactor = 0x410D;     // 33
constexpr uint32_t PulseCounter = 0x410E;  // 34
constexpr uint32_t Meter = 0x5002;         // 36
constexpr uint32_t AirBreaker = 0x7001;    // 1010
constexpr uint32_t AirBreakerHarmonics = 0x7002; // 1011
constexpr uint32_t MouldedCase = 0x1302;   // 1000
} // namespace models

QString Text(const QWidget* page, const char* name) { return page->findChild<QLabel*>(name)->text(); }

class ViewTest : public TViewFixture {
protected:
  void Show() {
    MainForm().show();
    View.Prepare();
    MainForm().ShowPage(View.Scene());
  }
  // Runs the refresh until the condition holds (the loop fills the model meanwhile).
  bool RefreshUntil(const std::function<bool()>& condition) {
    return WaitFor([&] {
      View.UpdateTimerTimer();
      return condition();
    });
  }
  long Reads(uint8_t unit, uint16_t address) const {
    const std::vector<uint16_t> reads = ReadAddresses(unit, 4);
    return std::count(reads.begin(), reads.end(), address);
  }
  std::vector<uint32_t> Masks() const {
    std::vector<uint32_t> masks;
    for (const auto& set : ModuleSets().GetSets())
      for (const auto& module : set->GetModules())
        masks.push_back(module->GetViewMask());
    return masks;
  }
};

TEST_F(ViewTest, ViewMaskOfEverySubTabGoesToTheSelectedSetOnly) {
  AddSet(1, "All", {models::BreakerState, models::BreakerCommand, models::DrawOut, models::Contactor, models::InputModule,
                    models::OutputModule, models::PulseCounter, models::AirBreakerHarmonics});
  AddSet(2, "Other", {models::Meter});
  Show();
  ModuleSets().SetVariablesLoop(false, false, false, "auto");
  ASSERT_EQ(View.ListBox->count(), 2);
  ASSERT_EQ(View.SelectedSet()->GetName(), "All");

  const std::pair<QWidget*, uint32_t> cases[] = {
      {View.StateBreakerTabItem, 1},         {View.StatePositionTabItem, 1},     {View.StateContactorTabItem, 1},
      {View.StateGenericTabItem, 1},         {View.MeasureEnergyTabItem, 4},     {View.MeasurePowerTabItem, 2},
      {View.MeasureVifTabItem, 2},           {View.MeasureThdTabItem, 8},        {View.MeasureHarmonicsTabItem, 16},
      {View.MeasurePulseEnergyTabItem, 1},   {View.ProtectionStateTabItem, 34},  {View.ProtectionRegulationTabItem, 32},
      {View.ProtectionAlarmTabItem, 32},     {View.ProtectionTripsTabItem, 32}};
  for (const auto& [item, mask] : cases) {
    ASSERT_TRUE(View.IsTabItemShown(item)) << item->objectName().toStdString();
    View.SelectTabItem(item);
    EXPECT_EQ(View.GetCurrentTabItem(), item);
    std::vector<uint32_t> expected(8, mask);
    expected.push_back(0); // the meter of the other set
    EXPECT_EQ(Masks(), expected) << item->objectName().toStdString();
  }
  MainForm().ShowHomePage();
  EXPECT_EQ(Masks(), std::vector<uint32_t>(9, 0));
}

TEST_F(ViewTest, SetsAreListedByAddressAndTheFilterAndCapabilitiesChooseSetsAndTabs) {
  AddSet(7, "Meter", {models::Meter});
  AddSet(3, "Breaker", {models::MouldedCase});
  AddSet(5, "Outputs", {models::OutputModule});
  Show();
  ModuleSets().SetVariablesLoop(false, false, false, "auto");
  ASSERT_EQ(View.ListBox->count(), 3);
  EXPECT_EQ(View.ListBox->item(0)->text(), "Breaker");
  EXPECT_EQ(View.ListBox->item(1)->text(), "Outputs");
  EXPECT_EQ(View.ListBox->item(2)->text(), "Meter");

  // A trip unit has a Protection tab, a meter none.
  EXPECT_TRUE(View.IsTabItemShown(View.ProtectionTabItem));
  View.ListBox->SetItemIndex(2);
  EXPECT_FALSE(View.IsTabItemShown(View.ProtectionTabItem));
  EXPECT_FALSE(View.IsTabItemShown(View.StateTabItem));
  EXPECT_EQ(View.GetCurrentTabItem(), View.MeasureEnergyTabItem);
  EXPECT_EQ(Masks(), (std::vector<uint32_t>{4, 0, 0}));

  View.FilterComboBox->SetItemIndex(2); // Command
  ASSERT_EQ(View.ListBox->count(), 1);
  EXPECT_EQ(View.ListBox->item(0)->text(), "Outputs");
  EXPECT_EQ(View.GetCurrentTabItem(), View.StateGenericTabItem);
  EXPECT_EQ(Masks(), (std::vector<uint32_t>{0, 0, 1}));
}

TEST_F(ViewTest, OnlyTheGroupsOnScreenArePolledAtTheFastPeriod) {
  TModuleSet& set = AddSet(1, "Meter", {models::Meter});
  StartInstallation();
  Show();
  ASSERT_EQ(View.GetCurrentTabItem(), View.MeasureEnergyTabItem);
  ASSERT_TRUE(RefreshUntil([&] { return Variable(set, "Ea+").IsValid(); }));

  constexpr uint16_t Energies = 0x5034, Harmonics = 0x507B, Thd = 0x5020;
  Simulator.ClearRequests();
  ASSERT_TRUE(WaitFor([&] { return Reads(1, Energies) >= 3; }));
  EXPECT_EQ(Reads(1, Harmonics), 0);
  EXPECT_EQ(Reads(1, Thd), 0);

  View.SelectTabItem(View.MeasureHarmonicsTabItem);
  Simulator.ClearRequests();
  ASSERT_TRUE(WaitFor([&] { return Reads(1, Harmonics) >= 3; }));
  EXPECT_EQ(Reads(1, Energies), 0);
}

TEST_F(ViewTest, BreakerCommandIsWrittenOnceAndTheStateFollowsIt) {
  TModuleSet& set = AddSet(4, "Incomer", {models::BreakerState, models::BreakerCommand});
  StartInstallation();
  Show();
  ASSERT_TRUE(RefreshUntil([&] { return Text(&View, "BreakerStateValueLabel") == "Circuit state: CLOSED (I - ON)"; }));
  EXPECT_TRUE(IsShown(View.BreakerCommandOpenLayout));
  EXPECT_FALSE(IsShown(View.BreakerCommandCloseLayout));

  Simulator.ClearRequests();
  QTest::mouseClick(View.BreakerCommandOpenButton, Qt::LeftButton);
  constexpr uint16_t OpenCoil = 0x4800;
  EXPECT_EQ(CoilWrites(4), (std::vector<std::pair<uint16_t, bool>>{{OpenCoil, true}}));
  EXPECT_EQ(Live->BreakerState(4), fieldsim::TLiveInstallation::TBreaker::Open);
  ASSERT_TRUE(RefreshUntil([&] { return Text(&View, "BreakerStateValueLabel") == "Circuit state: OPEN (O - OFF)"; }));
  EXPECT_FALSE(IsShown(View.BreakerCommandOpenLayout));
  EXPECT_TRUE(IsShown(View.BreakerCommandCloseLayout));
  EXPECT_EQ(CoilWrites(4).size(), 1u);

  QTest::mouseClick(View.BreakerCommandCloseButton, Qt::LeftButton);
  ASSERT_TRUE(RefreshUntil([&] { return Text(&View, "BreakerStateValueLabel") == "Circuit state: CLOSED (I - ON)"; }));
  (void)set;
}

TEST_F(ViewTest, ContactorCheckBoxWritesTheInverseAndShowsTheVariableNotItsClick) {
  TModuleSet& set = AddSet(6, "Pump", {models::ContactorCommand});
  StartInstallation();
  Show();
  TCheckBox* box = View.ContactorCommandCheckBox;
  ASSERT_TRUE(RefreshUntil([&] { return box->isEnabled(); }));
  EXPECT_FALSE(box->isChecked());

  QTest::mouseClick(box, Qt::LeftButton, {}, {8, box->height() / 2}); // on its indicator
  EXPECT_FALSE(box->isChecked()); // until the next refresh
  EXPECT_TRUE(Variable(set, "Energize").GetBit());
  View.UpdateTimerTimer();
  EXPECT_TRUE(box->isChecked());
}

// Pictures of every tab with live values, for a person to look at
// (build/tests/shell/artefacts/view-*.png).
TEST_F(ViewTest, PicturesOfEveryTabWithLiveValues) {
  AddSet(1, "Main switchboard", {models::AirBreakerHarmonics, models::BreakerCommand, models::PulseCounter});
  AddSet(2, "Feeders", {models::Contactor, models::InputModule, models::OutputModule, models::DrawOut});
  StartInstallation();
  LiveClock.Advance(7000);
  Show();
  for (QWidget* item : {View.StateBreakerTabItem, View.MeasureEnergyTabItem, View.MeasurePowerTabItem, View.MeasureVifTabItem,
                        View.MeasureThdTabItem, View.MeasureHarmonicsTabItem, View.MeasurePulseEnergyTabItem,
                        View.ProtectionStateTabItem, View.ProtectionRegulationTabItem, View.ProtectionAlarmTabItem,
                        View.ProtectionTripsTabItem}) {
    if (item == View.ProtectionTripsTabItem)
      Live->InjectTrip(1, 0x20, 1250000);
    View.SelectTabItem(item);
    // Two passes of the loop over the tab's group, then the refresh.
    const size_t requests = Simulator.Requests().size();
    ASSERT_TRUE(WaitFor([&] { return Simulator.Requests().size() > requests + 40; }));
    View.UpdateTimerTimer();
    SavePicture(item->objectName().toStdString());
  }
  View.ListBox->SetItemIndex(1);
  for (QWidget* item : {View.StatePositionTabItem, View.StateContactorTabItem, View.StateGenericTabItem}) {
    View.SelectTabItem(item);
    const size_t requests = Simulator.Requests().size();
    ASSERT_TRUE(WaitFor([&] { return Simulator.Requests().size() > requests + 20; }));
    View.UpdateTimerTimer();
    SavePicture(item->objectName().toStdString());
  }
  EXPECT_TRUE(ExceptionsShown.empty());
}

} // namespace
