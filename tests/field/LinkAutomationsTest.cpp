// The read-back of the links and the jobs on the listed rows, on installations drawn at random:
// pairings in either order of the table and either way round (an inputs module, two meters and a
// trip unit with events and protection entities as triggers; outputs, inputs as remote inputs and
// two commands as actions), every map position holding no value, 0, a register of a paired or an
// unpaired trigger's entity, or another register, a command's Open and Close on one register or
// not with their automations 0 or 1, every trigger, used, linked and alarm bit (sometimes none of
// a pair's trigger bits), load shedding's output 1 following a meter's measure or not; the table
// read once or twice in a row, after the rows of the draw before.
//
// What the test expects it takes from the drawn registers and the table alone, by its own tables
// of each module type's map positions, action indexes, entities and trigger bits:
//  - every automation the modules hold of a paired trigger (a position, or a command's Open and
//    Close on one register with an automation 0) is exactly one listed row, whole or not; one
//    that several paired triggers hold alike, or load shedding's output 1 looking like a meter's,
//    at most one;
//  - a removal or a time edit of a row writes, of the map positions and command automations, only
//    the row's own (and empties a position of its modules that follows no paired trigger and that
//    no row is on), and leaves a trigger's bits while a position of a module paired with the
//    trigger, other than the row's own, holds the register they serve; for a removal, a module
//    paired with the trigger only by the row's own pairing (no other row joins the two) is
//    paired no more, and the removal clears its trigger entity's linked bit when nothing else
//    keeps it;
//  - saving a row that the registers say is whole, with nothing changed, changes nothing of it;
//    a row listed whole holds its trigger's register and bit.
#include "field/FieldLinks.h"
#include "field/LinkStorage.h"
#include "field/ModuleSets.h"
#include "field/ModulesLink.h"
#include "field/Variable.h"
#include "tests/field/FieldFixture.h"
#include "tests/support/SampleModels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>

