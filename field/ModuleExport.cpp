// The export of a module's settings, which the export-to-field job runs on its own thread.
#include "field/Module.h"
#include "platform/Clock.h"

bool TModule::ExportVariables(TCommThread& thread, TCommResult* firstError) {
  bool allWritten = true;
  for (const auto& variable : Variables) {
    if (!(variable->GetDefinition().Flags & varflag::Export) || !IsSettingRelevant(*variable))
      continue;
    if (variable->Export(thread) == TVariable::TExport::Failed) {
      if (allWritten && firstError)
        *firstError = variable->GetWriteError();
      allWritten = false;
    }
    platform::SleepMs(1);
  }
  return allWritten;
}
