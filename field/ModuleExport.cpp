// The export of a module's settings, which the export-to-field job runs on its own thread.
#include "field/Module.h"
#include "platform/Clock.h"

bool TModule::ExportVariables(TCommThread& thread) {
  bool allWritten = true;
  for (const auto& variable : Variables) {
    if (!(variable->GetDefinition().Flags & varflag::Export) || !IsSettingRelevant(*variable))
      continue;
    allWritten = variable->WriteValue(&thread) && allWritten;
    platform::SleepMs(1);
  }
  return allWritten;
}