namespace {

constexpr uint32_t NoValue = 0x8000;
constexpr uint32_t OtherRegister = 0x1234;
constexpr int Draws = 500;
constexpr unsigned Seed = 94;

constexpr int32_t InputsType = 22;
constexpr int32_t OutputsType = 30;
bool IsCommand(int32_t type) { return type == 31 || type == 32 || type == 33; }
bool HasEvents(int32_t type) { return type == 36 || type == 1011; }

// ---- What the module types hold, written down apart from the program ----

// The map positions of an action module, by its type.
std::vector<std::string> PositionsOf(const TModule& action) {
  const int32_t type = action.GetModelType();
  if (IsCommand(type))
    return {"Map position Open", "Map position Close"};
  std::vector<std::string> names;
  for (int i = 1; i <= (type == InputsType ? 3 : type == OutputsType ? 2 : 0); ++i)
    names.push_back("Map position " + std::to_string(i));
  return names;
}

// A command side that an action index drives: its map position, its automation and the value the
// action gives the automation.
struct TSide {
  std::string Position;
  std::string Automation;
  uint32_t Written;
};
std::vector<TSide> SidesOfAction(int32_t actionIndex) {
  auto open = [](uint32_t automation) { return TSide{"Map position Open", "Automation Open", automation}; };
  auto close = [](uint32_t automation) { return TSide{"Map position Close", "Automation Close", automation}; };
  switch (actionIndex) {
  case 1: return {open(1)};
  case 2: return {close(1)};
  case 3: return {open(1), close(0)}; // open, then close
  case 4: return {open(0), close(1)}; // close, then open
  default: return {};
  }
}

// The map positions an action index means: an input's or an output's own, a command's sides.
std::vector<std::string> PositionsOfAction(const TModule& action, int32_t actionIndex) {
  std::vector<std::string> names;
  if (IsCommand(action.GetModelType())) {
    for (const TSide& side : SidesOfAction(actionIndex))
      names.push_back(side.Position);
    return names;
  }
  const std::vector<std::string> all = PositionsOf(action);
  if (actionIndex >= 1 && actionIndex <= static_cast<int32_t>(all.size()))
    names.push_back(all[actionIndex - 1]);
  return names;
}

// The entities of a trigger by their trigger index: an inputs module's inputs, a meter's numbered
// events, a trip unit's numbered events and its protection entities from 20.
std::map<int32_t, std::string> EntitiesOf(const TModule& trigger) {
  std::map<int32_t, std::string> entities;
  const int32_t type = trigger.GetModelType();
  if (type == InputsType)
    for (int32_t i = 1; i <= 3; ++i)
      entities[i] = "Input " + std::to_string(i);
  if (HasEvents(type))
    for (int32_t i = 1; i <= 10; ++i)
      entities[i] = "Event " + std::to_string(i);
  if (type == 1011) {
    int32_t index = 20;
    for (const char* name : {"Opened", "Closed", "Tripped", "pAlarm OvLoad", "Alarm OvLoad", "Alarm OvTemp",
                             "Tripped OvLoad", "Tripped ShCi", "Tripped DevPr", "Tripped EaFlt", "Tripped OvTemp"})
      entities[index++] = name;
  }
  return entities;
}

// The register of a module's variable, as the catalogue defines it.
uint32_t RegisterOf(const TModule& module, const std::string& name) {
  const TVariable* variable = module.FindVariable(name);
  EXPECT_NE(variable, nullptr) << std::hex << module.Id << " " << name;
  return variable ? variable->GetDefinition().Register : 0;
}

// The bits of a trigger's options that serve one of its entities' register: an input's trigger and
// alarm bits, the first event's linked and alarm bits of a meter or a trip unit. `Linked` is the
// one a link of that entity needs set.
struct TTriggerBits {
  int32_t Index;
  std::string Entity;
  std::string Options;
  uint32_t Bits;
  uint32_t Linked;
};
std::vector<TTriggerBits> TriggerBitsOf(const TModule& trigger) {
  std::vector<TTriggerBits> bits;
  if (trigger.GetModelType() == InputsType)
    for (int32_t i = 1; i <= 3; ++i)
      bits.push_back({i, "Input " + std::to_string(i), "Options " + std::to_string(i), 0x22, 0x20});
  if (HasEvents(trigger.GetModelType()))
    bits.push_back({1, "Event 1", "Options Ev1", 0x03, 0x02});
  return bits;
}

// The value a variable holds; none when it holds no value or is not known.
std::optional<uint32_t> HeldValue(const TModule& module, const std::string& name) {
  const TVariable* variable = module.FindVariable(name);
  if (!variable || !variable->IsValid())
    return std::nullopt;
  return variable->GetUnsigned(~0u);
}

// What one variable holds, to compare and put back after a job.
struct THeld {
  bool Valid, NoValue;
  uint32_t Value;
};

// A map position of a module.
using TPlace = std::pair<const TModule*, std::string>;

// Automations a module holds of triggers paired with it: one position, or a command's Open and
// Close on one register with an automation 0; the register and the paired triggers with an entity
// of that register.
struct TGroup {
  const TModule* Action;
  std::vector<std::string> Positions;
  uint32_t Register;
  std::vector<const TModule*> Triggers;
  // Several paired triggers hold the register alike, or it looks like load shedding: the
  // read-back may list it, once, or not.
  bool AtMostOnce;
};

class LinkAutomationsTest : public testsupport::TFieldProjectTest {
protected:
  LinkAutomationsTest() {
    Inputs = Add(1, samplemodels::InputModule, 0x101, false);
    MeterA = Add(1, samplemodels::Meter, 0x102, false);
    MeterB = Add(1, samplemodels::Meter, 0x103, false);
    Outputs = Add(1, samplemodels::OutputModule, 0x104, false);
    Trip = Add(1, samplemodels::AirBreakerHarmonics, 0x105, false);
    Remote = Add(2, samplemodels::InputModule, 0x201, false);
    Breaker = Add(2, samplemodels::BreakerCommand, 0x202, false);
    Contactor = Add(2, samplemodels::ContactorCommand, 0x203, false);
    Modules = {Inputs, MeterA, MeterB, Outputs, Trip, Remote, Breaker, Contactor};
    Actions = {Inputs, Outputs, Remote, Breaker, Contactor};
    Triggers = {Inputs, MeterA, MeterB, Trip};
    Project.FieldLinksReadable = true;
  }

  // ---- Drawing ----

  // The registers of a trigger's entities that the draws put into map positions: a few of each,
  // so that triggers of one module share them.
  std::vector<uint32_t> DrawnRegisters(const TModule* trigger) const {
    std::vector<std::string> names = {"Input 1", "Input 2", "Input 3"};
    if (trigger == Trip)
      names = {"Event 1", "Event 2", "Opened", "Tripped", "pAlarm OvLoad", "Tripped OvLoad"};
    else if (trigger != Inputs)
      names = {"Event 1", "Event 2", "Event 3"};
    std::vector<uint32_t> registers;
    for (const std::string& name : names)
      registers.push_back(RegisterOf(*trigger, name));
    return registers;
  }

