#pragma once
// What the program knows about each kind of module, keyed by the model type that every
// catalogue model carries: its variables with their registers and formats, the tags the user
// can name, five capability words and a word of feature flags. All of it is constant data
// compiled into the program; each lookup is a bisection over an index sorted by type, and a
// type missing from an index has no variables, no tags, capability words 0 and flags 0.
#include <cstdint>
#include <functional>
#include <span>

// Values of TVariableDefinition::Format.
namespace varformat {
constexpr int32_t None = 0; // filler entry of a register group: never valid
constexpr int32_t Unsigned = 1;
constexpr int32_t Signed = 2;
constexpr int32_t Real = 3;
constexpr int32_t Bit = 4;
} // namespace varformat

// Values of TVariableDefinition::RawType: how the value sits in the module's Modbus map.
namespace rawtype {
constexpr int32_t Bit = 0;           // one coil or discrete input
constexpr int32_t Unsigned16 = 1;
constexpr int32_t Signed16 = 2;      // two's complement
constexpr int32_t SignMagnitude16 = 3;
constexpr int32_t Unsigned32 = 4;    // high word first
constexpr int32_t Signed32 = 5;
constexpr int32_t SignMagnitude32 = 6;
constexpr int32_t ProgramOnly = 7;   // kept in the program: no register, never read
constexpr int32_t FirstFiller = 8;   // 8 to 17: a hole of 2 × type − 14 bytes in a group
constexpr int32_t LastFiller = 17;

// Bytes the raw type takes in a buffer of register values; bits, values kept in the program
// and unknown types take none.
constexpr int32_t Size(int32_t rawType) {
  if (rawType >= Unsigned16 && rawType <= SignMagnitude16) return 2;
  if (rawType >= Unsigned32 && rawType <= SignMagnitude32) return 4;
  if (rawType >= FirstFiller && rawType <= LastFiller) return 2 * rawType - 14;
  return 0;
}
} // namespace rawtype

namespace functioncode {
constexpr uint8_t None = 0; // a value kept in the program only
constexpr uint8_t Coils = 1;
constexpr uint8_t DiscreteInputs = 2;
constexpr uint8_t HoldingRegisters = 3;
constexpr uint8_t InputRegisters = 4;
// Set on registers that some devices of the type lack (they answer with an exception).
constexpr uint8_t OptionalBit = 0x80;
} // namespace functioncode

// View bits: a page sets those of the variables it shows in its modules' view masks, and the
// selected variables are polled at their fast period.
namespace viewbit {
constexpr uint32_t States = 0x1;    // inputs, outputs, breaker and contactor states, counters, events
constexpr uint32_t Measures = 0x2;  // currents, voltages, powers, power factor, frequency
constexpr uint32_t Energies = 0x4;
constexpr uint32_t Thd = 0x8;
constexpr uint32_t Harmonics = 0x10;
constexpr uint32_t Protection = 0x20; // protection data of trip units
constexpr uint32_t Settings = 0x100;
constexpr uint32_t All = 0xFFFF;    // factor variables and the adapter's communication error
} // namespace viewbit

// Bits of TVariableDefinition::Flags.
namespace varflag {
constexpr uint32_t Export = 0x1; // one of the settings that the export to the field writes
} // namespace varflag

// One variable of a model type. Rows of a table that the variables loop reads in one request
// follow the group's first row, share its function code and lie at consecutive addresses
// (fillers cover the holes between registers); no group runs past the end of its table.
struct TVariableDefinition {
  const char* Name = "";      // key of the module's variable map; "-" for a filler
  int32_t Format = varformat::None;
  int32_t Decimals = 0;       // shown for real values
  double Scale = 1.0;         // physical value = raw × Scale ÷ factor
  uint8_t FunctionCode = functioncode::None; // may carry functioncode::OptionalBit
  uint16_t Register = 0;      // register or coil address
  int32_t RawType = rawtype::Bit;
  int32_t GroupCount = 0;     // rows read together from this one; 0 for members and unpolled rows
  uint32_t Period = 0;        // poll period in seconds outside the view mask; 0 = not polled
  uint32_t ViewMask = 0;      // view bits that select FastPeriod
  uint32_t FastPeriod = 0;    // poll period in seconds while the module's view shares a bit
  uint32_t PostWriteMs = 0;   // wait after each write
  uint32_t Flags = 0;         // varflag bits
  const char* FactorName = nullptr; // variable of the module that divides reads, multiplies writes
};

