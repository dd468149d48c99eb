// The one rule that says who owns an action module's map positions and a meter's first event.
#include "field/LinkOwners.h"

#include "field/ModelTypes.h"
#include "field/Module.h"
#include "field/ModuleSet.h"
#include "field/ModuleSets.h"
#include "field/ModulesLink.h"
#include "field/Variable.h"

#include <algorithm>

namespace linkowners {
namespace {

constexpr int32_t InputModule = 22;
constexpr int32_t OutputModule = 30;
constexpr int32_t TripUnitWithEvents = 1011;
// "No value" of a map position and of an event's measure.
constexpr uint32_t NoValue = 0x8000;
const char* const LoadSheddingPosition = "Map position 1";

bool IsCommand(int32_t type) { return type == 31 || type == 32 || type == 33; }
bool HasMeterEvent(int32_t type) { return IsMeterModelType(type) || type == TripUnitWithEvents; }

// A register that is known to hold nothing: its "no value", or 0 (never set).
bool KnownFree(const TVariable* variable) {
  if (!variable || variable->HoldsNoValue())
    return true;
  if (!variable->IsValid())
    return false;
  const uint32_t value = variable->GetUnsigned(TVariable::AllBits);
  return value == 0 || value == NoValue;
}

// The meters of the set whose first event load shedding can use.
template <typename Visit>
void ForEachLoadSheddingMeter(const TModuleSet& set, Visit visit) {
  for (const auto& module : set.GetModules())
    if (IsMeterModelType(module->GetModelType()) && module->FindVariable("Measure Ev1"))
      visit(*module);
}

bool IsLoadSheddingPosition(const TModule& module, std::string_view position) {
  const TModuleSet* set = module.GetSet();
  return position == LoadSheddingPosition && set && LoadSheddingOutputs(*set) == &module;
}

// The ends of a link that say which registers it holds.
struct TEnds {
  const TModule* Trigger;
  int32_t TriggerIndex;
  const TModule* Action;
  int32_t ActionIndex;
  // The positions a listed link holds beside its action (TModulesLink::StrayPositions); none
  // for a link as a save leaves it.
  const std::vector<std::string>* Stray = nullptr;
};
TEnds EndsOf(const TModulesLink& link) {
  return {link.Trigger, link.TriggerIndex, link.Action, link.ActionIndex, &link.StrayPositions};
}

bool HoldsMapPosition(const TEnds& ends, const TModule& module, std::string_view position) {
  if (ends.Action != &module)
    return false;
  const std::vector<std::string> held = MapPositionsOfAction(module, ends.ActionIndex);
  return std::find(held.begin(), held.end(), position) != held.end() ||
         (ends.Stray && std::find(ends.Stray->begin(), ends.Stray->end(), position) != ends.Stray->end());
}
bool HoldsMeterEvent(const TEnds& ends, const TModule& meter) {
  return ends.Trigger == &meter && ends.TriggerIndex == 1 && HasMeterEvent(meter.GetModelType());
}

// The links of the module's list, and the saved link as the save leaves it, whose ends hold a
// register: the saved link first, then the others in the project's order.
template <typename Holds>
std::vector<const TModulesLink*> Holders(const TModule& module, const TSavedLink* saved, Holds holds) {
  std::vector<const TModulesLink*> holders;
  if (saved && holds(TEnds{saved->Trigger, saved->TriggerIndex, saved->Action, saved->ActionIndex}))
    holders.push_back(saved->Link);
  for (const TModulesLink* link : module.GetLinks())
    if ((!saved || link != saved->Link) && holds(EndsOf(*link)))
      holders.push_back(link);
  return holders;
}

std::vector<const TModulesLink*> MapPositionHolders(const TModule& module, std::string_view position,
                                                    const TSavedLink* saved) {
  return Holders(module, saved, [&](const TEnds& ends) { return HoldsMapPosition(ends, module, position); });
}
std::vector<const TModulesLink*> MeterEventHolders(const TModule& meter, const TSavedLink* saved) {
  return Holders(meter, saved, [&](const TEnds& ends) { return HoldsMeterEvent(ends, meter); });
}

// A listed link whose place on the module's side is not known (the read-back found none): it
// may hold any map position of its action module, or its trigger's event and trigger bits. The
// link a save places is placed.
const TModulesLink* NotPlacedOn(const TModule& module, bool actionSide, const TSavedLink* saved) {
  for (const TModulesLink* link : module.GetLinks()) {
    if (saved && link == saved->Link)
      continue;
    if (actionSide ? link->Action == &module && link->ActionIndex == 0 && link->DrivesAction
                   : link->Trigger == &module && link->TriggerIndex == 0)
      return link;
  }
  return nullptr;
}

// The owner "a link" when links hold the register, or one whose place is not known may.
std::optional<TOwner> LinkOwner(std::vector<const TModulesLink*> holders, const TModulesLink* notPlaced) {
  if (holders.empty() && notPlaced)
    holders.push_back(notPlaced);
  if (holders.empty())
    return std::nullopt;
  TOwner owner(TOwnerKind::Link);
  owner.Links = std::move(holders);
  owner.Link = owner.Links.front();
  return owner;
}

// The listed links that keep the map position for an automation the read-back could not list.
std::optional<TOwner> KeptOwner(const TModule& module, std::string_view position) {
  std::vector<const TModulesLink*> keepers;
  for (const TModulesLink* link : module.GetLinks())
    if (link->Action == &module &&
        std::find(link->KeptPositions.begin(), link->KeptPositions.end(), position) != link->KeptPositions.end())
      keepers.push_back(link);
  std::optional<TOwner> owner = LinkOwner(std::move(keepers), nullptr);
  if (owner)
    owner->Kept = true;
  return owner;
}

// The modules that a listed link pairs with the trigger, either way round.
std::vector<const TModule*> PairedModules(const TModule& trigger) {
  std::vector<const TModule*> paired;
  for (const TModulesLink* link : trigger.GetLinks()) {
    const TModule* other = link->Trigger == &trigger ? link->Action : link->Trigger;
    if (other && other != &trigger && std::find(paired.begin(), paired.end(), other) == paired.end())
      paired.push_back(other);
  }
  return paired;
}

// Whether the save writes the map position: every position of its new action and, on that same
// module, every position the link held before.
bool SaveWrites(const TSavedLink& saved, const TModule& module, const std::string& position) {
  if (saved.Action != &module)
    return false;
  const std::vector<std::string> now = MapPositionsOfAction(module, saved.ActionIndex);
  return std::find(now.begin(), now.end(), position) != now.end() ||
         HoldsMapPosition(EndsOf(*saved.Link), module, position);
}

// The map positions of the modules paired with the trigger that hold the register of its
// entity `entity`; `afterSaving`: those the save leaves as they are.
std::vector<TMapPosition> PositionsFollowing(const TModule& trigger, const std::string& entity,
                                                  const TSavedLink* afterSaving) {
  std::vector<TMapPosition> following;
  const TVariable* variable = trigger.FindVariable(entity);
  if (!variable)
    return following;
  const uint32_t address = variable->GetDefinition().Register;
  for (const TModule* module : PairedModules(trigger))
    for (const std::string& name : MapPositionsOfModule(*module)) {
      const TVariable* position = module->FindVariable(name);
      if (position && position->CountsAsValid() && position->GetUnsigned(TVariable::AllBits) == address &&
          !(afterSaving && SaveWrites(*afterSaving, *module, name)))
        following.push_back({module, name});
    }
  return following;
}

} // namespace

const TModulesLink* TOwner::Other(const TModulesLink* link) const {
  for (const TModulesLink* holder : Links)
    if (holder != link)
      return holder;
  return nullptr;
}

bool TOwner::HeldBy(const TModulesLink* link) const {
  return std::find(Links.begin(), Links.end(), link) != Links.end();
}

bool TOwner::FollowedBeside(const TModulesLink* link) const {
  if (LoadSheddingFollows)
    return true;
  const bool pairingEnds = link && !PairingOutlivesRemoval(*link);
  return std::any_of(Following.begin(), Following.end(), [&](const TMapPosition& position) {
    if (!link)
      return true;
    const bool onLinkedModule = position.Module == link->Trigger || position.Module == link->Action;
    return !HoldsMapPosition(EndsOf(*link), *position.Module, position.Name) && !(pairingEnds && onLinkedModule);
  });
}

// The listed links of the link's modules other than itself that join the same two modules.
template <typename Accept>
bool AnotherJoins(const TModulesLink& link, Accept accept) {
  const TModule* module = link.Trigger ? link.Trigger : link.Action;
  if (!module)
    return false;
  return std::any_of(module->GetLinks().begin(), module->GetLinks().end(), [&](const TModulesLink* other) {
    return other != &link && other->JoinsSameModules(link) && accept(*other);
  });
}

bool PairedForAnother(const TModulesLink& link) {
  return AnotherJoins(link, [](const TModulesLink& other) { return other.DrivesAction && !other.Unpaired; });
}

bool RemovalUnpairs(const TModulesLink& link) {
  return link.DrivesAction && !link.Unpaired && !PairedForAnother(link);
}

bool PairingOutlivesRemoval(const TModulesLink& link) {
  return !RemovalUnpairs(link) && AnotherJoins(link, [](const TModulesLink&) { return true; });
}

bool LinksKnown(const TModuleSets& project, bool online) {
  return project.LinksKnown || (!online && !project.MayHoldFieldLinks);
}

std::vector<std::string> MapPositionsOfModule(const TModule& action) {
  const int32_t type = action.GetModelType();
  if (IsCommand(type))
    return {"Map position Open", "Map position Close"};
  const int32_t count = type == InputModule ? 3 : type == OutputModule ? 2 : 0;
  std::vector<std::string> names;
  for (int32_t i = 1; i <= count; ++i)
    names.push_back("Map position " + std::to_string(i));
  return names;
}

std::vector<std::string> MapPositionsOfAction(const TModule& action, int32_t actionIndex) {
  const int32_t type = action.GetModelType();
  if ((type == InputModule && actionIndex >= 1 && actionIndex <= 3) ||
      (type == OutputModule && actionIndex >= 1 && actionIndex <= 2))
    return {"Map position " + std::to_string(actionIndex)};
  if (!IsCommand(type))
    return {};
  switch (actionIndex) {
  case 1: return {"Map position Open"};
  case 2: return {"Map position Close"};
  case 3:
  case 4: return {"Map position Open", "Map position Close"};
  default: return {};
  }
}

std::vector<std::string> HeldMapPositions(const TModulesLink& link) {
  if (!link.Action)
    return {};
  std::vector<std::string> held = MapPositionsOfAction(*link.Action, link.ActionIndex);
  for (const std::string& name : link.StrayPositions)
    if (std::find(held.begin(), held.end(), name) == held.end())
      held.push_back(name);
  return held;
}

void HoldBeside(TModulesLink& link, const std::vector<std::string>& held) {
  link.StrayPositions.clear();
  if (!link.Action)
    return;
  const std::vector<std::string> own = MapPositionsOfAction(*link.Action, link.ActionIndex);
  for (const std::string& name : held)
    if (std::find(own.begin(), own.end(), name) == own.end() &&
        std::find(link.StrayPositions.begin(), link.StrayPositions.end(), name) == link.StrayPositions.end())
      link.StrayPositions.push_back(name);
}

TModulesLink* LinkOnMapPosition(const TModule& module, std::string_view position, const TModulesLink* except) {
  for (TModulesLink* link : module.GetLinks())
    if (link != except && HoldsMapPosition(EndsOf(*link), module, position))
      return link;
  return nullptr;
}

const TModulesLink* KeeperOfMapPosition(const TModule& module, std::string_view position) {
  const std::optional<TOwner> owner = KeptOwner(module, position);
  return owner ? owner->Link : nullptr;
}

std::vector<TModulesLink*> LinksOnMeterEvent(const TModule& meter) {
  std::vector<TModulesLink*> links;
  for (TModulesLink* link : meter.GetLinks())
    if (HoldsMeterEvent(EndsOf(*link), meter))
      links.push_back(link);
  return links;
}

TModule* LoadSheddingOutputs(const TModuleSet& set) { return set.FindModuleByType(OutputModule); }

std::optional<bool> LoadSheddingValuesMatch(const TModule& meter) {
  const TModule* outputs = meter.GetSet() ? LoadSheddingOutputs(*meter.GetSet()) : nullptr;
  const TVariable* map = outputs ? outputs->FindVariable(LoadSheddingPosition) : nullptr;
  const TVariable* measure = meter.FindVariable("Measure Ev1");
  if (!map || !measure)
    return false;
  // Offline the project's values are what the user edits, whatever they hold.
  if (!map->CountsAsValid() || !measure->CountsAsValid()) {
    if (!map->IsKnown() || !measure->IsKnown())
      return std::nullopt;
    return false;
  }
  const uint32_t value = measure->GetUnsigned(TVariable::AllBits);
  return value != NoValue && LoadSheddingMapValue(value) != 0 &&
         map->GetUnsigned(TVariable::AllBits) == LoadSheddingMapValue(value);
}

bool LoadSheddingRegistersFree(const TModule& meter) {
  const TModule* outputs = meter.GetSet() ? LoadSheddingOutputs(*meter.GetSet()) : nullptr;
  if (!outputs || !KnownFree(meter.FindVariable("Measure Ev1")))
    return false;
  for (int32_t output = 1; output <= 2; ++output)
    if (!KnownFree(outputs->FindVariable("Map position " + std::to_string(output))))
      return false;
  return true;
}

TLoadSheddingState LoadSheddingState(const TModule& meter, bool linksKnown, const TSavedLink* afterSaving) {
  const TModule* outputs = meter.GetSet() ? LoadSheddingOutputs(*meter.GetSet()) : nullptr;
  if (!outputs || !MapPositionHolders(*outputs, LoadSheddingPosition, afterSaving).empty())
    return TLoadSheddingState::Off;
  // Links on the event: output 1 follows it beside them when the values say so. A save that
  // takes the event from load shedding alone ends load shedding instead (the page asks first):
  // only links that held the event already share it.
  if (!MeterEventHolders(meter, afterSaving).empty()) {
    const bool heldAlready = !afterSaving || !MeterEventHolders(meter, nullptr).empty();
    return linksKnown && heldAlready && LoadSheddingValuesMatch(meter).value_or(false)
               ? TLoadSheddingState::OnBesideLinks
               : TLoadSheddingState::Off;
  }
  if (!linksKnown)
    return TLoadSheddingState::LinksNotKnown;
  const std::optional<bool> match = LoadSheddingValuesMatch(meter);
  if (!match)
    return TLoadSheddingState::ValuesNotKnown;
  return *match ? TLoadSheddingState::On : TLoadSheddingState::Off;
}

const TModulesLink* LinkNotPlacedOnLoadShedding(const TModule& meter) {
  const TModule* outputs = meter.GetSet() ? LoadSheddingOutputs(*meter.GetSet()) : nullptr;
  const TModulesLink* link = NotPlacedOn(meter, false, nullptr);
  return link || !outputs ? link : NotPlacedOn(*outputs, true, nullptr);
}

TOwner MapPositionOwner(const TModule& module, std::string_view position, bool linksKnown, const TSavedLink* afterSaving) {
  if (auto owner = KeptOwner(module, position))
    return *owner;
  if (auto owner = LinkOwner(MapPositionHolders(module, position, afterSaving), NotPlacedOn(module, true, afterSaving)))
    return *owner;
  if (IsLoadSheddingPosition(module, position)) {
    bool loadShedding = false;
    ForEachLoadSheddingMeter(*module.GetSet(), [&](const TModule& meter) {
      loadShedding = loadShedding || FollowsEvent(LoadSheddingState(meter, linksKnown, afterSaving));
    });
    if (loadShedding)
      return {TOwnerKind::LoadShedding};
  }
  if (!linksKnown && !KnownFree(module.FindVariable(position)))
    return {TOwnerKind::Unknown};
  return {};
}

TOwner MeterEventOwner(const TModule& meter, bool linksKnown, const TSavedLink* afterSaving) {
  const TLoadSheddingState loadShedding = LoadSheddingState(meter, linksKnown, afterSaving);
  TOwner owner = [&]() -> TOwner {
    if (auto links = LinkOwner(MeterEventHolders(meter, afterSaving), NotPlacedOn(meter, false, afterSaving)))
      return *links;
    if (loadShedding == TLoadSheddingState::On)
      return {TOwnerKind::LoadShedding};
    if (!linksKnown && !KnownFree(meter.FindVariable("Measure Ev1")))
      return {TOwnerKind::Unknown};
    return {};
  }();
  owner.LoadSheddingFollows = FollowsEvent(loadShedding);
  owner.Following = PositionsFollowing(meter, "Event 1", afterSaving);
  return owner;
}

TOwner InputTriggerOwner(const TModule& inputs, int32_t index, bool linksKnown, const TSavedLink* afterSaving) {
  auto holds = [&](const TEnds& ends) { return ends.Trigger == &inputs && ends.TriggerIndex == index; };
  TOwner owner = [&]() -> TOwner {
    if (auto links = LinkOwner(Holders(inputs, afterSaving, holds), NotPlacedOn(inputs, false, afterSaving)))
      return *links;
    if (linksKnown)
      return {};
    const TVariable* options = inputs.FindVariable("Options " + std::to_string(index));
    const bool knownClear = !options || (options->IsValid() && (options->GetUnsigned(InputTriggerBit) == 0));
    return knownClear ? TOwner{} : TOwner{TOwnerKind::Unknown};
  }();
  owner.Following = PositionsFollowing(inputs, "Input " + std::to_string(index), afterSaving);
  return owner;
}

bool SeemsLoadShedding(const TModule& module, std::string_view position, const TModule* except) {
  if (!IsLoadSheddingPosition(module, position))
    return false;
  bool seems = false;
  ForEachLoadSheddingMeter(*module.GetSet(), [&](const TModule& meter) {
    seems = seems || (&meter != except && LoadSheddingValuesMatch(meter).value_or(false));
  });
  return seems;
}

bool MayWrite(const TOwner& owner, const TModulesLink* link) {
  return owner.Kind == TOwnerKind::None || (owner.Kind == TOwnerKind::Link && !owner.Kept && !owner.Other(link));
}

TSaveWrite TakeRegister(const TOwner& before, const TModulesLink* link, bool shared) {
  const bool otherLink = before.Kind == TOwnerKind::Link && (before.Kept || (before.Other(link) && !shared));
  return otherLink || before.Kind == TOwnerKind::Unknown ? TSaveWrite::Refuse : TSaveWrite::Write;
}

TSaveWrite GiveUpRegister(const TOwner& before, const TOwner& after, const TModulesLink* link) {
  if (before.Kept || after.Kept || after.FollowedBeside(nullptr))
    return TSaveWrite::Leave;
  if (after.Kind == TOwnerKind::Link)
    return after.Other(link) ? TSaveWrite::Leave : TSaveWrite::Write;
  if ((before.Kind == TOwnerKind::Link && before.HeldBy(link)) || after.Kind == TOwnerKind::None)
    return TSaveWrite::Write;
  return after.Kind == TOwnerKind::Unknown ? TSaveWrite::Refuse : TSaveWrite::Leave;
}

TSaveWrite ClearRegister(const TOwner& owner, const TModulesLink* link) {
  return MayWrite(owner, link) && !owner.FollowedBeside(link) ? TSaveWrite::Write : TSaveWrite::Leave;
}

std::vector<TModulesLink*> LinksInWayOfLoadShedding(const TModule& meter) {
  std::vector<TModulesLink*> links;
  auto add = [&links](TModulesLink* link) {
    if (link && std::find(links.begin(), links.end(), link) == links.end())
      links.push_back(link);
  };
  if (const TModule* outputs = meter.GetSet() ? LoadSheddingOutputs(*meter.GetSet()) : nullptr) {
    add(LinkOnMapPosition(*outputs, LoadSheddingPosition));
    for (TModulesLink* link : outputs->GetLinks())
      if (link->Action == outputs)
        add(link);
  }
  for (TModulesLink* link : LinksOnMeterEvent(meter))
    add(link);
  return links;
}

bool SaveMeetsLoadShedding(const TModule* trigger, int32_t triggerIndex, const TModule* action) {
  // Whether the installation's links are known or not, the values decide once no link of the
  // project (the edited one among them) holds output 1 or the event: the state as if they were.
  // Load shedding that shares its event with links meets a save as one alone does.
  auto meets = [](const TModule& meter) { return FollowsEvent(LoadSheddingState(meter, true)); };
  if (trigger && triggerIndex == 1 && IsMeterModelType(trigger->GetModelType()) && meets(*trigger))
    return true;
  bool met = false;
  if (action && action->GetSet() && LoadSheddingOutputs(*action->GetSet()) == action)
    ForEachLoadSheddingMeter(*action->GetSet(), [&](const TModule& meter) { met = met || meets(meter); });
  return met;
}

} // namespace linkowners