  void Hold(TModule* module, const std::string& name, uint32_t value) {
    TVariable* variable = module->FindVariable(name);
    ASSERT_NE(variable, nullptr) << name;
    variable->SetInteger(value);
    if (value == NoValue)
      variable->SetNoValue();
    else
      variable->SetValid(true);
  }

  // Draws an installation and reads its links back, after the rows of the draw before.
  void Draw(std::mt19937& random) {
    auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
    auto pick = [&](const auto& from) { return from[random() % from.size()]; };
    for (TModule* module : Modules)
      for (const auto& variable : module->GetVariables())
        variable->SetValid(false);

    // The pairs, each at most once, in a random order and either way round (a contactor command
    // can trigger an inputs module, so its records name the trigger first).
    const std::vector<std::pair<TModule*, TModule*>> possible = {
        {Inputs, Outputs}, {Inputs, Breaker}, {Inputs, Contactor}, {MeterA, Outputs}, {MeterA, Remote},
        {MeterA, Breaker}, {MeterA, Contactor}, {MeterB, Outputs}, {MeterB, Remote}, {MeterB, Contactor},
        {MeterA, Inputs}, {MeterB, Inputs}, {Trip, Outputs}, {Trip, Remote}, {Trip, Breaker},
        {Trip, Contactor}, {Trip, Inputs}};
    Pairs.clear();
    for (const auto& pair : possible)
      if (chance(40))
        Pairs.push_back(pair);
    std::shuffle(Pairs.begin(), Pairs.end(), random);
    Table.Records.clear();
    for (const auto& [trigger, action] : Pairs) {
      const bool triggerFirst = action == Contactor || chance(50);
      Table.Records.push_back({triggerFirst ? trigger->Id : action->Id, triggerFirst ? action->Id : trigger->Id, false});
    }

    // The action modules' positions: no value, 0, a paired trigger's entity, an unpaired one's,
    // another register; a command's Close sometimes on its Open's register.
    for (TModule* action : Actions) {
      std::vector<uint32_t> paired, unpaired;
      for (TModule* trigger : Triggers)
        if (trigger != action)
          for (uint32_t address : DrawnRegisters(trigger))
            (IsPaired(trigger, action) ? paired : unpaired).push_back(address);
      for (const std::string& position : PositionsOf(*action)) {
        const int roll = static_cast<int>(random() % 100);
        uint32_t value = NoValue;
        if (roll < 45 && !paired.empty())
          value = pick(paired);
        else if (roll < 55)
          value = 0;
        else if (roll < 65 && !unpaired.empty())
          value = pick(unpaired);
        else if (roll < 70)
          value = OtherRegister;
        Hold(action, position, value);
      }
      if (IsCommand(action->GetModelType())) {
        if (chance(35))
          Hold(action, "Map position Close", action->FindVariable("Map position Open")->GetUnsigned(~0u));
        Hold(action, "Automation Open", random() % 2);
        Hold(action, "Automation Close", random() % 2);
      }
    }
    // The triggers' bits: used, trigger, alarm; an event's alarm, linked and below bits and its
    // measure (power, V1, or none). Sometimes a trigger with none of its trigger bits, so that
    // no automation of its pairs is whole.
    for (TModule* inputs : {Inputs, Remote})
      for (int i = 1; i <= 3; ++i)
        Hold(inputs, "Options " + std::to_string(i), random() % 0x40);
    for (TModule* events : {MeterA, MeterB, Trip}) {
      Hold(events, "Options Ev1", random() % 8);
      Hold(events, "Measure Ev1", pick(std::vector<uint32_t>{NoValue, 0x502A, 0x500E}));
    }
    if (!Pairs.empty() && chance(25)) {
      TModule* trigger = pick(Pairs).first;
      for (const TTriggerBits& bits : TriggerBitsOf(*trigger))
        Hold(trigger, bits.Options, trigger->FindVariable(bits.Options)->GetUnsigned(~bits.Linked));
    }
    // Load shedding's output 1 following a meter's measure, beside whatever links hold.
    if (chance(30))
      if (const std::optional<uint32_t> measure = HeldValue(*pick(std::vector<TModule*>{MeterA, MeterB}), "Measure Ev1"))
        Hold(Outputs, "Map position 1", *measure & 0xFF00);
    Import();
  }

