// Field links: the link table's decoding, GET FIELD LINKS, the import into the project with
// its endpoint rules, LINK MODULES and TEST LINK end to end on the simulated installation.
#include "field/FieldJobs.h"
#include "field/FieldLinks.h"
#include "field/LinkOwners.h"
#include "field/ModulesLink.h"
#include "tests/field/FieldFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using fieldsim::TBytes;
using fieldsim::TFaultKind;
using fieldsim::TSimInstallation;
using fieldsim::TSimLink;
using namespace testsupport::models;
using testing::Contains;
using testing::ElementsAre;

constexpr uint32_t BreakerCommand = 0x410B; // type 31
constexpr uint64_t Empty = TFieldLinkRecord::EmptyId;

TBytes TableOf(const std::vector<std::pair<uint64_t, uint64_t>>& records) {
  TBytes table;
  for (auto [id1, id2] : records) {
    fieldsim::AppendId(table, id1);
    fieldsim::AppendId(table, id2);
  }
  return table;
}

TEST(LinkTable, RecordsAreDecodedAndAPartialOneIgnored) {
  TBytes table = TableOf({{0x0102030405060708, 0x1112131415161718}, {Empty, 0x5}});
  table.resize(table.size() + 15, 0x33);
  std::vector<TFieldLinkRecord> records = DecodeLinkTable(table.data(), table.size());
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].Id1, 0x0102030405060708u);
  EXPECT_EQ(records[0].Id2, 0x1112131415161718u);
  EXPECT_FALSE(records[0].EmptySlot);
  EXPECT_TRUE(records[1].EmptySlot);
  EXPECT_TRUE(DecodeLinkTable(table.data(), 15).empty());
}

class LinkJobsTest : public testsupport::TFieldProjectTest {
protected:
  void SetValue(TModule* module, const char* name, uint32_t value) {
    TVariable& variable = Variable(module, name);
    variable.SetInteger(value);
    variable.SetValid(true);
  }
  std::vector<TSimLink> SimLinks() {
    return WithInstallation([](TSimInstallation& i) { return i.Interface.Links; });
  }
  TFieldLinkTable Table;
};

TEST_F(LinkJobsTest, ReadTheInterfacesTable) {
  Installation.Interface.Links = {{0x101, 0x201}, {Empty, Empty}};
  ServeInstallation();
  EXPECT_EQ(Project.GetFieldLinks(Table, Port()), 0u);
  ASSERT_EQ(Table.Count(), 2u);
  EXPECT_EQ(Table.Records[0].Id2, 0x201u);
  EXPECT_TRUE(Table.Records[1].EmptySlot);
  EXPECT_TRUE(Project.FieldLinksReadable.load());
  EXPECT_THAT(InterfaceRequests(), ElementsAre(TBytes{100, 0}, TBytes{104, 0}, TBytes{104, 48}, TBytes{100, 1}));
  EXPECT_THAT(LogLines(), Contains("GET FIELD LINKS (COM port: " + Port() + ")"));
}

TEST_F(LinkJobsTest, InterfaceWithoutLinksIsAskedOnce) {
  Installation.Interface.HasLinkTable = false;
  ServeInstallation();
  Project.FieldLinksReadable = true;
  Table.Records.resize(1);
  EXPECT_EQ(Project.GetFieldLinks(Table, Port()), 0x00030301u);
  EXPECT_FALSE(Project.FieldLinksReadable.load());
  EXPECT_EQ(Table.Count(), 1u);
  EXPECT_THAT(InterfaceRequests(), ElementsAre(TBytes{100, 0}, TBytes{104, 0}, TBytes{104, 48}, TBytes{100, 1}));
}

TEST_F(LinkJobsTest, ImportSkipsEmptySlotsAndKeepsMissingSides) {
  TModule* input = Add(1, InputModule, 0x101, false);
  TModule* output = Add(2, OutputModule, 0x201, false);
  Project.AddLink(std::make_unique<TModulesLink>());
  Project.Modified = false;
  Table.Records = DecodeLinkTable(TableOf({{0x201, 0x101}, {Empty, 0x101}, {0x999, 0x201}}).data(), 48);
  EXPECT_EQ(Project.ImportFieldLinks(Table), 3u);
  ASSERT_EQ(Project.GetLinks().size(), 2u);
  // Oriented by which side can trigger the other.
  EXPECT_EQ(Project.GetLinks()[0]->Trigger, input);
  EXPECT_EQ(Project.GetLinks()[0]->Action, output);
  EXPECT_TRUE(Project.GetLinks()[0]->DrivesAction);
  EXPECT_EQ(Project.GetLinks()[1]->Trigger, output);
  EXPECT_EQ(Project.GetLinks()[1]->Action, nullptr);
  EXPECT_THAT(input->GetLinks(), ElementsAre(Project.GetLinks()[0].get()));
  EXPECT_TRUE(Project.Modified);
}

