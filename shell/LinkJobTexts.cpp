/*
 * Builds the texts the pages use to name a link, and the error boxes for link jobs that stopped.
 * LinkName joins the module names from LinkModuleName with the entity names from LinkEntitiesName,
 * which asks LinkEntityName for each side; LinkLine puts a bullet before that name.
 * RemovalErrorBox and LinkJobErrorBox format the job's result and pass it to StoppedJobBox.
 * StoppedJobBox appends the link line and what the outcome records, then shows a single error box
 * through the navigator.
 */
#include "shell/LinkJobTexts.h"

#include "field/LinkChangeJobs.h"
#include "field/LinkEntities.h"
#include "field/ModelTypes.h"
#include "field/Module.h"
#include "field/ModuleSet.h"
#include "field/ModulesLink.h"
#include "field/Variable.h"
#include "shell/MessageBox.h"
#include "shell/Navigator.h"
#include "shell/ResultBox.h"
#include "shellcore/UiText.h"

namespace {

// A null module gives the same text that stands in for a side the project lacks; otherwise the
// result is "set: module", or only the display name when the module has no set.
std::string ModuleName(const TModule* module) {
  if (!module)
    return GetUiText({"Links", "InvalidModule", "Broken or misconfigured module"});
  const TModuleSet* set = module->GetSet();
  return (set ? set->GetName() + ": " : std::string()) + module->GetDisplayName();
}

bool HasMeterEvents(const TModule& module) {
  // Model type 1011 is treated as having numbered meter events along with the meter model types.
  return IsMeterModelType(module.GetModelType()) || module.GetModelType() == 1011;
}

// What a removal that stopped leaves: the modules and the interface as they are then.
TUiText RemovalStateText(const TModulesLink& link, const TLinkJobOutcome& outcome) {
  // Only Unchanged and InterfaceUndone have their own texts; every other state falls to the
  // default, whose wording depends on MaybeUnchanged and on whether the interface ever paired the
  // link.
  switch (outcome.State) {
  case TLinkFieldState::Unchanged:
    return {"Link config", "RemovalUnchanged", "The modules were not changed and the link is still there."};
  case TLinkFieldState::InterfaceUndone:
    // An unanswered interface may or may not have undone the pairing, so that text says "may still
    // pair" rather than "still pairs".
    return outcome.InterfaceUnanswered
               ? TUiText{"Link config", "RemovalUnlinkNotAnswered",
                         "The modules no longer hold the link and the interface may still pair them: delete it again "
                         "to finish."}
               : TUiText{"Link config", "RemovalUnlinkFailed",
                         "The modules no longer hold the link and the interface still pairs them: delete it again to "
                         "finish."};
  default:
    // A link the interface never paired has no pairing left to undo. Where no write the modules
    // answered changed anything, they may have taken the one they did not answer, or not.
    if (outcome.MaybeUnchanged)
      return link.Unpaired ? TUiText{"Link config", "RemovalMaybePartlyUnpaired",
                                     "The modules may no longer hold the whole link and the interface does not pair "
                                     "them: delete it again to finish."}
                           : TUiText{"Link config", "RemovalMaybePartly",
                                     "The modules may no longer hold the whole link and the interface still pairs "
                                     "them: delete it again to finish."};
    return link.Unpaired ? TUiText{"Link config", "RemovalPartlyUnpaired",
                                   "The modules no longer hold the whole link and the interface does not pair them: "
                                   "delete it again to finish."}
                         : TUiText{"Link config", "RemovalPartly",
                                   "The modules no longer hold the whole link and the interface still pairs them: "
                                   "delete it again to finish."};
  }
}

// The box of a link job that did not complete: its text, the link, then where the job stopped.
void StoppedJobBox(std::string text, const TLinkJobOutcome& outcome, const TModulesLink& link) {
  // The lines are appended in a fixed order: the job's text, the link, the failed module, the
  // interface, then load shedding.
  text += "\n" + LinkLine(link);
  // A write that went unanswered may have been taken: the module did not answer, rather than
  // refuse it.
  if (outcome.FailedModule && outcome.FailedUnanswered)
    text += "\n" + FormatUiText({"Link config", "WriteNotAnswered", "No answer from: %s"}, ModuleName(outcome.FailedModule));
  else if (outcome.FailedModule)
    text += "\n" + FormatUiText({"Link config", "WriteNotTaken", "Write not taken by: %s"}, ModuleName(outcome.FailedModule));
  if (outcome.InterfaceUnanswered)
    text += "\n" + GetUiText({"Link config", "InterfaceNotAnswered", "No answer from the interface."});
  if (outcome.LoadSheddingEndedOn)
    text += "\n" + FormatUiText({"Link config", "LoadSheddingOutputLeft",
                                 "Load shedding's output 1 (%s) no longer follows the meter's event."},
                                ModuleName(outcome.LoadSheddingEndedOn));
  Navigator().ShowMessageBox(mtError, mbOK, text);
}

} // namespace

