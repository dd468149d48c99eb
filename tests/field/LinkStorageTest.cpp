// How a link is written into its modules' variables and cleared again: the writes of each kind
// of trigger and action in order, with their values and masks; applying them to the project;
// reading the link back; the threshold conversions.
#include "field/FieldLinks.h"
#include "field/LinkStorage.h"
#include "field/Variable.h"

#include "tests/field/FieldFixture.h"
#include "tests/support/ProjectFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using testing::ElementsAreArray;
using TTexts = std::vector<std::string>;

class LinkStorageTest : public testsupport::TProjectTest {
protected:
  // Each test starts with OfflineEditing false. The destructor puts it back, so a test that turns
  // it on (the threshold test does) leaves nothing behind for the next test.
  LinkStorageTest() { OfflineEditing = false; }
  ~LinkStorageTest() override { OfflineEditing = false; }

  // Turns each planned write into its text, so a case can compare the whole plan, in order,
  // against its expected list.
  static TTexts Describe(const TLinkWrites& writes) {
    TTexts texts;
    for (const TLinkWrite& write : writes)
      texts.push_back(write.Describe());
    return texts;
  }
  // Gives the register number from a named variable's definition. The offline test uses it to pass
  // a real input register as the trigger address, which ResolveLinkEndpoints can then find again.
  uint16_t Register(const TModule& module, const std::string& name) const {
    return Variable(module, name).GetDefinition().Register;
  }
  // Writes a value into the project and marks it valid or not. Passing valid = false models a
  // value the project holds but has not read, such as the unreadable V factor in the threshold
  // test.
  void SetValue(const TModule& module, const std::string& name, uint32_t value, bool valid = true) const {
    TVariable& variable = Variable(module, name);
    variable.SetInteger(value);
    variable.SetValid(valid);
  }
};

// An output whose options and times the page does not know.
void NothingKnownOfTheOutput(TLinkSettings& s) {
  s.NormallyClosed = std::nullopt;
  s.Activation = std::nullopt;
  s.Interlocked = std::nullopt;
  // The cases below show the layout: a known flag and a time, then a known flag and a delay. With
  // both flags false, neither the time nor the delay is written.
  s.Output = {false, 0, false, 0};
}

// One save case: the module types to create, a lambda that adjusts the default settings, and the
// expected write texts in plan order.
struct TSaveCase {
  const char* Name;
  int32_t TriggerType;
  int32_t ActionType;
  std::function<void(TLinkSettings&)> Settings;
  TTexts Expected;
};