// ---- Endpoint rules ----

struct TEndpointCase {
  const char* Name;
  uint32_t TriggerCode, ActionCode;
  std::vector<std::pair<const char*, uint32_t>> ActionValues;
  int32_t TriggerIndex, ActionIndex;
  uint16_t TriggerAddress;
};
void PrintTo(const TEndpointCase& c, std::ostream* out) { *out << c.Name; }

class LinkEndpoints : public LinkJobsTest, public testing::WithParamInterface<TEndpointCase> {};

TEST_P(LinkEndpoints, FromTheModulesVariables) {
  const TEndpointCase& c = GetParam();
  TModulesLink link;
  link.Trigger = Add(1, c.TriggerCode, 0x101, false);
  link.Action = Add(2, c.ActionCode, 0x201, false);
  for (auto [name, value] : c.ActionValues)
    SetValue(link.Action, name, value);
  ResolveLinkEndpoints(link);
  EXPECT_EQ(link.TriggerIndex, c.TriggerIndex);
  EXPECT_EQ(link.ActionIndex, c.ActionIndex);
  EXPECT_EQ(link.TriggerAddress, c.TriggerAddress);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkEndpoints,
    testing::Values(
        // "Input 1" of the inputs module is register 0x1000.
        TEndpointCase{"InputsToInputs", InputModule, InputModule, {{"Map position 1", 0}, {"Map position 2", 0x1003}},
                      4, 2, 0x1003},
        TEndpointCase{"NoMapPosition", InputModule, OutputModule, {}, 0, 0, 0},
        // A command's automation makes a two-sided action only where both positions hold the
        // trigger; one position holding it is that side's command, whatever the automations.
        TEndpointCase{"BreakerCommandOpenBesideAnAutomationClose",
                      InputModule,
                      BreakerCommand,
                      {{"Map position Open", 0x1001}, {"Automation Open", 1}, {"Automation Close", 0}},
                      2, 1, 0x1001},
        TEndpointCase{"BreakerCommandCloseBesideAnAutomationOpen",
                      InputModule,
                      BreakerCommand,
                      {{"Map position Close", 0x1002}, {"Automation Open", 0}, {"Automation Close", 1}},
                      3, 2, 0x1002},
        TEndpointCase{"BreakerCommandOpenAndClose",
                      InputModule,
                      BreakerCommand,
                      {{"Map position Open", 0x1001}, {"Map position Close", 0x1001}, {"Automation Open", 1},
                       {"Automation Close", 0}},
                      2, 3, 0x1001},
        TEndpointCase{"BreakerCommandCloseAndOpen",
                      InputModule,
                      BreakerCommand,
                      {{"Map position Open", 0x1002}, {"Map position Close", 0x1002}, {"Automation Open", 0},
                       {"Automation Close", 1}},
                      3, 4, 0x1002},
        // "Tripped OvLoad" of the trip unit is register 0x7209.
        TEndpointCase{"TripUnitTrippedOverload", TripUnitBreaker, InputModule, {{"Map position 1", 0x7209}}, 26, 1,
                      0x7209},
        TEndpointCase{"TripUnitOpened", TripUnitBreaker, InputModule, {{"Map position 1", 0x4000}}, 20, 1, 0x4000}),
    [](const testing::TestParamInfo<TEndpointCase>& info) { return info.param.Name; });

TEST_F(LinkJobsTest, InvalidMapPositionCountsOnlyWhenEditingOffline) {
  TModulesLink link;
  link.Trigger = Add(1, InputModule, 0x101, false);
  link.Action = Add(2, InputModule, 0x201, false);
  Variable(link.Action, "Map position 1").SetInteger(0x1001);
  ResolveLinkEndpoints(link);
  EXPECT_EQ(link.TriggerAddress, 0);
  OfflineEditing = true;
  ResolveLinkEndpoints(link);
  OfflineEditing = false;
  EXPECT_EQ(link.TriggerAddress, 0x1001);
  EXPECT_EQ(link.TriggerIndex, 2);
}

