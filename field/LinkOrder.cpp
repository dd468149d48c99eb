/*
 * Maps each module of the project to its place, then stable-sorts the links by a tuple of trigger
 * place, action place and the two entity indexes.
 */
#include "field/LinkOrder.h"

#include "field/ModuleSet.h"
#include "field/ModuleSets.h"
#include "field/ModulesLink.h"

#include <algorithm>
#include <limits>
#include <map>
#include <tuple>
#include <utility>

namespace {

// A module's place: its set's index in the project, then its index in the set.
using TPlace = std::pair<size_t, size_t>;
// Both halves are at their maximum, so this place compares after any real place.
constexpr TPlace NoModule{std::numeric_limits<size_t>::max(), std::numeric_limits<size_t>::max()};

} // namespace

void SortLinksForList(std::vector<TModulesLink*>& links, const TModuleSets& project) {
  std::map<const TModule*, TPlace> places;
  for (size_t s = 0; s < project.GetSets().size(); ++s) {
    const auto& modules = project.GetSets()[s]->GetModules();
    for (size_t m = 0; m < modules.size(); ++m)
      places.emplace(modules[m].get(), TPlace{s, m});
  }
  auto place = [&places](const TModule* module) {
    // A null module, or one found in no set, gets NoModule.
    const auto found = module ? places.find(module) : places.end();
    return found == places.end() ? NoModule : found->second;
  };
  // Tuples compare field by field, so each later field only breaks ties left by the earlier ones.
  auto key = [&](const TModulesLink* link) {
    return std::make_tuple(place(link->Trigger), place(link->Action), link->TriggerIndex, link->ActionIndex);
  };
  std::stable_sort(links.begin(), links.end(),
                   [&](const TModulesLink* a, const TModulesLink* b) { return key(a) < key(b); });
}
