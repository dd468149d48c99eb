// The per-type indexes over the compiled-in tables and their lookups.
#include "field/ModelTypes.h"

#include "field/ModelTables.h"

#include <algorithm>
#include <array>

using namespace modeltables;

namespace {

// One entry of VariableIndex: a model type and a span over its constant variable table, or an
// empty span when the type has no variables.
struct TVariableIndexRow {
  int32_t Type;
  std::span<const TVariableDefinition> Rows;
};

// One entry of TagIndex: a model type and a span over its tag definitions, or an empty span when
// it has none.
struct TTagIndexRow {
  int32_t Type;
  std::span<const TTagDefinition> Rows;
};

// One entry of FeatureIndex: a model type and its word of feature bits, as the namespace feature
// defines them.
struct TFeatureRow {
  int32_t Type;
  uint32_t Flags;
};

// A type that is reached only through the communication adapter, paired with the object code of
// the adapter it needs.
struct TAdapterReachedType {
  int32_t Type;
  int32_t AdapterObjectCode;
};

// Every index is sorted by type for the bisection below (checked at the end of this block); a
// type without variables or tags has an empty entry. All of them are constant, so they are in
// place before any code runs, whatever the order in which units start.
constexpr std::array<TVariableIndexRow, 34> VariableIndex = {{
  {22, InputModuleVariables},
  {23, BreakerStateVariables},
  {24, DrawOutPositionVariables},
  {25, SpringChargeVariables},
  {26, {}},
  {27, {}},
  {28, {}},
  {29, BreakerStateVariables},
  {30, OutputModuleVariables},
  {31, BreakerCommandVariables},
  {32, ContactorCommandVariables},
  {33, ContactorVariables},
  {34, PulseCounterVariables},
  {35, MeterVariables},
  {36, MeterVariables},
  {37, ContactsVariables},
  {44, CtRatioMeterVariables},
  {45, {}},
  {46, TrippedSignalVariables},
  {47, {}},
  {48, {}},
  {49, MeterVariables},
  {50, MeterVariables},
  {51, MeterVariables},
  {52, MeterVariables},
  {53, MeterVariables},
  {54, MeterVariables},
  {55, AdapterVariables},
  {1000, TripUnit1000Variables},
  {1001, TripUnit1001Variables},
  {1002, TripUnit1002Variables},
  {1003, TripUnit1003Variables},
  {1010, TripUnit1010Variables},
  {1011, TripUnit1011Variables},
}};

// TagIndex lists the same 34 types as VariableIndex, but only the input and output modules,
// contactors, contacts and meters have tags.
constexpr std::array<TTagIndexRow, 34> TagIndex = {{
  {22, InputModuleTags},
  {23, {}},
  {24, {}},
  {25, {}},
  {26, {}},
  {27, {}},
  {28, {}},
  {29, {}},
  {30, OutputModuleTags},
  {31, {}},
  {32, {}},
  {33, ContactTags},
  {34, {}},
  {35, MeterTags},
  {36, MeterTags},
  {37, ContactTags},
  {44, MeterTags},
  {45, {}},
  {46, {}},
  {47, {}},
  {48, {}},
  {49, MeterTags},
  {50, MeterTags},
  {51, MeterTags},
  {52, MeterTags},
  {53, MeterTags},
  {54, MeterTags},
  {55, {}},
  {1000, {}},
  {1001, {}},
  {1002, {}},
  {1003, {}},
  {1010, {}},
  {1011, {}},
}};

// Words: states, commands, counters, measures, protection.
constexpr std::array<TModelCapabilities, 35> CapabilityIndex = {{
  {21, {0, 0, 0, 0, 0}},
  {22, {0x10, 0, 0, 0, 0}},
  {23, {0x1, 0, 0, 0, 0}},
  {24, {0x2, 0, 0, 0, 0}},
  {25, {0x4, 0, 0, 0, 0}},
  {26, {0, 0, 0, 0, 0}},
  {27, {0, 0, 0, 0, 0}},
  {28, {0, 0, 0, 0, 0}},
  {29, {0x1, 0, 0, 0, 0}},
  {30, {0, 0x4, 0, 0, 0}},
  {31, {0, 0x1, 0, 0, 0}},
  {32, {0, 0x2, 0, 0, 0}},
  {33, {0x8, 0x2, 0, 0, 0}},
  {34, {0, 0, 0x1, 0, 0}},
  {35, {0, 0, 0, 0x1F, 0}},
  {36, {0, 0, 0, 0x1F, 0}},
  {37, {0x8, 0, 0, 0, 0}},
  {44, {0, 0, 0, 0x1F, 0}},
  {45, {0, 0, 0, 0, 0}},
  {46, {0x1, 0, 0, 0, 0}},
  {47, {0, 0, 0, 0, 0}},
  {48, {0, 0, 0, 0, 0}},
  {49, {0, 0, 0, 0x1F, 0}},
  {50, {0, 0, 0, 0x1F, 0}},
  {51, {0, 0, 0, 0x1F, 0}},
  {52, {0, 0, 0, 0x1F, 0}},
  {53, {0, 0, 0, 0x1F, 0}},
  {54, {0, 0, 0, 0x1F, 0}},
  {55, {0, 0, 0, 0, 0}},
  {1000, {0x1, 0, 0, 0x4, 0x1}},
  {1001, {0x1, 0, 0, 0xF, 0x1}},
  {1002, {0x1, 0, 0, 0x4, 0x1}},
  {1003, {0x1, 0, 0, 0xF, 0x1}},
  {1010, {0x1, 0, 0, 0x4, 0x1}},
  {1011, {0x1, 0, 0, 0x1F, 0x1}},
}};

// FeatureIndex also has a row for type 21, which the variable and tag indexes lack. For example,
// 0x184 for 1000 to 1003 is DiagnosticLed | UpgradeByAssistance | LinkTrigger, and 0x186 for 1010
// and 1011 adds AddressOnBus.
constexpr std::array<TFeatureRow, 35> FeatureIndex = {{
  {21, 0x21},
  {22, 0x356},
  {23, 0x156},
  {24, 0x156},
  {25, 0x156},
  {26, 0x56},
  {27, 0x56},
  {28, 0x56},
  {29, 0x146},
  {30, 0x256},
  {31, 0x256},
  {32, 0x256},
  {33, 0x356},
  {34, 0x46},
  {35, 0x146},
  {36, 0x146},
  {37, 0x156},
  {44, 0x146},
  {45, 0x56},
  {46, 0x156},
  {47, 0x2F},
  {48, 0x2F},
  {49, 0x146},
  {50, 0x146},
  {51, 0x146},
  {52, 0x146},
  {53, 0x146},
  {54, 0x146},
  {55, 0x46},
  {1000, 0x184},
  {1001, 0x184},
  {1002, 0x184},
  {1003, 0x184},
  {1010, 0x186},
  {1011, 0x186},
}};

// The object codes of the modules that the adapter serves.
constexpr std::array<int32_t, 8> AdapterServedObjectCodes = {
  0x1302, 0x1304, 0x1035, 0x1306, 0x1109, 0x110A, 0x1209, 0x120A,
};

// All four adapter-reached types name the same adapter object code; 1010 and 1011 are missing
// here, so they need no adapter.
constexpr std::array<TAdapterReachedType, 4> AdapterReachedTypes = {{
  {1000, 0x4109},
  {1001, 0x4109},
  {1002, 0x4109},
  {1003, 0x4109},
}};

// True only when the types rise strictly. adjacent_find stops at the first pair where the later
// type is not greater, so a repeated type also fails.
template <typename TIndexRow, size_t N>
constexpr bool IsSortedByType(const std::array<TIndexRow, N>& index) {
  return std::adjacent_find(index.begin(), index.end(),
                            [](const TIndexRow& a, const TIndexRow& b) { return a.Type >= b.Type; }) == index.end();
}
// Any index that is out of order or has a repeated type fails the build. Without this check,
// FindType could miss rows without any error.
static_assert(IsSortedByType(VariableIndex) && IsSortedByType(TagIndex) && IsSortedByType(CapabilityIndex) &&
              IsSortedByType(FeatureIndex) && IsSortedByType(AdapterReachedTypes));

// Bisection over an index sorted by type; null when the type has no row. Types are compared,
// not subtracted, so that no key can overflow the comparison.
template <typename TIndexRow, size_t N>
const TIndexRow* FindType(const std::array<TIndexRow, N>& index, int32_t type) {
  // lower_bound gives the first row whose type is not below the key. For example, type 40 in
  // VariableIndex lands on the row for 44, which the test below rejects.
  auto row = std::lower_bound(index.begin(), index.end(), type,
                              [](const TIndexRow& r, int32_t key) { return r.Type < key; });
  // The end test comes first, so that a key above the last type is never dereferenced.
  return row != index.end() && row->Type == type ? &*row : nullptr;
}

} // namespace

