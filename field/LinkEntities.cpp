// The eligibility rules of link modules and entities, and the entity lists of each model type.
#include "field/LinkEntities.h"

#include "field/LinkOwners.h"
#include "field/ModelTypes.h"
#include "field/Module.h"
#include "field/Variable.h"

#include <algorithm>
#include <array>
#include <functional>

namespace {

constexpr int32_t MaxContacts = 4;

// Treats three single model types and the range 49 to 54 as meters; those get the ten-alarm
// capacity and, in EntityList's default case, the measure event entity.
bool IsMeter(int32_t type) { return type == 35 || type == 36 || type == 44 || (type >= 49 && type <= 54); }

// Capacity is the number of links with Alarm set that a module may carry before IsTriggerAvailable
// refuses it: 3 for type 22, 10 for the meter types, 1 for any other.
int32_t AlarmCapacity(int32_t type) {
  if (type == 22)
    return 3;
  return IsMeter(type) ? 10 : 1;
}

// One fixed entity. Key and English fill the entity's text fields after the empty tag. Variable
// names the module variable that decides availability and register; null leaves both as the
// entity's defaults.
struct TNamedEntity {
  const char* Key;
  const char* English;
  const char* Variable;
};

// AddNamed numbers entries from its first index in array order, so reordering any of these tables
// changes the entity indexes that links store.
constexpr std::array<TNamedEntity, 3> BreakerStates{{{"BreakerOpened", "Open", "Opened"},
                                                     {"BreakerClosed", "Closed", "Closed"},
                                                     {"BreakerTripped", "Tripped", "Tripped"}}};
constexpr std::array<TNamedEntity, 3> DrawOutStates{{{"BreakerDrawOut", "Draw out", "Draw-out"},
                                                     {"BreakerInserted", "Inserted", "Inserted"},
                                                     {"BreakerTest", "Test", "Test"}}};
constexpr std::array<TNamedEntity, 3> SpringStates{{{"SpringDischarged", "Discharged", "Discharged"},
                                                    {"SpringCharged", "Charged", "Charged"},
                                                    {"SpringReadyToClose", "Ready to close", "Ready to close"}}};
constexpr std::array<TNamedEntity, 4> BreakerCommands{{{"BreakerActionOpen", "Open command", nullptr},
                                                       {"BreakerActionClose", "Close command", nullptr},
                                                       {"BreakerActionOpenClose", "Open + close command", nullptr},
                                                       {"BreakerActionCloseOpen", "Close + open command", nullptr}}};
constexpr std::array<TNamedEntity, 4> ContactorCommands{
    {{"ContactorActionOpen", "Open command", nullptr},
     {"ContactorActionClose", "Close command", nullptr},
     {"ContactorActionOpenClose", "Open + close command", nullptr},
     {"ContactorActionCloseOpen", "Close + open command", nullptr}}};
// Indexes 20 to 30, then the earth-leakage ones 31 to 33.
constexpr int32_t FirstProtectionIndex = 20;
// The first three entries repeat the breaker states, so a trip unit's list offers open, closed and
// tripped at indexes 20 to 22.
constexpr std::array<TNamedEntity, 11> ProtectionEvents{{
    {"BreakerOpened", "Open", "Opened"},
    {"BreakerClosed", "Closed", "Closed"},
    {"BreakerTripped", "Tripped", "Tripped"},
    {"ProtPAlarmOverload", "Overload prealarm", "pAlarm OvLoad"},
    {"ProtAlarmOverload", "Overload alarm", "Alarm OvLoad"},
    {"ProtAlarmOvertemp", "Over temperature", "Alarm OvTemp"},
    {"ProtTrippedOverload", "Tripped overload", "Tripped OvLoad"},
    {"ProtTrippedShortCircuit", "Tripped short-circuit", "Tripped ShCi"},
    {"ProtTrippedDeviceProt", "Tripped device protection", "Tripped DevPr"},
    {"ProtTrippedEarthFault", "Tripped earth fault", "Tripped EaFlt"},
    {"ProtTrippedOvertemp", "Tripped over temperature", "Tripped OvTemp"}}};
// These are numbered right after ProtectionEvents: 20 + 11 gives 31, so they take 31 to 33.
constexpr std::array<TNamedEntity, 3> EarthLeakageEvents{
    {{"ProtPAlarmEarthLeakage", "Earth leakage prealarm", "pAlarm EaLk"},
     {"ProtAlarmEarthLeakage", "Earth leakage alarm", "Alarm EaLk"},
     {"ProtTrippedEarthLeakage", "Tripped earth leakage", "Tripped EaLk"}}};

// Holds a reference to the module, so the module must outlive the list; each named variable is
// looked up on that module as its entity is added.
class TEntityList {
public:
  TEntityList(const TModule& module) : Module(module) {}

