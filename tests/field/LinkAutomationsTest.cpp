// The read-back of the links on installations drawn at random (pairings in either order of the
// table and either way round, every map position holding no value, 0, a register of a paired
// or an unpaired module's event 1 to 3, or another register, command sides' automations 0 or
// 1, every trigger, used, linked and alarm bit, load shedding's output 1 following a meter's
// measure or not): every position that follows a paired trigger is listed or held by an owner;
// for every listed link, saving it as the modules hold it changes nothing of what they hold of
// it, its removal or a time edit changes no register or bit that another listed link or an
// owner every job keeps holds, nor a trigger's bits while any position follows the trigger,
// and its entities are the ones the modules hold.
#include "field/FieldLinks.h"
#include "field/LinkOwners.h"
#include "field/LinkStorage.h"
#include "field/ModuleSets.h"
#include "field/ModulesLink.h"
#include "field/Variable.h"
#include "tests/field/FieldFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <sstream>

namespace {

using namespace testsupport::models;

constexpr uint32_t BreakerCommand = 0x410B; // type 31
constexpr uint32_t ContactorCommand = 0x410C; // type 32
constexpr uint32_t NoValue = 0x8000;
constexpr int Draws = 500;

// A register (or some bits of it) of one module.
struct TBits {
  TModule* Module;
  std::string Name;
  uint32_t Mask;
  // A trigger bit that the job's own link holds too: a save may set it, never clear it.
  bool MaySet = false;
};

// What one variable holds, to put it back after a job.
struct THeld {
  bool Valid, NoValue;
  uint32_t Value;
};

class LinkAutomationsTest : public testsupport::TFieldProjectTest {
protected:
  LinkAutomationsTest() {
    Inputs = Add(1, InputModule, 0x101, false);
    MeterA = Add(1, Meter, 0x102, false);
    MeterB = Add(1, Meter, 0x103, false);
    Outputs = Add(1, OutputModule, 0x104, false);
    Remote = Add(2, InputModule, 0x201, false);
    Breaker = Add(2, BreakerCommand, 0x202, false);
    Contactor = Add(2, ContactorCommand, 0x203, false);
    Modules = {Inputs, MeterA, MeterB, Outputs, Remote, Breaker, Contactor};
    Project.FieldLinksReadable = true;
  }

  // The registers of a module's events that its links' actions follow.
  std::vector<uint16_t> EventRegisters(const TModule* trigger) const {
    std::vector<uint16_t> registers;
    for (const char* name : {"Input 1", "Input 2", "Input 3", "Event 1", "Event 2", "Event 3"})
      if (trigger != Remote)
        if (const TVariable* variable = trigger->FindVariable(name))
          registers.push_back(static_cast<uint16_t>(variable->GetDefinition().Register));
    return registers;
  }

  void Hold(TModule* module, const std::string& name, uint32_t value) {
    TVariable* variable = module->FindVariable(name);
    ASSERT_NE(variable, nullptr) << name;
    if (value == NoValue) {
      variable->SetNoValue();
    } else {
      variable->SetInteger(value);
      variable->SetValid(true);
    }
  }