// ---- Read-back beside other owners ----

// A set as the field can hold it: two meters, an outputs module and an inputs module. Every
// meter's "Event 1" is register 0x5000 and "Event 2" 0x5001; "Input 2" is 0x1001. Load
// shedding of a meter puts 0x5000 into output 1 when its "Measure Ev1" holds a measure
// 0x50xx.
constexpr uint64_t MeterId = 0xC01, OtherMeterId = 0xC02, OutputsId = 0xC03, InputsId = 0xC04;
constexpr uint32_t NotRead = 0x8000;
constexpr uint32_t Power = 0x502A;

struct TEnds {
  uint64_t Trigger, Action;
  int32_t TriggerIndex, ActionIndex;
  uint16_t TriggerAddress;
  bool NotWhole = false; // found in no map position that holds its trigger
  bool operator==(const TEnds&) const = default;
};
void PrintTo(const TEnds& e, std::ostream* out) {
  *out << std::hex << e.Trigger << "->" << e.Action << std::dec << " event " << e.TriggerIndex << " position "
       << e.ActionIndex << " address 0x" << std::hex << e.TriggerAddress << (e.NotWhole ? " not whole" : "");
}

struct TReadBackCase {
  const char* Name;
  uint32_t MeterMeasure, OtherMeterMeasure, Output1, Output2;
  std::vector<TEnds> Listed; // the project's links before the import
  std::vector<std::pair<uint64_t, uint64_t>> Table;
  std::vector<TEnds> Expected;
};
void PrintTo(const TReadBackCase& c, std::ostream* out) { *out << c.Name; }

// A fixture whose modules hold values as read from the field.
class LinkHoldingTest : public LinkJobsTest {
protected:
  void Hold(TModule* module, const char* name, uint32_t value) {
    if (value == NotRead)
      Variable(module, name).SetNoValue();
    else
      SetValue(module, name, value);
  }
};

class LinkReadBack : public LinkHoldingTest, public testing::WithParamInterface<TReadBackCase> {};

