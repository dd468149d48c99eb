#include "shell/LinkJobTexts.h"

#include "field/LinkChangeJobs.h"
#include "field/Module.h"
#include "field/ModuleSet.h"
#include "field/ModulesLink.h"
#include "shell/MessageBox.h"
#include "shell/Navigator.h"
#include "shell/ResultBox.h"
#include "shellcore/UiText.h"

namespace {

std::string ModuleName(const TModule* module) {
  if (!module)
    return GetUiText({"Links", "InvalidModule", "Broken or misconfigured module"});
  const TModuleSet* set = module->GetSet();
  return (set ? set->GetName() + ": " : std::string()) + module->GetDisplayName();
}

} // namespace

std::string LinkName(const TModulesLink& link) { return ModuleName(link.Trigger) + " \u2192 " + ModuleName(link.Action); }

std::string LinkLine(const TModulesLink& link) { return "\u2022 " + LinkName(link); }

void RemovalErrorBox(const TLinkJobOutcome& outcome) {
  if (outcome.ModulesMissing)
    Navigator().ShowMessageBox(
        mtError, mbOK,
        GetUiText({"Link config", "DeleteLinkNoModules",
                   "Unable to delete modules link.\nThe project does not hold this link's modules (a project imported "
                   "from a file, for one, holds no module ids): the program cannot name them to the interface, so "
                   "nothing was changed and the link is still there.\nTake the modules from the installation (Read "
                   "configuration from USB, or Edit configuration online), then delete it."}));
  else if (outcome.State == TLinkFieldState::Unchanged)
    LinkJobErrorBox({"Link config", "DeleteLinkUnchanged",
                     "Unable to delete modules link.\nError: %04X-%04X\nThe modules were not changed and the link "
                     "is still there."},
                    outcome);
  else
    LinkJobErrorBox({"Link config", "DeleteLinkPartly",
                     "Unable to delete modules link.\nError: %04X-%04X\nThe modules no longer hold the whole link "
                     "and the interface still pairs them: delete it again to finish."},
                    outcome);
}

void LinkJobErrorBox(const TUiText& format, const TLinkJobOutcome& outcome) {
  std::string text = FormatResultText(format, outcome.Result);
  // A write that went unanswered may have been taken: the module did not answer, rather than
  // refuse it.
  if (outcome.FailedModule && outcome.FailedUnanswered)
    text += "\n" + FormatUiText({"Link config", "WriteNotAnswered", "No answer from: %s"}, ModuleName(outcome.FailedModule));
  else if (outcome.FailedModule)
    text += "\n" + FormatUiText({"Link config", "WriteNotTaken", "Write not taken by: %s"}, ModuleName(outcome.FailedModule));
  if (outcome.LoadSheddingEndedOn)
    text += "\n" + FormatUiText({"Link config", "LoadSheddingEnded", "Load shedding no longer drives output 1 of %s."},
                                ModuleName(outcome.LoadSheddingEndedOn));
  Navigator().ShowMessageBox(mtError, mbOK, text);
}
