// The links page against installations whose pairings hold automations that the interface's
// link table cannot tell apart: two automations of one pairing, neither whole, and a trip unit
// whose event a map position of another module paired with it follows, beside a link on its
// Tripped state. Each installation is read in both orders of the table; after every read,
// removal and edit, the rows are those the modules hold and every register of every module is
// what the user's steps alone make it.
#include "tests/pages/LinkPageFixture.h"

#include <QLabel>

#include <algorithm>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using testing::ElementsAreArray;
using testing::IsEmpty;
using testing::UnorderedElementsAreArray;
using testsupport::Eventually;

// The demonstration installation's modules (tools/fieldsim/demo-installation.txt).
constexpr uint64_t TripUnitId = 0x110001, FeederInputsId = 0x120003, FeederOutputsId = 0x120004,
                   FeederMeterId = 0x120005, LightingMeterId = 0x130001, ContactorId = 0x130002;

using linkpages::THolding;
using linkpages::TRegisterOf;

// What the user does on the links page, and what the page, every module and the interface
// hold then.
struct TStep {
  enum TKind { Remove, EditTime } Kind;
  int Row;                                // the row removed, or edited
  std::vector<TRegisterOf> Refusing;      // registers whose writes their modules refuse meanwhile
  std::vector<std::string> Said;          // the message boxes shown
  std::vector<std::string> Changes;       // every register the step changes
  std::vector<std::string> Rows;          // the rows afterwards
  std::vector<fieldsim::TSimLink> Paired; // the interface's table afterwards
  std::vector<TRegisterOf> NotSent = {};  // registers the step sends no write to
  // The rows as the page shows them right after the step, where a read lists them otherwise: a
  // link whose removal stopped once its action's position was emptied keeps its action's name
  // until a read finds that position holding nothing of its trigger.
  std::vector<std::string> ShownBeforeRead = {};
};

// The demonstration installation with registers and a link table of its own.
struct TInstallation {
  const char* Name;
  bool TripUnitWithEvents; // the main switchboard's trip unit is of type 1011 (object 0x7002)
  std::vector<THolding> Holding;
  std::vector<fieldsim::TSimLink> Table;
  std::vector<std::string> Rows; // as the first read lists them
  std::vector<TStep> Steps;
  // Names the pictures of the first read's list in each language (the table as written).
  const char* Pictures = nullptr;
};

void PrintTo(const TInstallation& installation, std::ostream* out) { *out << installation.Name; }

class LinkPairingsTest : public linkpages::DemoLinkJobTest,
                         public testing::WithParamInterface<std::tuple<TInstallation, bool>> {
protected:
  // The installation's registers and table, served in place of the demonstration's table.
  void Install(const TInstallation& installation, bool reversed) {
    if (installation.TripUnitWithEvents)
      WithInstallation([&](fieldsim::TSimInstallation& i) {
        fieldsim::TSimModule& tripUnit = *i.FindModuleById(TripUnitId);
        tripUnit.ObjectCode = 0x7002;
        fieldsim::AddModelRegisters(tripUnit.Map, 1011);
        return 0;
      });
    HoldAndPair(installation.Holding, installation.Table, reversed);
  }
  // Whether a write of the register left for its module since the simulator's request `since`.
  bool WriteSent(size_t since, const TRegisterOf& target) {
    const uint8_t group = WithInstallation([&](fieldsim::TSimInstallation& i) { return i.FindModuleById(target.Id)->Address; });
    const std::vector<fieldsim::TBytes> frames = Simulator.Requests();
    return std::any_of(frames.begin() + static_cast<long>(since), frames.end(), WritesRegister(group, target.Address));
  }

  // The rows as the page lists them, after Refresh and after Read + Continue; no read changes a
  // register.
  void ExpectListedOnEveryRead(const std::vector<std::string>& rows, const std::vector<std::string>& shown) {
    EXPECT_THAT(Rows(), ElementsAreArray(shown)) << "as listed";
    const TAllRegisters before = AllRegisters();
    Click(Links.RefreshButton);
    EXPECT_THAT(Rows(), ElementsAreArray(rows)) << "after Refresh";
    EXPECT_THAT(RegisterChanges(before, AllRegisters()), IsEmpty());
    ASSERT_NO_FATAL_FAILURE(ReadContinueAndShowLinks());
    EXPECT_THAT(Rows(), ElementsAreArray(rows)) << "after Read + Continue";
  }

  // The row's link on its page, its activation time typed as 2.0 and saved.
  void EditTime(int row) {
    ASSERT_NO_FATAL_FAILURE(EditRow(row));
    // The box on the action's tab: a contactor's command, or an output.
    TSettingSpinBox* time = Page.ActionSettingsTabControl->currentWidget() == Page.ContactorCommandStateTabItem
                                ? Page.Ccs.ActivationTimeSpinBox
                                : Page.Gc.ActivationTimeSpinBox;
    ASSERT_TRUE(Eventually([&] { return IsOwnEnabled(time); }));
    TypeInto(time, "2.0");
    ASSERT_TRUE(Eventually([&] { return IsOwnEnabled(Page.SaveButton); }));
    Click(Page.SaveButton);
  }
  // Deletes the row's link, answering Yes, and OK to what the page says then.
  void Remove(int row) {
    ASSERT_LT(row, Links.ListBox->count());
    TMessageBox::SetNextAnswer(mrYes);
    TMessageBox::SetNextAnswer(mrOk);
    Click(RowItem(row)->findChild<QPushButton*>("deletebutton"));
  }
};

