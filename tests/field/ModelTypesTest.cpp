// Lookups by model type: tags, capability words, feature flags, adapter data, and the
// compatibility of two models.
#include "field/ModelTypes.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>

namespace {

TEST(ModelTypeLookup, TypesOutsideTheIndexesHaveNothing) {
  for (int32_t type : {INT_MIN, -1, 0, 20, 38, 43, 56, 999, 1004, 1009, 1012, INT_MAX}) {
    SCOPED_TRACE(type);
    EXPECT_TRUE(GetVariableDefinitions(type).empty());
    EXPECT_TRUE(GetTagDefinitions(type).empty());
    EXPECT_EQ(GetModelCapabilities(type), nullptr);
    EXPECT_EQ(GetModelFeatureFlags(type), 0u);
    EXPECT_EQ(GetRequiredAdapterObjectCode(type), 0);
  }
}

// The interface has capability and feature rows but neither variables nor tags.
TEST(ModelTypeLookup, InterfaceHasNoVariablesButItsFeatures) {
  EXPECT_TRUE(GetVariableDefinitions(21).empty());
  EXPECT_TRUE(GetTagDefinitions(21).empty());
  const TModelCapabilities* caps = GetModelCapabilities(21);
  ASSERT_NE(caps, nullptr);
  EXPECT_EQ(caps->Type, 21);
  for (uint32_t word : caps->Words) EXPECT_EQ(word, 0u);
  EXPECT_EQ(GetModelFeatureFlags(21), feature::AddressWhenConnected | feature::UpgradeWhenConnected);
}

TEST(ModelTypeLookup, CapabilityWordsAndFeatureFlags) {
  struct TCase {
    int32_t Type;
    uint32_t Words[capability::WordCount];
    uint32_t Features;
  };
  const TCase cases[] = {
    {22, {0x10, 0, 0, 0, 0}, 0x356},  {29, {0x1, 0, 0, 0, 0}, 0x146},    {33, {0x8, 0x2, 0, 0, 0}, 0x356},
    {34, {0, 0, 0x1, 0, 0}, 0x46},    {44, {0, 0, 0, 0x1F, 0}, 0x146},   {47, {0, 0, 0, 0, 0}, 0x2F},
    {55, {0, 0, 0, 0, 0}, 0x46},      {1001, {0x1, 0, 0, 0xF, 0x1}, 0x184},
    {1011, {0x1, 0, 0, 0x1F, 0x1}, 0x186},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Type);
    const TModelCapabilities* caps = GetModelCapabilities(c.Type);
    ASSERT_NE(caps, nullptr);
    EXPECT_EQ(caps->Type, c.Type);
    for (int word = 0; word < capability::WordCount; ++word) EXPECT_EQ(caps->Words[word], c.Words[word]) << word;
    EXPECT_EQ(GetModelFeatureFlags(c.Type), c.Features);
  }
}

TEST(ModelTypeLookup, TagsInTheirOrder) {
  struct TCase {
    int32_t Type;
    size_t Index;
    const char* Key;
    const char* TextKey;
    const char* DefaultText;
  };
  const TCase cases[] = {
    {22, 0, "Input 1 Tag", "Input1", "Input 1"},
    {22, 2, "Input 3 Tag", "Input3", "Input 3"},
    {22, 3, "Event 1 Tag", "Event1", "Alarm on Input 1"},
    {22, 5, "Event 3 Tag", "Event3", "Alarm on Input 3"},
    {30, 1, "Output 2 Tag", "Output2", "Output 2"},
    {37, 3, "Contact 4 Tag", "Contact4", "Contact 4"},
    {49, 0, "Event 1 Tag", "Event1", "Alarm 1"},
    {44, 9, "Event 10 Tag", "Event10", "Alarm 10"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.Type << " tag " << c.Index);
    auto tags = GetTagDefinitions(c.Type);
    ASSERT_LT(c.Index, tags.size());
    EXPECT_STREQ(tags[c.Index].Key, c.Key);
    EXPECT_STREQ(tags[c.Index].TextKey, c.TextKey);
    EXPECT_STREQ(tags[c.Index].DefaultText, c.DefaultText);
  }
}

TEST(ModelTypeLookup, AdapterServesItsEightObjectCodes) {
  for (int32_t code : {0x1302, 0x1304, 0x1035, 0x1306, 0x1109, 0x110A, 0x1209, 0x120A})
    EXPECT_TRUE(IsAdapterServedObjectCode(code)) << std::hex << code;
  for (int32_t code : {0, 0x1305, 0x4109, 0x1303, -1}) EXPECT_FALSE(IsAdapterServedObjectCode(code)) << std::hex << code;
}

TEST(ModelTypeLookup, OnlyTheAdapterReachedTripUnitsNameTheAdapter) {
  for (int32_t type : {1000, 1001, 1002, 1003}) EXPECT_EQ(GetRequiredAdapterObjectCode(type), 0x4109) << type;
  for (int32_t type : {21, 35, AdapterModelType, 1010, 1011}) EXPECT_EQ(GetRequiredAdapterObjectCode(type), 0) << type;
}

// A small stand-in for the catalogue: object code → model type.
class ModelCompatibility : public testing::Test {
protected:
  const std::map<int32_t, int32_t> catalogue = {
    {0x1100, 21},   // interface
    {0x2300, 23},   // breaker state
    {0x2900, 29},   // breaker state without configuration switches on the bus
    {0x3200, 32},   // contactor command
    {0x3300, 33},   // contactor with contacts
    {0x3400, 34},   // pulse counter
    {0x3500, 35},   // meter
    {0x1001, 1001}, // trip unit with measures
    {0x4000, 40},   // a model whose type has no capability row
  };
  TCapabilitiesByObjectCode find = [this](int32_t objectCode) -> const TModelCapabilities* {
    auto model = catalogue.find(objectCode);
    return model == catalogue.end() ? nullptr : GetModelCapabilities(model->second);
  };
};

TEST_F(ModelCompatibility, ModelsAreCompatibleWhenSomeWordSharesABit) {
  struct TCase {
    int32_t A;
    int32_t B;
    bool Compatible;
  };
  const TCase cases[] = {
    {0x2300, 0x2900, true},  // two breaker-state models
    {0x3500, 0x3400, false}, // meter and pulse counter: measures against counters
    {0x3300, 0x3200, true},  // both command a contactor
    {0x2300, 0x1001, true},  // both report a breaker state
    {0x3500, 0x1001, true},  // both measure
    {0x1100, 0x1100, false}, // the interface offers no function at all
    {0x2300, 0x9999, false}, // a model missing from the catalogue
    {0x9999, 0x9999, false},
    {0x4000, 0x4000, false}, // a model without capabilities
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(AreModelsCompatible(c.A, c.B, find), c.Compatible) << std::hex << c.A << " " << c.B;
    EXPECT_EQ(AreModelsCompatible(c.B, c.A, find), c.Compatible) << std::hex << c.B << " " << c.A;
  }
}

} // namespace