  // Reads the table back on the registers as they stand, the rows listed before still listed.
  void Import() {
    ListedBefore = DescribeRows();
    Project.ImportFieldLinks(Table);
  }

  std::string DescribeRows() const {
    std::ostringstream text;
    text << std::hex;
    for (const auto& link : Project.GetLinks())
      text << "  " << (link->Trigger ? link->Trigger->Id : 0) << "->" << (link->Action ? link->Action->Id : 0)
           << " trigger " << std::dec << link->TriggerIndex << " action " << link->ActionIndex << std::hex
           << " address " << link->TriggerAddress << (link->NotWhole ? " marked" : "")
           << (link->Unpaired ? " unpaired" : "") << "\n";
    return text.str();
  }

  std::string Describe() const {
    std::ostringstream text;
    text << std::hex;
    for (const TFieldLinkRecord& record : Table.Records)
      text << "record " << record.Id1 << " " << record.Id2 << "\n";
    for (TModule* module : Modules)
      for (const auto& variable : module->GetVariables())
        if (variable->IsKnown() && (variable->GetName().find("Map position") == 0 ||
                                    variable->GetName().find("Options") == 0 ||
                                    variable->GetName().find("Automation") == 0 || variable->GetName() == "Measure Ev1"))
          text << module->Id << " " << variable->GetName() << " = "
               << (variable->IsValid() ? variable->GetUnsigned(~0u) : NoValue) << "\n";
    text << "listed before the read:\n" << ListedBefore << "listed:\n" << DescribeRows();
    return text.str();
  }

  // ---- What the registers and the table say ----

  bool IsPaired(const TModule* trigger, const TModule* action) const {
    return std::any_of(Pairs.begin(), Pairs.end(),
                       [&](const auto& pair) { return pair.first == trigger && pair.second == action; });
  }
  // Whether a record pairs the two modules, whichever triggers.
  bool PairsModules(const TModule* a, const TModule* b) const { return IsPaired(a, b) || IsPaired(b, a); }

  // The meters of the set whose load shedding output 1 looks like: it holds the meter's measure
  // without its low byte, neither being 0 nor "no value".
  std::vector<TModule*> LoadSheddingLookalikes() const {
    std::vector<TModule*> meters;
    const std::optional<uint32_t> output = HeldValue(*Outputs, "Map position 1");
    for (TModule* meter : {MeterA, MeterB}) {
      const std::optional<uint32_t> measure = HeldValue(*meter, "Measure Ev1");
      if (output && measure && *measure != NoValue && (*measure & 0xFF00) != 0 && *output == (*measure & 0xFF00))
        meters.push_back(meter);
    }
    return meters;
  }

  // Every automation the action modules hold of a paired trigger's entity.
  std::vector<TGroup> Groups() const {
    std::vector<TGroup> groups;
    for (const TModule* action : Actions) {
      std::vector<std::vector<std::string>> candidates;
      for (const std::string& position : PositionsOf(*action))
        if (HeldValue(*action, position))
          candidates.push_back({position});
      if (IsCommand(action->GetModelType()) && candidates.size() == 2 &&
          HeldValue(*action, "Map position Open") == HeldValue(*action, "Map position Close") &&
          (HeldValue(*action, "Automation Open") == 0u || HeldValue(*action, "Automation Close") == 0u))
        candidates = {{"Map position Open", "Map position Close"}};
      for (std::vector<std::string>& positions : candidates) {
        const uint32_t held = *HeldValue(*action, positions.front());
        TGroup group{action, std::move(positions), held, {}, false};
        for (const TModule* trigger : Triggers)
          if (IsPaired(trigger, action))
            for (const auto& [index, entity] : EntitiesOf(*trigger))
              if (RegisterOf(*trigger, entity) == group.Register)
                group.Triggers.push_back(trigger);
        if (group.Triggers.empty())
          continue;
        group.AtMostOnce = group.Triggers.size() > 1 ||
                           (action == Outputs && group.Positions == std::vector<std::string>{"Map position 1"} &&
                            !LoadSheddingLookalikes().empty());
        groups.push_back(std::move(group));
      }
    }
    return groups;
  }

  // Whether the position is one of those the row's action index means.
  static bool IsOwn(const TModulesLink& row, const TModule* module, const std::string& position) {
    if (!row.Action || module != row.Action)
      return false;
    const std::vector<std::string> own = PositionsOfAction(*row.Action, row.ActionIndex);
    return std::find(own.begin(), own.end(), position) != own.end();
  }