TEST_P(LinkPairingsTest, EachAutomationIsListedRemovedAndEditedOnItsOwnRegisters) {
  const auto& [installation, reversed] = GetParam();
  Install(installation, reversed);
  ASSERT_NO_FATAL_FAILURE(ReadContinueAndShowLinks());
  // Pictures: build/tests/pages/artefacts/pairing-*.png.
  if (installation.Pictures && !reversed) {
    MainForm().show();
    for (const char* language : {"en-EN", "fr-FR", "it-IT"}) {
      UiTextHandler().SetLanguage(language, true);
      ExpectEveryTextWhole(MainForm(), std::string(installation.Pictures) + "-" + language + ".png");
    }
    UiTextHandler().SetLanguage("en-EN", true);
  }
  ASSERT_NO_FATAL_FAILURE(ExpectListedOnEveryRead(installation.Rows, installation.Rows));
  for (size_t s = 0; s < installation.Steps.size(); ++s) {
    const TStep& step = installation.Steps[s];
    SCOPED_TRACE("step " + std::to_string(s + 1));
    const TAllRegisters before = AllRegisters();
    const size_t sent = Simulator.Requests().size();
    for (const TRegisterOf& refused : step.Refusing)
      RefuseWrites(refused.Id, {refused.Address});
    ResetMessageBoxes();
    if (step.Kind == TStep::Remove)
      ASSERT_NO_FATAL_FAILURE(Remove(step.Row));
    else
      ASSERT_NO_FATAL_FAILURE(EditTime(step.Row));
    for (const TRegisterOf& refused : step.Refusing)
      RefuseWrites(refused.Id, {});
    EXPECT_THAT(Messages(), ElementsAreArray(step.Said));
    ResetMessageBoxes();
    if (step.Kind == TStep::EditTime) {
      EXPECT_EQ(Hint(), "Link saved");
      Click(Page.findChild<QPushButton*>("BackButton"));
      ASSERT_EQ(MainForm().CurrentPage(), &Links);
    }
    EXPECT_THAT(RegisterChanges(before, AllRegisters()), UnorderedElementsAreArray(step.Changes));
    for (const TRegisterOf& untouched : step.NotSent)
      EXPECT_FALSE(WriteSent(sent, untouched)) << std::hex << untouched.Id << ":" << untouched.Address;
    EXPECT_EQ(Pairs(SimLinks()), Pairs(step.Paired));
    ASSERT_NO_FATAL_FAILURE(
        ExpectListedOnEveryRead(step.Rows, step.ShownBeforeRead.empty() ? step.Rows : step.ShownBeforeRead));
    EXPECT_THAT(RegisterChanges(before, AllRegisters()), UnorderedElementsAreArray(step.Changes));
  }
  EXPECT_TRUE(Unanswered.empty());
}

