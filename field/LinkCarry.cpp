// The links a re-read keeps: carried over a rebuild of the modules by their ids, kept beside
// the link table when it does not pair them, and the marks of their stopped jobs.
#include "field/LinkCarry.h"

#include "field/LinkOwners.h"
#include "field/Module.h"
#include "field/ModuleSets.h"
#include "field/RecursiveLock.h"

#include <algorithm>

namespace {

bool HasStoppedJob(const TModulesLink& link) {
  return link.Stopped != TModulesLink::TStoppedJob::None && link.Trigger && link.Action;
}

// Whether the link holds one of the map positions.
bool HoldsAnyOf(const TModulesLink& link, const std::vector<std::string>& positions) {
  const std::vector<std::string> held = linkowners::HeldMapPositions(link);
  return std::any_of(positions.begin(), positions.end(), [&](const std::string& name) {
    return std::find(held.begin(), held.end(), name) != held.end();
  });
}

// The link read back on positions a stopped job of the record wrote, or was to give back, but
// not at the record's place (an edit that moved the link stopped before the modules held it
// there): it is the record as it stood, the link the user saved, holding every position it was
// read back on.
void TakePlaceOf(TModulesLink& link, const TModulesLink& record) {
  const std::vector<std::string> held = linkowners::HeldMapPositions(link);
  link.TriggerIndex = record.TriggerIndex;
  link.TriggerAddress = record.TriggerAddress;
  link.ActionIndex = record.ActionIndex;
  linkowners::HoldBeside(link, held);
}

} // namespace

std::vector<TCarriedLink> LinksToCarry(const TModuleSets& project) {
  std::vector<TCarriedLink> carried;
  const TReadLock lock(project.GetLock());
  for (const auto& link : project.GetLinks()) {
    if (!link->Trigger || !link->Action || (!link->Unpaired && !HasStoppedJob(*link)))
      continue;
    TCarriedLink& copy = carried.emplace_back();
    copy.Link = *link;
    copy.Link.Trigger = nullptr;
    copy.Link.Action = nullptr;
    copy.TriggerId = link->Trigger->Id;
    copy.ActionId = link->Action->Id;
  }
  return carried;
}

void AddCarriedLinks(TModuleSets& project, const std::vector<TCarriedLink>& links) {
  for (const TCarriedLink& carried : links) {
    TModule* trigger = project.FindModuleById(carried.TriggerId);
    TModule* action = project.FindModuleById(carried.ActionId);
    // A module the installation no longer has (or that this import leaves out) cannot be
    // written, cleared or paired any more: nothing of the link can be completed or removed by
    // the program, so the link goes. A pairing the interface still holds of it comes back with
    // the link table's read, as any record naming a module the project lacks.
    if (!trigger || !action)
      continue;
    auto link = std::make_unique<TModulesLink>(carried.Link);
    link->Trigger = trigger;
    link->Action = action;
    project.AddLink(std::move(link));
  }
}

std::vector<TStoppedMark> StoppedMarks(const std::vector<std::unique_ptr<TModulesLink>>& links) {
  std::vector<TStoppedMark> marks;
  for (const auto& link : links)
    if (HasStoppedJob(*link))
      marks.push_back({*link});
  return marks;
}

std::vector<TModulesLink> GiveStoppedMarks(const std::vector<TStoppedMark>& marks,
                                           const std::vector<TModulesLink*>& readBack) {
  std::vector<TModulesLink> unplaced;
  for (const TStoppedMark& mark : marks) {
    const TModulesLink& record = mark.Record;
    TModulesLink *samePlace = nullptr, *onJobPosition = nullptr, *placedNowhere = nullptr;
    bool paired = false;
    for (TModulesLink* link : readBack) {
      if (!link->JoinsSameModules(record))
        continue;
      paired = true;
      if (link->Trigger == record.Trigger && link->TriggerIndex == record.TriggerIndex &&
          link->ActionIndex == record.ActionIndex) {
        samePlace = link;
        break;
      }
      if (!onJobPosition && link->Trigger == record.Trigger && link->Action == record.Action &&
          HoldsAnyOf(*link, record.StoppedJobPositions))
        onJobPosition = link;
      if (!placedNowhere && link->ActionIndex == 0)
        placedNowhere = link;
    }
    TModulesLink* chosen = samePlace ? samePlace : onJobPosition ? onJobPosition : placedNowhere;
    if (chosen) {
      // A link read back on what its stopped job wrote, or an edited one read back nowhere, is
      // the link as recorded: as the user saved it.
      if (chosen == onJobPosition || (chosen == placedNowhere && record.Stopped == TModulesLink::TStoppedJob::Edit))
        TakePlaceOf(*chosen, record);
      chosen->Stopped = record.Stopped;
      chosen->StoppedJobPositions = record.StoppedJobPositions;
      chosen->NotWhole = true;
    } else if (paired) {
      unplaced.push_back(record);
      unplaced.back().NotWhole = true;
      unplaced.back().ForgetReadBackPositions();
    }
  }
  return unplaced;
}

bool KeptOutsideTable(const TModulesLink& link, bool tablePairs) {
  return !tablePairs && (link.Unpaired || HasStoppedJob(link));
}
