#pragma once
// The process-wide objects, built in their fixed order and installed for the code that reaches
// them (common/ProcessWide.h): the four records, the project container, the model catalogue
// and the text handler. They are destroyed in the reverse order.
#include "common/ProcessWide.h"
#include "field/ModuleModels.h"
#include "field/ModuleSets.h"
#include "shellcore/GlobalRecords.h"
#include "shellcore/UiTextHandler.h"

#include <string>

class TProcessObjects {
public:
  // programDir: the folder whose "Language" sub-folder the text handler prefers; empty for
  // the running program's.
  explicit TProcessObjects(const std::string& programDir = {}) : UiTextHandler(programDir) {}
  // The variables loop reads the catalogue and the texts, which go before the container: it
  // is stopped before anything is destroyed.
  ~TProcessObjects() { ModuleSets.Get().SetVariablesLoop(false, false, false, ""); }
  TProcessObjects(const TProcessObjects&) = delete;
  TProcessObjects& operator=(const TProcessObjects&) = delete;

private:
  // Declared in the order of construction.
  TProcessWideObject<global::TConfig> Config;
  TProcessWideObject<global::TPreferences> Preferences;
  TProcessWideObject<global::TCmdLineSwitches> CmdLineSwitches;
  TProcessWideObject<global::TData> Data;
  TProcessWideObject<TModuleSets> ModuleSets;
  TProcessWideObject<TModuleModels> ModuleModels;
  TProcessWideObject<TUiTextHandler> UiTextHandler;
};