// The rows as the page shows them, and the removal's question.
const std::string Incomplete = " ⚠ Incomplete in the modules";
const std::string Input1Row = "Feeders: Input module (Input 1) → Feeders: Output module (Output 1)";
const std::string Input2Row = "Feeders: Input module (Input 2) → Feeders: Output module (Output 2)";
const std::string OpenRow = "Lighting: Single-phase energy meter (Event) → Lighting: Contactor command module (Open command)";
const std::string CloseRow = "Lighting: Single-phase energy meter (Event) → Lighting: Contactor command module (Close command)";
const std::string TripUnit = "Main switchboard: Air circuit breaker trip unit with harmonics";
const std::string LightingMeter = "Lighting: Single-phase energy meter";
std::string TrippedRow(const std::string& action) { return TripUnit + " (Tripped) → Feeders: " + action; }
// A pairing whose automation the modules do not tell.
std::string NotKnownRow(const std::string& trigger, const std::string& action) {
  return trigger + " (entity not known) → Feeders: " + action + " (entity not known)" + Incomplete;
}
std::string Question(const std::string& link) { return "Are you sure you want to delete the modules link?\n• " + link; }

// Output 1 follows input 1 and output 2 input 2 under one record of the table, while neither
// input holds its trigger bit.
const std::vector<THolding> TwoInputsNeitherWhole = {{FeederInputsId, 0x1001, 0x10},
                                                    {FeederInputsId, 0x1004, 0x10},
                                                    {FeederOutputsId, 0x1100, 0x1000},
                                                    {FeederOutputsId, 0x1105, 0x1001}};
const std::vector<fieldsim::TSimLink> InputsAndOutputs = {{FeederInputsId, FeederOutputsId}};
const std::vector<std::string> TwoInputsRows = {Input1Row + Incomplete, Input2Row + Incomplete};
const TStep RemoveInput1 = {TStep::Remove, 0, {},
                            {Question("Feeders: Input module → Feeders: Output module (Input 1 → Output 1)")},
                            {"120004:1100 1000 -> 8000"}, {Input2Row + Incomplete}, InputsAndOutputs};

// The trip unit (type 1011) and the lighting meter hold their event 1 linked, at one register
// (0x5000), which a map position follows; output 2 follows the trip unit's Tripped (0x4002).
std::vector<THolding> TwoEventsLinkedAnd(const std::vector<THolding>& positions) {
  std::vector<THolding> holding = {{TripUnitId, 0x5012, 0x02}, {LightingMeterId, 0x5012, 0x02}};
  holding.insert(holding.end(), positions.begin(), positions.end());
  return holding;
}
const THolding Output1FollowsEvent1 = {FeederOutputsId, 0x1100, 0x5000};
const THolding Output2FollowsTripped = {FeederOutputsId, 0x1105, 0x4002};
const THolding Input1FollowsEvent1 = {FeederInputsId, 0x1000, 0x5000};
// The trip unit's "Options Ev1", which holds its event's linked bit.
const TRegisterOf TripUnitOptions = {TripUnitId, 0x5012};
const std::string RemoveTrippedFromOutputs = Question(TripUnit + " → Feeders: Output module (Tripped → Output 2)");

// The feeders meter's load shedding: output 1 follows its event 1 (on a power measure), whose
// options hold the linked bit. Output 1 holds the register every meter's event 1 is at.
const std::vector<THolding> FeedersLoadShedding = {
    {FeederMeterId, 0x500D, 0x502A}, {FeederMeterId, 0x5012, 0x02}, Output1FollowsEvent1};
// Beside it, output 2 follows the lighting meter's event 1, linked and raising its alarm, under
// the table's one record.
std::vector<THolding> LightingEventOnOutput2BesideLoadShedding() {
  std::vector<THolding> holding = FeedersLoadShedding;
  holding.insert(holding.end(), {{FeederOutputsId, 0x1105, 0x5000}, {LightingMeterId, 0x5012, 0x03}});
  return holding;
}
const std::vector<fieldsim::TSimLink> LightingAndOutputs = {{LightingMeterId, FeederOutputsId}};
const std::string LightingOnOutput2 = LightingMeter + " (Event) → Feeders: Output module (Output 2)";
// The link once a read finds no position of the outputs module holding its event.
const std::string LightingEventNotPlaced =
    LightingMeter + " (Event) → Feeders: Output module (entity not known)" + Incomplete;