TEST_F(LinkStorageTest, SaveWritesTheTriggerThenTheActionInOrderWithTheirMasks) {
  // Trigger addresses are given as 0x1234 so that the expectations do not depend on tables.
  const std::vector<TSaveCase> cases = {
      {"input 2 drives output 2; no alarm; maintained, N.C., interlocked; offline", 22, 30,
       [](TLinkSettings& s) {
         // Inputs 1 and 3 get 0x00 under the mask 0x20 while input 2 gets its own options. A
         // masked write leaves every other bit of the register as it was.
         s.TriggerIndex = 2;
         s.ActionIndex = 2;
         s.NormallyClosed = true;
         s.Activation = 1;
         s.Interlocked = true;
         // The time 9 has its flag false, so only the delay is written. Offline it appears as
         // "store Delay 2 := 2"; the online cases write "Delay" directly.
         s.Output = {false, 9, true, 2};
       },
       {"Options 1 := 0x00 under 0x20", "Options 2 := 0x30 under 0x37", "Map position 2 := 0x8000",
        "Options 3 := 0x00 under 0x20", "Options 2 := 0x0B under 0x0F", "store Delay 2 := 2", "Map position 1 := 0x8000",
        "Map position 2 := 0x1234"}},
      {"input 3 with alarm OFF state, edited from input 1 with an alarm; impulsive output 1 online", 22, 30,
       [](TLinkSettings& s) {
         s.TriggerIndex = 3;
         s.ActionIndex = 1;
         // The link was opened on input 1 with an alarm. So input 1's write widens its mask from
         // 0x20 to 0x22, taking in 0x02, the bit the clear test clears for an alarm-only input.
         s.OpenedTriggerIndex = 1;
         s.OpenedAlarm = true;
         s.ActiveStateOff = true;
         s.Alarm = true;
         s.AlarmStateOff = true;
         s.AlarmTime = 2.5;
         s.AlarmMessage = "Door open";
         s.Online = true;
         s.Output = {true, 1.5, true, 3};
       },
       {"Options 1 := 0x00 under 0x22", "Options 2 := 0x00 under 0x20", "Options 3 := 0x37 under 0x37",
        "Alarm time 3 := 2.5", "tag Event 3 Tag := Door open", "Map position 3 := 0x8000",
        "Options 1 := 0x00 under 0x0F", "Time 1 := 1.5", "Delay 1 := 3", "Map position 1 := 0x1234",
        "Map position 2 := 0x8000"}},
      {"an output delay not known online is neither written nor kept in the project", 22, 30,
       [](TLinkSettings& s) {
         s.TriggerIndex = 1;
         s.ActionIndex = 1;
         s.Online = true;
         // The delay's flag is false while online, so neither "Delay" nor "store Delay" appears.
         // Only "Time 1 := 1" is written.
         s.Output = {true, 1, false, 4};
       },
       {"Options 1 := 0x30 under 0x37", "Map position 1 := 0x8000", "Options 2 := 0x00 under 0x20",
        "Options 3 := 0x00 under 0x20", "Options 1 := 0x00 under 0x0F", "Time 1 := 1", "Map position 1 := 0x1234",
        "Map position 2 := 0x8000"}},
      {"meter event below PF with alarm drives remote input 2 with active state OFF", 36, 22,
       [](TLinkSettings& s) {
         s.TriggerIndex = 1;
         s.ActionIndex = 2;
         // The event's values first collect as pending writes. "block Measure Ev1 x5" then sends
         // the five of them together, starting from Measure Ev1.
         s.Measure = "PF";
         s.MeasureBelow = true;
         // Through the PF scale of 0.01, 0.5 becomes the register value 50, the same conversion
         // the threshold test checks.
         s.Threshold = 0.5;
         s.EventDelay = 10;
         s.Hysteresis = 5;
         s.Alarm = true;
         s.AlarmMessage = "Low PF";
         s.RemoteActiveStateOff = true;
       },
       {"pending Measure Ev1 := 0x502F", "pending Threshold Ev1 := 50", "pending Delay Ev1 := 10",
        "pending Hysteresis Ev1 := 5", "pending Options Ev1 := 0x07 under 0x07", "tag Event 1 Tag := Low PF",
        "block Measure Ev1 x5", "Options 1 := 0x00 under 0x20", "Map position 1 := 0x8000",
        "Options 2 := 0x11 under 0x31", "Map position 2 := 0x1234", "Options 3 := 0x00 under 0x20",
        "Map position 3 := 0x8000"}},
      {"meter event above f without alarm drives breaker open + close", 35, 31,
       [](TLinkSettings& s) {
         s.TriggerIndex = 1;
         s.ActionIndex = 3;
         s.Measure = "f";
         s.Threshold = 51;
         // For the open + close action (index 3), the open side takes Breaker[1] and the close
         // side Breaker[2]. The close time's flag is false, so only "Delay Close" is written. A
         // single-side action uses Breaker[0] instead, as the breaker-state case shows.
         s.Breaker[1] = {true, 0.5, true, 1};
         s.Breaker[2] = {false, 0.7, true, 2};
       },
       {"pending Measure Ev1 := 0x5031", "pending Threshold Ev1 := 5100", "pending Delay Ev1 := 0",
        "pending Hysteresis Ev1 := 0", "pending Options Ev1 := 0x02 under 0x07", "block Measure Ev1 x5",
        "Time Open := 0.5", "Delay Open := 1", "Delay Close := 2", "Map position Open := 0x1234",
        "Automation Open := 0x01", "Map position Close := 0x1234", "Automation Close := 0x00"}},
      {"trip unit protection event edited from event 1 with alarm; contactor close + open online", 1011, 33,
       [](TLinkSettings& s) {
         s.TriggerIndex = 22;
         s.ActionIndex = 4;
         // Moving from the trip unit's event 1 to event 22 clears event 1's options under 0x03.
         // Event 22 itself gets no options write in this plan.
         s.OpenedTriggerIndex = 1;
         s.OpenedAlarm = true;
         s.Online = true;
         s.Contactor = {true, 1, true, 2};
       },
       {"Options Ev1 := 0x00 under 0x03", "Time := 1", "Delay := 2", "Map position Open := 0x1234",
        "Automation Open := 0x00", "Map position Close := 0x1234", "Automation Close := 0x01"}},
      // Another event than a meter's first has no settings a link writes; the first event is
      // another's: the meter gets no write, whatever the page's controls still show.
      {"a meter's event 2 drives output 2; the alarm box checked from another link", 36, 30,
       [](TLinkSettings& s) {
         s.TriggerIndex = 2;
         s.OpenedTriggerIndex = 2;
         s.ActionIndex = 2;
         s.Measure = "P";
         s.Threshold = 10;
         s.Alarm = true;
         s.AlarmMessage = "High";
         NothingKnownOfTheOutput(s);
       },
       {"Map position 1 := 0x8000", "Map position 2 := 0x1234"}},
      {"a trip unit's event 3 drives a contactor's open command", 1011, 32,
       [](TLinkSettings& s) {
         s.TriggerIndex = 3;
         s.OpenedTriggerIndex = 3;
         s.ActionIndex = 1;
         // The delay's flag is false, so only "Time := 2" is written before the map positions and
         // automations.
         s.Contactor = {true, 2, false, 0};
       },
       {"Time := 2", "Map position Open := 0x1234", "Automation Open := 0x01", "Map position Close := 0x8000",
        "Automation Close := 0x01"}},
      {"contactor contact drives a contactor command's close command", 33, 32,
       [](TLinkSettings& s) {
         s.TriggerIndex = 2;
         s.ActionIndex = 2;
         // The contact module has map positions of its own (case 6 uses it as an action), and both
         // are cleared before the command's writes. Clearing this link plans the same four
         // map-position writes.
         s.Contactor = {false, 1, true, 3};
       },
       {"Map position Open := 0x8000", "Map position Close := 0x8000", "store Delay := 3",
        "Map position Open := 0x8000", "Automation Open := 0x01", "Map position Close := 0x1234",
        "Automation Close := 0x01"}},
      {"breaker state drives the breaker's open command; the state module gets no write", 23, 31,
       [](TLinkSettings& s) {
         s.TriggerIndex = 1;
         s.ActionIndex = 1;
         // A known delay of 0 is still written as "Delay Open := 0": only the flag decides, not
         // the value.
         s.Breaker[0] = {true, 0.3, true, 0};
       },
       {"Time Open := 0.3", "Delay Open := 0", "Map position Open := 0x1234", "Automation Open := 0x01",
        "Map position Close := 0x8000", "Automation Close := 0x01"}},
      // Settings the page does not know (their controls show none) are not written: a masked
      // register keeps their bits, the meter event's block their registers.
      {"input 2 with an alarm of unknown state and time; output 1 known only as N.C.; online", 22, 30,
       [](TLinkSettings& s) {
         s.TriggerIndex = 2;
         s.ActionIndex = 1;
         s.Online = true;
         s.ActiveStateOff = std::nullopt;
         s.Alarm = true;
         s.AlarmStateOff = std::nullopt;
         s.AlarmTime = std::nullopt;
         s.AlarmMessage = "Door";
         NothingKnownOfTheOutput(s);
         // With only N.C. known, the output's write narrows to "Options 1 := 0x01 under 0x01". A
         // fully known output writes 0x0F bits.
         s.NormallyClosed = true;
       },
       {"Options 1 := 0x00 under 0x20", "Options 2 := 0x32 under 0x32", "tag Event 2 Tag := Door",
        "Map position 2 := 0x8000", "Options 3 := 0x00 under 0x20", "Options 1 := 0x01 under 0x01",
        "Map position 1 := 0x1234", "Map position 2 := 0x8000"}},
      {"input 3 whose alarm is not known; output 2 of which nothing is known; offline", 22, 30,
       [](TLinkSettings& s) {
         s.TriggerIndex = 3;
         s.ActionIndex = 2;
         s.Alarm = std::nullopt;
         // With the alarm unknown, input 3 is written 0x30 under 0x31, a narrower mask than the
         // 0x37 of a fully known input.
         s.AlarmStateOff = true;
         NothingKnownOfTheOutput(s);
       },
       {"Options 1 := 0x00 under 0x20", "Options 2 := 0x00 under 0x20", "Options 3 := 0x30 under 0x31",
        "Map position 3 := 0x8000", "Map position 1 := 0x8000", "Map position 2 := 0x1234"}},
      {"meter event of unknown threshold, delay, hysteresis and alarm drives a remote input of unknown state", 36, 22,
       [](TLinkSettings& s) {
         s.TriggerIndex = 1;
         s.ActionIndex = 1;
         s.Measure = "V1";
         // Each unknown value is planned as "keep" rather than as a pending write. The block still
         // covers those registers; the online test shows it writes back the values the meter
         // holds. The unknown alarm drops 0x01 from the options mask (0x02 under 0x06 against
         // 0x07), and the remote input's unknown state drops 0x01 from its mask too (0x10 under
         // 0x30 against 0x11 under 0x31).
         s.Threshold = std::nullopt;
         s.EventDelay = std::nullopt;
         s.Hysteresis = std::nullopt;
         s.Alarm = std::nullopt;
         s.RemoteActiveStateOff = std::nullopt;
       },
       {"pending Measure Ev1 := 0x500E", "keep Threshold Ev1", "keep Delay Ev1", "keep Hysteresis Ev1",
        "pending Options Ev1 := 0x02 under 0x06", "block Measure Ev1 x5", "Options 1 := 0x10 under 0x30",
        "Map position 1 := 0x1234", "Options 2 := 0x00 under 0x20", "Map position 2 := 0x8000",
        "Options 3 := 0x00 under 0x20", "Map position 3 := 0x8000"}},
      {"meter event without a measure keeps its measure, threshold and side; breaker times not known", 35, 31,
       [](TLinkSettings& s) {
         s.TriggerIndex = 1;
         s.ActionIndex = 2;
         // A threshold of 5 is given, yet it is kept: without a measure no threshold is written.
         // The mask shrinks to 0x03, so the side the meter holds is also kept.
         s.Threshold = 5;
         s.EventDelay = 2;
         s.Hysteresis = 1;
         s.Breaker[0] = {false, 0, false, 0};
       },
       {"keep Measure Ev1", "keep Threshold Ev1", "pending Delay Ev1 := 2", "pending Hysteresis Ev1 := 1",
        "pending Options Ev1 := 0x02 under 0x03", "block Measure Ev1 x5", "Map position Open := 0x8000",
        "Automation Open := 0x01", "Map position Close := 0x1234", "Automation Close := 0x01"}},
  };
  for (const TSaveCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case gets a fresh set numbered one past the current count, so no case sees the modules
    // of an earlier one.
    TModuleSet& set = AddSet(static_cast<uint8_t>(Project.GetSets().size() + 1));
    TLinkSettings settings;
    settings.Trigger = &AddModule(set, c.TriggerType);
    settings.Action = &AddModule(set, c.ActionType);
    settings.TriggerAddress = 0x1234;
    // The lambda runs after the modules and the trigger address are set, so a case could still
    // override any of them.
    c.Settings(settings);
    EXPECT_THAT(Describe(PlanLinkSave(settings)), ElementsAreArray(c.Expected));
  }
}

