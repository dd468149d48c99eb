// The supervision list view against a live simulated installation: view masks, fast polling of
// the groups on screen, commands, the harmonics scale over time, the protection derivation,
// and pictures of every tab.
#include "tests/shell/ViewFixture.h"
#include "tests/support/CommLogFixture.h"
#include "tests/support/LocaleGuard.h"
#include "tests/support/ProjectValues.h"
#include "tests/support/SampleModels.h"
#include "tests/support/WaitFor.h"

#include "field/ModelTypes.h"
#include "field/ModuleSets.h"
#include "field/Variable.h"
#include "pages/automation/HarmonicsChart.h"
#include "pages/automation/ViewGrid.h"
#include "shellcore/GlobalRecords.h"
#include "shell/top/Main.h"
#include "shell/MessageBox.h"
#include "shellcore/UiTextHandler.h"

#include "tools/fieldsim/InstallationFile.h"

#include <gmock/gmock.h>
#include <pugixml.hpp>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

namespace {

using testsupport::TViewFixture;
using testsupport::WaitFor;

namespace models = samplemodels;

QString Text(const QWidget* page, const char* name) { return page->findChild<QLabel*>(name)->text(); }

#if defined(__SANITIZE_THREAD__)
// Qt paints the charts with image work on a thread pool of its own, whose synchronisation
// ThreadSanitizer cannot see (Qt is not built with it): under it the tests paint no charts.
constexpr bool PaintCharts = false;
#else
constexpr bool PaintCharts = true;
#endif

class ViewTest : public TViewFixture {
protected:
  void Show() {
    if (PaintCharts)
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
  std::vector<uint32_t> Masks() const { return testsupport::ViewMasks(); }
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
  // Counts from the pass after the one that read the group next: a pass in progress may still
  // read what the mask selected before.
  const auto settleOn = [&](uint16_t address) {
    Simulator.ClearRequests();
    const bool read = WaitFor([&] { return Reads(1, address) >= 1; });
    Simulator.ClearRequests();
    return read;
  };
  ASSERT_TRUE(settleOn(Energies));
  ASSERT_TRUE(WaitFor([&] { return Reads(1, Energies) >= 3; }));
  EXPECT_EQ(Reads(1, Harmonics), 0);
  EXPECT_EQ(Reads(1, Thd), 0);

  View.SelectTabItem(View.MeasureHarmonicsTabItem);
  ASSERT_TRUE(settleOn(Harmonics));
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
  ASSERT_TRUE(RefreshUntil([&] { return Text(&View, "BreakerStateValueLabel") == "Circuit state: OPEN (O - OFF)"; }));
  EXPECT_FALSE(IsShown(View.BreakerCommandOpenLayout));
  EXPECT_TRUE(IsShown(View.BreakerCommandCloseLayout));
  EXPECT_EQ(CoilWrites(4).size(), 1u);

  QTest::mouseClick(View.BreakerCommandCloseButton, Qt::LeftButton);
  ASSERT_TRUE(RefreshUntil([&] { return Text(&View, "BreakerStateValueLabel") == "Circuit state: CLOSED (I - ON)"; }));
  (void)set;
}

TEST_F(ViewTest, AfterTheLinkIsLostValuesShowAsMissingAndACommandSaysItWasNotSent) {
  TModuleSet& set = AddSet(4, "Incomer", {models::BreakerState, models::BreakerCommand, models::Meter});
  StartInstallation();
  Show();
  ASSERT_TRUE(RefreshUntil([&] { return Text(&View, "BreakerStateValueLabel") == "Circuit state: CLOSED (I - ON)"; }));
  View.SelectTabItem(View.MeasureVifTabItem);
  ASSERT_TRUE(RefreshUntil([&] { return Text(&View, "U12InstLabel") != "-"; }));
  const std::string voltage = Text(&View, "U12InstLabel").toStdString();

  // The installation stops: the loop's reads fail, the values it keeps are no longer shown.
  Front.reset();
  ASSERT_TRUE(RefreshUntil([&] { return Text(&View, "U12InstLabel") == "-"; })) << "still shows " << voltage;
  EXPECT_TRUE(Variable(set, "U12").IsValid()) << "the loop keeps the last value for the other pages";
  View.SelectTabItem(View.StateBreakerTabItem);
  ASSERT_TRUE(RefreshUntil([&] { return Text(&View, "BreakerStateValueLabel") == "Circuit state: -"; }));
  EXPECT_FALSE(IsShown(View.BreakerStateValuePanel));
  // Entering the page again shows the same.
  MainForm().ShowHomePage();
  Show();
  View.SelectTabItem(View.StateBreakerTabItem);
  View.UpdateTimerTimer();
  EXPECT_EQ(Text(&View, "BreakerStateValueLabel"), "Circuit state: -");

  // A command to the set says that it could not be sent.
  TMessageBox::ResetScript();
  TMessageBox::SetNextAnswer(mrOk);
  ASSERT_TRUE(IsShown(View.BreakerCommandOpenLayout));
  QTest::mouseClick(View.BreakerCommandOpenButton, Qt::LeftButton);
  ASSERT_EQ(TMessageBox::Shown().size(), 1u);
  EXPECT_EQ(TMessageBox::Shown()[0].Type, mtError);
  EXPECT_EQ(TMessageBox::Shown()[0].Text.rfind("The command could not be sent to the module.\nError: ", 0), 0u)
      << TMessageBox::Shown()[0].Text;
  EXPECT_EQ(TMessageBox::Shown()[0].Text.find("Error: 0000"), std::string::npos);
}

// The link as the program knows it: once the selected set's reads fail, the other sets show
// the link lost too, whether or not the loop's probe of the lost link has asked them yet.
TEST_F(ViewTest, AfterTheLinkIsLostEverySetThatHadAnsweredShowsIt) {
  AddSet(4, "Incomer", {models::BreakerState});
  AddSet(5, "Feeders", {models::Meter});
  StartInstallation();
  Show();
  auto icon = [&](int row) {
    return StyleLookup(View.ListBox->itemWidget(View.ListBox->item(row))->findChild<QWidget*>("commstatus"));
  };
  auto shown = [&](int row) {
    return IsShown(View.ListBox->itemWidget(View.ListBox->item(row))->findChild<QWidget*>("commstatus"));
  };
  View.ListBox->SetItemIndex(1);
  ASSERT_TRUE(RefreshUntil([&] { return shown(1) && icon(1) == "IconCommunicationOk"; }));
  View.ListBox->SetItemIndex(0);
  ASSERT_TRUE(RefreshUntil([&] { return shown(0) && icon(0) == "IconCommunicationOk"; }));

  Front.reset();
  ASSERT_TRUE(RefreshUntil([&] { return icon(0) == "IconCommunicationKo"; }));
  ASSERT_TRUE(RefreshUntil([&] { return icon(1) == "IconCommunicationKo"; }));
  EXPECT_TRUE(shown(1));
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
  // The main breaker has tripped before the pseudo-terminal serves the program (a write from
  // the test's thread while the front answers would need the simulator's lock, which
  // ThreadSanitizer loses track of when the next test's simulator takes its address).
  Front.reset();
  Live->InjectTrip(1, 0x20, 1250000);
  Front = std::make_unique<fieldsim::TPtyFront>(Simulator);
  global::Preferences().ComPort = Front->SlavePath();
  LiveClock.Advance(7000);
  Show();
  for (QWidget* item : {View.StateBreakerTabItem, View.MeasureEnergyTabItem, View.MeasurePowerTabItem, View.MeasureVifTabItem,
                        View.MeasureThdTabItem, View.MeasureHarmonicsTabItem, View.MeasurePulseEnergyTabItem,
                        View.ProtectionStateTabItem, View.ProtectionRegulationTabItem, View.ProtectionAlarmTabItem,
                        View.ProtectionTripsTabItem}) {
    View.SelectTabItem(item);
    // Two passes of the loop over the tab's group, then the refresh.
    const size_t requests = Simulator.Requests().size();
    ASSERT_TRUE(WaitFor([&] { return Simulator.Requests().size() > requests + 40; }));
    View.UpdateTimerTimer();
    if (PaintCharts || item != View.MeasureHarmonicsTabItem)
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

// The page without polling: values are set in the model as the loop would set them.
class ViewModelTest : public ViewTest {
protected:
  void ShowWithoutLoop() {
    Show();
    ModuleSets().SetVariablesLoop(false, false, false, "auto");
  }
  // A meter's harmonics tab shown, every current's odd orders 3 to 15 read as 4 %.
  TModuleSet& ShowMeterHarmonics() {
    TModuleSet& set = AddSet(1, "Meter", {models::Meter});
    ShowWithoutLoop();
    View.SelectTabItem(View.MeasureHarmonicsTabItem);
    for (const char* series : {"I1", "I2", "I3", "IN"})
      for (int order = 3; order <= 15; order += 2)
        SetRead(Variable(set, "H " + std::string(series) + " r" + std::to_string(order)), 4);
    View.RefreshMeasurePanels(set);
    return set;
  }
};

TEST_F(ViewModelTest, HarmonicsScaleRisesAtOnceAndFallsOnlyFiveSecondsAfterItsLastChangeAcrossATickWrap) {
  TModuleSet& set = AddSet(1, "Meter", {models::Meter});
  ShowWithoutLoop();
  View.SelectTabItem(View.MeasureHarmonicsTabItem);
  for (const char* series : {"V1", "V2", "V3"})
    for (int order = 3; order <= 15; order += 2)
      SetRead(Variable(set, "H " + std::string(series) + " r" + std::to_string(order)), 0.5);
  const TViewForm::THarmonicsChart& chart = View.Chart(1);
  const auto refreshAt = [&](uint32_t tick, double value) {
    Clock.SetTick(tick);
    SetRead(Variable(set, "H V1 r5"), value);
    View.RefreshMeasurePanels(set);
    return chart.YLabel->text().toStdString();
  };

  constexpr uint32_t Start = 0xFFFFF000; // the tick wraps 4096 ms later
  EXPECT_EQ(refreshAt(Start, 3), "5 %");
  EXPECT_EQ(refreshAt(Start + 1000, 7), "10 %");       // raised at once
  EXPECT_EQ(refreshAt(Start + 3000, 3), "10 %");       // held
  EXPECT_EQ(refreshAt(Start + 1000 + 5000, 3), "10 %"); // after the wrap, not yet more than 5000 ms
  EXPECT_EQ(refreshAt(Start + 1000 + 5001, 3), "5 %");
  EXPECT_EQ(refreshAt(Start + 6002, 0.2), "5 %"); // the new scale is held again
  EXPECT_FALSE(IsShown(chart.NaLabel));
  EXPECT_EQ(View.Bar(1, 1, 0)->Hint.toStdString(), "H5/V1: 0.2 %");
  EXPECT_EQ(View.Bar(1, 0, 0)->Value, 0.5);

  // A harmonic whose last read failed: not available, the largest value unrounded, bars empty.
  Variable(set, "H V3 r9").SetReadResult(commresult::Exception + 2);
  EXPECT_EQ(refreshAt(Start + 20000, 3), "3 %");
  EXPECT_TRUE(IsShown(chart.NaLabel));
  EXPECT_EQ(View.Bar(1, 1, 0)->Value, 0);
  EXPECT_TRUE(View.Bar(1, 1, 0)->Hint.isEmpty());
  // The phase-to-phase chart has no variables in this model: never available.
  EXPECT_TRUE(IsShown(View.Chart(0).NaLabel));
  EXPECT_EQ(View.Chart(0).YLabel->text(), "1 %");
}

// Raw values of a trip unit and the values the page derives from them.
struct TDerivationCase {
  const char* Name;
  uint32_t ObjectCode;
  std::vector<std::pair<std::string, double>> Raw;
  std::vector<std::pair<std::string, std::string>> Shown; // "-" not valid, "none" not in the set
};

const TDerivationCase DerivationCases[] = {
    {"percent of the rated current, delayable of the overload threshold",
     models::AirBreaker,
     {{"Inom", 630}, {"*OvLoad Th", 80}, {"*OvLoad T", 12000}, {"OvLoad Opt", 0}, {"*DShCi Th", 200},
      {"*DShCi T", 100}, {"DShCi Opt", 0}, {"*IShCi Th", 8000}, {"*IShCi T", 20}, {"IShCi Opt", 2},
      {"*EaFlt Th", 20}, {"*EaFlt T", 400}, {"EaFlt Opt", 1}, {"*NePr Th", 50}, {"NePr Opt", 0}},
     {{"OvLoad Th", "504.00"}, {"OvLoad T", "12000"}, {"DShCi Th", "1008.00"}, {"DShCi T", "100"},
      {"IShCi Th", "8000.00"}, {"EaFlt Th", "-"}, {"EaFlt T", "-"}, {"NePrOvLoad Th", "252.00"},
      {"NePrDShCi Th", "504.00"}, {"Trip Type", "-"}}},
    {"overload off: the delayable threshold refers to the rated current",
     models::AirBreaker,
     {{"Inom", 630}, {"*OvLoad Th", 80}, {"*OvLoad T", 12000}, {"OvLoad Opt", 1}, {"*DShCi Th", 200},
      {"*DShCi T", 100}, {"DShCi Opt", 0}, {"NePr Opt", 1}, {"*NePr Th", 50}},
     {{"OvLoad Th", "-"}, {"DShCi Th", "1260.00"}, {"NePrOvLoad Th", "-"}, {"NePrDShCi Th", "-"}}},
    {"a rated current of 0 still derives, not a number stays invalid",
     models::AirBreaker,
     {{"Inom", 0}, {"*OvLoad Th", 80}, {"*OvLoad T", 12000}, {"OvLoad Opt", 0}},
     {{"OvLoad Th", "0.00"}}},
    {"overload trip: the trip current in amperes",
     models::AirBreaker,
     {{"*Trip D1", 0x20}, {"*Trip D2", 1250000}},
     {{"Trip Type", "1"}, {"Trip Value", "1250"}}},
    {"overtemperature trip: the value copied",
     models::AirBreaker,
     {{"*Trip D1", 0x10}, {"*Trip D2", 95}},
     {{"Trip Type", "5"}, {"Trip Value", "95"}}},
    {"a trip word of no known cause",
     models::AirBreaker,
     {{"*Trip D1", 0x20000000}, {"*Trip D2", 5000}},
     {{"Trip Type", "0"}, {"Trip Value", "5"}}},
    {"a model without trip value",
     models::MouldedCase,
     {{"*Trip D1", 0x2}, {"*Trip D2", 5000}},
     {{"Trip Type", "2"}, {"Trip Value", "none"}}},
};

class ProtectionDerivationTest : public ViewModelTest, public testing::WithParamInterface<TDerivationCase> {};

TEST_P(ProtectionDerivationTest, ShownValuesFollowFromTheRawOnes) {
  const TDerivationCase& test = GetParam();
  TModuleSet& set = AddSet(1, "Breaker", {test.ObjectCode});
  for (const auto& [name, value] : test.Raw)
    SetRead(Variable(set, name), value);
  TViewForm::DeriveProtectionValues(set);
  for (const auto& [name, shown] : test.Shown) {
    const TVariable* variable = set.FindVariable(name);
    EXPECT_EQ(variable ? variable->FormatValue("", "-") : "none", shown) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProtectionDerivationTest, testing::ValuesIn(DerivationCases),
                         [](const auto& info) {
                           std::string name = info.param.Name;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c)))
                               c = '_';
                           return name;
                         });

TEST_F(ViewModelTest, ProtectionPanelsShowTheDerivedValuesTheLastTripAndTheAlarmLevels) {
  TModuleSet& set = AddSet(1, "Breaker", {models::AirBreaker});
  // Shown first: the loop the page starts has no installation, and a value whose last read
  // failed shows as missing.
  ShowWithoutLoop();
  for (const auto& [name, value] : std::vector<std::pair<std::string, double>>{
           {"Inom", 630}, {"*OvLoad Th", 80}, {"*OvLoad T", 12000}, {"OvLoad Opt", 0}, {"*Trip D1", 0x20},
           {"*Trip D2", 1250000}, {"Alarm OvLoad", 1}, {"Alarm OvTemp", 0}, {"Temp", 47},
           {"I1", 478.8}, {"I2", 700}, {"I3", 100}, {"Closed", 1}})
    SetRead(Variable(set, name), value);
  View.SelectTabItem(View.ProtectionTripsTabItem);
  View.UpdateTimerTimer();
  EXPECT_EQ(Text(&View, "LastTripTypeLabel"), "Overload");
  EXPECT_EQ(Text(&View, "LastTripInfoLabel"), "1250 A");
  EXPECT_EQ(Text(&View, "OverloadThresholdLabel"), "504.00 A");
  EXPECT_EQ(Text(&View, "TemperatureLabel"), "47 °C");
  EXPECT_EQ(Text(&View, "StateLabel"), "Closed");
  EXPECT_EQ(Text(&View, "OverloadAlarmLabel"), "Overload alarm");
  EXPECT_EQ(Text(&View, "OvertemperatureAlarmLabel"), "-"); // level 0
  EXPECT_TRUE(IsShown(View.AlarmLabels[1]->findChild<QWidget*>("ledon")));
  EXPECT_TRUE(IsShown(View.AlarmLabels[0]->findChild<QWidget*>("ledoff")));
  // This model has no earth-leakage protection: no level, no LED.
  EXPECT_EQ(Text(&View, "EarthLeakageAlarmLabel"), "-");
  EXPECT_FALSE(IsShown(View.AlarmLabels[2]->findChild<QWidget*>("ledon")));
  EXPECT_FALSE(IsShown(View.AlarmLabels[2]->findChild<QWidget*>("ledoff")));

  // Gauges: I1 at 0.95 Ir is in prealarm; I2 above In is drawn at full width with its true value.
  const auto bar = [&](size_t gauge, const char* name) { return View.GaugePanels[gauge]->findChild<QWidget*>(name); };
  EXPECT_TRUE(IsShown(bar(0, "prealarmbar")));
  EXPECT_FALSE(IsShown(bar(0, "okbar")));
  EXPECT_FALSE(IsShown(bar(0, "alarmbar")));
  EXPECT_TRUE(IsShown(bar(1, "alarmbar")));
  EXPECT_EQ(bar(1, "alarmbar")->width(), View.GaugePanels[1]->width() - 8);
  EXPECT_EQ(View.GaugePanels[1]->findChild<QLabel*>("text")->text(), "700 A");
  EXPECT_TRUE(IsShown(bar(2, "okbar")));
  EXPECT_FALSE(IsShown(View.GaugePanels[3]->findChild<QWidget*>("text"))); // IN never read

  // The prealarm counts when the alarm is off.
  SetRead(Variable(set, "Alarm OvLoad"), 0);
  SetRead(Variable(set, "pAlarm OvLoad"), 1);
  View.UpdateTimerTimer();
  EXPECT_EQ(Text(&View, "OverloadAlarmLabel"), "Overload prealarm");
  EXPECT_TRUE(IsShown(View.AlarmLabels[1]->findChild<QWidget*>("ledon")));
}

TEST_F(ViewModelTest, LanguageChangeSetsEveryTextAgain) {
  AddSet(1, "Breaker", {models::AirBreaker});
  ShowWithoutLoop();
  View.SelectTabItem(View.ProtectionTripsTabItem);
  InstallSampleResources();
  MainForm().LoadResourceLibrary();
  MainForm().ReadMachineSettings();
  UiTextHandler().SetLanguage("it-IT", true);
  EXPECT_EQ(View.TabControl->tabText(2), "Protezione");
  EXPECT_EQ(Text(&View, "TripCountersTitleLabel"), "Contatori degli interventi");
  EXPECT_EQ(View.findChild<QPushButton*>("BreakerCommandOpenButton")->text(), "Apri");
  View.UpdateTimerTimer();
  EXPECT_EQ(Text(&View, "LastTripTypeLabel"), "-");
  UiTextHandler().SetLanguage("fr-FR", true);
  SetRead(Variable(*ModuleSets().GetSets()[0], "*Trip D1"), 0x20);
  View.UpdateTimerTimer();
  EXPECT_EQ(Text(&View, "LastTripTypeLabel"), "Surcharge"); // not the first language's text
  // Numbers read in the language's form.
  for (const auto& [name, value] : std::vector<std::pair<std::string, double>>{
           {"Inom", 630}, {"*OvLoad Th", 80}, {"*OvLoad T", 12000}, {"OvLoad Opt", 0}})
    SetRead(Variable(*ModuleSets().GetSets()[0], name), value);
  View.UpdateTimerTimer();
  EXPECT_EQ(Text(&View, "OverloadThresholdLabel"), "504,00 A");
}

// The project that scripts/run opens matches its simulated installation, which comes alive.
TEST_F(ViewTest, DemoProjectOfTheRunCommandShowsItsInstallationAlive) {
  const std::filesystem::path folder = std::filesystem::path(OVRA_TEST_SOURCE_DIR) / ".." / "tools" / "fieldsim";
  pugi::xml_document document;
  ASSERT_TRUE(document.load_file((folder / "demo-project.xml").c_str()));
  ModuleSets().LoadFromXml(document);
  std::ifstream in(folder / "demo-installation.txt");
  fieldsim::TSimInstallation installation = fieldsim::ReadInstallation(in);
  for (const auto& set : ModuleSets().GetSets()) {
    std::vector<uint32_t> project, field;
    for (const auto& module : set->GetModules())
      project.push_back(static_cast<uint32_t>(module->GetObjectCode()));
    for (const auto& module : installation.Modules)
      if (module.Address == set->GetAddress())
        field.push_back(module.ObjectCode);
    // The set holds the installation's modules, each once, no more and no fewer.
    std::sort(project.begin(), project.end());
    std::sort(field.begin(), field.end());
    EXPECT_EQ(project, field) << set->GetName();
    EXPECT_FALSE(project.empty());
  }
  StartInstallation(std::move(installation));
  Show();
  ASSERT_EQ(View.SelectedSet()->GetName(), "Main switchboard");
  ASSERT_TRUE(RefreshUntil([&] { return Text(&View, "BreakerStateValueLabel") == "Circuit state: CLOSED (I - ON)"; }));
  QTest::mouseClick(View.BreakerCommandOpenButton, Qt::LeftButton);
  ASSERT_TRUE(RefreshUntil([&] { return Text(&View, "BreakerStateValueLabel") == "Circuit state: OPEN (O - OFF)"; }));
}

TEST_F(ViewModelTest, CalloutShowsTheBarsTrueValueAfterHalfASecondAndPointsInwardAtTheRightEdge) {
  TModuleSet& set = ShowMeterHarmonics();
  QApplication::processEvents();

  TViewForm::TChartBar* first = View.Bar(2, 0, 0);
  View.ChartBarMouseEnter(first);
  EXPECT_TRUE(View.ChartCalloutTimer->IsActive());
  EXPECT_EQ(View.ChartCalloutTimer->Interval(), 500);
  View.ChartBarMouseLeave(first); // left before the timer ran: no callout
  EXPECT_FALSE(View.ChartCalloutTimer->IsActive());
  EXPECT_FALSE(IsShown(View.ChartCalloutPanel));

  View.ChartBarMouseEnter(first);
  View.ChartCalloutTimerTimer();
  EXPECT_TRUE(IsShown(View.ChartCalloutPanel));
  EXPECT_EQ(View.ChartCalloutLabel->text(), "H3/I1: 4.0 %");
  EXPECT_EQ(View.ChartCalloutPanel->property("CalloutOffset").toInt(), 10);
  // The open callout follows its bar at each refresh.
  SetRead(Variable(set, "H I1 r3"), 4.5);
  View.RefreshMeasurePanels(set);
  EXPECT_EQ(View.ChartCalloutLabel->text(), "H3/I1: 4.5 %");

  // Order 13 is the last with variables in this model; a bar near the right edge points back.
  TViewForm::TChartBar* last = View.Bar(2, 5, 3);
  View.ChartBarMouseLeave(first);
  View.ChartBarMouseEnter(last);
  View.ChartCalloutTimerTimer();
  EXPECT_EQ(View.ChartCalloutLabel->text(), "H13/IN: 4.0 %");
  TViewForm::TChartBar* edge = View.Bar(2, TViewForm::HarmonicOrders - 1, 3);
  View.ChartBarMouseEnter(edge);
  View.ChartCalloutTimerTimer();
  EXPECT_FALSE(IsShown(View.ChartCalloutPanel)); // order 25: no variable, no hint
  edge->Hint = "H25/IN: 1.0 %"; // as a model with that order would give it
  View.ChartCalloutTimerTimer();
  EXPECT_TRUE(IsShown(View.ChartCalloutPanel));
  if (!PaintCharts)
    return; // the charts are laid out only on a page on the screen
  EXPECT_EQ(View.ChartCalloutPanel->property("CalloutOffset").toInt(), -10);
  ASSERT_TRUE(View.Chart(2).Plot); // the charts module was found
  const QWidget* panel = View.Chart(2).Plot->Panel();
  EXPECT_LE(View.ChartCalloutPanel->geometry().right(), panel->mapTo(View.Root(), QPoint(panel->width(), 0)).x());
}

// Escape closes the harmonics callout as the mouse leaving its bar does: the next refreshes do
// not open it again.
TEST_F(ViewModelTest, EscapeClosesTheHarmonicsCallout) {
  TModuleSet& set = ShowMeterHarmonics();
  View.ChartBarMouseEnter(View.Bar(2, 0, 0));
  View.ChartCalloutTimerTimer();
  ASSERT_TRUE(IsShown(View.ChartCalloutPanel));
  View.ListBox->setFocus();
  QTest::keyClick(View.ListBox, Qt::Key_Escape);
  EXPECT_FALSE(IsShown(View.ChartCalloutPanel));
  View.RefreshMeasurePanels(set);
  EXPECT_FALSE(IsShown(View.ChartCalloutPanel));
  EXPECT_FALSE(View.ChartCalloutTimer->IsActive());
}

TEST_F(ViewModelTest, PulseCountersShowCountTimesWeightInTheirUnitWhateverTheLocale) {
  TModuleSet& set = AddSet(1, "Counters", {models::PulseCounter});
  testsupport::TCLocaleGuard comma(LC_NUMERIC, {"de_DE.UTF-8", "de_DE.utf8"});
  ShowWithoutLoop(); // first, as above
  SetRead(Variable(set, "Counter 1"), 1500);
  SetRead(Variable(set, "Weight 1"), 0.01);
  SetRead(Variable(set, "Counter 2"), 7);
  SetRead(Variable(set, "Weight 2"), 1);
  SetRead(Variable(set, "Unit 2"), 24);
  SetRead(Variable(set, "Counter 3"), 7);
  SetRead(Variable(set, "Weight 3"), 1);
  SetRead(Variable(set, "Unit 3"), 25);
  View.SelectTabItem(View.MeasurePulseEnergyTabItem);
  SetRead(Variable(set, "Unit 1"), 1);
  View.RefreshMeasurePanels(set);
  EXPECT_EQ(Text(&View, "En1Label"), "15.00 kWh");
  EXPECT_EQ(Text(&View, "En2Label"), "7.00 dm³");
  EXPECT_EQ(Text(&View, "En3Label"), "-"); // no such unit
  Variable(set, "Weight 1").SetValid(false);
  View.RefreshMeasurePanels(set);
  EXPECT_EQ(Text(&View, "En1Label"), "-");
}

TEST_F(ViewTest, GridViewKeepsTheLoopAndComingBackResumesTheRefreshWhileBackHomeAndUpdateStopIt) {
  AddSet(1, "Meter", {models::Meter});
  global::Preferences().ComPort = "ttyNoSuchPort";
  for (const char* leave : {"BackButton", "HomeButton", "AppUpdateButton"}) {
    Show();
    ASSERT_TRUE(ModuleSets().IsVariablesLoopRunning());
    QTest::mouseClick(View.GridViewButton, Qt::LeftButton);
    EXPECT_TRUE(ModuleSets().IsVariablesLoopRunning());
    EXPECT_FALSE(View.UpdateTimer->IsActive());
    EXPECT_EQ(Masks(), std::vector<uint32_t>{0});
    QTest::mouseClick(ViewGridForm().findChild<QPushButton*>("BackButton"), Qt::LeftButton);
    EXPECT_EQ(MainForm().CurrentPage(), &View);
    EXPECT_TRUE(View.UpdateTimer->IsActive());
    EXPECT_EQ(Masks(), std::vector<uint32_t>{4});
    View.findChild<QPushButton*>(leave)->click();
    EXPECT_FALSE(ModuleSets().IsVariablesLoopRunning()) << leave;
    EXPECT_NE(MainForm().CurrentPage(), &View);
  }
}

// A charts module that cannot be loaded makes no chart, and the communication log says why
// with the loader's reason: a missing file, a file that is no library, a library without the
// entry point.
class HarmonicsChartModuleTest : public testsupport::TCommLogTest {};

TEST_F(HarmonicsChartModuleTest, AModuleThatCannotBeLoadedIsLoggedWithTheReason) {
  const std::string missing = (LogDir.Path() / "OvraCfgCharts.so").string();
  const std::string notLibrary = (LogDir.Path() / "NotALibrary.so").string();
  testsupport::WriteFileBytes(notLibrary, "not a library");
  for (const auto& [path, reason] : {std::pair<std::string, std::string>{missing, missing + ": cannot open shared object file"},
                                     {notLibrary, notLibrary + ": "},
                                     {"libz.so.1", "libz.so.1: undefined symbol: OvraCfgMakeHarmonicsChart"}}) {
    EXPECT_EQ(LoadHarmonicsChartModule(path), nullptr) << path;
    EXPECT_THAT(LogLines(), testing::Contains(testing::AllOf(testing::StartsWith("HARMONICS CHARTS MODULE NOT LOADED: "),
                                                             testing::HasSubstr(reason))))
        << path;
  }
}

} // namespace