  // If a variable name is given, Available follows whether the module has it, and Register takes
  // its definition's register, or 0 when it is missing. Without a name, the entity goes in as
  // given.
  void Add(TLinkEntity entity, const char* variable) {
    if (variable) {
      const TVariable* found = Module.FindVariable(variable);
      entity.Available = found != nullptr;
      entity.Register = found ? found->GetDefinition().Register : 0;
    }
    Entities.push_back(std::move(entity));
  }
  // The tag reads word, index and "Tag", for example "Input 2 Tag"; the index is also the entity's
  // index.
  void AddTagged(const std::string& word, int32_t index, const std::string& variable) {
    Add({word + " " + std::to_string(index) + " Tag", "", "", index}, variable.c_str());
  }
  template <size_t N>
  void AddNamed(const std::array<TNamedEntity, N>& entities, int32_t firstIndex) {
    for (size_t i = 0; i < N; ++i)
      Add({"", entities[i].Key, entities[i].English, firstIndex + static_cast<int32_t>(i)}, entities[i].Variable);
  }
  // On the action side, an entity whose map positions another link holds, or a link keeps for
  // an automation that is not listed, cannot be chosen: the link would take them from it.
  void MarkHeldActions(const TModulesLink* working) {
    // Runs over the finished list and only ever clears Available. One held position is enough, and
    // an entity already lacking its variable stays unavailable.
    for (TLinkEntity& entity : Entities)
      for (const std::string& position : linkowners::MapPositionsOfAction(Module, entity.Index))
        if (linkowners::LinkOnMapPosition(Module, position, working) || linkowners::KeeperOfMapPosition(Module, position))
          entity.Available = false;
  }

  std::vector<TLinkEntity> Entities;

private:
  const TModule& Module;
};

// Whether the list offers a trigger entity: free for the link, or any when every entry is asked.
using TTriggerOffered = std::function<bool(int32_t index)>;

// The entities of meters and trip units.
void AddMeterEntities(TEntityList& list, bool event, bool protection, bool earthLeakage, const TTriggerOffered& offered) {
  // Only the event entity at index 1 passes through `offered`. The protection and earth-leakage
  // entries are added without that filter, on either side.
  if (event && offered(1))
    list.Add({"", "MeasureEvent", "Event", 1}, "Event 1");
  if (protection)
    list.AddNamed(ProtectionEvents, FirstProtectionIndex);
  if (earthLeakage)
    list.AddNamed(EarthLeakageEvents, FirstProtectionIndex + static_cast<int32_t>(ProtectionEvents.size()));
}

} // namespace

// The module the edited link already triggers from is always accepted. Otherwise its alarm links
// must number fewer than the capacity: type 22 with 3 alarm links is refused. With `exclusive`,
// any link on it that drives an action also refuses it.
bool IsTriggerAvailable(const TModule& module, const TModulesLink* working, bool exclusive) {
  if (working && working->Trigger == &module)
    return true;
  const auto& links = module.GetLinks();
  auto alarms = std::count_if(links.begin(), links.end(), [](const TModulesLink* l) { return l->Alarm; });
  if (alarms >= AlarmCapacity(module.GetModelType()))
    return false;
  return !(exclusive && std::any_of(links.begin(), links.end(), [](const TModulesLink* l) { return l->DrivesAction; }));
}

// An index matching the edited link's trigger index is free. Otherwise any link on the module
// using that index blocks it; with `exclusive`, only such links that drive an action count.
bool IsTriggerEntityFree(const TModule& module, int32_t index, const TModulesLink* working, bool exclusive) {
  if (working && index == working->TriggerIndex)
    return true;
  const auto& links = module.GetLinks();
  return std::none_of(links.begin(), links.end(), [&](const TModulesLink* l) {
    return l->TriggerIndex == index && (!exclusive || l->DrivesAction);
  });
}

