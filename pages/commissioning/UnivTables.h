#pragma once
// The configurations of universal modules: what each configuration code means for a state, a
// command and a contactor module, the object code (catalogue model) it gives the module, the
// generic-command relay options, the supported contactor masks, the LED code of the state
// legends, the texts of the description box and the built-in colours of the universal windows.
// Everything here is constant data; the configuration dialogs, the description box and the
// module list page share it.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace univ {

// The row of the object-code table.
enum TUnivKind : int { ukState = 0, ukCommand = 1, ukContactor = 2 };
constexpr int KindCount = 3;

// 0 to 15 are configurations; 255 the default settings.
constexpr int DefaultSettingsCode = 255;
constexpr int ConfigurationCount = 16;

// Per kind: column 0 for code 255, column c + 1 for code c; 0: the code is not allowed for the
// kind.
constexpr std::array<std::array<uint32_t, 17>, KindCount> ObjectCodeTable = {{
    {0x4201, 0x4201, 0x4201, 0x4201, 0x4203, 0x4202, 0x4204, 0x4208, 0x420C, 0, 0, 0, 0x4206, 0x4205, 0, 0x4209,
     0x420D},
    {0x420A, 0x420A, 0x420A, 0x420A, 0x420E, 0x420E, 0x420A, 0x420A, 0x420A, 0x420A, 0x420A, 0x420A, 0x420A, 0x420B,
     0x420B, 0x420B, 0x420B},
    {0x420F, 0x420F, 0x420F, 0, 0x420F, 0, 0, 0, 0, 0x420F, 0x420F, 0x420F, 0x420F, 0, 0x420F, 0, 0x420F},
}};

// The column of a configuration code in ObjectCodeTable; nothing for a code that is neither
// 0 to 15 nor 255.
constexpr std::optional<int> ObjectCodeColumn(int code) {
  if (code == DefaultSettingsCode)
    return 0;
  if (code >= 0 && code < ConfigurationCount)
    return code + 1;
  return std::nullopt;
}

// The object code a module of the kind takes with the code; 0 when the code is not allowed.
constexpr uint32_t ConfigObjectCode(int kind, int code) {
  const std::optional<int> column = ObjectCodeColumn(code);
  if (!column || kind < 0 || kind >= KindCount)
    return 0;
  return ObjectCodeTable[static_cast<size_t>(kind)][static_cast<size_t>(*column)];
}

// A state code whose bit 3 is set (but not 255) is the replica of the code minus 8.
constexpr bool IsStateReplica(int code) { return code != DefaultSettingsCode && (code & 8) != 0; }

// Generic commands: the relay-option word holds one option per nibble, each 0 or 1.
enum TRelayOption : int { roRelaysRelation = 0, roRelayCommand = 1, roRelay1 = 2, roRelay2 = 3 };
constexpr int RelayOptionCount = 4;
constexpr bool RelayOptionSet(uint16_t word, int option) { return ((word >> (4 * option)) & 0xF) == 1; }

struct TGenericCommand {
  int32_t Code;
  uint16_t Word;
};
// Entry 0 is the not-found entry: code -1 for an unsupported option combination, word 0 as the
// preset of a code that is no generic command.
constexpr std::array<TGenericCommand, 10> GenericCommands = {{
    {-1, 0x0000},
    {1, 0x0000},
    {2, 0x0010},
    {5, 0x1100},
    {6, 0x1110},
    {7, 0x1101},
    {8, 0x1000},
    {9, 0x1010},
    {10, 0x1011},
    {11, 0x1001},
}};

// The first of entries 1 to 9 with the code, or entry 0.
constexpr TGenericCommand GenericCommandOfCode(int code) {
  for (size_t i = 1; i < GenericCommands.size(); ++i)
    if (GenericCommands[i].Code == code)
      return GenericCommands[i];
  return GenericCommands[0];
}
// The first of entries 1 to 9 with the word, or entry 0.
constexpr TGenericCommand GenericCommandOfWord(uint16_t word) {
  for (size_t i = 1; i < GenericCommands.size(); ++i)
    if (GenericCommands[i].Word == word)
      return GenericCommands[i];
  return GenericCommands[0];
}

// Contactor modules: the code is a mask of four bits, each chosen on its own panel.
constexpr int ContactorBitCount = 4;
constexpr std::array<int, 9> SupportedContactorMasks = {0, 1, 3, 8, 9, 10, 11, 13, 15};
constexpr bool IsSupportedContactorMask(int mask) {
  for (int supported : SupportedContactorMasks)
    if (supported == mask)
      return true;
  return false;
}

