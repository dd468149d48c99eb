/*
 * Checks a single module: how its Id is printed, its display name, the variables and tags built
 * from its model, the default values of its settings, which settings take effect, the range of its
 * measures, copying and its request queue. Modules come from the fixture's NewModule and Model
 * helpers and are often made outside any set. Variables are looked up by name through the
 * fixture's Variable helper. Changing the model with SetModel rebuilds the variables and resets
 * the tags the type defines.
 */
#include "field/Module.h"

#include "tests/support/ProjectFixture.h"

#include <gtest/gtest.h>

namespace {

using ModuleTest = testsupport::TProjectTest;

// The 64-bit Id is printed as four groups of four upper-case hex digits, most significant first,
// joined by dashes. Zero and all ones keep every leading digit.
TEST(ModuleId, FourWordsMostSignificantFirst) {
  EXPECT_EQ(FormatModuleId(0x0123456789ABCDEFull), "0123-4567-89AB-CDEF");
  EXPECT_EQ(FormatModuleId(0), "0000-0000-0000-0000");
  EXPECT_EQ(FormatModuleId(~0ull), "FFFF-FFFF-FFFF-FFFF");
}

TEST(ModuleId, ModuleIdTextIsTheModulesIdFormatted) {
  TModule module;
  module.Id = 0x00A1000000000B2Cull;
  EXPECT_EQ(GetModuleIdText(module), "00A1-0000-0000-0B2C");
}

// The display name is the module's own name if it has one, otherwise its model's display name. A
// module without a model shows an empty name, type 0 and no variables.
TEST_F(ModuleTest, ShowsItsNameOrElseItsModelsDisplayName) {
  auto module = NewModule(22);
  EXPECT_EQ(module->GetDisplayName(), "Device 0x4101");
  module->Name = "Door inputs";
  EXPECT_EQ(module->GetDisplayName(), "Door inputs");
  EXPECT_EQ(module->GetObjectCode(), 0x4101);
  EXPECT_EQ(module->GetSetAddress(), 0) << "outside a set";
  TModule empty;
  EXPECT_EQ(empty.GetDisplayName(), "");
  EXPECT_EQ(empty.GetModelType(), 0);
  EXPECT_TRUE(empty.GetVariables().empty());
}

// Each variable comes from the type's definition list. Its index is its position in that list, it
// points back at the module, and it starts invalid.
TEST_F(ModuleTest, BuildsTheVariablesOfItsTypeWithTheirFactors) {
  auto meter = NewModule(36);
  const auto& variables = meter->GetVariables();
  ASSERT_EQ(variables.size(), GetVariableDefinitions(36).size());
  for (size_t i = 0; i < variables.size(); ++i) {
    EXPECT_EQ(variables[i]->GetIndex(), static_cast<int32_t>(i));
    EXPECT_EQ(variables[i]->GetModule(), meter.get());
    EXPECT_FALSE(variables[i]->IsValid());
  }
  // A factor is another variable of the same module, linked by name. Variables without a factor
  // give nullptr.
  EXPECT_EQ(Variable(*meter, "I1").GetFactor(), meter->FindVariable("I factor"));
  EXPECT_EQ(Variable(*meter, "Ea+").GetFactor(), meter->FindVariable("3E factor"));
  EXPECT_EQ(Variable(*meter, "PF").GetFactor(), nullptr);
  EXPECT_EQ(meter->FindVariable("i1"), nullptr) << "names compare exactly";
  EXPECT_EQ(meter->GetCapability(capability::Measures), 0x1Fu);
  EXPECT_EQ(meter->GetCapability(5), 0u);

  // Choosing a model of another type rebuilds the variable list, so the meter's variables are
  // gone.
  meter->SetModel(Model(23), false);
  EXPECT_EQ(meter->GetVariables().size(), 3u);
  EXPECT_EQ(meter->FindVariable("I1"), nullptr);
}

// Each tag the type defines starts with its default text, translated when a translation exists. An
// unknown key reads as empty.
TEST_F(ModuleTest, TagsStartWithTheirTranslatedDefaultTexts) {
  LoadTranslations({{"Modules", "Input1", "Eingang 1"}});
  auto module = NewModule(22);
  EXPECT_EQ(module->GetTag("Input 1 Tag"), "Eingang 1");
  EXPECT_EQ(module->GetTag("Event 2 Tag"), "Alarm on Input 2");
  EXPECT_EQ(module->GetTag("No such tag"), "");
  module->SetTag("Input 1 Tag", "Door");
  module->SetTag("Own key", "kept");
  // Setting the model again resets the type's own tags to their defaults but keeps keys the type
  // does not define.
  module->SetModel(Model(22), false);
  EXPECT_EQ(module->GetTag("Input 1 Tag"), "Eingang 1") << "a new model resets the type's tags";
  EXPECT_EQ(module->GetTag("Own key"), "kept");
}

// NewModule with true fills each setting with its type's default, so it shows as the expected
// text. Settings of several types can share a default.
TEST_F(ModuleTest, TypeDefaultsGiveEverySettingItsValue) {
  struct {
    int32_t Type;
    const char* Variable;
    const char* Shown;
  } cases[] = {
      {22, "Options 1", "0"},      {22, "Alarm time 3", "1.0"},  {30, "Map position 2", "0"},
      {30, "Time 1", "1.0"},       {30, "Delay 2", "0.0"},       {31, "Options Close", "0"},
      {31, "Time Open", "1.0"},    {31, "Delay Close", "0.0"},   {32, "Time", "1.0"},
      {32, "Delay", "0.0"},        {33, "Contacts", "1"},        {33, "Options 4", "0"},
      {37, "Contacts", "1"},       {34, "Unit 3", "1"},          {34, "Weight 2", "1.00"},
      {35, "Options", "4352"},     {49, "Options", "4352"},      {36, "Options", "13056"},
      {50, "Options", "13056"},    {44, "Options", "13056"},     {44, "CT Ratio", "50"},
      {35, "Measure Ev1", "0"},    {35, "Threshold Ev1", "1"},   {35, "Hysteresis Ev1", "5.0"},
      {35, "Delay Ev1", "1"},      {35, "Options Ev1", "2"},     {1011, "Delay Ev1", "1"},
      {1011, "Threshold Ev1", "1"},
  };
  for (const auto& c : cases) {
    auto module = NewModule(c.Type, true);
    EXPECT_EQ(Variable(*module, c.Variable).FormatValue("", "not valid"), c.Shown) << c.Type << " " << c.Variable;
  }
  // A real setting holds a real: one second, not the bits of the integer 1.
  EXPECT_EQ(Variable(*NewModule(36, true), "Delay Ev1").GetReal(), 1.0);
  // Without that flag no default is written and the setting stays invalid.
  EXPECT_FALSE(Variable(*NewModule(36), "Options").IsValid()) << "no defaults unless asked";
  // Type 23 has no defaults, so even when they are asked for, every variable stays invalid.
  auto breakerState = NewModule(23, true);
  for (const auto& variable : breakerState->GetVariables()) EXPECT_FALSE(variable->IsValid());
}

// Whether a setting matters depends on other settings of the same module. For example, "Alarm time
// 2" of type 22 counts only when "Options 2" is not 0, and "Options 3" of type 33 drops out when
// "Contacts" is 2.
TEST_F(ModuleTest, SettingsTakeEffectByTheModulesOtherSettings) {
  struct {
    int32_t Type;
    const char* Setting;
    uint32_t Value;
    const char* Variable;
    bool Relevant;
  } cases[] = {
      {22, "Options 2", 2, "Alarm time 2", true},
      {22, "Options 2", 0, "Alarm time 2", false},
      {22, "Options 2", 2, "Alarm time 1", false}, // depends on "Options 1" only, which is 0
      {22, "Options 2", 0, "Options 2", true},
      {30, "Options 1", 0, "Time 1", true},
      {30, "Options 1", 4, "Time 1", false},
      {30, "Options 1", 1, "Time 1", true},
      {31, "Options Close", 2, "Time Close", false},
      {31, "Options Close", 2, "Time Open", true},
      {33, "Contacts", 2, "Options 2", true},
      {33, "Contacts", 2, "Options 3", false},
      {37, "Contacts", 2, "Options 4", false},
      {37, "Contacts", 0, "Contacts", true},
      {36, "Measure Ev1", 0x8000, "Threshold Ev1", false},
      {36, "Measure Ev1", 0x8000, "Options Ev1", false},
      {36, "Measure Ev1", 0x8000, "Measure Ev1", true},
      {36, "Measure Ev1", 0x5000, "Delay Ev1", true},
      {1011, "Measure Ev1", 0x8000, "Threshold Ev1", true}, // only the meters have the rule
  };
  for (const auto& c : cases) {
    auto module = NewModule(c.Type);
    Variable(*module, c.Setting).SetInteger(c.Value);
    EXPECT_EQ(module->IsSettingRelevant(Variable(*module, c.Variable)), c.Relevant)
        << c.Type << " " << c.Setting << "=" << c.Value << " " << c.Variable;
  }
}

// Known measures report a range that depends on the type and the name, so "I" gives 450 for type
// 50 but 22500 for type 44. Names compare exactly.
TEST_F(ModuleTest, MeasureRangesByTypeAndName) {
  struct {
    int32_t Type;
    const char* Name;
    bool Known;
    double Minimum, Maximum;
  } cases[] = {
      {50, "I2", true, 0, 150},     {50, "I", true, 0, 450},      {50, "P", true, -132, 132},
      {50, "S1", true, 0, 44},      {50, "P3", true, -44, 44},    {44, "I", true, 0, 22500},
      {50, "V1", true, 0, 289},     {50, "U12", true, 0, 500},    {50, "f", true, 45, 65},
      {50, "PF", true, -1, 1},      {50, "Q", false, -7, 7},      {50, "I12", false, -7, 7},
      {50, "v1", false, -7, 7},     {1011, "I1", false, -7, 7},   {1011, "V2", true, 0, 289},
  };
  for (const auto& c : cases) {
    auto module = NewModule(c.Type);
    // Because the outputs start at -7 and 7, the test can see that an unknown name returns false
    // and leaves both untouched.
    double minimum = -7, maximum = 7;
    EXPECT_EQ(module->GetMeasureRange(c.Name, minimum, maximum), c.Known) << c.Type << " " << c.Name;
    EXPECT_EQ(minimum, c.Minimum) << c.Type << " " << c.Name;
    EXPECT_EQ(maximum, c.Maximum) << c.Type << " " << c.Name;
  }
}

// A copy takes the name, model, tags, and the values and validity of the variables. Its Id goes
// back to 0, its set to none, its status to None, and its request queue starts empty. The copied
// variables point back at the copy.
TEST_F(ModuleTest, CopyTakesNameModelValuesAndTagsButNotTheIdOrTheSet) {
  TModuleSet& set = AddSet(4);
  TModule& source = AddModule(set, 22, 0x1234);
  source.Name = "Inputs";
  Variable(source, "Options 1").SetInteger(3);
  Variable(source, "Options 1").SetValid(true);
  Variable(source, "Options 2").SetInteger(1); // not valid
  source.SetTag("Input 1 Tag", "Door");
  source.SetCommStatus(commstate::Failed);
  source.QueueRequest(ecrLedOn);

  TModule copy(source);
  EXPECT_EQ(copy.Name, "Inputs");
  EXPECT_EQ(copy.GetModel(), source.GetModel());
  EXPECT_EQ(copy.Id, 0u);
  EXPECT_EQ(copy.GetSet(), nullptr);
  EXPECT_EQ(copy.GetCommStatus(), commstate::None);
  EXPECT_FALSE(copy.TakeRequest());
  EXPECT_EQ(copy.GetTag("Input 1 Tag"), "Door");
  EXPECT_EQ(Variable(copy, "Options 1").GetUnsigned(TVariable::AllBits), 3u);
  EXPECT_TRUE(Variable(copy, "Options 1").IsValid());
  EXPECT_FALSE(Variable(copy, "Options 2").IsValid());
  EXPECT_EQ(Variable(copy, "Options 1").GetModule(), &copy);
}

// Requests leave the queue in the order they were queued. An empty queue gives nullopt.
TEST_F(ModuleTest, RequestsLeaveTheQueueOldestFirst) {
  auto module = NewModule(22);
  module->QueueRequest(ecrLedOn);
  module->QueueRequest(static_cast<TExtCommRequest>(7));
  EXPECT_EQ(module->TakeRequest(), ecrLedOn);
  EXPECT_EQ(module->TakeRequest(), static_cast<TExtCommRequest>(7));
  EXPECT_EQ(module->TakeRequest(), std::nullopt);
}

} // namespace