  // Draws an installation and reads its links back.
  void Draw(std::mt19937& random) {
    auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
    auto pick = [&](const auto& from) { return from[random() % from.size()]; };
    for (TModule* module : Modules)
      for (const auto& variable : module->GetVariables())
        variable->SetValid(false);

    // The pairs, each at most once, in a random order and either way round (a contactor can
    // trigger an inputs module, so its records name the trigger first).
    const std::vector<std::pair<TModule*, TModule*>> possible = {
        {Inputs, Outputs}, {Inputs, Breaker}, {Inputs, Contactor}, {MeterA, Outputs}, {MeterA, Remote},
        {MeterA, Breaker}, {MeterA, Contactor}, {MeterB, Outputs}, {MeterB, Remote}, {MeterB, Contactor},
        {MeterA, Inputs}, {MeterB, Inputs}};
    Pairs.clear();
    for (const auto& pair : possible)
      if (chance(40))
        Pairs.push_back(pair);
    std::shuffle(Pairs.begin(), Pairs.end(), random);
    TFieldLinkTable table;
    for (const auto& [trigger, action] : Pairs) {
      const bool triggerFirst = action == Contactor || chance(50);
      table.Records.push_back({triggerFirst ? trigger->Id : action->Id, triggerFirst ? action->Id : trigger->Id, false});
    }

    // The action modules' positions: no value, 0, a paired trigger's event, an unpaired
    // module's event, another register.
    for (TModule* action : {Inputs, Outputs, Remote, Breaker, Contactor}) {
      std::vector<uint16_t> paired, unpaired;
      for (TModule* trigger : {Inputs, MeterA, MeterB}) {
        if (trigger == action)
          continue;
        const bool isPaired = std::any_of(Pairs.begin(), Pairs.end(),
                                          [&](const auto& pair) { return pair.first == trigger && pair.second == action; });
        for (uint16_t address : EventRegisters(trigger))
          (isPaired ? paired : unpaired).push_back(address);
      }
      for (const std::string& position : linkowners::MapPositionsOfModule(*action)) {
        const int roll = static_cast<int>(random() % 100);
        uint32_t value = NoValue;
        if (roll < 45 && !paired.empty())
          value = pick(paired);
        else if (roll < 55)
          value = 0;
        else if (roll < 65 && !unpaired.empty())
          value = pick(unpaired);
        else if (roll < 70)
          value = 0x1234;
        Hold(action, position, value);
      }
      if (action == Breaker || action == Contactor) {
        Hold(action, "Automation Open", random() % 2);
        Hold(action, "Automation Close", random() % 2);
      }
    }
    // The triggers' bits: used, trigger, alarm; a meter event's alarm, linked and below bits
    // and its measure (power, V1, or none).
    for (TModule* inputs : {Inputs, Remote})
      for (int i = 1; i <= 3; ++i)
        Hold(inputs, "Options " + std::to_string(i), random() % 0x40);
    for (TModule* meter : {MeterA, MeterB}) {
      Hold(meter, "Options Ev1", random() % 8);
      Hold(meter, "Measure Ev1", pick(std::vector<uint32_t>{NoValue, 0x502A, 0x500E}));
    }
    // Load shedding's output 1 following a meter's measure, beside whatever links hold.
    if (chance(30)) {
      const TVariable* measure = pick(std::vector<TModule*>{MeterA, MeterB})->FindVariable("Measure Ev1");
      if (measure->IsValid())
        Hold(Outputs, "Map position 1", linkowners::LoadSheddingMapValue(measure->GetUnsigned(~0u)));
    }
    // The links of the draw before stay listed, as they do from one read to the next.
    Project.ImportFieldLinks(table);
  }

  std::string Describe() const {
    std::ostringstream text;
    text << std::hex;
    for (const auto& [trigger, action] : Pairs)
      text << "pair " << trigger->Id << "->" << action->Id << "\n";
    for (TModule* module : Modules)
      for (const auto& variable : module->GetVariables())
        if (variable->IsValid() && (variable->GetName().find("Map position") == 0 ||
                                    variable->GetName().find("Options") == 0 ||
                                    variable->GetName().find("Automation") == 0 || variable->GetName() == "Measure Ev1"))
          text << module->Id << " " << variable->GetName() << " = " << variable->GetUnsigned(~0u) << "\n";
    for (const auto& link : Project.GetLinks())
      text << "link " << (link->Trigger ? link->Trigger->Id : 0) << "->" << (link->Action ? link->Action->Id : 0)
           << " trigger " << link->TriggerIndex << " action " << link->ActionIndex << " address "
           << link->TriggerAddress << (link->NotWhole ? " marked" : "") << "\n";
    return text.str();
  }

  // Whether the link holds the position: its action's, or one beside it that it holds.
  static bool Holds(const TModulesLink& link, const TModule& action, const std::string& position) {
    std::vector<std::string> held = linkowners::MapPositionsOfAction(action, link.ActionIndex);
    held.insert(held.end(), link.StrayPositions.begin(), link.StrayPositions.end());
    return link.Action == &action && std::find(held.begin(), held.end(), position) != held.end();
  }