  static bool IsOn(const TModulesLink& link, const TGroup& group) {
    return link.Action == group.Action && link.Action &&
           std::find(group.Triggers.begin(), group.Triggers.end(), link.Trigger) != group.Triggers.end() &&
           PositionsOfAction(*link.Action, link.ActionIndex) == group.Positions && link.TriggerAddress == group.Register;
  }

  // The register of a row's trigger entity; none for an index the trigger lacks.
  static std::optional<uint32_t> EntityRegister(const TModulesLink& link) {
    const std::map<int32_t, std::string> entities = EntitiesOf(*link.Trigger);
    const auto entity = entities.find(link.TriggerIndex);
    return entity == entities.end() ? std::nullopt : std::optional(RegisterOf(*link.Trigger, entity->second));
  }

  // The trigger's bits of the row's own entity, if it has some.
  static std::optional<TTriggerBits> OwnTriggerBits(const TModulesLink& link) {
    for (const TTriggerBits& bits : TriggerBitsOf(*link.Trigger))
      if (bits.Index == link.TriggerIndex)
        return bits;
    return std::nullopt;
  }

  // Whether the trigger holds the bit the row's entity needs set (none needed: holds).
  static bool TriggerHoldsBit(const TModulesLink& link) {
    const std::optional<TTriggerBits> bits = OwnTriggerBits(link);
    return !bits || (HeldValue(*link.Trigger, bits->Options).value_or(0) & bits->Linked) != 0;
  }

  // Whether the registers hold the row whole: its positions its entity's register, its trigger
  // its bit, a command side's automation what its action index writes.
  static bool WholeByRegisters(const TModulesLink& link) {
    const std::optional<uint32_t> entity = EntityRegister(link);
    const std::vector<std::string> positions = PositionsOfAction(*link.Action, link.ActionIndex);
    if (!entity || positions.empty() || !TriggerHoldsBit(link))
      return false;
    for (const std::string& position : positions)
      if (HeldValue(*link.Action, position) != *entity)
        return false;
    if (IsCommand(link.Action->GetModelType()))
      for (const TSide& side : SidesOfAction(link.ActionIndex))
        if (HeldValue(*link.Action, side.Automation) != side.Written)
          return false;
    return true;
  }

  // The positions a job of `row` must keep: every automation of a paired trigger that is not the
  // row's own, every position another row is on, and output 1 while it looks like load shedding
  // (unless the row's own).
  std::set<TPlace> KeptBy(const TModulesLink& row, const std::vector<TGroup>& groups) const {
    std::set<TPlace> kept;
    for (const TGroup& group : groups)
      if (!std::all_of(group.Positions.begin(), group.Positions.end(),
                       [&](const std::string& position) { return IsOwn(row, group.Action, position); }))
        for (const std::string& position : group.Positions)
          kept.insert({group.Action, position});
    for (const auto& other : Project.GetLinks())
      if (other.get() != &row && other->Action)
        for (const std::string& position : PositionsOfAction(*other->Action, other->ActionIndex))
          kept.insert({other->Action, position});
    if (!LoadSheddingLookalikes().empty() && !IsOwn(row, Outputs, "Map position 1"))
      kept.insert({Outputs, "Map position 1"});
    return kept;
  }

  // Whether the two modules stay paired once `row` is removed: the table pairs them and, where
  // they are the row's own two modules, another row joins them too (the row's removal unpairs
  // its modules when it was the last row of their pair).
  bool PairedAfterRemoval(const TModulesLink& row, const TModule* a, const TModule* b) const {
    if (!PairsModules(a, b))
      return false;
    const auto joins = [&](const TModulesLink& link) {
      return (link.Trigger == a && link.Action == b) || (link.Trigger == b && link.Action == a);
    };
    return !joins(row) || std::any_of(Project.GetLinks().begin(), Project.GetLinks().end(), [&](const auto& other) {
      return other.get() != &row && joins(*other);
    });
  }

  // A trigger's bits that a job of `row` must leave: those serving a register that a position of
  // a module paired with the trigger holds, other than the row's own positions; for a removal,
  // only on a module that stays paired with the trigger once the row is gone.
  struct TProtectedBits {
    const TModule* Trigger;
    TTriggerBits Bits;
  };
  std::vector<TProtectedBits> ProtectedBy(const TModulesLink& row, bool removal) const {
    std::vector<TProtectedBits> held;
    for (const TModule* trigger : Triggers)
      for (const TTriggerBits& bits : TriggerBitsOf(*trigger)) {
        const uint32_t served = RegisterOf(*trigger, bits.Entity);
        const bool followed = std::any_of(Actions.begin(), Actions.end(), [&](const TModule* action) {
          if (removal ? !PairedAfterRemoval(row, trigger, action) : !PairsModules(trigger, action))
            return false;
          for (const std::string& position : PositionsOf(*action))
            if (HeldValue(*action, position) == served && !IsOwn(row, action, position))
              return true;
          return false;
        });
        if (followed)
          held.push_back({trigger, bits});
      }
    return held;
  }

