// The universal-module tables: every lookup against a table of cases, and the rules that tie
// the tables together (the object codes against the catalogue and the simulated installation,
// the generic commands against their option word, the supported contactor masks against the
// object codes, the LED codes against the texts of the description box).
#include "field/ModuleModels.h"
#include "pages/commissioning/UnivConfig.h"
#include "pages/commissioning/UnivTables.h"
#include "tools/fieldsim/UniversalModules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

using namespace univ;

TEST(UnivTables, ObjectCodeOfEachKindAndCode) {
  struct TCase {
    int Kind;
    int Code;
    uint32_t ObjectCode;
  } cases[] = {
      {ukState, 255, 0x4201},     {ukState, 0, 0x4201},       {ukState, 2, 0x4201},      {ukState, 3, 0x4203},
      {ukState, 4, 0x4202},       {ukState, 5, 0x4204},       {ukState, 6, 0x4208},      {ukState, 7, 0x420C},
      {ukState, 8, 0},            {ukState, 9, 0},            {ukState, 10, 0},          {ukState, 11, 0x4206},
      {ukState, 12, 0x4205},      {ukState, 13, 0},           {ukState, 14, 0x4209},     {ukState, 15, 0x420D},
      {ukCommand, 255, 0x420A},   {ukCommand, 1, 0x420A},     {ukCommand, 3, 0x420E},    {ukCommand, 4, 0x420E},
      {ukCommand, 11, 0x420A},    {ukCommand, 12, 0x420B},    {ukCommand, 15, 0x420B},   {ukContactor, 255, 0x420F},
      {ukContactor, 0, 0x420F},   {ukContactor, 2, 0},        {ukContactor, 13, 0x420F}, {ukContactor, 14, 0},
      // Neither a configuration nor the default settings; no such kind.
      {ukCommand, 16, 0},         {ukState, -1, 0},           {ukCommand, 254, 0},       {3, 1, 0},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(ConfigObjectCode(c.Kind, c.Code), c.ObjectCode) << c.Kind << " " << c.Code;
}

TEST(UnivTables, ColumnsOfTheObjectCodeTable) {
  EXPECT_EQ(ObjectCodeColumn(255), 0);
  EXPECT_EQ(ObjectCodeColumn(0), 1);
  EXPECT_EQ(ObjectCodeColumn(15), 16);
  for (int code : {-1, 16, 100, 254, 256})
    EXPECT_FALSE(ObjectCodeColumn(code)) << code;
}

// The simulator keeps a table of its own: both must agree on every kind and code.
TEST(UnivTables, ObjectCodesAgreeWithTheSimulatedInstallation) {
  for (int kind = 0; kind < KindCount; ++kind)
    for (int code = 0; code <= 255; ++code)
      EXPECT_EQ(ConfigObjectCode(kind, code),
                fieldsim::UniversalObjectCode(static_cast<fieldsim::TUniversalKind>(kind), static_cast<uint8_t>(code)))
          << kind << " " << code;
}

// Every object code a configuration gives is a catalogue model of the same universal kind, so
// the module keeps its kind whatever it is configured as.
TEST(UnivTables, EveryObjectCodeIsACatalogueModelOfItsKind) {
  std::ifstream in(OVRA_TEST_SOURCE_DIR "/../resources/ModuleModels.txt");
  std::stringstream text;
  text << in.rdbuf();
  TModuleModels models;
  models.LoadFromText(text.str());
  for (int kind = 0; kind < KindCount; ++kind) {
    for (uint32_t objectCode : ObjectCodeTable[static_cast<size_t>(kind)]) {
      if (objectCode == 0)
        continue;
      const TModuleModel* model = models.FindByObjectCode(static_cast<int32_t>(objectCode));
      ASSERT_NE(model, nullptr) << std::hex << objectCode;
      EXPECT_EQ(UniversalModuleKind(model), kind) << std::hex << objectCode;
    }
  }
}

TEST(UnivTables, NotAppliedCodesAndReplicas) {
  // State codes 8, 9, 10 and 13 are replicas by bit 3 but never applied; the command kind
  // allows every code; the contactor kind exactly the supported masks.
  for (int code = 0; code < ConfigurationCount; ++code) {
    EXPECT_EQ(ConfigObjectCode(ukState, code) == 0, code == 8 || code == 9 || code == 10 || code == 13) << code;
    EXPECT_NE(ConfigObjectCode(ukCommand, code), 0u) << code;
    EXPECT_EQ(ConfigObjectCode(ukContactor, code) != 0, IsSupportedContactorMask(code)) << code;
    EXPECT_EQ(IsStateReplica(code), code >= 8) << code;
  }
  EXPECT_FALSE(IsStateReplica(DefaultSettingsCode));
  // A replica tells the configuration of the code minus 8 (same title and description).
  for (int code : {11, 12, 14, 15}) {
    EXPECT_STREQ(AboutTexts[acState][code].Title, AboutTexts[acState][code - 8].Title) << code;
    EXPECT_STREQ(AboutTexts[acState][code].Description, AboutTexts[acState][code - 8].Description) << code;
    EXPECT_EQ(AboutTexts[acState][code].LedCode, AboutTexts[acState][code - 8].LedCode) << code;
  }
}

TEST(UnivTables, GenericCommandLookups) {
  struct TCase {
    int Code;
    uint16_t Word; // the word the code shows, and the code the word gives back
  } cases[] = {{1, 0x0000}, {2, 0x0010}, {5, 0x1100}, {6, 0x1110}, {7, 0x1101},
               {8, 0x1000}, {9, 0x1010}, {10, 0x1011}, {11, 0x1001}};
  for (const TCase& c : cases) {
    EXPECT_EQ(GenericCommandOfCode(c.Code).Word, c.Word) << c.Code;
    EXPECT_EQ(GenericCommandOfWord(c.Word).Code, c.Code) << c.Code;
    EXPECT_EQ(ConfigObjectCode(ukCommand, c.Code), 0x420Au) << c.Code;
  }
  // Not generic commands: the not-found entry, whose word is the preset 0.
  for (int code : {-1, 0, 3, 4, 12, 15, 200, 255}) {
    EXPECT_EQ(GenericCommandOfCode(code).Code, -1) << code;
    EXPECT_EQ(GenericCommandOfCode(code).Word, 0) << code;
  }
  // Locked with Hold and both relays normally open, and words with other nibble values.
  for (uint16_t word : {0x0001, 0x0011, 0x0100, 0x0111, 0x2000, 0xFFFF})
    EXPECT_EQ(GenericCommandOfWord(word).Code, -1) << std::hex << word;
}

TEST(UnivTables, GenericCommandTableInvariants) {
  EXPECT_EQ(GenericCommands[0].Code, -1);
  EXPECT_EQ(GenericCommands[0].Word, 0);
  std::set<int> codes;
  std::set<uint16_t> words;
  for (size_t i = 1; i < GenericCommands.size(); ++i) {
    const TGenericCommand& entry = GenericCommands[i];
    EXPECT_TRUE(codes.insert(entry.Code).second) << entry.Code;
    EXPECT_TRUE(words.insert(entry.Word).second) << entry.Code;
    for (int option = 0; option < RelayOptionCount; ++option)
      EXPECT_LE((entry.Word >> (4 * option)) & 0xF, 1) << entry.Code;
  }
  EXPECT_EQ(codes, (std::set<int>{1, 2, 5, 6, 7, 8, 9, 10, 11}));
}

TEST(UnivTables, SupportedContactorMasks) {
  std::set<int> supported;
  for (int mask = 0; mask <= 255; ++mask)
    if (IsSupportedContactorMask(mask))
      supported.insert(mask);
  EXPECT_EQ(supported, (std::set<int>{0, 1, 3, 8, 9, 10, 11, 13, 15}));
  EXPECT_TRUE(std::is_sorted(SupportedContactorMasks.begin(), SupportedContactorMasks.end()));
  // Bit 2 only together with bit 3 and bit 0.
  for (int mask : SupportedContactorMasks) {
    if (mask & 4) {
      EXPECT_TRUE(mask == 13 || mask == 15) << mask;
    }
  }
  EXPECT_EQ(ConfigObjectCode(ukContactor, 255), 0x420Fu);
}

TEST(UnivTables, LedDecoding) {
  struct TCase {
    uint32_t Code;
    bool Legend;
    TLed Leds[LedCount];
  } cases[] = {
      {0x321111, true, {{lsOn, 1}, {lsOn, 2}, {lsOn, 3}}},
      {0x321000, false, {{lsOff, 1}, {lsOff, 2}, {lsOff, 3}}},
      {0x321121, true, {{lsOn, 1}, {lsBlink, 2}, {lsOn, 3}}},
      {0x321101, true, {{lsOn, 1}, {lsOff, 2}, {lsOn, 3}}},
      {0x213110, true, {{lsOff, 3}, {lsOn, 1}, {lsOn, 2}}},
      {0, false, {{lsOff, 0}, {lsOff, 0}, {lsOff, 0}}},
      // Only the low 24 bits count, and two bits of each field.
      {0xFF000002, true, {{lsBlink, 0}, {lsOff, 0}, {lsOff, 0}}},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(HasLedLegend(c.Code), c.Legend) << std::hex << c.Code;
    for (int i = 0; i < LedCount; ++i)
      EXPECT_EQ(DecodeLed(c.Code, i), c.Leds[i]) << std::hex << c.Code << " LED " << i;
  }
  EXPECT_TRUE(HasLedTerminals(0x321000));
  EXPECT_FALSE(HasLedTerminals(0x000111));
}

TEST(UnivTables, AboutTextsOfEveryConfiguration) {
  for (int category : {acState, acCommand}) {
    for (int code = 0; code < ConfigurationCount; ++code) {
      const TAboutText& about = AboutTexts[static_cast<size_t>(category)][static_cast<size_t>(code)];
      const bool offered = category == acCommand || !(code == 8 || code == 9 || code == 10 || code == 13);
      EXPECT_EQ(about.Stem != nullptr, offered) << category << " " << code;
      EXPECT_EQ(std::string(about.Title).empty(), !offered) << category << " " << code;
      // At most three LED texts; LED texts only for the state configurations but code 0.
      EXPECT_LE(std::count(about.Leds, about.Leds + std::string(about.Leds).size(), '|'), 2);
      EXPECT_EQ(about.LedStem != nullptr, category == acState && offered && code != 0) << category << " " << code;
      if (category == acCommand) {
        EXPECT_EQ(about.LedCode, 0u) << code;
      }
      // Pictures: 1000 / 1100 + code and + 16 + code.
      EXPECT_EQ(SchemaPictureId(category, code), (category ? 1100 : 1000) + code);
      EXPECT_EQ(WiringPictureId(category, code), (category ? 1116 : 1016) + code);
    }
  }
  // The one stem whose LED key differs.
  EXPECT_STREQ(AboutTexts[acState][12].Stem, "breakerState12");
  EXPECT_STREQ(AboutTexts[acState][12].LedStem, "BreakerState12");
}

TEST(UnivTables, BuiltInStyleBrushes) {
  struct TCase {
    const char* Name;
    std::optional<uint32_t> Argb;
  } cases[] = {{"color1", 0xFF738A9E}, {"color2", 0xFF9E7673}, {"color3", 0xFF839E9D}, {"color4", 0xFF92839E},
               {"color5", 0xFF8C9E83}, {"color6", 0xFFAB967D}, {"color7", 0xFFAAAB7D}, {"color1a", 0xFFADADAD},
               {"color2a", std::nullopt}, {"legend", 0xFF828282}, {"ledred", 0xFFEF1923},
               {"ledyellow", 0xFFFFC90D}, {"ledgreen", 0xFF23B14D}, {"ledon", std::nullopt}};
  for (const TCase& c : cases)
    EXPECT_EQ(StyleBrush(c.Name), c.Argb) << c.Name;
  EXPECT_EQ(ScaleAlpha(0xFF8C9E83, 38), 0x608C9E83u);
  EXPECT_EQ(ScaleAlpha(0xFF9E7673, 80), 0xCC9E7673u);
  EXPECT_EQ(ScaleAlpha(0x10123456, 38), 0x06123456u);
  EXPECT_EQ(GenericConfiguredArgb, *StyleBrush("color1"));
  EXPECT_EQ(GenericUnsupportedArgb, *StyleBrush("color1a"));
}

} // namespace