// Callers get an empty span for an unknown type, so they can loop over the result without checking
// it.
std::span<const TVariableDefinition> GetVariableDefinitions(int32_t modelType) {
  const TVariableIndexRow* row = FindType(VariableIndex, modelType);
  return row ? row->Rows : std::span<const TVariableDefinition>();
}

std::span<const TTagDefinition> GetTagDefinitions(int32_t modelType) {
  const TTagIndexRow* row = FindType(TagIndex, modelType);
  return row ? row->Rows : std::span<const TTagDefinition>();
}

// The pointer refers into a constant array and stays valid for the whole run; it is null for an
// unknown type.
const TModelCapabilities* GetModelCapabilities(int32_t modelType) {
  return FindType(CapabilityIndex, modelType);
}

// An unknown type has no feature bits at all.
uint32_t GetModelFeatureFlags(int32_t modelType) {
  const TFeatureRow* row = FindType(FeatureIndex, modelType);
  return row ? row->Flags : 0;
}

// A linear search, because this short list is not sorted and FindType does not apply to it.
bool IsAdapterServedObjectCode(int32_t objectCode) {
  return std::find(AdapterServedObjectCodes.begin(), AdapterServedObjectCodes.end(), objectCode) !=
         AdapterServedObjectCodes.end();
}

// The result is 0 for any type not in AdapterReachedTypes, including the bus types 1010 and 1011.
int32_t GetRequiredAdapterObjectCode(int32_t modelType) {
  const TAdapterReachedType* row = FindType(AdapterReachedTypes, modelType);
  return row ? row->AdapterObjectCode : 0;
}

// For example, 1000 {0x1,0,0,0x4,0x1} and 23 {0x1,0,0,0,0} share the BreakerState bit of the first
// word, so they are compatible. A type whose words are all zero, such as 26, is compatible with
// nothing, not even itself.
bool AreCapabilitiesCompatible(const TModelCapabilities* a, const TModelCapabilities* b) {
  if (!a || !b) return false;
  for (int word = 0; word < capability::WordCount; ++word)
    if (a->Words[word] & b->Words[word]) return true;
  return false;
}

// Each object code is looked up once through the caller's function, and a missing model becomes
// null and so gives false.
bool AreModelsCompatible(int32_t objectCodeA, int32_t objectCodeB, const TCapabilitiesByObjectCode& find) {
  return AreCapabilitiesCompatible(find(objectCodeA), find(objectCodeB));
}
