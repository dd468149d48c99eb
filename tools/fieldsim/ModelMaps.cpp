/*
 * Fills a module's map from the program's variable table of a model type: each coil and discrete
 * input row gets one false entry, and each holding or input register row gets one zero per word
 * its raw type spans. ModelModule builds a module whose map holds every row, optional ones
 * included.
 */
#include "tools/fieldsim/ModelMaps.h"

#include "field/ModelTypes.h"

namespace fieldsim {

void AddModelRegisters(TUnitMap& map, int32_t modelType, bool withOptional) {
  for (const TVariableDefinition& row : GetVariableDefinitions(modelType)) {
    if (!withOptional && (row.FunctionCode & functioncode::OptionalBit))
      continue;
    // The raw type's size halved gives the word count: a size of 4 fills Register and Register+1.
    uint16_t registers = static_cast<uint16_t>(rawtype::Size(row.RawType) / 2);
    // The optional bit is masked off so optional rows land in their table; rows of any other
    // function code add nothing.
    switch (row.FunctionCode & ~functioncode::OptionalBit) {
    case functioncode::Coils:
      map.Coils[row.Register] = false;
      break;
    case functioncode::DiscreteInputs:
      map.DiscreteInputs[row.Register] = false;
      break;
    case functioncode::HoldingRegisters:
      for (uint16_t i = 0; i < registers; ++i)
        map.HoldingRegisters[static_cast<uint16_t>(row.Register + i)] = 0;
      break;
    case functioncode::InputRegisters:
      for (uint16_t i = 0; i < registers; ++i)
        map.InputRegisters[static_cast<uint16_t>(row.Register + i)] = 0;
      break;
    }
  }
}

TSimModule ModelModule(uint32_t objectCode, int32_t modelType, uint64_t id, uint8_t address) {
  TSimModule module;
  module.ObjectCode = objectCode;
  module.Id = id;
  module.Address = address;
  AddModelRegisters(module.Map, modelType);
  return module;
}

} // namespace fieldsim