  // What another listed link than `except` holds, or may: its positions (all of its action
  // module's while its place there is not known, but those `except` holds), a command side's
  // automation with its position, the trigger's bits (every input's while its trigger is not
  // known, but the one `except` triggers on); and every position that an owner every job keeps
  // holds (kept positions, load shedding). `saving`: a trigger bit `except` shares may be set.
  std::vector<TBits> HeldByOthers(const TModulesLink& except, bool saving) const {
    std::vector<TBits> held;
    auto addPosition = [&](TModule* action, const std::string& position) {
      held.push_back({action, position, ~0u});
      if (position == "Map position Open" || position == "Map position Close")
        held.push_back({action, "Automation " + position.substr(13), ~0u});
    };
    for (const auto& other : Project.GetLinks()) {
      if (other.get() == &except)
        continue;
      if (TModule* action = other->Action) {
        for (const std::string& position : linkowners::MapPositionsOfModule(*action))
          if (other->ActionIndex == 0 ? other->DrivesAction && !Holds(except, *action, position)
                                      : Holds(*other, *action, position))
            addPosition(action, position);
        for (const std::string& position : other->KeptPositions)
          addPosition(action, position);
      }
      TModule* trigger = other->Trigger;
      if (!trigger)
        continue;
      const bool shared = saving && except.Trigger == trigger && except.TriggerIndex == other->TriggerIndex;
      if (trigger->GetModelType() == 22)
        for (int i = 1; i <= 3; ++i)
          if (other->TriggerIndex == i || (other->TriggerIndex == 0 && !(except.Trigger == trigger && except.TriggerIndex == i)))
            held.push_back({trigger, "Options " + std::to_string(i), 0x22, shared});
      if (other->TriggerIndex == 1 && trigger->FindVariable("Options Ev1")) {
        held.push_back({trigger, "Options Ev1", 0x03, shared});
        held.push_back({trigger, "Measure Ev1", ~0u});
      }
    }
    for (TModule* action : {Inputs, Outputs, Remote, Breaker, Contactor})
      for (const std::string& position : linkowners::MapPositionsOfModule(*action)) {
        const linkowners::TOwner owner = linkowners::MapPositionOwner(*action, position, true);
        if (owner.Kept || owner.Kind == linkowners::TOwnerKind::LoadShedding)
          addPosition(action, position);
      }
    // A trigger's bits while a position no job writes follows it: one a link keeps (the job's
    // own link's too: its removal leaves it), and load shedding's output 1.
    for (const auto& link : Project.GetLinks()) {
      if (!link->Trigger || !link->Action)
        continue;
      for (const std::string& position : link->KeptPositions) {
        const uint32_t address = link->Action->FindVariable(position)->GetUnsigned(~0u);
        for (const TTriggerBits& event : TriggerBitsOf(*link->Trigger))
          if (link->Trigger->FindVariable(event.Event)->GetDefinition().Register == address)
            held.push_back({link->Trigger, event.Options, event.Bits, saving});
      }
    }
    for (TModule* meter : {MeterA, MeterB})
      if (linkowners::FollowsEvent(linkowners::LoadSheddingState(*meter, true))) {
        held.push_back({meter, "Options Ev1", 0x03, saving});
        held.push_back({meter, "Measure Ev1", ~0u});
      }
    return held;
  }

  // An event of a trigger, its options and the bits of them that say it drives links: an input's
  // trigger and alarm bits, a meter's first event's linked and alarm bits.
  struct TTriggerBits {
    const char* Event;
    const char* Options;
    uint32_t Bits;
  };
  static std::vector<TTriggerBits> TriggerBitsOf(const TModule& trigger) {
    if (trigger.GetModelType() == 22)
      return {{"Input 1", "Options 1", 0x22}, {"Input 2", "Options 2", 0x22}, {"Input 3", "Options 3", 0x22}};
    if (trigger.FindVariable("Options Ev1"))
      return {{"Event 1", "Options Ev1", 0x03}};
    return {};
  }

