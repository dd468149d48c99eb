// The links a re-read keeps: carried over a rebuild of the modules by their ids, kept beside
// the link table when it does not pair them, and the marks of their stopped jobs.
#include "field/LinkCarry.h"

#include "field/Module.h"
#include "field/ModuleSets.h"
#include "field/RecursiveLock.h"

namespace {

bool HasStoppedJob(const TModulesLink& link) {
  return link.Stopped != TModulesLink::TStoppedJob::None && link.Trigger && link.Action;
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
    TModulesLink* chosen = nullptr;
    bool paired = false;
    for (TModulesLink* link : readBack) {
      if (!link->JoinsSameModules(record))
        continue;
      paired = true;
      const bool samePlace = link->Trigger == record.Trigger && link->TriggerIndex == record.TriggerIndex &&
                             link->ActionIndex == record.ActionIndex;
      if (samePlace || (!chosen && link->ActionIndex == 0))
        chosen = link;
      if (samePlace)
        break;
    }
    if (chosen) {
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