  // The linked bit of the row's trigger entity (a protection entity's is its trip unit's first
  // event's) that the row's removal must clear: set, no other row on that entity (or on its
  // trigger placed nowhere), no position of a module still paired with the trigger once the row
  // is gone following it (`protectedBits`), and no output 1 that looks like the entity's event's
  // load shedding.
  std::optional<TTriggerBits> ClearedByRemoval(const TModulesLink& row,
                                               const std::vector<TProtectedBits>& protectedBits) const {
    if (!row.Trigger || !row.DrivesAction)
      return std::nullopt;
    const int32_t index = row.Trigger == Trip && row.TriggerIndex >= 20 ? 1 : row.TriggerIndex;
    std::optional<TTriggerBits> own;
    for (const TTriggerBits& bits : TriggerBitsOf(*row.Trigger))
      if (bits.Index == index)
        own = bits;
    if (!own || !HeldValue(*row.Trigger, own->Options) || (*HeldValue(*row.Trigger, own->Options) & own->Linked) == 0)
      return std::nullopt;
    const bool heldElsewhere = std::any_of(Project.GetLinks().begin(), Project.GetLinks().end(), [&](const auto& other) {
      return other.get() != &row && other->Trigger == row.Trigger &&
             (other->TriggerIndex == index || other->TriggerIndex == 0);
    });
    const bool followed = std::any_of(protectedBits.begin(), protectedBits.end(), [&](const TProtectedBits& held) {
      return held.Trigger == row.Trigger && held.Bits.Index == index;
    });
    const std::optional<uint32_t> output1 = HeldValue(*Outputs, "Map position 1");
    const std::optional<uint32_t> measure = HeldValue(*row.Trigger, "Measure Ev1");
    const bool loadSheddingLike = index == 1 && output1 && measure && *output1 == (*measure & 0xFF00);
    if (heldElsewhere || followed || loadSheddingLike)
      return std::nullopt;
    return own;
  }

  // ---- Carrying out a job and judging what it changed ----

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
  // Whether the variable holds, under the mask, what it held.
  static bool Same(const TVariable& variable, const THeld& was, uint32_t mask = ~0u) {
    return variable.IsValid() == was.Valid && variable.HoldsNoValue() == was.NoValue &&
           (!was.Valid || variable.GetUnsigned(mask) == (was.Value & mask));
  }

  // Carries a job of `row` out on the project's values (as offline), checks what it changed
  // against `check` and puts the values back.
  void Judge(const TLinkWrites& writes, const std::function<void(const std::map<const TVariable*, THeld>&)>& check) {
    const auto before = Snapshot();
    ApplyLinkWrites(writes, false);
    check(before);
    Restore(before);
  }