  // What the modules hold of the link itself: its action's positions and a command's
  // automations, its trigger's bit and a meter event's measure.
  std::vector<TBits> OwnRegisters(const TModulesLink& link) const {
    std::vector<TBits> own;
    for (const std::string& position : linkowners::MapPositionsOfAction(*link.Action, link.ActionIndex))
      own.push_back({link.Action, position, ~0u});
    if (link.Action->FindVariable("Automation Open")) {
      own.push_back({link.Action, "Automation Open", ~0u});
      own.push_back({link.Action, "Automation Close", ~0u});
    }
    if (link.Trigger->GetModelType() == 22)
      own.push_back({link.Trigger, "Options " + std::to_string(link.TriggerIndex), 0x20});
    else if (link.TriggerIndex == 1 && link.Trigger->FindVariable("Options Ev1")) {
      own.push_back({link.Trigger, "Options Ev1", 0x02});
      own.push_back({link.Trigger, "Measure Ev1", ~0u});
    }
    return own;
  }

  // The register of the link's trigger entity: an input's, a meter's numbered event's.
  static uint32_t EntityRegister(const TModulesLink& link) {
    const std::string name = (link.Trigger->GetModelType() == 22 ? "Input " : "Event ") + std::to_string(link.TriggerIndex);
    const TVariable* variable = link.Trigger->FindVariable(name);
    return variable ? variable->GetDefinition().Register : 0;
  }

  std::map<const TVariable*, THeld> Snapshot() const {
    std::map<const TVariable*, THeld> values;
    for (TModule* module : Modules)
      for (const auto& variable : module->GetVariables())
        values[variable.get()] = {variable->IsValid(), variable->HoldsNoValue(), variable->GetUnsigned(~0u)};
    return values;
  }
  void Restore(const std::map<const TVariable*, THeld>& values) {
    for (TModule* module : Modules)
      for (const auto& variable : module->GetVariables()) {
        const THeld& held = values.at(variable.get());
        variable->SetInteger(held.Value);
        variable->SetValid(held.Valid);
        if (held.NoValue)
          variable->SetNoValue();
      }
  }

  // Carries the writes out on the project's values (as offline) and checks what others hold.
  void ExpectOthersKept(const TModulesLink& link, const TLinkWrites& writes, const char* job, bool saving) {
    ExpectKept(link, writes, job, HeldByOthers(link, saving));
  }
  // Carries the writes out on the project's values (as offline) and checks the bits given.
  void ExpectKept(const TModulesLink& link, const TLinkWrites& writes, const char* job, const std::vector<TBits>& held) {
    const auto before = Snapshot();
    ApplyLinkWrites(writes, false);
    for (const TBits& bits : held) {
      const TVariable* variable = bits.Module->FindVariable(bits.Name);
      if (!variable)
        continue;
      const THeld& was = before.at(variable);
      const uint32_t now = variable->GetUnsigned(bits.Mask), then = was.Value & bits.Mask;
      const bool same = (variable->IsValid() == was.Valid && variable->HoldsNoValue() == was.NoValue &&
                         (now == then || !was.Valid)) ||
                        (bits.MaySet && was.Valid && (now & then) == then);
      EXPECT_TRUE(same) << job << " of link " << std::hex << link.Trigger->Id << "->"
                        << (link.Action ? link.Action->Id : 0) << " changed " << bits.Module->Id << " "
                        << bits.Name << " under 0x" << bits.Mask << ": 0x" << was.Value << " -> 0x"
                        << variable->GetUnsigned(~0u);
    }
    Restore(before);
  }