// The hint texts of the two values of a contactor bit (section "Univ. config").
struct TContactorBit {
  const char* Colour; // the brush of the bit's panel
  std::array<const char*, 2> HintKeys;
  std::array<const char*, 2> Hints;
};
constexpr std::array<TContactorBit, ContactorBitCount> ContactorBits = {{
    {"color1", {"ContactorBit0Value0Hint", "ContactorBit0Value1Hint"}, {"Impulsive relay", "Hold relay"}},
    {"color5", {"ContactorBit1Value0Hint", "ContactorBit1Value1Hint"}, {"1 module width", "2 modules width"}},
    {"color3",
     {"ContactorBit2Value0Hint", "ContactorBit2Value1Hint"},
     {"Other contactors", "Contactor for peak-hours tariff"}},
    {"color2",
     {"ContactorBit3Value0Hint", "ContactorBit3Value1Hint"},
     {"Device without front handle", "Device with front handle"}},
}};

// The LED code of a state configuration: for LED i (0 to 2) the style in bits 4i..4i+1 (0 off,
// 1 on, 2 flashing) and the terminal number in bits 12+4i..13+4i. A code whose low 12 bits
// are 0 has no legend.
enum TLedStyle : int { lsOff = 0, lsOn = 1, lsBlink = 2 };
constexpr int LedCount = 3;
struct TLed {
  int Style;
  int Terminal;
  constexpr bool operator==(const TLed&) const = default;
};
constexpr TLed DecodeLed(uint32_t ledCode, int i) {
  return {static_cast<int>((ledCode >> (4 * i)) & 3), static_cast<int>((ledCode >> (12 + 4 * i)) & 3)};
}
constexpr bool HasLedLegend(uint32_t ledCode) { return (ledCode & 0xFFF) != 0; }
constexpr bool HasLedTerminals(uint32_t ledCode) { return (ledCode >> 12) != 0; }

// The description box's category: 0 state, 1 command.
enum TAboutCategory : int { acState = 0, acCommand = 1 };

// One configuration's texts in the description box (section "Univ. config"): the keys are the
// stem followed by "AboutTitle", "AboutDescr" and, for state codes, the LED stem followed by
// "AboutLeds". A configuration without stem has empty texts. The LED texts hold the texts of
// LEDs 1, 2 and 3 separated by "|". LedCode: the legend of a state configuration (0: none).
struct TAboutText {
  const char* Stem;
  const char* LedStem;
  const char* Title;
  const char* Description;
  const char* Leds;
  uint32_t LedCode;
};

namespace detail {
constexpr const char* GenericInputText =
    "This mode allows to visualize and supervision external devices (e.g. alarms probes and sensors, etc.).";
constexpr const char* BreakerPositionText = "Association with an electro-mechanical signalling contact.";
constexpr const char* BreakerStateText = "Association with an electro-mechanical auxiliary contact + fault contact.";
constexpr const char* ContactorStateText =
    "Association with an electro-mechanical Contactor or Latching relay auxiliary contact.";
constexpr const char* SpringStateText =
    "Association with an electro-mechanical contact \u201cready to close\u201d with charged spring.";
constexpr TAboutText None{nullptr, nullptr, "", "", "", 0};
constexpr TAboutText Generic(const char* stem) { return {stem, nullptr, "Generic command", "Generic command", "", 0}; }
} // namespace detail