// An action module is taken if it is the edited link's action, or if none of its links drives an
// action.
bool IsActionAvailable(const TModule& module, const TModulesLink* working) {
  if (working && working->Action == &module)
    return true;
  const auto& links = module.GetLinks();
  return std::none_of(links.begin(), links.end(), [](const TModulesLink* l) { return l->DrivesAction; });
}

// Reads Contacts signed over all bits and clamps it to 0..4, so a reading of 7 gives 4 contact
// entities; a missing variable gives 0.
int32_t ContactCount(const TModule& module) {
  const TVariable* contacts = module.FindVariable("Contacts");
  return contacts ? std::clamp(contacts->GetSigned(TVariable::AllBits), 0, MaxContacts) : 0;
}

namespace {

// The entries of a module's list on one side, those of the trigger side that `offered` lets through.
TEntityList EntityList(const TModule& module, bool triggerSide, const TTriggerOffered& offered) {
  TEntityList list(module);
  int32_t type = module.GetModelType();
  switch (type) {
  case 22:
    // Type 22 lists entities 1 to 3 on both sides. The action side checks map-position variables;
    // the trigger side checks input variables and keeps only the indexes `offered` lets through.
    for (int32_t j = 1; j <= 3; ++j)
      if (!triggerSide)
        list.AddTagged("Input", j, "Map position " + std::to_string(j));
      else if (offered(j))
        list.AddTagged("Input", j, "Input " + std::to_string(j));
    break;
  case 23:
  case 29:
    list.AddNamed(BreakerStates, 1);
    break;
  case 24:
    list.AddNamed(DrawOutStates, 1);
    break;
  case 25:
    list.AddNamed(SpringStates, 1);
    break;
  case 30:
    for (int32_t j = 1; j <= 2; ++j)
      list.AddTagged("Output", j, "Map position " + std::to_string(j));
    break;
  case 31:
    list.AddNamed(BreakerCommands, 1);
    break;
  case 32:
  case 33:
  case 37:
    // These types differ by side. The action side gets the contactor commands; the trigger side
    // gets one tagged entity per contact that ContactCount reports.
    if (!triggerSide)
      list.AddNamed(ContactorCommands, 1);
    else
      for (int32_t k = 1; k <= ContactCount(module); ++k)
        list.AddTagged("Contact", k, "Contact " + std::to_string(k));
    break;
  case 46:
    list.Add({"", "GeneralTripped", "Tripped", 1}, "Tripped");
    break;
  case 1000:
  case 1001:
  case 1010:
    AddMeterEntities(list, false, true, false, offered);
    break;
  case 1002:
  case 1003:
    AddMeterEntities(list, false, true, true, offered);
    break;
  case 1011:
    AddMeterEntities(list, true, true, false, offered);
    break;
  // A type matched neither here nor by IsMeter yields an empty list.
  default:
    if (IsMeter(type))
      AddMeterEntities(list, true, false, false, offered);
    break;
  }
  return list;
}

} // namespace

// The filter applies IsTriggerEntityFree in exclusive mode, so indexes used by other
// action-driving links are left out. The action side lists everything, then greys out entities
// whose map positions are held elsewhere.
std::vector<TLinkEntity> LinkEntities(const TModule& module, bool triggerSide, const TModulesLink* working) {
  TEntityList list =
      EntityList(module, triggerSide, [&](int32_t index) { return IsTriggerEntityFree(module, index, working, true); });
  if (!triggerSide)
    list.MarkHeldActions(working);
  return list.Entities;
}

std::optional<TLinkEntity> FindLinkEntity(const TModule& module, bool triggerSide, int32_t index) {
  // Uses an accept-all filter, so an entity other links hold is still found. It returns the first
  // entity with a matching index, or nullopt.
  const TEntityList list = EntityList(module, triggerSide, [](int32_t) { return true; });
  for (const TLinkEntity& entity : list.Entities)
    if (entity.Index == index)
      return entity;
  return std::nullopt;
}

const TVariable* TriggerVariableAt(const TModule& module, uint16_t address) {
  for (const auto& variable : module.GetVariables()) {
    const TVariableDefinition& definition = variable->GetDefinition();
    // Strips the optional bit before comparing, so optional and required discrete inputs at the
    // same register both match; the first such variable wins, and nullptr is returned when none
    // does.
    if ((definition.FunctionCode & ~functioncode::OptionalBit) == functioncode::DiscreteInputs &&
        definition.Register == address)
      return variable.get();
  }
  return nullptr;
}