  // A removal or a time edit: of the map positions and automations only the row's own change, or
  // a position of its modules that no one keeps is emptied; protected trigger bits stay (a time
  // edit may set its own trigger's); a load-shedding-like meter's event stays unless the row's.
  void ExpectJobKeeps(const TModulesLink& row, const std::vector<TGroup>& groups, const TLinkWrites& writes,
                      bool timeEdit) {
    const std::set<TPlace> kept = KeptBy(row, groups);
    const std::vector<TProtectedBits> protectedBits = ProtectedBy(row, !timeEdit);
    const std::string where = (timeEdit ? "time edit" : "removal") + std::string(" of row ") + Name(row) + " ";
    Judge(writes, [&](const auto& before) {
      for (const TModule* action : Actions)
        for (const std::string& position : PositionsOf(*action)) {
          const TVariable& variable = *action->FindVariable(position);
          if (Same(variable, before.at(&variable)))
            continue;
          const bool mayEmpty = action == row.Action || (action == row.Trigger && action->GetModelType() == InputsType &&
                                                         position == "Map position " + std::to_string(row.TriggerIndex));
          EXPECT_TRUE(!kept.count({action, position}) && (IsOwn(row, action, position) || (mayEmpty && variable.HoldsNoValue())))
              << where << "changed " << std::hex << action->Id << " " << position << ": 0x" << before.at(&variable).Value
              << " -> 0x" << variable.GetUnsigned(~0u) << (variable.HoldsNoValue() ? " (no value)" : "");
        }
      for (const TModule* action : Actions)
        if (IsCommand(action->GetModelType()))
          for (const char* side : {"Open", "Close"}) {
            const TVariable& automation = *action->FindVariable(std::string("Automation ") + side);
            EXPECT_TRUE(Same(automation, before.at(&automation)) ||
                        (action == row.Action && !kept.count({action, std::string("Map position ") + side})))
                << where << "changed " << std::hex << action->Id << " Automation " << side << ": "
                << before.at(&automation).Value << " -> " << automation.GetUnsigned(~0u);
          }
      for (const auto& [trigger, bits] : protectedBits) {
        const TVariable& options = *trigger->FindVariable(bits.Options);
        const THeld& was = before.at(&options);
        const uint32_t then = was.Value & bits.Bits, now = options.GetUnsigned(bits.Bits);
        const bool ownBits = trigger == row.Trigger && bits.Index == row.TriggerIndex;
        EXPECT_TRUE(Same(options, was, bits.Bits) || (timeEdit && ownBits && options.IsValid() && (now & then) == then))
            << where << "changed " << std::hex << trigger->Id << " " << bits.Options << " under 0x" << bits.Bits
            << " while a position follows " << bits.Entity << ": 0x" << was.Value << " -> 0x" << options.GetUnsigned(~0u);
      }
      if (!timeEdit)
        if (const std::optional<TTriggerBits> bits = ClearedByRemoval(row, protectedBits)) {
          const TVariable& options = *row.Trigger->FindVariable(bits->Options);
          EXPECT_EQ(options.GetUnsigned(bits->Linked), 0u)
              << where << "left " << std::hex << row.Trigger->Id << " " << bits->Options << " under 0x" << bits->Linked
              << " with nothing left to route " << bits->Entity << ": 0x" << options.GetUnsigned(~0u);
        }
      for (const TModule* meter : LoadSheddingLookalikes())
        if (!(row.Trigger == meter && row.TriggerIndex == 1))
          for (const char* name : {"Measure Ev1", "Options Ev1"}) {
            const TVariable& variable = *meter->FindVariable(name);
            EXPECT_TRUE(Same(variable, before.at(&variable)))
                << where << "changed " << std::hex << meter->Id << " " << name
                << " while output 1 looks like its load shedding";
          }
    });
  }

  // A save with nothing changed of a row the registers hold whole changes nothing of the row:
  // its positions, its sides' automations, its trigger's options of its entity and a first
  // event's measure.
  void ExpectUnchangedSaveKeepsRow(const TModulesLink& row, const TLinkWrites& writes) {
    struct TOwn {
      const TModule* Module;
      std::string Name;
      uint32_t Mask;
    };
    std::vector<TOwn> own;
    for (const std::string& position : PositionsOfAction(*row.Action, row.ActionIndex))
      own.push_back({row.Action, position, ~0u});
    if (IsCommand(row.Action->GetModelType()))
      for (const TSide& side : SidesOfAction(row.ActionIndex))
        own.push_back({row.Action, side.Automation, ~0u});
    if (const std::optional<TTriggerBits> bits = OwnTriggerBits(row)) {
      // An input's used bit is not a link's: a save may set it.
      own.push_back({row.Trigger, bits->Options, row.Trigger->GetModelType() == InputsType ? 0x2Fu : ~0u});
      if (row.Trigger->GetModelType() != InputsType)
        own.push_back({row.Trigger, "Measure Ev1", ~0u});
    }
    Judge(writes, [&](const auto& before) {
      for (const TOwn& held : own) {
        const TVariable& variable = *held.Module->FindVariable(held.Name);
        EXPECT_TRUE(Same(variable, before.at(&variable), held.Mask))
            << "a save with nothing changed of whole row " << Name(row) << " changed " << std::hex << held.Module->Id
            << " " << held.Name << ": 0x" << before.at(&variable).Value << " -> 0x" << variable.GetUnsigned(~0u);
      }
    });
  }

