// The link save and the link removal: writes that stop at the first refusal, the interface's
// programming, the record, and what the field holds when one of them fails.
#include "field/LinkChangeJobs.h"

#include "field/FieldJobs.h"
#include "field/LinkOwners.h"
#include "field/ModuleSets.h"
#include "field/ModulesLink.h"

#include <algorithm>
#include <utility>

namespace {

// The step of a link job's result that stands for the modules' writes.
constexpr uint16_t WritesStep = 1;

// The variables loop for a job's writes: started (read-once, the read states kept) when it does
// not run, and stopped again when the job ends; stopped around the interface's programming,
// which opens the port itself.
class TJobLoop {
public:
  TJobLoop(TModuleSets& project, const std::string& port)
      : Project(project), Port(port), WasRunning(project.IsVariablesLoopRunning()) {
    if (!WasRunning)
      Start();
  }
  ~TJobLoop() {
    if (!WasRunning)
      Stop();
  }
  TJobLoop(const TJobLoop&) = delete;
  TJobLoop& operator=(const TJobLoop&) = delete;

  TFieldJobResult Program(const TModulesLink& link, int32_t mode, const TBlockingRunner& run) {
    Stop();
    TFieldJobResult result = 0;
    run([&] { result = Project.LinkModules(link.Trigger, link.Action, mode, Port); });
    Start();
    return result;
  }

private:
  void Start() { Project.SetVariablesLoop(true, true, false, Port); }
  void Stop() { Project.SetVariablesLoop(false, false, false, "auto"); }

  TModuleSets& Project;
  const std::string Port;
  const bool WasRunning;
};

// The writes carried out online, through the caller's runner.
TLinkWritesResult ApplyOnline(const TLinkWrites& writes, const TBlockingRunner& run) {
  TLinkWritesResult result;
  run([&] { result = ApplyLinkWrites(writes, true); });
  return result;
}

// The outcome of writes the module did not all take.
TLinkJobOutcome WritesStopped(const TLinkWritesResult& applied) {
  TLinkJobOutcome outcome;
  outcome.State = applied.Changed ? TLinkFieldState::Partly : TLinkFieldState::Unchanged;
  outcome.Result = MakeFieldJobResult(WritesStep, applied.Result);
  outcome.FailedModule = applied.FailedModule;
  outcome.FailedUnanswered = applied.Unanswered;
  outcome.MaybeUnchanged = applied.ChangedUnanswered;
  outcome.LoadSheddingEndedOn = applied.LoadSheddingEndedOn;
  return outcome;
}

// The outcome of the interface's programming that failed (outcome.Result): whether the
// interface did not answer it.
void InterfaceFailed(TLinkJobOutcome& outcome) {
  outcome.State = TLinkFieldState::InterfaceUndone;
  outcome.InterfaceUnanswered = commresult::AnswerMissing(static_cast<TCommResult>(outcome.Result & 0xFFFF));
}

void NoteOnce(std::vector<std::string>& names, const std::string& name) {
  if (std::find(names.begin(), names.end(), name) == names.end())
    names.push_back(name);
}

// A job of the link stopped once the field had taken part of it: marked until a save or a
// removal of it completes, whatever the read-backs find (TModulesLink::Stopped). The link
// notes the map positions of its action module that the job wrote, or was to write of those the
// link held (`heldBefore`: a position it was to give back or to set anew, which may still hold
// what the link put there), so that a read-back gives it back those and no others.
void MarkStopped(TModulesLink& link, TModulesLink::TStoppedJob job, const TLinkWrites& writes,
                 const TLinkWritesResult& applied, const std::vector<std::string>& heldBefore) {
  link.NotWhole = true;
  link.Stopped = job;
  std::vector<std::string>& noted = link.StoppedJobPositions;
  for (const linkowners::TMapPosition& position : applied.PositionsWritten)
    if (position.Module == link.Action)
      NoteOnce(noted, position.Name);
  for (const TLinkWrite& write : writes)
    if (write.MapPosition && write.Module == link.Action &&
        std::find(heldBefore.begin(), heldBefore.end(), write.Name) != heldBefore.end())
      NoteOnce(noted, write.Name);
}

// An edit that moved the link to another trigger entity or another action and stopped part-way:
// the link is the one the user saved, as the box names it, so that Delete takes back what the
// job wrote and Save again finishes the move. The positions it held before and no longer holds
// by its action (the ones the job was to give back) it holds beside it until then.
bool Moves(const TModulesLink& link, const TLinkSettings& settings) {
  return settings.Trigger != link.Trigger || settings.TriggerIndex != link.TriggerIndex ||
         settings.TriggerAddress != link.TriggerAddress || settings.Action != link.Action ||
         settings.ActionIndex != link.ActionIndex;
}
void RecordStoppedMove(TModulesLink& link, const TLinkSettings& settings, const std::vector<std::string>& heldBefore) {
  const TModule* actionBefore = link.Action;
  FillLinkRecord(link, settings);
  linkowners::HoldBeside(link, link.Action == actionBefore ? heldBefore : std::vector<std::string>{});
}

// A job of the link completed: nothing of an earlier stopped one is left in the modules, and
// the positions it held beside its action were set right.
void MarkCompleted(TModulesLink& link) {
  link.NotWhole = false;
  link.Stopped = TModulesLink::TStoppedJob::None;
  link.StoppedJobPositions.clear();
  link.StrayPositions.clear();
}

// Records a new link whose modules took part of it: the project lists it as the user saved it,
// marked, and unpaired until a save completes it or a removal clears it.
void KeepPartlyWritten(TModuleSets& project, TLinkSave& save, const TLinkWrites& writes,
                       const TLinkWritesResult& applied, TLinkJobOutcome& outcome) {
  TModulesLink& link = *save.Link;
  FillLinkRecord(link, save.Settings);
  MarkStopped(link, TModulesLink::TStoppedJob::NewLink, writes, applied, {});
  link.Unpaired = true;
  project.AddLink(std::move(*save.NewLink));
  project.Modified = true;
  outcome.KeptMarked = true;
}

} // namespace