constexpr std::array<std::array<TAboutText, ConfigurationCount>, 2> AboutTexts = {{
    {{
        {"GenericInput0", nullptr, "Remote configuration", "Remote configuration", "", 0},
        {"GenericInput1", "GenericInput1", "Generic input",
         "This mode allows to visualize and supervision external devices (e.g. alarms probes and sensors, etc.). The "
         "local leds will show the state of the three contacts.",
         "Input 1|Input 2|Input 3", 0x321111},
        {"GenericInput2", "GenericInput2", "Generic input",
         "This mode allows to visualize and supervision external devices (e.g. alarms probes and sensors, etc.). The "
         "local leds will be disabled.",
         "Input 1|Input 2|Input 3", 0x321000},
        {"BreakerPosition3", "BreakerPosition3", "Breaker position", detail::BreakerPositionText,
         "Inserted|Test|Extracted", 0x321111},
        {"BreakerState4", "BreakerState4", "Breaker state", detail::BreakerStateText, "Closed|Tripped|Open", 0x321121},
        {"GeneralTripped5", "GeneralTripped5", "General tripped",
         "Association with several electro-mechanical fault contact.", "|Tripped|", 0},
        {"ContactorState6", "ContactorState6", "Contactor state", detail::ContactorStateText, "Closed||Open", 0x321101},
        {"SpringState7", "SpringState7", "Spring state", detail::SpringStateText, "|Ready to close|Discharged",
         0x213110},
        detail::None,
        detail::None,
        detail::None,
        {"BreakerPosition11", "BreakerPosition11", "Breaker position", detail::BreakerPositionText,
         "Inserted|Test|Extracted", 0x321111},
        {"breakerState12", "BreakerState12", "Breaker state", detail::BreakerStateText, "Closed|Tripped|Open",
         0x321121},
        detail::None,
        {"ContactorState14", "ContactorState14", "Contactor state", detail::ContactorStateText, "Closed||Open",
         0x321101},
        {"SpringState15", "SpringState15", "Spring state", detail::SpringStateText, "|Ready to close|Discharged",
         0x213110},
    }},
    {{
        {"GenericCommand0", nullptr, "Remote configuration", "Remote configuration", "", 0},
        detail::Generic("GenericCommand1"),
        detail::Generic("GenericCommand2"),
        {"ContactorCommand3", nullptr, "Contactor command", "Association with Latching relay.", "", 0},
        {"ContactorCommand4", nullptr, "Contactor command", "Association with Contactors.", "", 0},
        detail::Generic("GenericCommand5"),
        detail::Generic("GenericCommand6"),
        detail::Generic("GenericCommand7"),
        detail::Generic("GenericCommand8"),
        detail::Generic("GenericCommand9"),
        detail::Generic("GenericCommand10"),
        detail::Generic("GenericCommand11"),
        {"BreakerCommand12", nullptr, "Breaker command",
         "Association with Motor Driven Control module with ON/OFF mantained commands.", "", 0},
        {"BreakerCommand13", nullptr, "Breaker command",
         "Association with Motor Driven Control module with ON/OFF separated commands.", "", 0},
        {"BreakerCommand14", nullptr, "Breaker command",
         "Association with Motor Driven Control module with ON/OFF cyclic command.", "", 0},
        {"BreakerCommand15", nullptr, "Breaker command", "Control by changeover switch (sustained voltage).", "", 0},
    }},
}};

// RCDATA ids of the pictures in the resource library: the schema at base + code and the wiring
// diagram at base + 16 + code.
constexpr std::array<int, 2> PictureBases = {1000, 1100};
constexpr int SchemaPictureId(int category, int code) { return PictureBases[static_cast<size_t>(category)] + code; }
constexpr int WiringPictureId(int category, int code) {
  return PictureBases[static_cast<size_t>(category)] + ConfigurationCount + code;
}

// The built-in brushes of the style object "MiscUnivCfgResourcesStyle", ARGB.
struct TStyleBrush {
  std::string_view Name;
  uint32_t Argb;
};
constexpr std::array<TStyleBrush, 12> StyleBrushes = {{
    {"color1", 0xFF738A9E},
    {"color2", 0xFF9E7673},
    {"color3", 0xFF839E9D},
    {"color4", 0xFF92839E},
    {"color5", 0xFF8C9E83},
    {"color6", 0xFFAB967D},
    {"color7", 0xFFAAAB7D},
    {"color1a", 0xFFADADAD},
    {"legend", 0xFF828282},
    {"ledred", 0xFFEF1923},
    {"ledyellow", 0xFFFFC90D},
    {"ledgreen", 0xFF23B14D},
}};
constexpr std::optional<uint32_t> StyleBrush(std::string_view name) {
  for (const TStyleBrush& brush : StyleBrushes)
    if (brush.Name == name)
      return brush.Argb;
  return std::nullopt;
}
// The fill of LED 1, 2, 3 by position.
constexpr std::array<std::string_view, LedCount> LedBrushes = {"ledred", "ledyellow", "ledgreen"};

// The generic-command panel's own colours: configured and unsupported settings.
constexpr uint32_t GenericConfiguredArgb = 0xFF738A9E;
constexpr uint32_t GenericUnsupportedArgb = 0xFFADADAD;

// The colour with its alpha byte scaled to percent (integer division).
constexpr uint32_t ScaleAlpha(uint32_t argb, uint32_t percent) {
  return (((argb >> 24) * percent / 100) << 24) | (argb & 0x00FFFFFF);
}

} // namespace univ