  // A time edit: the link as it is, with every setting the page would not know left out, and a
  // new activation time of its action.
  TLinkSettings TimeEdit(const TModulesLink& link) const {
    TLinkSettings s;
    s.Trigger = link.Trigger;
    s.Action = link.Action;
    s.TriggerIndex = link.TriggerIndex;
    s.ActionIndex = link.ActionIndex;
    s.TriggerAddress = link.TriggerAddress;
    s.OpenedTriggerIndex = link.TriggerIndex;
    s.OpenedActionIndex = link.ActionIndex;
    s.OpenedAlarm = link.Alarm;
    s.Link = &link;
    s.LinksKnown = true;
    s.ActiveStateOff = s.Alarm = s.AlarmStateOff = std::nullopt;
    s.AlarmTime = s.Threshold = s.EventDelay = s.Hysteresis = std::nullopt;
    s.RemoteActiveStateOff = s.NormallyClosed = s.Interlocked = std::nullopt;
    s.Activation = std::nullopt;
    const TCommandTiming timing{true, 2.0, false, 0.0};
    s.Output = s.Contactor = timing;
    s.Breaker[0] = s.Breaker[1] = s.Breaker[2] = timing;
    return s;
  }

  TModule *Inputs, *MeterA, *MeterB, *Outputs, *Remote, *Breaker, *Contactor;
  std::vector<TModule*> Modules;
  std::vector<std::pair<TModule*, TModule*>> Pairs;
};

TEST_F(LinkAutomationsTest, EveryAutomationIsListedOrKeptAndNoJobTakesAnothersRegisters) {
  std::mt19937 random(94);
  for (int draw = 0; draw < Draws; ++draw) {
    Draw(random);
    SCOPED_TRACE("draw " + std::to_string(draw) + "\n" + Describe());

    // Every position holding an event of a module paired with its action module.
    for (const auto& [trigger, action] : Pairs) {
      const std::vector<uint16_t> events = EventRegisters(trigger);
      for (const std::string& position : linkowners::MapPositionsOfModule(*action)) {
        const TVariable* variable = action->FindVariable(position);
        if (!variable->IsValid() ||
            std::find(events.begin(), events.end(), variable->GetUnsigned(~0u)) == events.end())
          continue;
        const bool listed = std::any_of(Project.GetLinks().begin(), Project.GetLinks().end(), [&](const auto& link) {
          return Holds(*link, *action, position) && link->TriggerAddress == variable->GetUnsigned(~0u);
        });
        const linkowners::TOwnerKind owner = linkowners::MapPositionOwner(*action, position, true).Kind;
        EXPECT_TRUE(listed || owner == linkowners::TOwnerKind::Link || owner == linkowners::TOwnerKind::LoadShedding)
            << std::hex << action->Id << " " << position << " follows a paired trigger and has no owner";
      }
    }

    for (const auto& link : Project.GetLinks()) {
      ExpectOthersKept(*link, PlanLinkClear(*link, true), "the removal", false);
      if (link->Trigger && link->Action && link->TriggerIndex != 0 && link->ActionIndex != 0) {
        TSaveRefusal refusal;
        const TLinkWrites writes = PlanLinkSave(TimeEdit(*link), &refusal);
        EXPECT_EQ(writes.empty(), refusal.Refused());
        ExpectOthersKept(*link, writes, "a time edit", true);
        if (!link->NotWhole && !link->Unpaired) {
          // Opened and saved with nothing changed.
          TLinkSettings unchanged = TimeEdit(*link);
          unchanged.Output = unchanged.Contactor = {false, 0, false, 0};
          unchanged.Breaker[0] = unchanged.Breaker[1] = unchanged.Breaker[2] = unchanged.Output;
          ExpectKept(*link, PlanLinkSave(unchanged), "a save with nothing changed", OwnRegisters(*link));
          // The row's entities are the ones the modules hold.
          EXPECT_EQ(EntityRegister(*link), link->TriggerAddress) << std::hex << link->Trigger->Id << " trigger " << link->TriggerIndex;
          for (const std::string& position : linkowners::MapPositionsOfAction(*link->Action, link->ActionIndex))
            EXPECT_EQ(link->Action->FindVariable(position)->GetUnsigned(~0u), link->TriggerAddress)
                << std::hex << link->Action->Id << " " << position;
        }
      }
    }
    if (HasFailure())
      break;
  }
}

} // namespace