TEST_F(LinkStorageTest, ClearingTakesTheLinkOutOfBothModules) {
  // ActionType 0 stands for a trigger with no action module. DrivesAction false marks an
  // alarm-only link.
  struct TClearCase {
    const char* Name;
    int32_t TriggerType, TriggerIndex, ActionType, ActionIndex;
    bool DrivesAction;
    TTexts Expected;
  };
  const std::vector<TClearCase> cases = {
      {"alarm-only input 2", 22, 2, 0, 0, false, {"Options 2 := 0x00 under 0x02"}},
      // The action module first: stopped part-way, no module follows a trigger that no longer
      // drives it.
      {"input 2 driving output 1",
       22, 2, 30, 1, true,
       {"Map position 1 := 0x8000", "Map position 2 := 0x8000", "Options 1 := 0x00 under 0x20",
        "Options 2 := 0x00 under 0x22", "Options 3 := 0x00 under 0x20"}},
      {"meter event driving a remote input",
       36, 1, 22, 3, true,
       {"Map position 1 := 0x8000", "Map position 2 := 0x8000", "Map position 3 := 0x8000",
        "Options Ev1 := 0x00 under 0x03"}},
      {"protection event driving a breaker command",
       1011, 22, 31, 4, true,
       {"Map position Open := 0x8000", "Map position Close := 0x8000", "Options Ev1 := 0x00 under 0x02"}},
      {"alarm-only protection event", 1011, 22, 0, 0, false, {}},
      {"contact driving a contactor", 33, 1, 32, 1, true, {"Map position Open := 0x8000", "Map position Close := 0x8000",
                                                            "Map position Open := 0x8000", "Map position Close := 0x8000"}},
  };
  for (const TClearCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TModuleSet& set = AddSet(static_cast<uint8_t>(Project.GetSets().size() + 1));
    TModulesLink link;
    link.Trigger = &AddModule(set, c.TriggerType);
    // With no action type, Action stays null and the plan touches only the trigger, as in the two
    // alarm-only cases.
    link.Action = c.ActionType ? &AddModule(set, c.ActionType) : nullptr;
    link.TriggerIndex = c.TriggerIndex;
    link.ActionIndex = c.ActionIndex;
    link.DrivesAction = c.DrivesAction;
    EXPECT_THAT(Describe(PlanLinkClear(link, true)), ElementsAreArray(c.Expected));
  }
}

