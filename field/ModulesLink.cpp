// The links of the project: the container's list that owns them, the modules' lists that name
// them, and the rules that say which module may be the trigger and which the action.
#include "field/ModulesLink.h"

#include "field/Module.h"
#include "field/ModuleSet.h"
#include "field/ModuleSets.h"

#include <algorithm>
#include <initializer_list>

namespace {

bool IsOneOf(int32_t type, std::initializer_list<int32_t> types) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

// Meters and breakers with a trip unit: the triggers whose events an input module can alarm on.
bool IsMeasuringType(int32_t type) {
  return IsOneOf(type, {35, 36, 44, 1000, 1001, 1002, 1003, 1010, 1011}) || (type >= 49 && type <= 54);
}

constexpr int32_t InputModuleType = 22;
constexpr int32_t ContactorType = 33; // four contacts with a contactor command

} // namespace

TModulesLink* TModuleSets::AddLink(std::unique_ptr<TModulesLink> link) {
  TModulesLink* added = link.get();
  {
    TWriteLock guard(Lock);
    Links.push_back(std::move(link));
    if (added->Trigger) added->Trigger->Links.push_back(added);
    if (added->Action) added->Action->Links.push_back(added);
  }
  Modified = true;
  return added;
}

void TModuleSets::DeleteLink(TModulesLink* link) {
  {
    TWriteLock guard(Lock);
    auto it = std::find_if(Links.begin(), Links.end(), [link](const auto& l) { return l.get() == link; });
    if (it != Links.end()) {
      NoteFreeing(FreedLinks);
      if (link->Trigger) link->Trigger->RemoveLink(link);
      if (link->Action) link->Action->RemoveLink(link);
      Links.erase(it);
    }
  }
  Modified = true;
}

void TModuleSets::ClearLinks() {
  TWriteLock guard(Lock);
  NoteFreeing(FreedLinks);
  DropLinks();
}

void TModuleSets::DropLinks() {
  TWriteLock guard(Lock);
  for (const auto& set : Sets) {
    TReadLock setGuard(set->GetLock());
    for (const auto& module : set->GetModules()) module->ClearLinks();
  }
  // Freed from the last to the first, and the list emptied before the lock is released, so
  // that no reader meets a freed link.
  while (!Links.empty()) Links.pop_back();
  LinksKnown = false;
}

void TModuleSets::DeleteLinksOfModule(const TModule* module) {
  TWriteLock guard(Lock);
  auto names = [module](const auto& link) { return link->Trigger == module || link->Action == module; };
  for (const auto& link : Links) {
    if (!names(link)) continue;
    if (link->Trigger) link->Trigger->RemoveLink(link.get());
    if (link->Action) link->Action->RemoveLink(link.get());
  }
  std::erase_if(Links, names);
}

void TModule::RemoveLink(const TModulesLink* link) {
  auto it = std::find(Links.begin(), Links.end(), link);
  if (it != Links.end()) Links.erase(it);
}

bool TModule::HasValidMapPosition() const {
  auto countsAsValid = [this](std::string_view name) {
    const TVariable* variable = FindVariable(name);
    return variable && variable->CountsAsValid();
  };
  return countsAsValid("Map position Open") || countsAsValid("Map position Close");
}

bool TModule::CanBeTrigger(const TModule* action, bool editing) const {
  int32_t type = GetModelType();
  if (!action || !action->GetModel() || (type != InputModuleType && type != ContactorType))
    return (GetFeatureFlags() & feature::LinkTrigger) != 0;
  int32_t other = action->GetModelType();
  if (type == InputModuleType) return other >= 30 && other <= 33;
  // A contactor drives another contactor only while its own map positions hold no link.
  if (other >= 30 && other <= 32) return true;
  if (other == ContactorType) return editing || !HasValidMapPosition();
  return false;
}

bool TModule::CanBeAction(const TModule* trigger, bool editing) const {
  int32_t type = GetModelType();
  if (!trigger || !trigger->GetModel() || (type != InputModuleType && type != ContactorType))
    return (GetFeatureFlags() & feature::LinkAction) != 0;
  int32_t other = trigger->GetModelType();
  if (type == InputModuleType) return IsMeasuringType(other);
  // A contactor whose map positions were read holds the link of another contactor.
  if (other == ContactorType) return editing || HasValidMapPosition();
  return IsOneOf(other, {22, 23, 24, 25, 29, 37, 46}) || IsMeasuringType(other);
}
