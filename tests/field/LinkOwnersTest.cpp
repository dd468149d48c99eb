// Who owns an outputs module's map positions and a meter's first event: links of the project
// first, then load shedding by its values once the installation's links are known; what a link
// save or clearing leaves to another owner; which links an activation of load shedding meets;
// and a link read back on the position that holds its own trigger's event.
#include "field/FieldLinks.h"
#include "field/FieldStructure.h"
#include "field/LinkOwners.h"
#include "field/LinkStorage.h"
#include "field/ModulesLink.h"
#include "field/Variable.h"

#include "tests/support/ProjectFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using linkowners::TLoadSheddingState;
using linkowners::TOwnerKind;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;
using testing::Not;
using testing::Contains;

constexpr uint32_t NoValue = 0x8000;
constexpr uint32_t Power = 0x502A;       // the meters' active power
constexpr uint32_t LoadShedding = 0x5000; // what load shedding maps output 1 to

// A set with two meters, an outputs module and an inputs module, all read from the field
// (OfflineEditing off): "Feeders" as the demonstration installation has it.
class LinkOwnersTest : public testsupport::TProjectTest {
public: // the cases' set-ups reach the fixture through a reference
  LinkOwnersTest()
      : Set(AddSet(12, "Feeders")), Meter(AddModule(Set, 36, 0x1201)), OtherMeter(AddModule(Set, 35, 0x1202)),
        Outputs(AddModule(Set, 30, 0x1203)), Inputs(AddModule(Set, 22, 0x1204)) {
    OfflineEditing = false;
    for (TModule* meter : {&Meter, &OtherMeter})
      Hold(*meter, "Measure Ev1", NoValue);
    Hold(Outputs, "Map position 1", NoValue);
    Hold(Outputs, "Map position 2", NoValue);
  }

  // The module holds the value as read from the field; "no value" for the marker.
  void Hold(TModule& module, const std::string& name, uint32_t value) {
    TVariable& variable = Variable(module, name);
    variable.SetInteger(value);
    if (value == NoValue)
      variable.SetNoValue();
    else
      variable.SetValid(true);
  }
  uint32_t Register(const TModule& module, const std::string& name) const {
    return Variable(module, name).GetDefinition().Register;
  }
  // Load shedding of the meter as the field holds it: output 1 follows its power event.
  void HoldLoadShedding(TModule& meter) {
    Hold(meter, "Measure Ev1", Power);
    Hold(Outputs, "Map position 1", LoadShedding);
  }
  // A save of a new link from an input of the inputs module or a meter's event (its power).
  TLinkSettings Save(TModule& trigger, int32_t triggerIndex, TModule& action, int32_t actionIndex) const {
    TLinkSettings save;
    save.Trigger = &trigger;
    save.Action = &action;
    save.TriggerIndex = triggerIndex;
    save.ActionIndex = actionIndex;
    const bool input = &trigger == &Inputs;
    save.Measure = input ? "" : "P";
    save.TriggerAddress = static_cast<uint16_t>(
        Register(trigger, input ? "Input " + std::to_string(triggerIndex) : std::string("Event 1")));
    return save;
  }
  TModulesLink* AddLink(TModule* trigger, int32_t triggerIndex, TModule* action, int32_t actionIndex) {
    auto link = std::make_unique<TModulesLink>();
    link->Trigger = trigger;
    link->Action = action;
    link->TriggerIndex = triggerIndex;
    link->ActionIndex = actionIndex;
    link->DrivesAction = action != nullptr;
    return Project.AddLink(std::move(link));
  }

  TModuleSet& Set;
  TModule& Meter;
  TModule& OtherMeter;
  TModule& Outputs;
  TModule& Inputs;
};