// A command side's automation is part of how the module runs the link: an edit that keeps the
// action keeps an automation the module holds otherwise; a new link, or a change of action,
// writes what the action writes; a side holding what its action writes is written as before.
TEST_F(LinkStorageTest, AnEditKeepingTheActionKeepsACommandSidesHeldAutomation) {
  struct TCase {
    const char* Name;
    int32_t ActionType;
    int32_t OpenedAction, Action;
    uint32_t HeldOpen, HeldClose;
    TTexts Expected;
    std::vector<std::string> HeldSides; // HeldCommandAutomations of the link as opened
  };
  // In "Open + close with Open held at 0", the open + close action writes Open 0x01 and Close 0x00
  // (see the save cases). Close already holds 0 and Open does not match, so only Open is held and
  // only "Automation Open" is missing from the plan.
  const std::vector<TCase> cases = {
      {"Close command held at 0, edited", 32, 2, 2, 1, 0,
       {"Map position Open := 0x8000", "Automation Open := 0x01", "Map position Close := 0x1000"}, {"Close"}},
      {"Open command held at 0, edited", 32, 1, 1, 0, 1,
       {"Map position Open := 0x1000", "Map position Close := 0x8000", "Automation Close := 0x01"}, {"Open"}},
      {"Open + close with Open held at 0, edited", 31, 3, 3, 0, 0,
       {"Map position Open := 0x1000", "Map position Close := 0x1000", "Automation Close := 0x00"}, {"Open"}},
      {"Close command held at 0, changed to Open", 32, 2, 1, 1, 0,
       {"Map position Open := 0x1000", "Automation Open := 0x01", "Map position Close := 0x8000",
        "Automation Close := 0x01"}, {"Close"}},
      {"a new link", 32, 0, 2, 1, 0,
       {"Map position Open := 0x8000", "Automation Open := 0x01", "Map position Close := 0x1000",
        "Automation Close := 0x01"}, {}},
      {"both as the action writes them", 32, 2, 2, 1, 1,
       {"Map position Open := 0x8000", "Automation Open := 0x01", "Map position Close := 0x1000",
        "Automation Close := 0x01"}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TModuleSet& set = AddSet(static_cast<uint8_t>(Project.GetSets().size() + 1));
    TModule& inputs = AddModule(set, 22);
    TModule& command = AddModule(set, c.ActionType);
    // Seeds the command module's automations before the link is read, so HeldCommandAutomations
    // can compare them with what the opened action writes.
    SetValue(command, "Automation Open", c.HeldOpen);
    SetValue(command, "Automation Close", c.HeldClose);
    TModulesLink link;
    link.Trigger = &inputs;
    link.Action = &command;
    link.TriggerIndex = 1;
    // An OpenedAction of 0 gives a link with no opened action, the "new link" case, whose held
    // list must be empty.
    link.ActionIndex = c.OpenedAction;
    link.DrivesAction = true;
    std::vector<std::string> held;
    for (const THeldAutomation& side : HeldCommandAutomations(link))
      held.push_back(side.Side);
    EXPECT_THAT(held, ElementsAreArray(c.HeldSides));

    TLinkSettings s;
    s.Trigger = &inputs;
    s.Action = &command;
    s.TriggerIndex = 1;
    s.ActionIndex = c.Action;
    s.TriggerAddress = 0x1000;
    // A trigger index is given as opened only when there is an opened action, so 0 marks a new
    // link for the save.
    s.OpenedTriggerIndex = c.OpenedAction ? 1 : 0;
    s.OpenedActionIndex = c.OpenedAction;
    // Every time and delay is unknown, so only map positions and automations reach the command
    // module.
    s.Contactor = s.Breaker[0] = s.Breaker[1] = s.Breaker[2] = {false, 0, false, 0};
    TTexts onCommand;
    // Writes to the inputs module are dropped; only those landing on the command module are
    // compared.
    for (const TLinkWrite& write : PlanLinkSave(s))
      if (write.Module == &command)
        onCommand.push_back(write.Describe());
    EXPECT_THAT(onCommand, ElementsAreArray(c.Expected));
  }
}

TEST_F(LinkStorageTest, OfflineSaveFillsTheProjectAndReadsBackAsTheSameLink) {
  TModuleSet& set = AddSet(1);
  TModule& inputs = AddModule(set, 22);
  TModule& breaker = AddModule(set, 31);
  // Bit 0x40 lies outside every mask the save and the clear use for this input, so it must survive
  // both.
  SetValue(inputs, "Options 2", 0x40);
  // The open side starts unread and without a link. After the save it must be valid and hold the
  // trigger address.
  SetValue(breaker, "Map position Open", 0x8000, false);
  TLinkSettings s;
  s.Trigger = &inputs;
  s.Action = &breaker;
  s.TriggerIndex = 2;
  s.ActionIndex = 3;
  // The real register of input 2 is used, so ResolveLinkEndpoints can map the address back to
  // input 2.
  s.TriggerAddress = Register(inputs, "Input 2");
  s.Alarm = true;
  s.AlarmMessage = "Alarm text";
  s.AlarmTime = 4;
  // The second argument is false here, and the plan is applied straight into the project's
  // variables; compare the online test, which passes true.
  ApplyLinkWrites(PlanLinkSave(s), false);

  // The save's bits 0x32 join the kept 0x40, giving 0x72.
  EXPECT_EQ(Variable(inputs, "Options 2").GetUnsigned(~0u), 0x72u); // bit 6 kept
  EXPECT_TRUE(Variable(inputs, "Options 2").IsValid());
  EXPECT_DOUBLE_EQ(Variable(inputs, "Alarm time 2").GetReal(), 4.0);
  EXPECT_EQ(inputs.GetTag("Event 2 Tag"), "Alarm text");
  // The trigger's map position was written 0x8000. Offline that leaves it not valid, as the
  // breaker's map position is after the clear below.
  EXPECT_FALSE(Variable(inputs, "Map position 2").IsValid());
  EXPECT_EQ(Variable(breaker, "Map position Open").GetUnsigned(~0u), s.TriggerAddress);
  EXPECT_TRUE(Variable(breaker, "Map position Open").IsValid());
  // The open + close action writes 0 to the close side's automation, as in the breaker save case.
  EXPECT_EQ(Variable(breaker, "Automation Close").GetUnsigned(~0u), 0u);

  TModulesLink link;
  // Builds the link record from the settings so the clear below can be planned from it.
  FillLinkRecord(link, s);
  EXPECT_TRUE(link.DrivesAction);
  EXPECT_TRUE(link.Alarm);
  TModulesLink readBack;
  readBack.Trigger = &inputs;
  readBack.Action = &breaker;
  // Only the modules are given. The indices and the address must come from the variables the save
  // wrote.
  ResolveLinkEndpoints(readBack);
  EXPECT_EQ(readBack.TriggerIndex, 2);
  EXPECT_EQ(readBack.ActionIndex, 3);
  EXPECT_EQ(readBack.TriggerAddress, s.TriggerAddress);

  // Cleared (offline, as a test would apply it), nothing is read back any more.
  ApplyLinkWrites(PlanLinkClear(link, true), false);
  EXPECT_FALSE(Variable(breaker, "Map position Open").IsValid());
  // The clear's mask 0x22 takes 0x72 to 0x50: bit 0x40 and the 0x10 outside the mask remain.
  EXPECT_EQ(Variable(inputs, "Options 2").GetUnsigned(~0u), 0x50u);
  TModulesLink cleared;
  cleared.Trigger = &inputs;
  cleared.Action = &breaker;
  ResolveLinkEndpoints(cleared);
  // With the map position cleared, no action is found, and the action index reads back as 0.
  EXPECT_EQ(cleared.ActionIndex, 0);
}

TEST_F(LinkStorageTest, OfflineMeterEventGoesStraightIntoItsVariables) {
  TModule& meter = AddModule(AddSet(1), 36);
  SetValue(meter, "V factor", 10);
  // The valid V factor of 10 applies even online. 0x0C has bits outside the meter event's mask
  // 0x07 that the save must keep.
  SetValue(meter, "Options Ev1", 0x0C);
  TLinkSettings s;
  s.Trigger = &meter;
  s.TriggerIndex = 1;
  s.Measure = "U31";
  s.Threshold = 400;
  ApplyLinkWrites(PlanLinkSave(s), false);
  EXPECT_EQ(Variable(meter, "Measure Ev1").GetUnsigned(~0u), Register(meter, "U31"));
  // The valid factor of 10 takes the threshold 400 to 4000.
  EXPECT_DOUBLE_EQ(Variable(meter, "Threshold Ev1").GetReal(), 4000.0);
  // 0x0C keeps 0x08 outside the mask 0x07 and takes 0x02 within it, giving 0x0A.
  EXPECT_EQ(Variable(meter, "Options Ev1").GetUnsigned(~0u), 0x0Au);
  EXPECT_TRUE(Variable(meter, "Threshold Ev1").IsValid());
}

TEST_F(LinkStorageTest, ThresholdConversionsUseScaleAndAReadableFactor) {
  TModule& meter = AddModule(AddSet(1), 36);
  // Scale 0.01, no factor.
  EXPECT_DOUBLE_EQ(ThresholdToRegister(meter, "PF", 0.5), 50.0);
  EXPECT_DOUBLE_EQ(ThresholdFromRegister(meter, "PF", 50.0), 0.5);
  // The factor counts only when it is readable and not 0.
  SetValue(meter, "V factor", 50, false);
  // The factor is not valid and OfflineEditing is false, so 12.5 passes unchanged.
  EXPECT_DOUBLE_EQ(ThresholdToRegister(meter, "V1", 12.5), 12.5);
  OfflineEditing = true;
  // Offline, the project's factor counts even though it is not valid: 12.5 × 50 = 625.
  EXPECT_DOUBLE_EQ(ThresholdToRegister(meter, "V1", 12.5), 625.0);
  OfflineEditing = false;
  SetValue(meter, "V factor", 0);
  // A factor of 0 is ignored even when valid, leaving 12.5.
  EXPECT_DOUBLE_EQ(ThresholdToRegister(meter, "V1", 12.5), 12.5);
  // A factor of -4, stored as its 32-bit pattern, is used for the round trips below.
  SetValue(meter, "V factor", static_cast<uint32_t>(-4));
  // Round trips at the limits of a threshold, with a factor.
  for (double t : {-10000000000.0, -66.0, 0.0, 66.0, 289.0, 10000000000.0}) {
    SCOPED_TRACE(t);
    EXPECT_DOUBLE_EQ(ThresholdFromRegister(meter, "V1", ThresholdToRegister(meter, "V1", t)), t);
    // f has its own scale, so its round trip is checked only to a relative 1e-6 rather than
    // exactly.
    EXPECT_NEAR(ThresholdFromRegister(meter, "f", ThresholdToRegister(meter, "f", t)), t, 1e-6 * std::abs(t));
  }
  // A measure the module lacks is taken as it is.
  EXPECT_DOUBLE_EQ(ThresholdToRegister(meter, "U13", 7.0), 7.0);
}

// Online, through the variables loop against a simulated meter: the event's block writes
// back, as the meter holds them, the registers of what the save does not set.
class LinkStorageOnline : public testsupport::TFieldProjectTest {};

TEST_F(LinkStorageOnline, TheMeterEventBlockKeepsTheMetersRegistersOfWhatTheSaveDoesNotSet) {
  TModule* meter = Add(2, testsupport::models::Meter, 0x201);
  // Event 1 watches a current, below a threshold, with an alarm; its delay holds no value.
  const std::map<uint16_t, uint16_t> held = {{0x500D, 0x5020}, {0x500E, 0x0001}, {0x500F, 0x2345},
                                             {0x5010, 0x8000}, {0x5011, 33},     {0x5012, 0x05}};
  // Seeds the simulated meter's event registers before the installation is served.
  for (auto [address, value] : held)
    Installation.Modules[0].Map.HoldingRegisters[address] = value;
  ServeInstallation();
  // The loop takes the meter as read without learning its values: the project knows none.
  for (const auto& variable : meter->GetVariables())
    variable->SetReadResult(commresult::Success);
  // Starts the variables loop that carries online writes to the simulated meter; the last line of
  // the test stops it again.
  Project.SetVariablesLoop(true, true, false, Port());
  struct TCase {
    const char* Name;
    std::function<void(TLinkSettings&)> Settings;
    std::map<uint16_t, uint16_t> Written; // over what the meter held
  } cases[] = {
      {"no measure chosen: measure, threshold and side kept",
       [](TLinkSettings& s) {
         s.Threshold = 5;
         s.EventDelay = 2;
         s.Hysteresis = 1;
       },
       {{0x5010, 2}, {0x5011, 10}, {0x5012, 0x06}}},
      {"a measure chosen before anything else was read",
       [](TLinkSettings& s) {
         s.Measure = "V1";
         s.Threshold = std::nullopt;
         s.EventDelay = std::nullopt;
         s.Hysteresis = std::nullopt;
         s.Alarm = std::nullopt;
       },
       {{0x500D, 0x500E}, {0x5012, 0x03}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The meter's registers are reset to the held values before each case. So each case starts
    // from the same state, and the expected map is every register after that reset.
    std::map<uint16_t, uint16_t> expected = WithInstallation([&](auto& i) {
      for (auto [address, value] : held)
        i.Modules[0].Map.HoldingRegisters[address] = value;
      return i.Modules[0].Map.HoldingRegisters;
    });
    for (auto [address, value] : c.Written)
      expected[address] = value;
    TLinkSettings s;
    s.Trigger = meter;
    s.TriggerIndex = 1;
    s.Online = true;
    c.Settings(s);
    // Passing true here is the online case, carried out through the running loop and checked
    // against the simulated meter's registers.
    ApplyLinkWrites(PlanLinkSave(s), true);
    // The block is written from Measure Ev1, so that variable's write state shows whether the
    // block went through.
    EXPECT_EQ(Variable(meter, "Measure Ev1").GetWriteState(), commstate::Succeeded);
    EXPECT_EQ(WithInstallation([](auto& i) { return i.Modules[0].Map.HoldingRegisters; }), expected);
  }
  Project.SetVariablesLoop(false, false, false, "");
}

} // namespace
