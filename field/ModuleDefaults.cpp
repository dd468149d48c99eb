// The default values of each model type's settings, which a module created without the
// installation starts from.
#include "field/Module.h"

#include <span>

namespace {

struct TDefault {
  const char* Variable;
  double Value; // stored by the variable's format: an integer, or a real
};

// In the order the values are set.
constexpr TDefault InputModuleDefaults[] = {
  {"Options 1", 0}, {"Alarm time 1", 1.0}, {"Options 2", 0}, {"Alarm time 2", 1.0}, {"Options 3", 0}, {"Alarm time 3", 1.0},
};
constexpr TDefault OutputModuleDefaults[] = {
  {"Map position 1", 0}, {"Options 1", 0}, {"Time 1", 1.0}, {"Delay 1", 0},
  {"Map position 2", 0}, {"Options 2", 0}, {"Time 2", 1.0}, {"Delay 2", 0},
};
constexpr TDefault BreakerCommandDefaults[] = {
  {"Options Open", 0},  {"Time Open", 1.0},  {"Delay Open", 0},
  {"Options Close", 0}, {"Time Close", 1.0}, {"Delay Close", 0},
};
constexpr TDefault ContactorCommandDefaults[] = {{"Options", 0}, {"Time", 1.0}, {"Delay", 0}};
constexpr TDefault ContactsDefaults[] = {
  {"Contacts", 1}, {"Options 1", 0}, {"Options 2", 0}, {"Options 3", 0}, {"Options 4", 0},
};
constexpr TDefault PulseCounterDefaults[] = {
  {"Unit 1", 1}, {"Weight 1", 1.0}, {"Unit 2", 1}, {"Weight 2", 1.0}, {"Unit 3", 1}, {"Weight 3", 1.0},
};
constexpr TDefault SinglePhaseMeterDefaults[] = {{"Options", 0x1100}};
constexpr TDefault ThreePhaseMeterDefaults[] = {{"Options", 0x3300}};
constexpr TDefault CtRatioMeterDefaults[] = {{"Options", 0x3300}, {"CT Ratio", 50}};
// "Delay Ev1" is a real setting in seconds: its default is one second.
constexpr TDefault FirstEventDefaults[] = {
  {"Measure Ev1", 0}, {"Threshold Ev1", 1.0}, {"Hysteresis Ev1", 5.0}, {"Delay Ev1", 1.0}, {"Options Ev1", 2},
};

// A type's own settings, then the settings of the first event that the meters share.
struct TTypeDefaults {
  std::span<const TDefault> Own;
  std::span<const TDefault> FirstEvent = {};
};

TTypeDefaults FindDefaults(int32_t type) {
  switch (type) {
  case 22: return {InputModuleDefaults};
  case 30: return {OutputModuleDefaults};
  case 31: return {BreakerCommandDefaults};
  case 32: return {ContactorCommandDefaults};
  case 33: case 37: return {ContactsDefaults};
  case 34: return {PulseCounterDefaults};
  case 35: case 49: return {SinglePhaseMeterDefaults, FirstEventDefaults};
  case 36: case 50: case 51: case 52: case 53: case 54: return {ThreePhaseMeterDefaults, FirstEventDefaults};
  case 44: return {CtRatioMeterDefaults, FirstEventDefaults};
  // The row of the first event's settings names type 1010, whose table lacks them, so it
  // serves the trip unit that has them, 1011, as well.
  case 1010: case 1011: return {{}, FirstEventDefaults};
  default: return {};
  }
}

} // namespace

void TModule::ApplyTypeDefaults() {
  TTypeDefaults defaults = FindDefaults(GetModelType());
  for (std::span<const TDefault> list : {defaults.Own, defaults.FirstEvent}) {
    for (const TDefault& value : list) {
      TVariable* variable = FindVariable(value.Variable);
      if (!variable) continue;
      if (variable->GetDefinition().Format == varformat::Real)
        variable->SetReal(value.Value);
      else
        variable->SetInteger(static_cast<uint32_t>(value.Value));
      variable->SetValid(true);
    }
  }
}