std::string LinkEntityText(const TLinkEntity& entity, const TModule& module) {
  return entity.TagKey.empty() ? GetUiText({"Link config", entity.Key, entity.English}) : module.GetTag(entity.TagKey);
}

std::string MeterEventText(int32_t event) { return FormatUiText({"Link config", "MeasureEventN", "Event %d"}, event); }

std::string LinkEntityName(const TModulesLink& link, bool triggerSide) {
  // On the action side, a link that does not drive an action yields "" even when it has an action
  // module.
  const TModule* module = triggerSide ? link.Trigger : (link.DrivesAction ? link.Action : nullptr);
  if (!module)
    return {};
  const int32_t index = triggerSide ? link.TriggerIndex : link.ActionIndex;
  // Fallbacks run in order: the list's entry, then for triggers a meter event (index 2 with a
  // variable "Event 2" gives "Event 2"), then the variable at the trigger address, and last
  // "entity not known".
  if (const std::optional<TLinkEntity> entity = FindLinkEntity(*module, triggerSide, index))
    return LinkEntityText(*entity, *module);
  if (triggerSide) {
    // A trigger the list does not offer, as the link configuration page shows it held.
    if (HasMeterEvents(*module) && module->FindVariable("Event " + std::to_string(index)))
      return MeterEventText(index);
    if (const TVariable* variable = TriggerVariableAt(*module, link.TriggerAddress))
      return std::string(variable->GetName());
  }
  return GetUiText({"Links", "EntityNotKnown", "entity not known"});
}

std::string LinkEntitiesName(const TModulesLink& link) {
  const std::string trigger = LinkEntityName(link, true), action = LinkEntityName(link, false);
  // When one side is empty, the concatenation returns the other side alone, or "" when both are
  // empty.
  if (trigger.empty() || action.empty())
    return trigger + action;
  return trigger + " \u2192 " + action;
}

std::string LinkModuleName(const TModulesLink& link, bool triggerSide) {
  if (const TModule* module = triggerSide ? link.Trigger : link.Action)
    return ModuleName(module);
  // Links whose modules the project lacks are told apart by the ids the interface names them by.
  const uint64_t id = MissingModuleId(link, triggerSide);
  return MissingModuleText(link) + (id ? " (" + FormatModuleId(id) + ")" : std::string());
}

std::string MissingModuleText(const TModulesLink& link) {
  if (link.Alarm)
    return FormatUiText({"Links", "AlarmN", "Alarm %d"}, link.TriggerIndex);
  return ModuleName(nullptr);
}

uint64_t MissingModuleId(const TModulesLink& link, bool triggerSide) {
  // Returns 0 whenever the side's module is present, even if the link carries an id for it.
  if (triggerSide ? link.Trigger : link.Action)
    return 0;
  return triggerSide ? link.TriggerId : link.ActionId;
}

std::string LinkName(const TModulesLink& link) {
  const std::string entities = LinkEntitiesName(link);
  return LinkModuleName(link, true) + " \u2192 " + LinkModuleName(link, false) +
         (entities.empty() ? std::string() : " (" + entities + ")");
}

std::string LinkLine(const TModulesLink& link) { return "\u2022 " + LinkName(link); }

void RemovalErrorBox(const TModulesLink& link, const TLinkJobOutcome& outcome) {
  // When the project lacks the modules, the removal never started, so there is no result code or
  // state text, and StoppedJobBox is not called.
  if (outcome.ModulesMissing) {
    Navigator().ShowMessageBox(
        mtError, mbOK,
        GetUiText({"Link config", "DeleteLinkNoModules",
                   "Unable to delete modules link.\nThe project does not hold this link's modules (a project imported "
                   "from a file, for one, holds no module ids): the program cannot name them to the interface, so "
                   "nothing was changed and the link is still there.\nTake the modules from the installation (Read "
                   "configuration from USB, or Edit configuration online), then delete it."}) +
            "\n" + LinkLine(link));
    return;
  }
  // The result is shown as two four-digit hex words; the state text follows it, and StoppedJobBox
  // then adds the link and the outcome's details.
  StoppedJobBox(FormatResultText({"Link config", "DeleteLinkError", "Unable to delete modules link.\nError: %04X-%04X"},
                                 outcome.Result) +
                    "\n" + GetUiText(RemovalStateText(link, outcome)),
                outcome, link);
}

void LinkJobErrorBox(const TUiText& format, const TLinkJobOutcome& outcome, const TModulesLink& link) {
  // Shows the same box as a removal but without a state text, using the caller's format for the
  // result.
  StoppedJobBox(FormatResultText(format, outcome.Result), outcome, link);
}