// One tag of a model type, with its default text in the user-interface section "Modules".
struct TTagDefinition {
  const char* Key;
  const char* TextKey;
  const char* DefaultText;
};

// Indexes and bits of TModelCapabilities::Words.
namespace capability {
constexpr int WordCount = 5;
constexpr int States = 0;
constexpr int Commands = 1;
constexpr int Counters = 2;
constexpr int Measures = 3;
constexpr int Protection = 4;

// word States
constexpr uint32_t BreakerState = 0x1; // opened, closed, tripped
constexpr uint32_t DrawOutPosition = 0x2;
constexpr uint32_t SpringCharge = 0x4;
constexpr uint32_t ContactorState = 0x8; // contactor or contacts
constexpr uint32_t GenericInputs = 0x10;
// word Commands
constexpr uint32_t BreakerCommand = 0x1;
constexpr uint32_t ContactorCommand = 0x2;
constexpr uint32_t GenericOutputs = 0x4;
// word Counters
constexpr uint32_t PulseEnergyCounters = 0x1;
// word Measures
constexpr uint32_t Energy = 0x1;
constexpr uint32_t Power = 0x2;
constexpr uint32_t VoltageCurrentFrequency = 0x4;
constexpr uint32_t Thd = 0x8;
constexpr uint32_t Harmonics = 0x10;
// word Protection
constexpr uint32_t TripUnit = 0x1;
} // namespace capability

// Which functions the modules of a model type offer.
struct TModelCapabilities {
  int32_t Type;
  uint32_t Words[capability::WordCount];
};

// Bits of a model type's feature word: how its devices are addressed, upgraded and linked.
namespace feature {
constexpr uint32_t AddressWhenConnected = 0x1;  // as the device connected to the computer
constexpr uint32_t AddressOnBus = 0x2;          // as a module on the field bus
constexpr uint32_t DiagnosticLed = 0x4;
constexpr uint32_t GroupNamesHolder = 0x8;
constexpr uint32_t ConfigSwitchesOnBus = 0x10;  // configuration switches readable over the bus
constexpr uint32_t UpgradeWhenConnected = 0x20; // on the bus the firmware check asks for USB
constexpr uint32_t UpgradeOnBus = 0x40;
constexpr uint32_t UpgradeByAssistance = 0x80;  // technical assistance only
constexpr uint32_t LinkTrigger = 0x100;
constexpr uint32_t LinkAction = 0x200;
} // namespace feature

// The communication adapter through which the trip-unit breakers 1000 to 1003 are reached.
constexpr int32_t AdapterModelType = 55;

// The energy and power meters: 35, 36, 44 and 49 to 54.
constexpr bool IsMeterModelType(int32_t type) {
  return type == 35 || type == 36 || type == 44 || (type >= 49 && type <= 54);
}

// The variable table of a type, empty when it has none.
std::span<const TVariableDefinition> GetVariableDefinitions(int32_t modelType);
// The tags of a type, empty when it has none.
std::span<const TTagDefinition> GetTagDefinitions(int32_t modelType);
// The capability row of a type, null when it has none.
const TModelCapabilities* GetModelCapabilities(int32_t modelType);
// The feature word of a type, 0 when it has none.
uint32_t GetModelFeatureFlags(int32_t modelType);
// Whether the adapter serves modules of this object code.
bool IsAdapterServedObjectCode(int32_t objectCode);
// The adapter object code that a type reached only through an adapter names; 0 for the types
// that need no adapter.
int32_t GetRequiredAdapterObjectCode(int32_t modelType);

// True when some capability word of one shares a bit with the same word of the other; false
// when either is null.
bool AreCapabilitiesCompatible(const TModelCapabilities* a, const TModelCapabilities* b);

// Finds the capability row of the catalogue model with an object code: null when the catalogue
// has no such model or its type has no row.
using TCapabilitiesByObjectCode = std::function<const TModelCapabilities*(int32_t objectCode)>;

// Whether the models of two object codes offer a function in common (the duplicate-function
// check of the field structure); false when either model is missing.
bool AreModelsCompatible(int32_t objectCodeA, int32_t objectCodeB, const TCapabilitiesByObjectCode& find);