  static std::string Name(const TModulesLink& link) {
    std::ostringstream text;
    text << std::hex << (link.Trigger ? link.Trigger->Id : 0) << "->" << (link.Action ? link.Action->Id : 0) << std::dec
         << " trigger " << link.TriggerIndex << " action " << link.ActionIndex;
    return text.str();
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

  // Runs `check` on every read of every draw (some draws read the table twice in a row), with
  // the draw described on a failure; stops at the first draw that fails.
  void ForEachRead(const std::function<void()>& check) {
    std::mt19937 random(Seed);
    for (int draw = 0; draw < Draws && !HasFailure(); ++draw) {
      Draw(random);
      const bool readAgain = random() % 100 < 35;
      for (int read = 1; read <= (readAgain ? 2 : 1) && !HasFailure(); ++read) {
        if (read == 2)
          Import();
        SCOPED_TRACE("draw " + std::to_string(draw) + " of seed " + std::to_string(Seed) + ", read " +
                     std::to_string(read) + "\n" + Describe());
        check();
      }
    }
  }

  TModule *Inputs, *MeterA, *MeterB, *Outputs, *Trip, *Remote, *Breaker, *Contactor;
  std::vector<TModule*> Modules, Actions, Triggers;
  std::vector<std::pair<TModule*, TModule*>> Pairs;
  TFieldLinkTable Table;
  std::string ListedBefore;
};

TEST_F(LinkAutomationsTest, EveryAutomationOfAPairedTriggerIsOneRow) {
  ForEachRead([&] {
    const std::vector<TGroup> groups = Groups();
    for (const TGroup& group : groups) {
      const auto rows = std::count_if(Project.GetLinks().begin(), Project.GetLinks().end(),
                                      [&](const auto& link) { return IsOn(*link, group); });
      const std::string positions = group.Positions.size() == 1 ? group.Positions[0] : "Open + Close";
      if (group.AtMostOnce)
        EXPECT_LE(rows, 1) << std::hex << group.Action->Id << " " << positions << " holding 0x" << group.Register;
      else
        EXPECT_EQ(rows, 1) << std::hex << group.Action->Id << " " << positions << " holding 0x" << group.Register;
    }
    for (const auto& link : Project.GetLinks()) {
      if (!link->Action)
        continue;
      const std::vector<std::string> positions = PositionsOfAction(*link->Action, link->ActionIndex);
      const auto overlapped = std::count_if(groups.begin(), groups.end(), [&](const TGroup& group) {
        return group.Action == link->Action && std::any_of(positions.begin(), positions.end(), [&](const std::string& p) {
                 return std::find(group.Positions.begin(), group.Positions.end(), p) != group.Positions.end();
               });
      });
      EXPECT_LE(overlapped, 1) << "row " << Name(*link) << " is on several automations";
      // A row listed whole holds its trigger's entity on its positions, and its trigger's bit.
      if (!link->NotWhole && !link->Unpaired && link->Trigger && link->TriggerIndex != 0 && link->ActionIndex != 0) {
        EXPECT_EQ(EntityRegister(*link), std::optional<uint32_t>(link->TriggerAddress)) << "row " << Name(*link);
        for (const std::string& position : positions)
          EXPECT_EQ(HeldValue(*link->Action, position), std::optional<uint32_t>(link->TriggerAddress))
              << "row " << Name(*link) << " " << position;
        EXPECT_TRUE(TriggerHoldsBit(*link)) << "row " << Name(*link) << " listed whole without its trigger's bit";
      }
    }
  });
}

TEST_F(LinkAutomationsTest, NoJobOfARowTakesWhatOthersHoldOrWhatFollowsATrigger) {
  ForEachRead([&] {
    const std::vector<TGroup> groups = Groups();
    for (const auto& link : Project.GetLinks()) {
      ExpectJobKeeps(*link, groups, PlanLinkClear(*link, true), false);
      if (!link->Trigger || !link->Action || link->TriggerIndex == 0 || link->ActionIndex == 0)
        continue;
      TSaveRefusal refusal;
      const TLinkWrites writes = PlanLinkSave(TimeEdit(*link), &refusal);
      EXPECT_EQ(writes.empty(), refusal.Refused()) << "time edit of row " << Name(*link);
      ExpectJobKeeps(*link, groups, writes, true);
      if (WholeByRegisters(*link)) {
        // Opened and saved with nothing changed.
        TLinkSettings unchanged = TimeEdit(*link);
        unchanged.Output = unchanged.Contactor = {false, 0, false, 0};
        unchanged.Breaker[0] = unchanged.Breaker[1] = unchanged.Breaker[2] = unchanged.Output;
        ExpectUnchangedSaveKeepsRow(*link, PlanLinkSave(unchanged));
      }
    }
  });
}

} // namespace