TEST_F(LinkOwnersTest, ALinkOwnsFirstThenLoadSheddingOnceTheLinksAreKnown) {
  struct TCase {
    const char* Name;
    std::function<void(LinkOwnersTest&)> Setup;
    bool LinksKnown;
    TLoadSheddingState State;   // of Meter
    TOwnerKind Output1, Output2, Event;
  };
  using S = TLoadSheddingState;
  using O = TOwnerKind;
  const std::vector<TCase> cases = {
      {"load shedding alone", [](LinkOwnersTest& t) { t.HoldLoadShedding(t.Meter); }, true, S::On, O::LoadShedding,
       O::None, O::LoadShedding},
      {"load shedding by the values, the links not read", [](LinkOwnersTest& t) { t.HoldLoadShedding(t.Meter); },
       false, S::LinksNotKnown, O::Unknown, O::None, O::Unknown},
      {"nothing held, the links not read", [](LinkOwnersTest&) {}, false, S::LinksNotKnown, O::None, O::None, O::None},
      {"switched off: both hold no value", [](LinkOwnersTest&) {}, true, S::Off, O::None, O::None, O::None},
      {"the meter's event drives output 1 through a listed link",
       [](LinkOwnersTest& t) {
         t.Hold(t.Meter, "Measure Ev1", t.Register(t.Meter, "V1"));
         t.Hold(t.Outputs, "Map position 1", LoadShedding);
         t.AddLink(&t.Meter, 1, &t.Outputs, 1);
       },
       true, S::Off, O::Link, O::None, O::Link},
      {"the meter's event drives output 2", [](LinkOwnersTest& t) {
         t.Hold(t.Meter, "Measure Ev1", t.Register(t.Meter, "V1"));
         t.Hold(t.Outputs, "Map position 2", LoadShedding);
         t.AddLink(&t.Meter, 1, &t.Outputs, 2);
       },
       true, S::Off, O::None, O::Link, O::Link},
      {"another meter's event took output 1 from load shedding",
       [](LinkOwnersTest& t) {
         t.HoldLoadShedding(t.Meter);
         t.AddLink(&t.OtherMeter, 1, &t.Outputs, 1);
       },
       true, S::Off, O::Link, O::None, O::None},
      {"a link listed while the links were not read still owns",
       [](LinkOwnersTest& t) {
         t.HoldLoadShedding(t.Meter);
         t.AddLink(&t.Inputs, 2, &t.Outputs, 1);
       },
       false, S::Off, O::Link, O::None, O::Unknown},
      {"load shedding beside a link on the meter's event",
       [](LinkOwnersTest& t) {
         t.HoldLoadShedding(t.Meter);
         t.AddLink(&t.Meter, 1, &t.Inputs, 1);
       },
       true, S::OnBesideLinks, O::LoadShedding, O::None, O::Link},
      {"load shedding beside a link on the meter's event, the links not read",
       [](LinkOwnersTest& t) {
         t.HoldLoadShedding(t.Meter);
         t.AddLink(&t.Meter, 1, &t.Inputs, 1);
       },
       false, S::Off, O::Unknown, O::None, O::Link},
      {"load shedding beside a link on output 2",
       [](LinkOwnersTest& t) {
         t.HoldLoadShedding(t.Meter);
         t.Hold(t.Outputs, "Map position 2", t.Register(t.Inputs, "Input 1"));
         t.AddLink(&t.Inputs, 1, &t.Outputs, 2);
       },
       true, S::On, O::LoadShedding, O::Link, O::LoadShedding},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    LinkOwnersTest& t = *this;
    Project.ClearLinks();
    Hold(Meter, "Measure Ev1", NoValue);
    Hold(Outputs, "Map position 1", NoValue);
    Hold(Outputs, "Map position 2", NoValue);
    c.Setup(t);
    EXPECT_EQ(linkowners::LoadSheddingState(Meter, c.LinksKnown), c.State);
    EXPECT_EQ(linkowners::MapPositionOwner(Outputs, "Map position 1", c.LinksKnown).Kind, c.Output1);
    EXPECT_EQ(linkowners::MapPositionOwner(Outputs, "Map position 2", c.LinksKnown).Kind, c.Output2);
    EXPECT_EQ(linkowners::MeterEventOwner(Meter, c.LinksKnown).Kind, c.Event);
  }
}

TEST_F(LinkOwnersTest, TheLoadSheddingStateWaitsForBothValues) {
  Variable(Outputs, "Map position 1").SetValid(false);
  Hold(Meter, "Measure Ev1", Power);
  EXPECT_EQ(linkowners::LoadSheddingState(Meter, true), TLoadSheddingState::ValuesNotKnown);
  Hold(Outputs, "Map position 1", LoadShedding);
  EXPECT_EQ(linkowners::LoadSheddingState(Meter, true), TLoadSheddingState::On);
  // The other meter's event watches nothing: output 1 is not its load shedding.
  EXPECT_EQ(linkowners::LoadSheddingState(OtherMeter, true), TLoadSheddingState::Off);
}

TEST_F(LinkOwnersTest, AnActivationMeetsTheLinksOnTheOutputsModuleAndOnTheEventEachOnce) {
  EXPECT_THAT(linkowners::LinksInWayOfLoadShedding(Meter), IsEmpty());
  TModulesLink* onEventAndOutput1 = AddLink(&Meter, 1, &Outputs, 1);
  EXPECT_THAT(linkowners::LinksInWayOfLoadShedding(Meter), ElementsAre(onEventAndOutput1));
  Project.ClearLinks();
  TModulesLink* onOutput2 = AddLink(&Inputs, 1, &Outputs, 2);
  TModulesLink* fromEvent = AddLink(&Meter, 1, &Inputs, 3);
  AddLink(&OtherMeter, 1, &Inputs, 2); // another meter's event: not in the way
  EXPECT_THAT(linkowners::LinksInWayOfLoadShedding(Meter), ElementsAre(onOutput2, fromEvent));
}

