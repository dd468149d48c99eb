#pragma once
// The order in which the pages list links, the same whatever the order of the interface's link
// table and of the project's links: by trigger module (its set's place in the project, then its
// place in the set), then by action module, then by trigger entity, then by action entity. A
// link without a module on a side comes after those with one; links alike in all of these keep
// the project's order.
#include <vector>

class TModuleSets;
struct TModulesLink;

// Sorts links of the project into that order.
void SortLinksForList(std::vector<TModulesLink*>& links, const TModuleSets& project);