TEST_P(LinkReadBack, EachLinkOnItsOwnTriggersEventAndNoOtherOwnersPosition) {
  const TReadBackCase& c = GetParam();
  TModule* meter = Add(12, Meter, MeterId, false);
  TModule* otherMeter = Add(12, Meter, OtherMeterId, false);
  TModule* outputs = Add(12, OutputModule, OutputsId, false);
  Add(12, InputModule, InputsId, false);
  Hold(meter, "Measure Ev1", c.MeterMeasure);
  Hold(otherMeter, "Measure Ev1", c.OtherMeterMeasure);
  Hold(outputs, "Map position 1", c.Output1);
  Hold(outputs, "Map position 2", c.Output2);
  for (const TEnds& ends : c.Listed) {
    auto link = std::make_unique<TModulesLink>();
    link->Trigger = Project.FindModuleById(ends.Trigger);
    link->Action = Project.FindModuleById(ends.Action);
    link->TriggerIndex = ends.TriggerIndex;
    link->ActionIndex = ends.ActionIndex;
    link->TriggerAddress = ends.TriggerAddress;
    Project.AddLink(std::move(link));
  }
  TBytes bytes = TableOf(c.Table);
  Table.Records = DecodeLinkTable(bytes.data(), bytes.size());

  Project.ImportFieldLinks(Table);

  std::vector<TEnds> read;
  for (const auto& link : Project.GetLinks())
    read.push_back({link->Trigger->Id, link->Action->Id, link->TriggerIndex, link->ActionIndex, link->TriggerAddress,
                    link->NotWhole});
  EXPECT_EQ(read, c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkReadBack,
    testing::Values(
        // Load shedding of the meter holds output 1, the meter's event 2 drives output 2.
        TReadBackCase{"MeterEvent2BesideItsLoadShedding", Power, NotRead, 0x5000, 0x5001, {},
                      {{MeterId, OutputsId}}, {{MeterId, OutputsId, 2, 2, 0x5001}}},
        // The same after a removal that stopped once output 2 was emptied: output 1 is load
        // shedding's as the project listed the link on output 2; what it knew of the trigger stays.
        TReadBackCase{"HalfEmptiedWithTheProjectsRecord", Power, NotRead, 0x5000, NotRead,
                      {{MeterId, OutputsId, 2, 2, 0x5001}}, {{MeterId, OutputsId}},
                      {{MeterId, OutputsId, 2, 0, 0x5001, true}}},
        // Without a record the values are those of a link from the meter's first event to
        // output 1, the route the link page saves (it ends the meter's load shedding).
        TReadBackCase{"MeterEvent1OnOutput1WithoutARecord", Power, NotRead, 0x5000, NotRead, {},
                      {{MeterId, OutputsId}}, {{MeterId, OutputsId, 1, 1, 0x5000}}},
        TReadBackCase{"MeterEvent1OnOutput1AsListed", Power, NotRead, 0x5000, NotRead,
                      {{MeterId, OutputsId, 1, 1, 0x5000}}, {{MeterId, OutputsId}},
                      {{MeterId, OutputsId, 1, 1, 0x5000}}},
        // Output 1 looks like the other meter's load shedding: not this meter's link, unless the
        // project listed it there.
        TReadBackCase{"AnotherMetersLoadSheddingIsNotTaken", NotRead, Power, 0x5000, NotRead, {},
                      {{MeterId, OutputsId}}, {{MeterId, OutputsId, 0, 0, 0, true}}},
        TReadBackCase{"AnotherMetersLoadSheddingLikeButListedThere", NotRead, Power, 0x5000, NotRead,
                      {{MeterId, OutputsId, 1, 1, 0x5000}}, {{MeterId, OutputsId}},
                      {{MeterId, OutputsId, 1, 1, 0x5000}}},
        TReadBackCase{"AnotherMetersLoadSheddingBesideTheLinksOutput", NotRead, Power, 0x5000, 0x5000, {},
                      {{MeterId, OutputsId}}, {{MeterId, OutputsId, 1, 2, 0x5000}}},
        // Two links on one outputs module, in either order of the table.
        TReadBackCase{"TwoLinksInputFirst", NotRead, NotRead, 0x1001, 0x5001, {},
                      {{InputsId, OutputsId}, {MeterId, OutputsId}},
                      {{InputsId, OutputsId, 2, 1, 0x1001}, {MeterId, OutputsId, 2, 2, 0x5001}}},
        TReadBackCase{"TwoLinksMeterFirst", NotRead, NotRead, 0x1001, 0x5001, {},
                      {{MeterId, OutputsId}, {InputsId, OutputsId}},
                      {{MeterId, OutputsId, 2, 2, 0x5001}, {InputsId, OutputsId, 2, 1, 0x1001}}},
        // The only position holding a register is the input's link's.
        TReadBackCase{"APositionAnotherLinkHoldsIsNotTaken", NotRead, NotRead, 0x1001, NotRead, {},
                      {{InputsId, OutputsId}, {MeterId, OutputsId}},
                      {{InputsId, OutputsId, 2, 1, 0x1001}, {MeterId, OutputsId, 0, 0, 0, true}}},
        // No other owner: as the field holds it, also an output that was never set.
        TReadBackCase{"OneLinkOnOutput2", NotRead, NotRead, 0, 0x1001, {},
                      {{InputsId, OutputsId}}, {{InputsId, OutputsId, 2, 2, 0x1001}}},
        TReadBackCase{"OutputsNeverSet", NotRead, NotRead, 0, 0, {},
                      {{InputsId, OutputsId}}, {{InputsId, OutputsId, 0, 1, 0, true}}}),
    [](const testing::TestParamInfo<TReadBackCase>& info) { return info.param.Name; });

// The whole table is placed at once, whatever its order, and a link is whole only when both
// modules hold it. "Input 1" is 0x1000, the meter's "Event 1" 0x5000; the breaker command
// holds its automations at 1 unless a case says otherwise.
constexpr uint64_t CommandId = 0xC05;
struct THolding {
  uint64_t Module;
  const char* Name;
  uint32_t Value;
};
struct TTogetherCase {
  const char* Name;
  std::vector<THolding> Holdings;
  std::vector<std::pair<uint64_t, uint64_t>> Table;
  std::vector<TEnds> Expected;
};
void PrintTo(const TTogetherCase& c, std::ostream* out) { *out << c.Name; }

class LinkReadBackTogether : public LinkHoldingTest, public testing::WithParamInterface<TTogetherCase> {};

TEST_P(LinkReadBackTogether, InEitherOrderOfTheTable) {
  const TTogetherCase& c = GetParam();
  Add(12, Meter, MeterId, false);
  Add(12, OutputModule, OutputsId, false);
  Add(12, InputModule, InputsId, false);
  Add(13, BreakerCommand, CommandId, false);
  const std::vector<THolding> defaults = {
      {OutputsId, "Map position 1", NotRead}, {OutputsId, "Map position 2", NotRead},
      {CommandId, "Map position Open", NotRead}, {CommandId, "Map position Close", NotRead},
      {CommandId, "Automation Open", 1}, {CommandId, "Automation Close", 1}, {MeterId, "Measure Ev1", NotRead}};
  for (const std::vector<THolding>* holdings : {&defaults, &c.Holdings})
    for (const THolding& holding : *holdings)
      Hold(Project.FindModuleById(holding.Module), holding.Name, holding.Value);
  for (const bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "the table reversed" : "the table in order");
    std::vector<std::pair<uint64_t, uint64_t>> records = c.Table;
    if (reversed)
      std::reverse(records.begin(), records.end());
    TBytes bytes = TableOf(records);
    Table.Records = DecodeLinkTable(bytes.data(), bytes.size());
    Project.ClearLinks();
    Project.ImportFieldLinks(Table);
    std::vector<TEnds> read;
    for (const auto& link : Project.GetLinks())
      read.push_back({link->Trigger->Id, link->Action->Id, link->TriggerIndex, link->ActionIndex,
                      link->TriggerAddress, link->NotWhole});
    // Another automation of a record's pair is listed after the records' own links.
    EXPECT_THAT(read, testing::UnorderedElementsAreArray(c.Expected));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkReadBackTogether,
    testing::Values(
        // The meter's link holds nothing; input 2's works on output 2: it stays there.
        TTogetherCase{"AWorkingLinkKeepsItsPositionBesideOneHoldingNothing",
                      {{OutputsId, "Map position 2", 0x1001}, {InputsId, "Options 2", 0x30}},
                      {{MeterId, OutputsId}, {InputsId, OutputsId}},
                      {{MeterId, OutputsId, 0, 0, 0, true}, {InputsId, OutputsId, 2, 2, 0x1001}}},
        // Open follows input 1, Close the meter's event; "Automation Close" at 0 makes no
        // two-sided command of either.
        TTogetherCase{"ACommandsTwoSidesFollowTwoTriggers",
                      {{CommandId, "Map position Open", 0x1000}, {CommandId, "Map position Close", 0x5000},
                       {CommandId, "Automation Close", 0}, {InputsId, "Options 1", 0x30}, {MeterId, "Options Ev1", 2}},
                      {{InputsId, CommandId}, {MeterId, CommandId}},
                      {{InputsId, CommandId, 1, 1, 0x1000}, {MeterId, CommandId, 1, 2, 0x5000}}},
        // Without an automation at 0 both sides are commands of their own: two automations of
        // one pairing, each a link.
        TTogetherCase{"OpenAndCloseBothFollowingTheTriggerWithoutAnAutomationAtZero",
                      {{CommandId, "Map position Open", 0x1000}, {CommandId, "Map position Close", 0x1000},
                       {InputsId, "Options 1", 0x30}},
                      {{InputsId, CommandId}},
                      {{InputsId, CommandId, 1, 1, 0x1000}, {InputsId, CommandId, 1, 2, 0x1000}}},
        TTogetherCase{"OutputsFollowingTwoInputsOfOnePairing",
                      {{OutputsId, "Map position 1", 0x1000}, {OutputsId, "Map position 2", 0x1001},
                       {InputsId, "Options 1", 0x30}, {InputsId, "Options 2", 0x30}},
                      {{OutputsId, InputsId}},
                      {{InputsId, OutputsId, 1, 1, 0x1000}, {InputsId, OutputsId, 2, 2, 0x1001}}},
        TTogetherCase{"ACommandFollowingTwoInputsOfOnePairing",
                      {{CommandId, "Map position Open", 0x1000}, {CommandId, "Map position Close", 0x1001},
                       {InputsId, "Options 1", 0x30}, {InputsId, "Options 2", 0x30}},
                      {{InputsId, CommandId}},
                      {{InputsId, CommandId, 1, 1, 0x1000}, {InputsId, CommandId, 2, 2, 0x1001}}},
        TTogetherCase{"OpenPlusClose",
                      {{CommandId, "Map position Open", 0x1000}, {CommandId, "Map position Close", 0x1000},
                       {CommandId, "Automation Close", 0}, {InputsId, "Options 1", 0x30}},
                      {{InputsId, CommandId}},
                      {{InputsId, CommandId, 1, 3, 0x1000}}},
        // The trigger no longer holds its bit: an edit that stopped after clearing it.
        TTogetherCase{"AnInputWithoutItsTriggerBit",
                      {{CommandId, "Map position Open", 0x1000}, {InputsId, "Options 1", 0x10}},
                      {{InputsId, CommandId}},
                      {{InputsId, CommandId, 1, 1, 0x1000, true}}},
        TTogetherCase{"AnEventWithoutItsLinkedBit",
                      {{CommandId, "Map position Close", 0x5000}, {MeterId, "Options Ev1", 4}},
                      {{MeterId, CommandId}},
                      {{MeterId, CommandId, 1, 2, 0x5000, true}}},
        // One trigger drives two modules.
        TTogetherCase{"OneInputDrivesTwoModules",
                      {{CommandId, "Map position Open", 0x1000}, {OutputsId, "Map position 2", 0x1000},
                       {InputsId, "Options 1", 0x30}},
                      {{InputsId, CommandId}, {InputsId, OutputsId}},
                      {{InputsId, CommandId, 1, 1, 0x1000}, {InputsId, OutputsId, 1, 2, 0x1000}}},
        TTogetherCase{"OneEventDrivesTwoModules",
                      {{CommandId, "Map position Close", 0x5000}, {OutputsId, "Map position 2", 0x5000},
                       {MeterId, "Options Ev1", 2}},
                      {{MeterId, CommandId}, {MeterId, OutputsId}},
                      {{MeterId, CommandId, 1, 2, 0x5000}, {MeterId, OutputsId, 1, 2, 0x5000}}}),
    [](const testing::TestParamInfo<TTogetherCase>& info) { return info.param.Name; });

// Two automations of one pairing, marked or not (an input without its trigger bit): each stays
// a link of its own on every read, the second read having the first one's marked links listed.
TEST_F(LinkHoldingTest, EveryAutomationOfAPairingKeepsALinkOfItsOwnWholeOrNot) {
  TModule* outputs = Add(12, OutputModule, OutputsId, false);
  TModule* inputs = Add(12, InputModule, InputsId, false);
  Hold(outputs, "Map position 1", 0x1000);
  Hold(outputs, "Map position 2", 0x1001);
  TBytes bytes = TableOf({{InputsId, OutputsId}});
  Table.Records = DecodeLinkTable(bytes.data(), bytes.size());
  for (auto [options1, options2] : {std::pair{0x10u, 0x30u}, {0x10u, 0x10u}, {0x30u, 0x10u}}) {
    Hold(inputs, "Options 1", options1);
    Hold(inputs, "Options 2", options2);
    Project.ClearLinks();
    for (int read = 1; read <= 2; ++read) {
      SCOPED_TRACE(testing::Message() << "options 0x" << std::hex << options1 << ", 0x" << options2 << ", read " << read);
      Project.ImportFieldLinks(Table);
      ASSERT_EQ(Project.GetLinks().size(), 2u);
      for (const auto& link : Project.GetLinks()) {
        EXPECT_EQ(link->ActionIndex, link->TriggerIndex);
        EXPECT_EQ(link->NotWhole, (link->ActionIndex == 1 ? options1 : options2) == 0x10u);
        EXPECT_TRUE(link->StrayPositions.empty());
      }
    }
  }
}

// A link whose job stopped part-way holds, beside its own place, the positions of its action
// module that the job wrote and that follow its trigger, so that its next save or removal sets
// them right, and stays marked while they do. A position the job did not write, or that another
// listed link is on, is a link of its own.
TEST_F(LinkHoldingTest, AStoppedJobsLinkHoldsOnlyWhatThatJobWrote) {
  TModule* outputs = Add(12, OutputModule, OutputsId, false);
  TModule* inputs = Add(12, InputModule, InputsId, false);
  Hold(inputs, "Options 1", 0x30);
  Hold(outputs, "Map position 1", 0x1000);
  Hold(outputs, "Map position 2", 0x1000);
  TBytes bytes = TableOf({{InputsId, OutputsId}});
  Table.Records = DecodeLinkTable(bytes.data(), bytes.size());
  struct TCase {
    const char* Name;
    TModulesLink::TStoppedJob Stopped;
    std::vector<std::string> Written;
    bool OutputTwoListed; // another listed link is on output 2
    size_t Links;
  };
  const TCase cases[] = {
      {"an edit that wrote both outputs", TModulesLink::TStoppedJob::Edit, {"Map position 1", "Map position 2"}, false, 1},
      {"a removal that wrote both outputs", TModulesLink::TStoppedJob::Removal, {"Map position 1", "Map position 2"}, false, 1},
      {"a job that wrote output 1 alone", TModulesLink::TStoppedJob::Edit, {"Map position 1"}, false, 2},
      {"a link marked by a read, no job stopped", TModulesLink::TStoppedJob::None, {}, false, 2},
      {"output 2 another listed link's", TModulesLink::TStoppedJob::Edit, {"Map position 1", "Map position 2"}, true, 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Project.ClearLinks();
    auto addListed = [&](int32_t actionIndex, bool marked) {
      auto link = std::make_unique<TModulesLink>();
      link->Trigger = inputs;
      link->Action = outputs;
      link->TriggerIndex = 1;
      link->ActionIndex = actionIndex;
      link->TriggerAddress = 0x1000;
      link->DrivesAction = true;
      link->NotWhole = marked;
      return Project.AddLink(std::move(link));
    };
    TModulesLink* stopped = addListed(1, true);
    stopped->Stopped = c.Stopped;
    stopped->StoppedJobPositions = c.Written;
    if (c.OutputTwoListed)
      addListed(2, false);
    Project.ImportFieldLinks(Table);
    ASSERT_EQ(Project.GetLinks().size(), c.Links);
    const TModulesLink& link = *Project.GetLinks()[0];
    EXPECT_EQ(link.ActionIndex, 1);
    EXPECT_EQ(link.StrayPositions.size(), 2 - c.Links);
    EXPECT_EQ(link.NotWhole, c.Links == 1 || c.Stopped != TModulesLink::TStoppedJob::None);
    const TModulesLink* onOutput2 = linkowners::MapPositionOwner(*outputs, "Map position 2", true).Link;
    EXPECT_EQ(onOutput2 == &link, c.Links == 1);
    if (c.Links == 2) {
      EXPECT_EQ(onOutput2->ActionIndex, 2);
    }
  }
}

// ---- LINK MODULES and TEST LINK ----

TEST_F(LinkJobsTest, LinkWrittenIsReadBackAndImported) {
  TModule* input = Add(1, InputModule, 0x101);
  TModule* output = Add(2, OutputModule, 0x201);
  SetValue(output, "Map position 1", 0x1002);
  ServeInstallation();
  uint32_t before = Clock.TickMs();
  EXPECT_EQ(Project.LinkModules(input, output, TModuleSets::lmLink, Port()), 0u);
  EXPECT_GE(Clock.TickMs() - before, 1000u);
  EXPECT_THAT(SimLinks(), ElementsAre(TSimLink{0x101, 0x201}));
  EXPECT_THAT(LogLines(), Contains("LINK MODULES (COM port: " + Port() + ")"));

  ASSERT_EQ(Project.GetFieldLinks(Table, Port()), 0u);
  EXPECT_EQ(Project.ImportFieldLinks(Table), 1u);
  ASSERT_EQ(Project.GetLinks().size(), 1u);
  const TModulesLink& link = *Project.GetLinks()[0];
  EXPECT_EQ(link.Trigger, input);
  EXPECT_EQ(link.Action, output);
  EXPECT_EQ(link.TriggerAddress, 0x1002);
  EXPECT_EQ(link.TriggerIndex, 3);
  EXPECT_EQ(link.ActionIndex, 1);

  EXPECT_EQ(Project.LinkModules(input, output, TModuleSets::lmUnlink, Port()), 0u);
  EXPECT_TRUE(SimLinks().empty());
}

TEST_F(LinkJobsTest, ProgrammingStaysStartedUntilEnded) {
  TModule* input = Add(1, InputModule, 0x101);
  ServeInstallation();
  EXPECT_EQ(Project.LinkModules(input, nullptr, TModuleSets::lmStartProgramming, Port()), 0u);
  EXPECT_TRUE(WithInstallation([](TSimInstallation& i) {
    return i.Interface.LinkProgramming && i.Modules[0].OpenLevels.count(103) == 1;
  }));
  Simulator.ClearRequests();
  uint32_t before = Clock.TickMs();
  EXPECT_EQ(Project.LinkModules(nullptr, nullptr, TModuleSets::lmEndProgramming, Port()), 0u);
  EXPECT_GE(Clock.TickMs() - before, 1000u);
  EXPECT_THAT(InterfaceRequests(10), ElementsAre(TBytes{66, 0, 7, 0, 0, 0, 0, 0, 100, 1}));
  EXPECT_FALSE(WithInstallation([](TSimInstallation& i) { return i.Interface.LinkProgramming; }));
}

TEST_F(LinkJobsTest, LinkRefusedIsStepCoded) {
  TModule* input = Add(1, InputModule, 0x101);
  TModule* output = Add(2, OutputModule, 0x201);
  ServeInstallation();
  for (int i = 0; i < 3; ++i)
    Simulator.QueueFault({TFaultKind::Exception, 4, {103, 48}});
  EXPECT_EQ(Project.LinkModules(input, output, TModuleSets::lmLink, Port()), 0x00020304u);
  EXPECT_TRUE(SimLinks().empty());
  EXPECT_THAT(LogLines(), Contains("RESULT: 0x02-0304"));
}

TEST_F(LinkJobsTest, TestLinkPreparesBothThenFires) {
  TModule* input = Add(1, InputModule, 0x101);
  TModule* output = Add(2, OutputModule, 0x201);
  ServeInstallation();
  uint32_t before = Clock.TickMs();
  EXPECT_EQ(Project.TestLink(input, output, 0x1002, Port()), 0u);
  EXPECT_GE(Clock.TickMs() - before, 150u);
  EXPECT_THAT(WithInstallation([](TSimInstallation& i) { return i.Modules[0].LinkTests; }), ElementsAre(0, 0x1002));
  EXPECT_THAT(WithInstallation([](TSimInstallation& i) { return i.Modules[1].LinkTests; }), ElementsAre(0));
  EXPECT_TRUE(WithInstallation([](TSimInstallation& i) { return i.Modules[0].OpenLevels.empty(); }));
  EXPECT_THAT(LogLines(), Contains("TEST LINK (COM port: " + Port() + ")"));
}

TEST_F(LinkJobsTest, TestLinkWithoutModulesFailsCleanly) {
  TModule* input = Add(1, InputModule, 0x101);
  TModule* modelless = Add(2, OutputModule, 0x201, false);
  ServeInstallation();
  EXPECT_EQ(Project.TestLink(input, nullptr, 0x1002, Port()), 0x0004030Bu);
  EXPECT_THAT(WithInstallation([](TSimInstallation& i) { return i.Modules[0].LinkTests; }), ElementsAre(0));
  EXPECT_EQ(Project.TestLink(nullptr, input, 0x1002, Port()), 0x0001030Bu);
  modelless->SetModel(nullptr, false);
  // No such module behind the interface: the action's service level is refused.
  EXPECT_EQ(Project.TestLink(input, modelless, 0x1002, Port()) >> 16, 4u);
  // Without a model it is sent with object code 0: the interface links by id.
  EXPECT_EQ(Project.LinkModules(modelless, input, TModuleSets::lmLink, Port()), 0u);
  EXPECT_THAT(SimLinks(), ElementsAre(TSimLink{0x201, 0x101}));
  // Without a module, linking or unlinking sends nothing: it would name no module.
  Simulator.ClearRequests();
  EXPECT_EQ(Project.LinkModules(modelless, nullptr, TModuleSets::lmLink, Port()), 0x0003030Bu);
  EXPECT_EQ(Project.LinkModules(nullptr, input, TModuleSets::lmUnlink, Port()), 0x0003030Bu);
  EXPECT_EQ(Project.LinkModules(nullptr, nullptr, TModuleSets::lmUnlink, Port()), 0x0003030Bu);
  EXPECT_TRUE(Simulator.Requests().empty());
  EXPECT_THAT(SimLinks(), ElementsAre(TSimLink{0x201, 0x101}));
  EXPECT_THAT(LogLines(), Contains("RESULT: 0x03-030B"));
}

} // namespace