TEST_F(LinkOwnersTest, ALinkSaveMeetsActiveLoadSheddingWhateverItsTriggerAndOutput) {
  HoldLoadShedding(Meter);
  TModuleSet& other = AddSet(13, "Lighting");
  TModule& lightingMeter = AddModule(other, 36, 0x1301);
  TModule& lightingOutputs = AddModule(other, 30, 0x1302);
  EXPECT_TRUE(linkowners::SaveMeetsLoadShedding(&lightingMeter, 1, &Outputs));   // output 1 or 2 alike
  EXPECT_TRUE(linkowners::SaveMeetsLoadShedding(&Inputs, 1, &Outputs));
  EXPECT_TRUE(linkowners::SaveMeetsLoadShedding(&Meter, 1, &lightingOutputs));   // the event
  EXPECT_TRUE(linkowners::SaveMeetsLoadShedding(&Meter, 1, nullptr));            // an alarm on the event
  EXPECT_FALSE(linkowners::SaveMeetsLoadShedding(&OtherMeter, 1, &Inputs));
  EXPECT_FALSE(linkowners::SaveMeetsLoadShedding(&lightingMeter, 1, &lightingOutputs));
  // Once a link holds output 1 (the one edited, say), load shedding is not there to meet.
  AddLink(&lightingMeter, 1, &Outputs, 1);
  EXPECT_FALSE(linkowners::SaveMeetsLoadShedding(&lightingMeter, 1, &Outputs));
  EXPECT_FALSE(linkowners::SaveMeetsLoadShedding(&Meter, 1, nullptr));
}

// ---- What a link's save and clearing leave to another owner ----

// The writes into one module.
std::vector<std::string> Describe(const TLinkWrites& writes, const TModule& module) {
  std::vector<std::string> texts;
  for (const TLinkWrite& write : writes)
    if (write.Module == &module)
      texts.push_back(write.Describe());
  return texts;
}

TEST_F(LinkOwnersTest, ASaveOrClearingEmptiesOnlyThePositionsNoOtherOwnerHolds) {
  HoldLoadShedding(Meter);
  TLinkSettings save = Save(Inputs, 1, Outputs, 2);
  const std::string output1Emptied = "Map position 1 := 0x8000";
  // Load shedding keeps output 1; with the links not known, no one can tell whose it is.
  for (bool linksKnown : {true, false}) {
    save.LinksKnown = linksKnown;
    EXPECT_THAT(Describe(PlanLinkSave(save), Outputs), Not(Contains(output1Emptied)));
  }
  // With no other owner the save writes as it always did.
  Hold(Outputs, "Map position 1", NoValue);
  save.LinksKnown = true;
  EXPECT_THAT(Describe(PlanLinkSave(save), Outputs), Contains(output1Emptied));

  // Two links on one outputs module: each clears only its own position.
  Hold(Outputs, "Map position 1", Register(Inputs, "Input 2"));
  Hold(Outputs, "Map position 2", LoadShedding);
  TModulesLink* fromInput = AddLink(&Inputs, 2, &Outputs, 1);
  TModulesLink* fromMeter = AddLink(&OtherMeter, 1, &Outputs, 2);
  EXPECT_THAT(Describe(PlanLinkClear(*fromMeter, true), Outputs), ElementsAre("Map position 2 := 0x8000"));
  EXPECT_THAT(Describe(PlanLinkClear(*fromInput, true), Outputs),
              ElementsAre(output1Emptied));
  // The edited link moving from output 1 to output 2 would take the other link's output: the
  // save writes nothing and names that link.
  save.Link = fromInput;
  save.TriggerIndex = 2;
  save.ActionIndex = 2;
  TSaveRefusal refusal;
  EXPECT_THAT(PlanLinkSave(save, &refusal), IsEmpty());
  EXPECT_EQ(refusal.OtherLink, fromMeter);
  EXPECT_FALSE(refusal.LinksNotKnown);
  save.Link = fromMeter;
  save.ActionIndex = 2;
  EXPECT_THAT(Describe(PlanLinkSave(save), Outputs), Not(Contains(output1Emptied)));
}

