#pragma once
// What the project keeps of its links when it reads them again or rebuilds its modules.
//
// The installation's links come back from the interface's link table and the modules'
// registers; two things about a link do not: that the interface does not pair its modules
// (TModulesLink::Unpaired: a new link whose programming failed, or that its modules took only
// part of) and that a save or a removal of it stopped part-way (TModulesLink::Stopped). The
// registers of such a link were written by this program, so the project keeps it listed and
// marked through every re-read until a save completes it or a removal clears it:
//  - the import of the link table (TModuleSets::ImportFieldLinks) keeps such a link when the
//    table does not pair its modules, and gives a stopped job's mark to the link that the
//    read-back finds for the same pair;
//  - the import of a read structure (Read + Continue) rebuilds every module before the link
//    table is read again, so it carries such links over to the new modules by their ids.
#include "field/ModulesLink.h"

#include <cstdint>
#include <memory>
#include <vector>

class TModule;
class TModuleSets;

// ---- Across the import of a read structure ----

// A link to carry over to modules rebuilt from the field: the record with its modules named by
// their ids (its module pointers are left null).
struct TCarriedLink {
  TModulesLink Link;
  uint64_t TriggerId = 0;
  uint64_t ActionId = 0;
};

// The project's links that a re-read cannot bring back as they stand: unpaired, or with a
// stopped job, both modules known.
std::vector<TCarriedLink> LinksToCarry(const TModuleSets& project);
// Adds them to the project, on the modules that have their ids now.
void AddCarriedLinks(TModuleSets& project, const std::vector<TCarriedLink>& links);

// ---- Across an import of the link table ----

// A stopped job of one of the project's links: the link's record as it stood, with the place it
// had.
struct TStoppedMark {
  TModulesLink Record;
};

// The stopped jobs of the project's links whose modules are both known.
std::vector<TStoppedMark> StoppedMarks(const std::vector<std::unique_ptr<TModulesLink>>& links);
// Gives each mark to the link of the read-back that pairs the same modules (either way round):
// the one at the same trigger and action; else one read back on a position the job wrote or was
// to give back, which becomes the record as it stood (an edit that moved the link and stopped:
// the link the user saved), holding those positions beside its action; else one the read-back
// placed nowhere (the record's link whose place its job emptied; after an edit, it becomes the
// link as saved too); with the map positions the job wrote. A marked link is not whole. The pairing may run other automations, listed as links of their own, which the mark is
// not given to: a mark of a pair the read-back holds that no link takes is returned, its record
// to be listed again as it stood. (One the table does not pair is kept beside it already: KeptOutsideTable.)
std::vector<TModulesLink> GiveStoppedMarks(const std::vector<TStoppedMark>& marks,
                                           const std::vector<TModulesLink*>& readBack);
// Whether the table's re-read keeps a copy of the project's link beside its own records: one
// whose registers this program wrote (unpaired, or with a stopped job) and whose modules the
// table does not pair.
bool KeptOutsideTable(const TModulesLink& link, bool tablePairs);
