#pragma once
// The project's values and view masks as the variables loop would leave them, for page tests.
#include "field/Module.h"
#include "field/ModuleModels.h"
#include "field/ModuleSet.h"
#include "field/ModuleSets.h"
#include "field/Variable.h"

#include <cstdint>
#include <vector>

namespace testsupport {

// Gives a variable a value read successfully from the field.
inline void SetRead(TVariable& variable, double value) {
  if (variable.GetDefinition().Format == varformat::Real)
    variable.SetReal(value);
  else
    variable.SetInteger(static_cast<uint32_t>(static_cast<int64_t>(value)));
  variable.SetValid(true);
  variable.SetReadResult(commresult::Success);
}

// The view mask of every module of the project, set by set.
inline std::vector<uint32_t> ViewMasks() {
  std::vector<uint32_t> masks;
  for (const auto& set : ModuleSets().GetSets())
    for (const auto& module : set->GetModules())
      masks.push_back(module->GetViewMask());
  return masks;
}

// The model type of an object code in the loaded catalogue; 0 when it has none (what the
// live simulated installation asks to know its modules).
inline int32_t CatalogueModelType(uint32_t objectCode) {
  const TModuleModel* model = ModuleModels().FindByObjectCode(static_cast<int32_t>(objectCode));
  return model ? model->Type : 0;
}

} // namespace testsupport