// A trigger's bits stay while a map position of the installation follows the trigger, whoever
// the program calls its owner: load shedding's output 1 beside a link on the meter's event, a
// position a link keeps for an automation no link is listed on.
TEST_F(LinkOwnersTest, ATriggersBitsStayWhileAPositionFollowsIt) {
  // The meter's event drives input 1 of the inputs module, and output 1 follows it as well.
  HoldLoadShedding(Meter);
  Hold(Inputs, "Map position 1", LoadShedding);
  TModulesLink* fromEvent = AddLink(&Meter, 1, &Inputs, 1);
  EXPECT_TRUE(linkowners::MeterEventOwner(Meter, true).FollowedBeside(nullptr));
  EXPECT_THAT(Describe(PlanLinkClear(*fromEvent, true), Meter), IsEmpty());
  EXPECT_THAT(Describe(PlanLinkClear(*fromEvent, true), Inputs), Contains("Map position 1 := 0x8000"));
  EXPECT_THAT(Describe(PlanLinkClear(*fromEvent, true), Outputs), IsEmpty());
  // An edit of the link's time takes nothing from load shedding.
  TLinkSettings edit = Save(Meter, 1, Inputs, 1);
  edit.Link = fromEvent;
  edit.OpenedTriggerIndex = 1;
  EXPECT_THAT(Describe(PlanLinkSave(edit), Outputs), IsEmpty());
  // Output 1 no longer following, the removal clears the event's bits as it always did.
  Hold(Outputs, "Map position 1", NoValue);
  EXPECT_FALSE(linkowners::MeterEventOwner(Meter, true).FollowedBeside(fromEvent));
  EXPECT_THAT(Describe(PlanLinkClear(*fromEvent, true), Meter), ElementsAre("Options Ev1 := 0x00 under 0x03"));

  // Input 2 drives output 1; output 2 follows input 2 as well, kept for an automation no link is
  // listed on: a move of the link to input 3 leaves input 2's bits. The removal unpairs the two
  // modules (no other link pairs them), so nothing routes input 2 to output 2 afterwards: it
  // clears them. With the pairing in use by a link the interface does not pair yet, the same.
  Project.ClearLinks();
  Hold(Outputs, "Map position 1", Register(Inputs, "Input 2"));
  Hold(Outputs, "Map position 2", Register(Inputs, "Input 2"));
  TModulesLink* fromInput = AddLink(&Inputs, 2, &Outputs, 1);
  fromInput->KeptPositions = {"Map position 2"};
  const std::vector<std::string> allCleared = {"Options 1 := 0x00 under 0x20", "Options 2 := 0x00 under 0x22",
                                               "Options 3 := 0x00 under 0x20"};
  EXPECT_TRUE(linkowners::InputTriggerOwner(Inputs, 2, true).FollowedBeside(nullptr));
  EXPECT_FALSE(linkowners::InputTriggerOwner(Inputs, 2, true).FollowedBeside(fromInput));
  EXPECT_THAT(Describe(PlanLinkClear(*fromInput, true), Inputs), ElementsAreArray(allCleared));
  TModulesLink* unpairedAlike = AddLink(&Inputs, 1, &Outputs, 0);
  unpairedAlike->Unpaired = true;
  EXPECT_THAT(Describe(PlanLinkClear(*fromInput, true), Inputs), Contains("Options 2 := 0x00 under 0x22"));
  Project.DeleteLink(unpairedAlike);
  TLinkSettings move = Save(Inputs, 3, Outputs, 1);
  move.Link = fromInput;
  move.OpenedTriggerIndex = 2;
  move.OpenedAlarm = true;
  EXPECT_THAT(Describe(PlanLinkSave(move), Inputs), Not(Contains(testing::StartsWith("Options 2 "))));
}

// A trigger's bits stay while a map position of any module paired with the trigger holds the
// register of the entity they serve, whichever link the read-back gave it to: a trip unit with
// events and a meter both paired with the outputs module, output 1 following 0x5000 (the first
// event of either), output 2 the trip unit's Tripped. A module nothing pairs with the trip unit
// follows nothing of it: there the clearing stands. Nor does a module whose pairing with the
// trip unit the removal itself ends (its last link of that pair): once unpaired, nothing routes
// the trip unit's event there.
TEST_F(LinkOwnersTest, ATriggersBitsStayWhileAPositionOfAModulePairedWithItFollowsThem) {
  TModule& tripUnit = AddModule(Set, 1011, 0x1205);
  const uint32_t event1 = Register(tripUnit, "Event 1");
  ASSERT_EQ(event1, Register(Meter, "Event 1"));
  Hold(tripUnit, "Options Ev1", linkowners::EventLinkedBit);
  Hold(Meter, "Options Ev1", linkowners::EventLinkedBit);
  Hold(Outputs, "Map position 2", Register(tripUnit, "Tripped"));
  TModulesLink* tripped = AddLink(&tripUnit, 22, &Outputs, 2);
  tripped->TriggerAddress = static_cast<uint16_t>(Register(tripUnit, "Tripped"));
  AddLink(&Meter, 0, &Outputs, 0); // the meter's pairing, placed nowhere
  TLinkSettings edit = Save(tripUnit, 22, Outputs, 2);
  edit.TriggerAddress = tripped->TriggerAddress;
  edit.Measure.clear();
  edit.Link = tripped;
  edit.OpenedTriggerIndex = 22;
  edit.OpenedActionIndex = 2;
  const std::string eventCleared = "Options Ev1 := 0x00 under 0x02";
  struct TCase {
    const char* Name;
    TModule* Following;   // the module whose first position holds 0x5000
    bool Paired;          // a listed link pairs it with the trip unit
    bool PairedByAnother; // another link of the trip unit and the outputs module outlives the removal
    bool SaveKeeps, ClearingKeeps;
  };
  for (const TCase& c : {TCase{"output 1, the removal unpairing", &Outputs, true, false, true, false},
                         TCase{"output 1, another link pairing", &Outputs, true, true, true, true},
                         TCase{"a paired inputs module's input 1", &Inputs, true, false, true, true},
                         TCase{"an inputs module not paired with the trip unit", &Inputs, false, false, false, false}}) {
    SCOPED_TRACE(c.Name);
    Hold(Outputs, "Map position 1", &Outputs == c.Following ? event1 : NoValue);
    Hold(Inputs, "Map position 1", &Inputs == c.Following ? event1 : NoValue);
    TModulesLink* inputsPairing = c.Following == &Inputs && c.Paired ? AddLink(&tripUnit, 21, &Inputs, 2) : nullptr;
    // Another automation of the pair, on output 1 (whichever event the program names it by).
    TModulesLink* outputsPairing = c.PairedByAnother ? AddLink(&tripUnit, 20, &Outputs, 1) : nullptr;
    const auto trigger = [&](const TLinkWrites& writes) { return Describe(writes, tripUnit); };
    if (c.SaveKeeps)
      EXPECT_THAT(trigger(PlanLinkSave(edit)), Not(Contains(eventCleared)));
    else
      EXPECT_THAT(trigger(PlanLinkSave(edit)), Contains(eventCleared));
    EXPECT_THAT(trigger(PlanLinkClear(*tripped, true)),
                ElementsAreArray(c.ClearingKeeps ? std::vector<std::string>{} : std::vector<std::string>{eventCleared}));
    // The meter's pairing is no job's trigger here; its event stays as it is either way.
    EXPECT_THAT(Describe(PlanLinkClear(*tripped, true), Meter), IsEmpty());
    for (TModulesLink* pairing : {inputsPairing, outputsPairing})
      if (pairing)
        Project.DeleteLink(pairing);
  }
}