TLinkJobOutcome SaveModulesLink(TModuleSets& project, TLinkSave& save, const TBlockingRunner& run) {
  TModulesLink& link = *save.Link;
  TLinkSettings& settings = save.Settings;
  settings.Link = &link;
  TLinkJobOutcome outcome;
  const TLinkWrites writes = PlanLinkSave(settings, &outcome.Refusal);
  if (outcome.Refusal.Refused()) {
    outcome.State = TLinkFieldState::Unchanged;
    return outcome;
  }
  if (linkowners::SaveMeetsLoadShedding(settings.Trigger, settings.TriggerIndex, settings.Action) &&
      !(save.ConfirmOverLoadShedding && save.ConfirmOverLoadShedding())) {
    outcome.Declined = true;
    outcome.State = TLinkFieldState::Unchanged;
    return outcome;
  }

  if (!settings.Online) {
    ApplyLinkWrites(writes, false);
  } else {
    TJobLoop loop(project, save.Port);
    const TLinkWritesResult applied = ApplyOnline(writes, run);
    if (applied.Result != commresult::Success) {
      // The project's link keeps its record, marked when its modules now hold part of the
      // edit; a new link the modules took part of is listed, marked, so that it is never lost;
      // one they did not change stays the caller's.
      TLinkJobOutcome stopped = WritesStopped(applied);
      if (applied.Changed && save.NewLink && *save.NewLink) {
        KeepPartlyWritten(project, save, writes, applied, stopped);
      } else if (applied.Changed) {
        const std::vector<std::string> heldBefore = linkowners::HeldMapPositions(link);
        if (Moves(link, settings)) {
          RecordStoppedMove(link, settings, heldBefore);
          project.Modified = true;
          stopped.KeptMarked = true;
        }
        MarkStopped(link, TModulesLink::TStoppedJob::Edit, writes, applied, heldBefore);
      }
      return stopped;
    }
  }

  FillLinkRecord(link, settings);
  MarkCompleted(link);
  const bool program = settings.Online && (save.Program || link.Unpaired);
  if (save.NewLink && *save.NewLink) {
    link.Unpaired = program;
    project.AddLink(std::move(*save.NewLink));
  }
  project.Modified = true;

  if (program) {
    TJobLoop loop(project, save.Port);
    outcome.Result = loop.Program(link, TModuleSets::lmLink, run);
    link.Unpaired = outcome.Result != 0;
    if (outcome.Result)
      InterfaceFailed(outcome);
  }
  return outcome;
}

TLinkJobOutcome RemoveModulesLink(TModuleSets& project, TModulesLink& link, bool online, const std::string& port,
                                  const TBlockingRunner& run) {
  TLinkJobOutcome outcome;
  if (online && link.DrivesAction && !link.Unpaired && (!link.Trigger || !link.Action)) {
    // The interface pairs modules the project does not hold: nothing can name them.
    outcome.State = TLinkFieldState::Unchanged;
    outcome.ModulesMissing = true;
    return outcome;
  }
  if (online) {
    TJobLoop loop(project, port);
    const TLinkWrites writes = PlanLinkClear(link, linkowners::LinksKnown(project, online));
    const TLinkWritesResult applied = ApplyOnline(writes, run);
    if (applied.Result != commresult::Success) {
      if (applied.Changed)
        MarkStopped(link, TModulesLink::TStoppedJob::Removal, writes, applied, linkowners::HeldMapPositions(link));
      return WritesStopped(applied);
    }
    // A link the interface does not pair has nothing to unpair, nor one whose pairing another
    // listed link still uses.
    if (linkowners::RemovalUnpairs(link))
      outcome.Result = loop.Program(link, TModuleSets::lmUnlink, run);
    if (outcome.Result) {
      // The modules no longer hold the link; the interface still pairs them, or may.
      MarkStopped(link, TModulesLink::TStoppedJob::Removal, writes, applied, {});
      InterfaceFailed(outcome);
      return outcome;
    }
  }
  // The project lets the link go only once the field did.
  project.DeleteLink(&link);
  return outcome;
}
