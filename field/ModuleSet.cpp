/*
 * Implements a module set: its name, its owned module list and the requests it queues for the
 * variables loop. Changes to the list take the set's write lock, and deletion also takes the
 * project container's write lock before the set's own. Every change to the list is refused through
 * the container while the variables loop runs. Lookups and status queries walk the list under the
 * read lock and return the first match or an aggregate. WriteGroupName queues a request on the
 * set's own queue and polls the request result until the loop answers or the container's wait
 * bound passes.
 */
#include "field/ModuleSet.h"

#include "common/Unicode.h"
#include "field/Module.h"
#include "field/ModuleModels.h"
#include "field/ModuleSets.h"
#include "platform/Clock.h"

#include <algorithm>

// The cut counts UTF-16 units, so a name of 16 characters outside the Basic Multilingual Plane
// keeps only 8 of them.
std::string CutSetName(std::string_view name) {
  return std::string(Utf8PrefixInUtf16Units(name, TModuleSet::MaxNameLength));
}

TModuleSet::TModuleSet() = default;

// Each module is deep-copied and added through AddModule, so the copy owns new modules whose Set
// points at the copy. This also throws while the variables loop runs.
TModuleSet::TModuleSet(const TModuleSet& source) {
  // Only the main thread changes module lists, and it is the one copying.
  for (const auto& module : source.Modules) AddModule(std::make_unique<TModule>(*module));
}

// Modules are destroyed in list order before the vector itself goes.
TModuleSet::~TModuleSet() {
  for (auto& module : Modules) module.reset();
  Modules.clear();
}

void TModuleSet::SetName(std::string_view name) {
  Name = CutSetName(name);
  // An empty name is stored but never counts as the project's own.
  NameKnown = !Name.empty();
}

void TModuleSet::SetStandInName(std::string_view name) {
  Name = CutSetName(name);
  NameKnown = false;
}

uint8_t TModuleSet::GetInterfaceAddress() const { return ModuleSets().InterfaceAddress.load(); }

// The raw pointer is taken before the move empties the parameter. If the structure check throws,
// the module has not been moved and is destroyed with the parameter.
TModule* TModuleSet::AddModule(std::unique_ptr<TModule> module) {
  TModuleSets& project = ModuleSets();
  TModule* added = module.get();
  {
    TWriteLock guard(Lock);
    project.CheckStructureMayChange();
    module->Set = this;
    Modules.push_back(std::move(module));
  }
  // The flag is set outside the lock, on the main thread that owns it.
  project.Modified = true;
  return added;
}

void TModuleSet::DeleteModule(TModule* module) {
  TModuleSets& project = ModuleSets();
  {
    // The container's lock is taken before the set's, the order the container keeps everywhere.
    TWriteLock projectGuard(project.GetLock());
    TWriteLock guard(Lock);
    project.CheckStructureMayChange();
    auto it = std::find_if(Modules.begin(), Modules.end(), [module](const auto& m) { return m.get() == module; });
    if (it != Modules.end()) {
      // The notice goes only to a module of this set, before anything is freed, so holders can
      // drop their pointers in time.
      project.NoteFreeing(TModuleSets::FreedModules | TModuleSets::FreedLinks);
      // A link must never point at a destroyed module.
      project.DeleteLinksOfModule(module);
      Modules.erase(it);
    }
  }
  project.Modified = true;
}

TModule* TModuleSet::FindModuleByModel(const TModuleModel* model) const {
  TReadLock guard(Lock);
  for (const auto& module : Modules)
    if (module->GetModel() == model) return module.get();
  return nullptr;
}

// The catalogue gives one model per type; an unknown type returns null without scanning the list.
TModule* TModuleSet::FindModuleByType(int32_t modelType) const {
  const TModuleModel* model = ModuleModels().FindByType(modelType);
  return model ? FindModuleByModel(model) : nullptr;
}

TModule* TModuleSet::FindModuleById(uint64_t id) const {
  TReadLock guard(Lock);
  for (const auto& module : Modules)
    if (module->Id == id) return module.get();
  return nullptr;
}

TVariable* TModuleSet::FindVariable(std::string_view name) const {
  TReadLock guard(Lock);
  for (const auto& module : Modules)
    if (TVariable* variable = module->FindVariable(name)) return variable;
  return nullptr;
}

bool TModuleSet::HasCapability(int index, uint32_t mask) const {
  TReadLock guard(Lock);
  return std::any_of(Modules.begin(), Modules.end(),
                     [&](const auto& module) { return (module->GetCapability(index) & mask) != 0; });
}

bool TModuleSet::HasLinks() const {
  TReadLock guard(Lock);
  return std::any_of(Modules.begin(), Modules.end(), [](const auto& module) { return !module->GetLinks().empty(); });
}

int32_t TModuleSet::GetCommStatus() const {
  TReadLock guard(Lock);
  int32_t status = commstate::None;
  // The larger commstate value wins. For an empty set the loop does not run and None is returned.
  for (const auto& module : Modules) status = std::max(status, module->GetCommStatus());
  return status;
}

bool TModuleSet::HasLedOn() const {
  TReadLock guard(Lock);
  return std::any_of(Modules.begin(), Modules.end(), [](const auto& module) { return module->GetLedState(); });
}

void TModuleSet::QueueRequest(TExtCommRequest request, bool toModules) {
  if (toModules) {
    TReadLock guard(Lock);
    for (const auto& module : Modules) module->QueueRequest(request);
  } else {
    // The result is reset to pending before the push, so a waiter never sees the previous
    // request's outcome.
    SetRequestResult(commstate::None);
    Requests.Push(request);
    // The wake is skipped when no container is installed, because ModuleSets() needs one.
    if (TProcessWide<TModuleSets>::Installed()) ModuleSets().WakeVariablesLoop();
  }
}

bool TModuleSet::WriteGroupName() {
  if (!ModuleSets().IsVariablesLoopRunning()) {
    // Nobody would ever serve the request.
    SetRequestResult(commstate::Failed);
    return false;
  }
  QueueRequest(ecrWriteGroupName, false);
  const uint32_t bound = ModuleSets().LoopWaitBoundMs();
  const uint32_t start = platform::TickMs();
  while (GetRequestResult() == commstate::None) {
    // The unsigned difference stays correct across a wrap of the millisecond tick.
    if (platform::TickMs() - start >= bound) {
      // The loop is not serving (no port, or stopped): the write counts as failed.
      SetRequestResult(commstate::Failed);
      return false;
    }
    platform::SleepMs(1);
  }
  return GetRequestResult() == commstate::Succeeded;
}

// Negative, zero or positive as a's type is below, equal to or above b's.
int CompareModulesByType(const TModule& a, const TModule& b) { return a.GetModelType() - b.GetModelType(); }