// Two links on one module, as the field can hold them: a save or a clearing of one leaves every
// bit, map position and automation of the other as it is, and writes what it always wrote
// where no other link holds anything.
TEST_F(LinkOwnersTest, ASaveOrClearingLeavesEveryRegisterAndBitOfAnotherLink) {
  TModuleSet& other = AddSet(13, "Lighting");
  TModule& contactor = AddModule(other, 32, 0x1301);
  TModule& tripUnit = AddModule(other, 1011, 0x1302);
  TModule& breaker = AddModule(other, 31, 0x1303);
  struct TCase {
    const char* Name;
    std::function<TLinkWrites(LinkOwnersTest&)> Plan;
    const TModule* Module;
    std::vector<std::string> Expected;
  };
  const std::vector<TCase> cases = {
      {"input 1's link deleted beside input 2's: input 2 keeps its trigger bit",
       [&](LinkOwnersTest& t) {
         TModulesLink* first = t.AddLink(&t.Inputs, 1, &contactor, 1);
         t.AddLink(&t.Inputs, 2, &t.Outputs, 2);
         return PlanLinkClear(*first, true);
       },
       &Inputs, {"Options 1 := 0x00 under 0x22", "Options 3 := 0x00 under 0x20"}},
      {"input 1's link alone: every input's trigger bit cleared",
       [&](LinkOwnersTest& t) { return PlanLinkClear(*t.AddLink(&t.Inputs, 1, &contactor, 1), true); },
       &Inputs, {"Options 1 := 0x00 under 0x22", "Options 2 := 0x00 under 0x20", "Options 3 := 0x00 under 0x20"}},
      {"input 1's link saved beside input 2's: input 2 keeps its trigger bit",
       [&](LinkOwnersTest& t) {
         TLinkSettings save = t.Save(t.Inputs, 1, contactor, 1);
         save.Link = t.AddLink(&t.Inputs, 1, &contactor, 1);
         t.AddLink(&t.Inputs, 2, &t.Outputs, 2);
         return PlanLinkSave(save);
       },
       &Inputs, {"Options 1 := 0x30 under 0x37", "Map position 1 := 0x8000", "Options 3 := 0x00 under 0x20"}},
      {"a protection event's link deleted beside event 1's: the event stays linked",
       [&](LinkOwnersTest& t) {
         t.AddLink(&tripUnit, 1, &breaker, 1);
         return PlanLinkClear(*t.AddLink(&tripUnit, 20, &contactor, 1), true);
       },
       &tripUnit, {}},
      {"event 1's link deleted beside a protection event's: its alarm and linked bits go",
       [&](LinkOwnersTest& t) {
         TModulesLink* event = t.AddLink(&tripUnit, 1, &breaker, 1);
         t.AddLink(&tripUnit, 20, &contactor, 1);
         return PlanLinkClear(*event, true);
       },
       &tripUnit, {"Options Ev1 := 0x00 under 0x03"}},
      {"event 1's link deleted beside another of event 1: its alarm and linked bits stay",
       [&](LinkOwnersTest& t) {
         TModulesLink* event = t.AddLink(&tripUnit, 1, &breaker, 1);
         t.AddLink(&tripUnit, 1, &contactor, 1);
         return PlanLinkClear(*event, true);
       },
       &tripUnit, {}},
      {"a protection event's link saved beside event 1's: the event stays linked",
       [&](LinkOwnersTest& t) {
         t.AddLink(&tripUnit, 1, &breaker, 1);
         TLinkSettings save = t.Save(tripUnit, 20, contactor, 1);
         save.Link = t.AddLink(&tripUnit, 20, &contactor, 1);
         return PlanLinkSave(save);
       },
       &tripUnit, {}},
      {"the Close command's link saved beside the Open command's: Open and its automation stay",
       [&](LinkOwnersTest& t) {
         t.AddLink(&t.Inputs, 1, &contactor, 1);
         TLinkSettings save = t.Save(t.Meter, 1, contactor, 2);
         save.Link = t.AddLink(&t.Meter, 1, &contactor, 2);
         save.Contactor = {false, 0, false, 0};
         return PlanLinkSave(save);
       },
       &contactor, {"Map position Close := 0x5000", "Automation Close := 0x01"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Project.ClearLinks();
    EXPECT_THAT(Describe(c.Plan(*this), *c.Module), testing::ElementsAreArray(c.Expected));
  }
}

// An input or a meter's event that drives two modules holds its bits for both links, in
// either order of the project's list: a removal or an edit of one leaves what the other uses,
// and an edit of either is not refused for the trigger they share.
TEST_F(LinkOwnersTest, TwoLinksOnOneTriggerKeepItsBitsForEachOther) {
  TModule& contactor = AddModule(AddSet(13, "Lighting"), 32, 0x1301);
  struct TCase {
    const char* Name;
    bool InputTrigger;
    // The link worked on: the one on the contactor (else the one on output 2); its plan.
    bool OnContactor;
    std::function<TLinkWrites(LinkOwnersTest&, TModulesLink&)> Plan;
    std::vector<std::string> Expected; // on the trigger module
  };
  // The link on output 2 saved again as it is.
  auto savedAgain = [](LinkOwnersTest& t, TModulesLink& link) {
    TLinkSettings save = t.Save(*link.Trigger, 1, t.Outputs, 2);
    save.Link = &link;
    save.OpenedTriggerIndex = 1;
    return PlanLinkSave(save);
  };
  const std::vector<TCase> cases = {
      // Input 1 keeps its trigger and alarm bits for the output's link.
      {"input 1's contactor link deleted", true, true,
       [](LinkOwnersTest&, TModulesLink& link) { return PlanLinkClear(link, true); },
       {"Options 2 := 0x00 under 0x20", "Options 3 := 0x00 under 0x20"}},
      {"input 1's contactor link moved to input 3", true, true,
       [&](LinkOwnersTest& t, TModulesLink& link) {
         TLinkSettings save = t.Save(t.Inputs, 3, contactor, 1);
         save.Link = &link;
         save.OpenedTriggerIndex = 1;
         return PlanLinkSave(save);
       },
       {"Options 2 := 0x00 under 0x20", "Options 3 := 0x30 under 0x37", "Map position 3 := 0x8000"}},
      {"input 1's output-2 link saved again", true, false, savedAgain,
       {"Options 1 := 0x30 under 0x37", "Map position 1 := 0x8000", "Options 2 := 0x00 under 0x20",
        "Options 3 := 0x00 under 0x20"}},
      // The event keeps its alarm and linked bits for the output's link.
      {"the event's contactor link deleted", false, true,
       [](LinkOwnersTest&, TModulesLink& link) { return PlanLinkClear(link, true); },
       {}},
      {"the event's output-2 link saved again", false, false, savedAgain,
       {"pending Measure Ev1 := 0x502A", "pending Threshold Ev1 := 0", "pending Delay Ev1 := 0",
        "pending Hysteresis Ev1 := 0", "pending Options Ev1 := 0x02 under 0x07", "block Measure Ev1 x5"}},
  };
  for (const TCase& c : cases)
    for (const bool contactorFirst : {true, false}) {
      SCOPED_TRACE(std::string(c.Name) + (contactorFirst ? ", the contactor's link listed first" : ", listed second"));
      Project.ClearLinks();
      TModule& trigger = c.InputTrigger ? Inputs : Meter;
      TModulesLink* first = AddLink(&trigger, 1, contactorFirst ? &contactor : &Outputs, contactorFirst ? 1 : 2);
      TModulesLink* second = AddLink(&trigger, 1, contactorFirst ? &Outputs : &contactor, contactorFirst ? 2 : 1);
      TModulesLink& worked = (c.OnContactor == contactorFirst) ? *first : *second;
      EXPECT_THAT(Describe(c.Plan(*this, worked), trigger), testing::ElementsAreArray(c.Expected));
    }
  // Load shedding's question names every link it would stop.
  Project.ClearLinks();
  TModulesLink* onContactor = AddLink(&Meter, 1, &contactor, 2);
  TModulesLink* onOutput2 = AddLink(&Meter, 1, &Outputs, 2);
  EXPECT_THAT(linkowners::LinksInWayOfLoadShedding(Meter), ElementsAre(onOutput2, onContactor));
}

// An edit that would take an output or a command that another listed link holds writes
// nothing and names that link.
TEST_F(LinkOwnersTest, AnEditTakingAnotherLinksPositionIsRefusedWithThatLink) {
  TModule& contactor = AddModule(AddSet(13, "Lighting"), 32, 0x1301);
  TModulesLink* open = AddLink(&Inputs, 1, &contactor, 1);
  TModulesLink* close = AddLink(&Meter, 1, &contactor, 2);
  TModulesLink* onOutput1 = AddLink(&Inputs, 2, &Outputs, 1);
  TModulesLink* onOutput2 = AddLink(&OtherMeter, 1, &Outputs, 2);
  struct TCase {
    const char* Name;
    TModulesLink* Edited;
    TModule* Trigger;
    int32_t TriggerIndex;
    TModule* Action;
    int32_t ActionIndex;
    const TModulesLink* Refused; // null: planned
  };
  const TCase cases[] = {
      {"output 1's link onto output 2", onOutput1, &Inputs, 2, &Outputs, 2, onOutput2},
      {"Close's link onto Open + close", close, &Meter, 1, &contactor, 3, open},
      {"Close's link onto Close + open", close, &Meter, 1, &contactor, 4, open},
      {"Open's link onto Close", open, &Inputs, 1, &contactor, 2, close},
      {"Close's link kept on Close", close, &Meter, 1, &contactor, 2, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TLinkSettings save = Save(*c.Trigger, c.TriggerIndex, *c.Action, c.ActionIndex);
    save.Link = c.Edited;
    TSaveRefusal refusal;
    const TLinkWrites writes = PlanLinkSave(save, &refusal);
    EXPECT_EQ(refusal.OtherLink, c.Refused);
    EXPECT_EQ(writes.empty(), c.Refused != nullptr);
  }
}

// A save that takes load shedding's event ends load shedding: output 1, which followed the
// event, is emptied (before the event changes when the action is another module), unless the
// save itself maps it; a save that leaves the event to load shedding leaves output 1 too.
TEST_F(LinkOwnersTest, ASaveIsJudgedAsTheRegistersStandOnceTheLinkIsSaved) {
  const std::string output1Emptied = "Map position 1 := 0x8000";
  struct TCase {
    const char* Name;
    TModule* Trigger;
    TModule* Action;
    int32_t ActionIndex;
    bool Output1Emptied;
  };
  const TCase cases[] = {
      {"the event to output 2", &Meter, &Outputs, 2, true},
      {"the event to a remote input", &Meter, &Inputs, 3, true},
      {"the event to output 1", &Meter, &Outputs, 1, false},
      {"an input to output 2", &Inputs, &Outputs, 2, false},
      {"another meter's event to output 2", &OtherMeter, &Outputs, 2, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    HoldLoadShedding(Meter);
    TLinkSettings save = Save(*c.Trigger, 1, *c.Action, c.ActionIndex);
    const TLinkWrites writes = PlanLinkSave(save);
    EXPECT_EQ(std::count_if(writes.begin(), writes.end(),
                            [&](const TLinkWrite& w) { return w.Module == &Outputs && w.Describe() == output1Emptied; }),
              c.Output1Emptied ? 1 : 0);
    if (c.Output1Emptied && c.Action != &Outputs) {
      EXPECT_EQ(writes.front().Module, &Outputs) << "output 1 lets go of the event before it changes";
    }
  }
}

// While the installation's links are not known, a save that would write a shared register not
// known to be free (a map position it takes or empties, the meter's event, an input's trigger
// bit) plans nothing and says so; with those registers known free it writes as with the links
// known.
TEST_F(LinkOwnersTest, WithTheLinksNotKnownASaveMeetingARegisterNotKnownFreeIsRefused) {
  const uint32_t input1 = Register(Inputs, "Input 1");
  struct TCase {
    const char* Name;
    std::function<void(LinkOwnersTest&)> Hold;
    bool Refused;
  };
  // The save: input 2 of the inputs module drives output 1 of the outputs module.
  const std::vector<TCase> cases = {
      {"all free", [](LinkOwnersTest&) {}, false},
      {"the output the save takes holds a trigger",
       [input1](LinkOwnersTest& t) { t.Hold(t.Outputs, "Map position 1", input1); }, true},
      {"the output the save empties holds a trigger",
       [input1](LinkOwnersTest& t) { t.Hold(t.Outputs, "Map position 2", input1); }, true},
      {"another input is a trigger", [](LinkOwnersTest& t) { t.Hold(t.Inputs, "Options 1", 0x30); }, true},
      {"the input the save takes is a trigger", [](LinkOwnersTest& t) { t.Hold(t.Inputs, "Options 2", 0x30); }, true},
      {"another input is used without triggering", [](LinkOwnersTest& t) { t.Hold(t.Inputs, "Options 1", 0x10); }, false},
  };
  TLinkSettings save = Save(Inputs, 2, Outputs, 1);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (int i = 1; i <= 3; ++i) {
      Hold(Inputs, "Options " + std::to_string(i), 0);
      Hold(Inputs, "Map position " + std::to_string(i), NoValue);
    }
    Hold(Outputs, "Map position 1", NoValue);
    Hold(Outputs, "Map position 2", NoValue);
    c.Hold(*this);
    save.LinksKnown = true;
    const TLinkWrites known = PlanLinkSave(save);
    save.LinksKnown = false;
    TSaveRefusal refusal;
    const TLinkWrites notKnown = PlanLinkSave(save, &refusal);
    EXPECT_EQ(refusal.LinksNotKnown, c.Refused);
    EXPECT_EQ(refusal.OtherLink, nullptr);
    if (c.Refused) {
      EXPECT_THAT(notKnown, IsEmpty());
    } else {
      EXPECT_EQ(Describe(notKnown, Outputs), Describe(known, Outputs));
    }
  }
  // The meter's event holding a measure: a link from it is refused; holding none, planned.
  save = Save(Meter, 1, Outputs, 1);
  save.LinksKnown = false;
  Hold(Outputs, "Map position 2", NoValue);
  for (uint32_t measure : {Register(Meter, "V1"), NoValue}) {
    Hold(Meter, "Measure Ev1", measure);
    TSaveRefusal refusal;
    const TLinkWrites writes = PlanLinkSave(save, &refusal);
    EXPECT_EQ(refusal.LinksNotKnown, measure != NoValue);
    EXPECT_EQ(writes.empty(), measure != NoValue);
  }
}

// ---- Read-back ----

TEST_F(LinkOwnersTest, ALinkIsReadBackOnThePositionThatHoldsItsOwnTriggersEvent) {
  const uint32_t input2 = Register(Inputs, "Input 2");
  const uint32_t event = Register(OtherMeter, "Event 1");
  auto readBack = [this](TModule& trigger) {
    auto link = std::make_unique<TModulesLink>();
    link->Trigger = &trigger;
    link->Action = &Outputs;
    TModulesLink* added = Project.AddLink(std::move(link));
    ResolveLinkEndpoints(*added);
    return std::pair{added->ActionIndex, added->TriggerIndex};
  };
  // Output 1 by input 2, output 2 by the other meter's event: each its own, in either order.
  Hold(Outputs, "Map position 1", input2);
  Hold(Outputs, "Map position 2", event);
  EXPECT_EQ(readBack(OtherMeter), std::pair(2, 1));
  EXPECT_EQ(readBack(Inputs), std::pair(1, 2));
  // Load shedding of Meter on output 1 beside the other meter's link on output 2: both hold
  // the same register, and the link is the one on output 2.
  Project.ClearLinks();
  HoldLoadShedding(Meter);
  Hold(Outputs, "Map position 2", event);
  EXPECT_EQ(readBack(OtherMeter), std::pair(2, 1));
  // Meter's own link on output 1 is not taken for its load shedding.
  Project.ClearLinks();
  Hold(Outputs, "Map position 2", NoValue);
  EXPECT_EQ(readBack(Meter), std::pair(1, 1));
}

TEST_F(LinkOwnersTest, TheProjectKnowsTheInstallationsLinksOnlyAfterAnImportOfARead) {
  EXPECT_FALSE(Project.LinksKnown);
  EXPECT_TRUE(linkowners::LinksKnown(Project, false)); // offline
  Project.FieldLinksReadable = true;
  Project.ImportFieldLinks(TFieldLinkTable());
  EXPECT_TRUE(Project.LinksKnown);
  EXPECT_TRUE(linkowners::LinksKnown(Project, true));
  Project.DeleteAllSets();
  EXPECT_FALSE(Project.LinksKnown);
  Project.FieldLinksReadable = false;
  Project.ImportFieldLinks(TFieldLinkTable());
  EXPECT_FALSE(Project.LinksKnown);
}

// Offline, the project's own links are the only ones its edits can meet when it was built
// offline; a project whose values may be an installation's (imported from a read, loaded from a
// file, which holds no links) knows them only once they were read, offline as online. A project
// emptied, or begun anew on an empty one, is built offline.
TEST_F(LinkOwnersTest, OfflineOnlyAProjectBuiltOfflineKnowsItsLinksUnread) {
  TFieldStructure read;
  read.Entries.resize(2);
  read.Entries[0].Address = 10;
  read.Entries[1].Address = 12;
  read.Entries[1].Model = Model(30);
  pugi::xml_document file;
  Project.SaveToXml(file);
  auto deleteEverySet = [this] {
    while (!Project.GetSets().empty())
      Project.DeleteSet(Project.GetSets().back().get());
  };
  // Each case replaces the project of the one before.
  const struct {
    const char* Origin;
    std::function<void()> Make;
    bool KnownOffline;
  } cases[] = {
      {"built offline", [] {}, true},
      {"imported from a read", [&] { Project.ImportFieldStructure(read, false); }, false},
      {"loaded from a file", [&] { Project.LoadFromXml(file); }, false},
      {"loaded from a file, then emptied", [&] { Project.DeleteAllSets(); }, true},
      {"loaded from a file, its sets deleted, one added",
       [&] {
         Project.LoadFromXml(file);
         deleteEverySet();
         AddSet(13);
       },
       true},
      {"imported with no module, one added",
       [&] {
         Project.ImportFieldStructure(TFieldStructure(), false);
         AddSet(13);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Origin);
    c.Make();
    EXPECT_EQ(linkowners::LinksKnown(Project, false), c.KnownOffline);
    EXPECT_FALSE(linkowners::LinksKnown(Project, true));
    Project.FieldLinksReadable = true;
    Project.ImportFieldLinks(TFieldLinkTable());
    EXPECT_TRUE(linkowners::LinksKnown(Project, false));
    EXPECT_TRUE(linkowners::LinksKnown(Project, true));
    // A read of the links that failed: the project's are no longer the installation's.
    Project.FieldLinksReadable = false;
    Project.ImportFieldLinks(TFieldLinkTable());
    EXPECT_EQ(linkowners::LinksKnown(Project, false), c.KnownOffline);
  }
}

} // namespace