const std::string RemoveLightingFromOutput2 = Question(LightingMeter + " → Feeders: Output module (Event → Output 2)");
// The lighting meter's "Options Ev1".
const TRegisterOf LightingMeterOptions = {LightingMeterId, 0x5012};
// The trip unit's event 1, linked and raising its alarm.
const THolding TripUnitEventLinkedAndAlarm = {TripUnitId, 0x5012, 0x03};

const TInstallation Installations[] = {
    // Each automation keeps its row, marked, on every read; a removal clears its own output
    // alone and leaves the pairing to the other one, which a save then completes.
    {"TwoInputsDriveTwoOutputsNeitherWhole", false, TwoInputsNeitherWhole, InputsAndOutputs, TwoInputsRows,
     {RemoveInput1,
      {TStep::EditTime, 0, {}, {}, {"120004:1107 000A -> 0014", "120003:1004 0010 -> 0030"}, {Input2Row},
       InputsAndOutputs}},
     "pairing-neither-whole"},
    // A removal whose output refuses its map position changes nothing: both rows stay, marked.
    // Deleted again, it clears its own output; the last one unpairs the modules.
    {"ARemovalTheOutputsRefuse", false, TwoInputsNeitherWhole, InputsAndOutputs, TwoInputsRows,
     {{TStep::Remove, 0, {{FeederOutputsId, 0x1100}},
       {Question("Feeders: Input module → Feeders: Output module (Input 1 → Output 1)"),
        "Unable to delete modules link.\nError: 0001-0303\nThe modules were not changed and the link is still "
        "there.\n• Feeders: Input module → Feeders: Output module (Input 1 → Output 1)\nWrite not taken by: Feeders: "
        "Output module"},
       {}, TwoInputsRows, InputsAndOutputs},
      RemoveInput1,
      {TStep::Remove, 0, {}, {Question("Feeders: Input module → Feeders: Output module (Input 2 → Output 2)")},
       {"120004:1105 1001 -> 8000"}, {}, {}}}},
    // The contactor's Open and Close follow the lighting meter's event 1 (on the active power),
    // which is not linked: a save of the Open's time links the event and leaves the Close's
    // position, which its removal then empties alone.
    {"ContactorOpenAndCloseFollowAnUnlinkedEvent", false,
     {{LightingMeterId, 0x500D, 0x502A}, {LightingMeterId, 0x5012, 0}, {ContactorId, 0x4903, 0x5000},
      {ContactorId, 0x4904, 0x5000}, {ContactorId, 0x4905, 1}, {ContactorId, 0x4906, 1}},
     {{LightingMeterId, ContactorId}},
     {OpenRow + Incomplete, CloseRow + Incomplete},
     {{TStep::EditTime, 0, {}, {}, {"130002:4901 000A -> 0014", "130001:5012 0000 -> 0002"}, {OpenRow, CloseRow},
       {{LightingMeterId, ContactorId}}},
      {TStep::Remove, 1, {}, {Question(LightingMeter + " → Lighting: Contactor command module (Event → Close command)")},
       {"130002:4904 5000 -> 8000"}, {OpenRow}, {{LightingMeterId, ContactorId}}}}},
    // Output 1 follows event 1 of both triggers of the outputs module: the trip unit's linked
    // bit stays through an edit of its Tripped link; its removal, the last link of the trip unit
    // and the outputs module, unpairs them and takes the bit; output 1 is then the meter's.
    {"TrippedBesideOutput1FollowingTwoEvents", true, TwoEventsLinkedAnd({Output1FollowsEvent1, Output2FollowsTripped}),
     {{TripUnitId, FeederOutputsId}, {LightingMeterId, FeederOutputsId}},
     {TrippedRow("Output module (Output 2)"), NotKnownRow(LightingMeter, "Output module")},
     {{TStep::EditTime, 0, {}, {}, {"120004:1107 000A -> 0014"},
       {TrippedRow("Output module (Output 2)"), NotKnownRow(LightingMeter, "Output module")},
       {{TripUnitId, FeederOutputsId}, {LightingMeterId, FeederOutputsId}}, {TripUnitOptions}},
      {TStep::Remove, 0, {}, {RemoveTrippedFromOutputs}, {"120004:1105 4002 -> 8000", "110001:5012 0002 -> 0000"},
       {LightingMeter + " (Event) → Feeders: Output module (Output 1)"}, {{LightingMeterId, FeederOutputsId}}}},
     "pairing-tripped-beside-output-1"},
    // The same on the input module: input 1 follows event 1 of both, input 2 the Tripped; its
    // removal unpairs the trip unit and the input module and takes the linked bit.
    {"TrippedOnAnInputBesideOneFollowingTwoEvents", true,
     TwoEventsLinkedAnd({Input1FollowsEvent1, {FeederInputsId, 0x1003, 0x4002}}),
     {{TripUnitId, FeederInputsId}, {LightingMeterId, FeederInputsId}},
     {TrippedRow("Input module (Input 2)"), NotKnownRow(LightingMeter, "Input module")},
     {{TStep::Remove, 0, {}, {Question(TripUnit + " → Feeders: Input module (Tripped → Input 2)")},
       {"120003:1003 4002 -> 8000", "110001:5012 0002 -> 0000"},
       {LightingMeter + " (Event) → Feeders: Input module (Input 1)"}, {{LightingMeterId, FeederInputsId}}}}},
    // Input 1 follows event 1 of both triggers of the input module, which the trip unit pairs
    // beside the outputs module: the Tripped link's removal from output 2 leaves the linked bit.
    {"TrippedBesideAnInputFollowingTwoEvents", true, TwoEventsLinkedAnd({Input1FollowsEvent1, Output2FollowsTripped}),
     {{TripUnitId, FeederOutputsId}, {TripUnitId, FeederInputsId}, {LightingMeterId, FeederInputsId}},
     {NotKnownRow(TripUnit, "Input module"), TrippedRow("Output module (Output 2)"),
      NotKnownRow(LightingMeter, "Input module")},
     {{TStep::EditTime, 1, {}, {}, {"120004:1107 000A -> 0014"},
       {NotKnownRow(TripUnit, "Input module"), TrippedRow("Output module (Output 2)"),
        NotKnownRow(LightingMeter, "Input module")},
       {{TripUnitId, FeederOutputsId}, {TripUnitId, FeederInputsId}, {LightingMeterId, FeederInputsId}},
       {TripUnitOptions}},
      {TStep::Remove, 1, {}, {RemoveTrippedFromOutputs}, {"120004:1105 4002 -> 8000"},
       {NotKnownRow(TripUnit, "Input module"), NotKnownRow(LightingMeter, "Input module")},
       {{TripUnitId, FeederInputsId}, {LightingMeterId, FeederInputsId}}, {TripUnitOptions}}}},
    // Input 1 follows the event of the lighting meter alone, which the trip unit does not pair:
    // the Tripped link's removal clears the trip unit's linked bit.
    {"TrippedBesideAnInputTheTripUnitDoesNotPair", true, TwoEventsLinkedAnd({Input1FollowsEvent1, Output2FollowsTripped}),
     {{TripUnitId, FeederOutputsId}, {LightingMeterId, FeederInputsId}},
     {TrippedRow("Output module (Output 2)"), LightingMeter + " (Event) → Feeders: Input module (Input 1)"},
     {{TStep::Remove, 0, {}, {RemoveTrippedFromOutputs}, {"120004:1105 4002 -> 8000", "110001:5012 0002 -> 0000"},
       {LightingMeter + " (Event) → Feeders: Input module (Input 1)"}, {{LightingMeterId, FeederInputsId}}}}},
    // Output 1 holds event 1's register as the feeders meter's load shedding, on the module the
    // lighting link pairs with the lighting meter: the link's removal unpairs them, so nothing
    // routes the lighting meter's event there any more, and it takes both its bits.
    {"LightingEventBesideLoadShedding", false, LightingEventOnOutput2BesideLoadShedding(), LightingAndOutputs,
     {LightingOnOutput2},
     {{TStep::Remove, 0, {}, {RemoveLightingFromOutput2}, {"120004:1105 5000 -> 8000", "130001:5012 0003 -> 0000"}, {}, {},
       {{FeederOutputsId, 0x1100}, {FeederMeterId, 0x5012}}}}},
    // The same removal, the lighting meter refusing its event's options: it stops there, output 2
    // emptied, the bits and the pairing left; the row stays, marked, on every read, which finds
    // no position of the outputs module holding the link's event (output 1 is load shedding's).
    // Deleted again, it takes the bits and unpairs the modules, output 1 left as it is.
    {"ARemovalTheLightingMeterRefuses", false, LightingEventOnOutput2BesideLoadShedding(), LightingAndOutputs,
     {LightingOnOutput2},
     {{TStep::Remove, 0, {LightingMeterOptions},
       {RemoveLightingFromOutput2,
        "Unable to delete modules link.\nError: 0001-0303\nThe modules no longer hold the whole link and the interface "
        "still pairs them: delete it again to finish.\n• " + LightingMeter +
            " → Feeders: Output module (Event → Output 2)\nWrite not taken by: " + LightingMeter},
       {"120004:1105 5000 -> 8000"}, {LightingEventNotPlaced}, LightingAndOutputs, {{FeederOutputsId, 0x1100}},
       {LightingOnOutput2 + Incomplete}},
      {TStep::Remove, 0, {}, {Question(LightingMeter + " → Feeders: Output module (Event → entity not known)")},
       {"130001:5012 0003 -> 0000"}, {}, {}, {{FeederOutputsId, 0x1100}, {FeederMeterId, 0x5012}}}}},
    // The trip unit's Tripped drives output 2, the last link of their pairing; output 1 follows
    // the feeders meter's load shedding, at the register of the trip unit's event 1 too, whose
    // linked and alarm bits are set: the removal unpairs them and takes the linked bit; the alarm
    // bit is event 1's own, which no link of the Tripped state sets.
    {"TrippedAlarmingBesideLoadShedding", true,
     [] {
       std::vector<THolding> holding = FeedersLoadShedding;
       holding.insert(holding.end(), {Output2FollowsTripped, TripUnitEventLinkedAndAlarm});
       return holding;
     }(),
     {{TripUnitId, FeederOutputsId}}, {TrippedRow("Output module (Output 2)")},
     {{TStep::Remove, 0, {}, {RemoveTrippedFromOutputs}, {"120004:1105 4002 -> 8000", "110001:5012 0003 -> 0001"}, {}, {},
       {{FeederOutputsId, 0x1100}, {FeederMeterId, 0x5012}}}}},
    // Output 1 follows the trip unit's event 1 and output 2 its Tripped, two rows of one pairing:
    // the Tripped link's removal leaves the pairing to the event's link, which keeps both bits.
    {"TrippedBesideTheTripUnitsEventOnOutput1", true,
     {TripUnitEventLinkedAndAlarm, Output1FollowsEvent1, Output2FollowsTripped}, {{TripUnitId, FeederOutputsId}},
     {TripUnit + " (Event) → Feeders: Output module (Output 1)", TrippedRow("Output module (Output 2)")},
     {{TStep::Remove, 1, {}, {RemoveTrippedFromOutputs}, {"120004:1105 4002 -> 8000"},
       {TripUnit + " (Event) → Feeders: Output module (Output 1)"}, {{TripUnitId, FeederOutputsId}},
       {TripUnitOptions}}}},
};

INSTANTIATE_TEST_SUITE_P(Installations, LinkPairingsTest, testing::Combine(testing::ValuesIn(Installations), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<TInstallation, bool>>& info) {
                           return std::string(std::get<0>(info.param).Name) +
                                  (std::get<1>(info.param) ? "TableReversed" : "TableAsWritten");
                         });

} // namespace
