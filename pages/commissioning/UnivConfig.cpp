/*
 * Finds a universal module's kind from its model and runs that kind's dialog with the entry's new
 * code. The entry changes only for a valid, allowed and different code. RunUniversalDialog is the
 * default runner; the other form lets a different runner be passed in.
 */
#include "pages/commissioning/UnivConfig.h"

#include "field/ModuleModels.h"
#include "pages/commissioning/UnivCmdM.h"
#include "pages/commissioning/UnivCntM.h"
#include "pages/commissioning/UnivStsM.h"
#include "pages/commissioning/UnivTables.h"

int UniversalModuleKind(const TModuleModel* model) {
  const uint32_t word0 = model ? model->GetCapability(0) : 0;
  const uint32_t word1 = model ? model->GetCapability(1) : 0;
  // Words 8 and 3 give command; words 8 and 0 give state.
  if (word0 == 8 && word1 == 2)
    return univ::ukContactor;
  return word1 != 0 ? univ::ukCommand : univ::ukState;
}

int RunUniversalDialog(int kind, int code) {
  switch (kind) {
  case univ::ukContactor:
    return UnivContactorModuleConfigForm().Execute(code);
  case univ::ukCommand:
    return UnivCommandModuleConfigForm().Execute(code);
  default:
    return UnivStateModuleConfigForm().Execute(code);
  }
}

bool ConfigureUniversalModule(TFieldStructureEntry& entry, const TUnivDialogRunner& runDialog) {
  const int kind = UniversalModuleKind(entry.Model);
  const int result = runDialog(kind, entry.NewConfigCode);
  if (result < 0 || !univ::ObjectCodeColumn(result))
    return false;
  const uint32_t objectCode = univ::ConfigObjectCode(kind, result);
  // A code the kind does not allow has object code 0 (state code 9, for one), and an unchanged
  // code also leaves the entry as it was.
  if (result == entry.NewConfigCode || objectCode == 0)
    return false;
  entry.NewConfigCode = static_cast<uint8_t>(result);
  entry.NewObjectCode = objectCode;
  entry.NewModel = ModuleModels().FindByObjectCode(static_cast<int32_t>(objectCode));
  return true;
}

bool ConfigureUniversalModule(TFieldStructureEntry& entry) { return ConfigureUniversalModule(entry, RunUniversalDialog); }
