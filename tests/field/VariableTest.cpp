/*
 * Tests TVariable on its own: registers decoded into values by raw type, format, scale and an
 * optional factor variable, and pending values encoded back with rounding and saturation. Also
 * checked are reals kept as the registers hold them, masked bits, getters, locale-independent
 * text, assignment of what is known of a value, due-ness by period, view and read-once mode, read
 * and write states, and writability by function code. Every case builds its definition through
 * Definition. Two tests toggle the global OfflineEditing through OfflineEditingGuard, and one
 * installs a fake clock through TClockGuard.
 */
#include "field/Variable.h"

#include "tests/support/FakeClock.h"
#include "tests/support/LocaleGuard.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

// Every definition is named "X" and targets holding registers, so a variable is writable unless a
// test overrides FunctionCode; scale defaults to 1 and decimals to 0.
TVariableDefinition Definition(int32_t rawType, int32_t format, double scale = 1.0, int32_t decimals = 0) {
  TVariableDefinition d;
  d.Name = "X";
  d.RawType = rawType;
  d.Format = format;
  d.Scale = scale;
  d.Decimals = decimals;
  d.FunctionCode = functioncode::HoldingRegisters;
  return d;
}

// The factor is a signed sign-magnitude 16-bit variable, so a factor such as -10 is held as a
// negative value rather than as a large unsigned one.
const TVariableDefinition FactorDefinition = Definition(rawtype::SignMagnitude16, varformat::Signed);

// A variable with, when given, a factor variable of that value that counts as valid.
struct TScaledVariable {
  // Without a factor the variable is left unlinked and decodes by its scale alone; with one, the
  // factor is given its value and marked valid before the link, so a decode uses it at once.
  TScaledVariable(const TVariableDefinition& definition, std::optional<int32_t> factor)
      : Factor(FactorDefinition, nullptr, 1), Variable(definition, nullptr, 0) {
    if (factor) {
      // A negative factor is passed as its two's-complement bits, for example -10 as 0xFFFFFFF6,
      // and SetInteger stores those bits.
      Factor.SetInteger(static_cast<uint32_t>(*factor));
      Factor.SetValid(true);
      Variable.SetFactor(&Factor);
    }
  }
  // Declared before Variable and linked by address, so the pair is used where it is constructed;
  // Variable points at this object's own Factor.
  TVariable Factor;
  TVariable Variable;
};

// Resets OfflineEditing to false on destruction, not to its earlier value, so guards are not
// nested.
class OfflineEditingGuard {
public:
  explicit OfflineEditingGuard(bool on) { OfflineEditing.store(on); }
  ~OfflineEditingGuard() { OfflineEditing.store(false); }
};

using namespace varformat;
using namespace rawtype;

// Traced examples: 0xFF9C in the low register of a Signed32 is -100, so factor 10 shows -10 and
// factor -10 shows 10. SignMagnitude32 0x8000,0x0123 is -291, times 0.01 gives -2.91. A scale of
// 0.1 under an integer format divides 1234 by 10 to 123, dropping the fraction. SignMagnitude32
// 0x8000,0x0000 (negative zero) is the invalid marker.
TEST(Variable, DecodesByRawTypeFormatScaleAndFactor) {
  struct {
    int32_t RawType, Format;
    double Scale;
    int32_t Decimals;
    std::optional<int32_t> Factor;
    std::vector<uint16_t> Registers;
    const char* Shown; // "inv" when not valid
  } cases[] = {
      {Unsigned16, Unsigned, 1.0, 0, {}, {0x8000}, "inv"}, // the marker, not 32768
      {Unsigned16, Unsigned, 1.0, 0, {}, {0x7FFF}, "32767"},
      {SignMagnitude16, Signed, 1.0, 0, {}, {0x8005}, "-5"},
      {SignMagnitude16, Signed, 1.0, 0, {}, {0x0005}, "5"},
      {SignMagnitude16, Unsigned, 1.0, 0, {}, {0x8005}, "4294967291"}, // -5 taken as unsigned
      {SignMagnitude32, Signed, 1.0, 0, {}, {0x8000, 0x0001}, "-1"},
      {SignMagnitude32, Signed, 1.0, 0, {}, {0x8000, 0x0000}, "inv"},
      {Signed32, Signed, 1.0, 0, {10}, {0xFFFF, 0xFF9C}, "-10"},
      {Signed32, Signed, 1.0, 0, {-10}, {0xFFFF, 0xFF9C}, "10"},
      {Unsigned32, Signed, 1.0, 0, {}, {0xFFFF, 0xFFFF}, "-1"},
      {Unsigned16, Unsigned, 0.1, 0, {}, {1234}, "123"},      // divided by the reciprocal, 10
      {Unsigned16, Unsigned, 1.0, 0, {-10}, {1234}, "1234"},  // a negative factor does not divide unsigned
      {Unsigned16, Unsigned, 1.0, 0, {0}, {1234}, "1234"},    // a factor of 0 counts as 1
      {Unsigned16, Real, 0.1, 1, {1}, {1234}, "123.4"},
      {Unsigned16, Real, 0.1, 2, {10}, {1234}, "12.34"},
      {Signed16, Real, 1.0, 2, {}, {0xFFFB}, "-5.00"},
      {Unsigned32, Real, 1.0, 0, {}, {0xFFFF, 0xFFFF}, "4294967295"},
      {SignMagnitude32, Real, 0.01, 2, {}, {0x8000, 0x0123}, "-2.91"},
      {FirstFiller, None, 1.0, 0, {}, {0x0001}, "inv"},
  };
  for (const auto& c : cases) {
    TVariableDefinition definition = Definition(c.RawType, c.Format, c.Scale, c.Decimals);
    TScaledVariable v(definition, c.Factor);
    // DecodeRaw takes a byte count, two bytes per register.
    ASSERT_TRUE(v.Variable.DecodeRaw(c.Registers.data(), c.Registers.size() * 2));
    // The first argument is the unit, here none, and "inv" is the text shown for an invalid value.
    EXPECT_EQ(v.Variable.FormatValue("", "inv"), c.Shown) << c.RawType << "/" << c.Format << " " << c.Registers[0];
  }
}

// While the factor is unread, a decode succeeds but leaves the value invalid. Once the factor's
// read has completed, its invalid value counts as 1, so 100 shows as "100.0". Offline, the held
// factor 4 divides, giving 25.0.
TEST(Variable, DecodeWaitsForTheFactorAndNeedsItsBytes) {
  TVariableDefinition definition = Definition(Unsigned16, Real, 1.0, 1);
  const uint16_t registers[] = {100, 0};
  {
    TScaledVariable v(definition, 4);
    v.Factor.SetValid(false);
    EXPECT_TRUE(v.Variable.DecodeRaw(registers, 2));
    EXPECT_FALSE(v.Variable.IsValid()) << "the factor was never read";
    v.Factor.SetReadResult(0); // read, but its register answered with the invalid marker
    EXPECT_TRUE(v.Variable.DecodeRaw(registers, 2));
    EXPECT_EQ(v.Variable.FormatValue("", "inv"), "100.0");
  }
  {
    TScaledVariable v(definition, 4);
    v.Factor.SetValid(false);
    OfflineEditingGuard offline(true);
    EXPECT_TRUE(v.Variable.DecodeRaw(registers, 2));
    EXPECT_EQ(v.Variable.FormatValue("", "inv"), "25.0") << "offline the factor counts as valid";
  }
  // A 32-bit raw type needs four bytes.
  TVariableDefinition wide = Definition(Unsigned32, Unsigned);
  TVariable v(wide, nullptr, 0);
  v.SetInteger(7);
  v.SetValid(true);
  // Three bytes are too few, so the decode fails and keeps the earlier valid value 7.
  EXPECT_FALSE(v.DecodeRaw(registers, 3));
  EXPECT_EQ(v.GetUnsigned(TVariable::AllBits), 7u);
  EXPECT_TRUE(v.IsValid());
}

// Traced examples: 2.45 at scale 0.1 is 24.5, rounded away from zero to 25. -1.5 with factor 10 is
// -15, written as 0x8000,0x000F. 3e9 fits an Unsigned32 as 0xB2D05E00. Integer formats multiply by
// the scale or factor (5 becomes 50), but a negative factor leaves an unsigned value as it is.
// Signed16 with factor -2 turns 3 into -6, which is 0xFFFA.
TEST(Variable, EncodesThePendingValueByFormatScaleAndFactor) {
  constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
  struct {
    int32_t RawType, Format;
    double Scale;
    std::optional<int32_t> Factor;
    double Pending; // an integer format takes it as a 32-bit integer
    std::vector<uint16_t> Registers;
  } cases[] = {
      {Signed16, Real, 1.0, {}, 2.5, {0x0003}}, // halves go away from zero
      {Signed16, Real, 1.0, {}, 3.5, {0x0004}},
      {Signed16, Real, 1.0, {}, -2.5, {0xFFFD}},
      {Signed16, Real, 1.0, {}, 12.5, {0x000D}},
      {Unsigned16, Real, 0.1, {}, 2.45, {25}},
      {Unsigned16, Real, 0.1, {}, 12.3, {123}},
      {SignMagnitude32, Real, 1.0, {10}, -1.5, {0x8000, 0x000F}},
      {Signed32, Real, 1.0, {}, 1e12, {0x7FFF, 0xFFFF}}, // saturated, not undefined
      {Signed32, Real, 1.0, {}, NaN, {0x0000, 0x0000}},
      // Past what the registers hold: their nearest value, never wrapped, never the marker.
      {Unsigned16, Real, 0.01, {}, 1000, {0xFFFF}}, // not 0x86A0 (344.64)
      {Unsigned16, Real, 0.01, {}, 327.68, {0x7FFF}},
      {Unsigned16, Real, 0.1, {}, 3276.8, {0x7FFF}},
      {Signed16, Real, 1.0, {}, -40000, {0x8001}},
      {SignMagnitude32, Real, 1.0, {10}, 1e9, {0x7FFF, 0xFFFF}},
      {Unsigned32, Real, 1.0, {}, 3e9, {0xB2D0, 0x5E00}},
      {Unsigned16, Unsigned, 0.1, {}, 5, {50}},
      {Unsigned16, Unsigned, 1.0, {10}, 5, {50}},
      {Unsigned16, Unsigned, 1.0, {-10}, 5, {5}},
      {SignMagnitude16, Signed, 1.0, {}, -5, {0x8005}},
      {SignMagnitude16, Signed, 1.0, {}, 0, {0x0000}},
      {SignMagnitude16, Signed, 1.0, {}, -40000, {0x8000 | (40000 & 0x7FFF)}}, // masked into 15 bits
      {Signed16, Signed, 1.0, {-2}, 3, {0xFFFA}},
      {Unsigned32, Unsigned, 1.0, {}, 0x12345678, {0x1234, 0x5678}},
  };
  for (const auto& c : cases) {
    TVariableDefinition definition = Definition(c.RawType, c.Format, c.Scale);
    TScaledVariable v(definition, c.Factor);
    // Integer pending values pass through int32, so -5 becomes the bits 0xFFFFFFFB before
    // encoding.
    if (c.Format == Real)
      v.Variable.SetPendingReal(c.Pending);
    else
      v.Variable.SetPendingInteger(static_cast<uint32_t>(static_cast<int32_t>(c.Pending)), TVariable::AllBits);
    // Prefilled with 0xEEEE so that a register EncodeRaw should set, but leaves, shows up as a
    // mismatch.
    std::vector<uint16_t> registers(c.Registers.size(), 0xEEEE);
    v.Variable.EncodeRaw(registers.data());
    EXPECT_EQ(registers, c.Registers) << c.RawType << "/" << c.Format << " " << c.Pending;
  }
}

// What a page shows before Save is what the registers get and a fresh read gives: a value
// past the register's range is kept as its nearest held value, and that is said apart from a
// value only rounded to the register's precision.
TEST(Variable, KeepsARealAsTheRegistersHoldIt) {
  // Limited marks a value that was clipped to the register's range, as opposed to one only
  // rounded: 12.345 at scale 0.01 is rounded to 12.35 without being limited.
  struct {
    int32_t RawType;
    double Scale;
    std::optional<int32_t> Factor;
    double Value, Kept;
    bool Limited;
  } cases[] = {
      {Unsigned16, 0.01, {}, 1000, 655.35, true}, // a pulse weight
      {Unsigned16, 0.01, {}, 655.35, 655.35, false},
      {Unsigned16, 0.01, {}, 327.68, 327.67, true}, // the invalid marker
      {Unsigned16, 0.01, {}, 12.345, 12.35, false},
      {Unsigned16, 0.01, {}, 0.3, 0.3, false},
      {Unsigned16, 0.1, {}, 3276.8, 3276.7, true}, // an activation time
      {Unsigned16, 0.1, {}, 6000, 6000, false},
      {Unsigned16, 1.0, {}, 2.5, 3, false}, // a delay in whole seconds
      {SignMagnitude32, 1.0, {10}, 3e8, 214748364.7, true},
      {SignMagnitude32, 1.0, {10}, -12.34, -12.3, false},
  };
  for (const auto& c : cases) {
    TVariableDefinition definition = Definition(c.RawType, Real, c.Scale, 2);
    TScaledVariable v(definition, c.Factor);
    // For SignMagnitude32 with factor 10, 3e8 is clipped to 0x7FFFFFFF / 10 = 214748364.7.
    const varcodec::TKept kept = v.Variable.KeepAsWritten(c.Value);
    EXPECT_NEAR(kept.Value, c.Kept, 1e-9) << c.Value;
    EXPECT_EQ(kept.Limited, c.Limited) << c.Value;
    // RoundAsWritten is expected to give the same value that KeepAsWritten keeps.
    EXPECT_EQ(v.Variable.RoundAsWritten(c.Value), kept.Value) << c.Value;
    // Written and read again, it is the kept value.
    v.Variable.SetPendingReal(c.Value);
    // Two zeroed registers cover both the 16-bit and the 32-bit cases; four bytes are handed to
    // DecodeRaw in either case.
    uint16_t registers[2] = {};
    v.Variable.EncodeRaw(registers);
    TScaledVariable fresh(definition, c.Factor);
    ASSERT_TRUE(fresh.Variable.DecodeRaw(registers, sizeof registers));
    EXPECT_TRUE(fresh.Variable.IsValid()) << c.Value;
    EXPECT_NEAR(fresh.Variable.GetReal(), kept.Value, 1e-9) << c.Value;
  }
  // Other formats keep the value as it is.
  TVariableDefinition whole = Definition(Unsigned16, Unsigned);
  // Under an integer format, 70000 is kept whole and unflagged even though it exceeds 16 bits.
  TVariable w(whole, nullptr, 0);
  EXPECT_EQ(w.KeepAsWritten(70000).Value, 70000);
  EXPECT_FALSE(w.KeepAsWritten(70000).Limited);
}

// The pending mask 0x0F replaces only the low nibble of 0x1234, giving 0x1235; SetInteger with
// mask 0xF000 then sets only the top nibble, giving 0xF234.
TEST(Variable, MaskedPendingValueKeepsTheOtherBitsOfTheValue) {
  TVariableDefinition definition = Definition(Unsigned16, Unsigned);
  TVariable v(definition, nullptr, 0);
  v.SetInteger(0x1234);
  v.SetPendingInteger(0x05, 0x0F);
  uint16_t registers[1] = {};
  v.EncodeRaw(registers);
  EXPECT_EQ(registers[0], 0x1235);
  v.SetInteger(0xFF00, 0xF000);
  EXPECT_EQ(v.GetUnsigned(TVariable::AllBits), 0xF234u);
}

// A real converts to an integer by truncation toward zero (-7.9 to -7), saturates at the int32
// limits, and turns NaN into 0. GetBit is true for any nonzero real, NaN included.
TEST(Variable, GettersConvertByFormatAndSaturateReals) {
  TVariableDefinition real = Definition(Signed32, Real);
  TVariable v(real, nullptr, 0);
  struct {
    double Value;
    int32_t Signed;
    bool Bit;
  } cases[] = {{-7.9, -7, true}, {3e9, std::numeric_limits<int32_t>::max(), true}, {-3e9, std::numeric_limits<int32_t>::min(), true},
               {std::nan(""), 0, true}, {0.0, 0, false}};
  for (const auto& c : cases) {
    v.SetReal(c.Value);
    EXPECT_EQ(v.GetSigned(TVariable::AllBits), c.Signed) << c.Value;
    EXPECT_EQ(v.GetUnsigned(TVariable::AllBits), static_cast<uint32_t>(c.Signed)) << c.Value;
    EXPECT_EQ(v.GetBit(), c.Bit) << c.Value;
  }
  v.SetReal(-7.9);
  // With mask 0xFF, GetSigned returns only the low byte of -7, which is 0xF9.
  EXPECT_EQ(v.GetSigned(0xFF), 0xF9);

  TVariableDefinition bit = Definition(rawtype::Bit, varformat::Bit);
  TVariable b(bit, nullptr, 0);
  // DecodeBit both sets the bit and makes the variable valid.
  b.DecodeBit(true);
  EXPECT_TRUE(b.IsValid());
  EXPECT_EQ(b.GetReal(), 1.0);
  EXPECT_EQ(b.GetUnsigned(TVariable::AllBits), 1u);
  TVariableDefinition filler = Definition(FirstFiller, None);
  TVariable f(filler, nullptr, 0);
  // A filler keeps no value: its getters give zero even after SetInteger(5).
  f.SetInteger(5);
  EXPECT_EQ(f.GetSigned(TVariable::AllBits), 0);
  EXPECT_EQ(f.GetReal(), 0.0);
  EXPECT_FALSE(f.GetBit());
  f.DecodeBit(true);
  EXPECT_FALSE(f.IsValid()) << "only a bit variable takes a bit";
}

TEST(Variable, FormatsAndParsesValuesWithTheirOwnDecimalPointWhateverTheLocale) {
  // LC_NUMERIC is switched to a decimal-comma locale so that formatting and parsing are seen to
  // follow only the decimal-point argument.
  auto locale = testsupport::DecimalCommaLocale(LC_NUMERIC);
  TVariableDefinition unsignedDefinition = Definition(Unsigned16, Unsigned);
  TVariableDefinition signedDefinition = Definition(Signed16, Signed);
  TVariableDefinition realDefinition = Definition(Signed16, Real, 1.0, 2);
  TVariableDefinition bitDefinition = Definition(rawtype::Bit, varformat::Bit);
  TVariableDefinition fillerDefinition = Definition(FirstFiller, None);
  struct {
    const TVariableDefinition& Definition;
    const char* Text;
    char DecimalPoint;
    const char* Unit;
    const char* Shown;
  } cases[] = {
      {unsignedDefinition, "42", '.', "A", "42 A"},
      {unsignedDefinition, "  17 kW", '.', "", "17"},
      {unsignedDefinition, "-1", '.', "", "4294967295"},
      {signedDefinition, "-17", '.', "V", "-17 V"},
      {realDefinition, "3.14159", '.', "Hz", "3.14 Hz"},
      {realDefinition, "2,5", ',', "", "2,50"},
      {realDefinition, "2.5", ',', "", "2,00"}, // a "." ends the number in a decimal-comma text
      {bitDefinition, "1", '.', "", "1"},
      {fillerDefinition, "1", '.', "A", ""},
  };
  for (const auto& c : cases) {
    TVariable v(c.Definition, nullptr, 0);
    // Set valid first, because ParseValue leaves the valid flag alone and an invalid value would
    // show only "-".
    v.SetValid(true);
    v.ParseValue(c.Text, c.DecimalPoint);
    EXPECT_EQ(v.FormatValue(c.Unit, "-", c.DecimalPoint), c.Shown) << c.Text;
  }
}

// ParseValue returns false and keeps 1.5 when the text holds no number. On success it stores the
// value but does not make it valid, so FormatValue shows the invalid text without the unit.
TEST(Variable, ParsingLeavesTheValidFlagAndTextsWithoutANumber) {
  TVariableDefinition definition = Definition(Signed16, Real, 1.0, 1);
  TVariable v(definition, nullptr, 0);
  v.SetReal(1.5);
  EXPECT_FALSE(v.ParseValue("abc")) << "no number in the text";
  EXPECT_EQ(v.GetReal(), 1.5);
  EXPECT_TRUE(v.ParseValue("2.5"));
  EXPECT_EQ(v.GetReal(), 2.5);
  EXPECT_FALSE(v.IsValid());
  EXPECT_EQ(v.FormatValue("V", "n/a"), "n/a") << "an invalid value shows the invalid text alone";
}

// AssignValue takes the source's validity, its no-value state and its known bits, replacing the
// copy's earlier value. The results are expected to be the same online and offline.
TEST(Variable, AssignsTheSourceValueWithWhatIsKnownOfIt) {
  TVariableDefinition definition = Definition(Unsigned16, varformat::Unsigned);
  struct {
    const char* Name;
    std::function<void(TVariable&)> Source;
    bool Valid, NoValue;
    uint32_t KnownBits;
  } cases[] = {
      {"never known", [](TVariable&) {}, false, false, 0},
      {"valid", [](TVariable& v) { v.StoreInteger(0x1234); }, true, false, TVariable::AllBits},
      {"holds no value", [](TVariable& v) { v.SetNoValue(); }, false, true, TVariable::AllBits},
      {"known in some bits", [](TVariable& v) { v.StoreInteger(0x1, 0x11); }, false, false, 0x11},
  };
  for (bool offline : {false, true}) {
    OfflineEditingGuard editing(offline);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (offline ? " offline" : " online"));
      TVariable source(definition, nullptr, 0), copy(definition, nullptr, 0);
      c.Source(source);
      // Gives the copy a fully known value first, so each case shows that the assignment replaces
      // it.
      copy.StoreInteger(0x7777);
      copy.AssignValue(source);
      EXPECT_EQ(copy.IsValid(), c.Valid);
      EXPECT_EQ(copy.HoldsNoValue(), c.NoValue);
      EXPECT_EQ(copy.GetKnownBits(), c.KnownBits);
      // Values are compared only in the known bits, and not at all for a source that holds no
      // value.
      if (c.KnownBits != 0 && !c.NoValue) {
        EXPECT_EQ(copy.GetUnsigned(c.KnownBits), source.GetUnsigned(c.KnownBits));
      }
    }
  }
  TVariableDefinition bitDefinition = Definition(rawtype::Bit, varformat::Bit);
  TVariable bitSource(bitDefinition, nullptr, 0), bitCopy(bitDefinition, nullptr, 0);
  // A bit variable takes only its low byte, so 0x100 assigns as a valid false bit.
  bitSource.SetInteger(0x100); // its byte is 0
  bitSource.SetValid(true);
  bitCopy.AssignValue(bitSource);
  EXPECT_TRUE(bitCopy.IsValid());
  EXPECT_FALSE(bitCopy.GetBit());
}

// Decoding the marker makes the value known but holding no value. StoreInteger over some bits
// leaves only those bits known; once 0x0F and 0xFFF0 together cover all 16 bits, the value becomes
// valid as 0x21. A filler stays unknown even after a decode.
TEST(Variable, KnowsWhatWasReadStoredOrSetInSomeBits) {
  TVariableDefinition definition = Definition(Unsigned16, varformat::Unsigned);
  TVariable variable(definition, nullptr, 0);
  EXPECT_FALSE(variable.IsKnown());
  // The marker is known: the register holds no value.
  const uint16_t marker = 0x8000;
  variable.DecodeRaw(&marker, 2);
  EXPECT_TRUE(variable.IsKnown());
  EXPECT_TRUE(variable.HoldsNoValue());
  EXPECT_FALSE(variable.IsValid());
  // Some bits set over it are known alone; every bit of the register makes it valid.
  variable.StoreInteger(0x01, 0x0F);
  EXPECT_FALSE(variable.IsKnown());
  EXPECT_EQ(variable.GetKnownBits(), 0x0Fu);
  variable.StoreInteger(0x20, 0xFFF0);
  EXPECT_TRUE(variable.IsValid());
  EXPECT_EQ(variable.GetUnsigned(TVariable::AllBits), 0x21u);
  // A read of a value replaces what was known; a filler never holds a value.
  const uint16_t value = 7;
  variable.SetNoValue();
  variable.DecodeRaw(&value, 2);
  EXPECT_TRUE(variable.IsValid());
  EXPECT_FALSE(variable.HoldsNoValue());
  TVariableDefinition filler = Definition(rawtype::FirstFiller, varformat::None);
  TVariable hole(filler, nullptr, 0);
  hole.DecodeRaw(&marker, 2);
  EXPECT_FALSE(hole.IsKnown());
}

// IsDue returns the definition's GroupCount when due and 0 otherwise. Period 5 with 5000 ms
// elapsed shows the period is counted in seconds. The fast period applies when the module view
// shares a bit with the definition's view (0x6 & 0x2). In read-once mode a failed read (result 2)
// still leaves the variable due.
TEST(Variable, IsDueByPeriodViewMaskReadOnceModeAndGroup) {
  struct {
    const char* Name;
    uint32_t Period, FastPeriod, DefinitionView;
    int32_t GroupCount;
    uint32_t ModuleView;
    bool ReadOnceMode;
    std::optional<TCommResult> ReadResult; // a read at tick 0xFFFFF000 (the tick then wraps)
    uint32_t ElapsedMs;
    int32_t Due;
  } cases[] = {
      {"new variable with a period is due at once", 5, 1, 0x2, 4, 0, false, {}, 0, 4},
      {"slow period not yet over", 5, 1, 0x2, 4, 0, false, 0, 4999, 0},
      {"slow period over, across the wrap of the tick", 5, 1, 0x2, 4, 0, false, 0, 5000, 4},
      {"fast period in the view", 5, 1, 0x2, 4, 0x6, false, 0, 1000, 4},
      {"fast period not yet over", 5, 1, 0x2, 4, 0x2, false, 2, 999, 0},
      {"not polled outside the view", 0, 1, 0x2, 4, 0x1, false, {}, 100000, 0},
      {"group member is never due", 1, 1, 0x2, 0, 0x2, false, {}, 100000, 0},
      {"read-once: unread is due at once", 0, 1, 0x2, 3, 0x2, true, 2, 0, 3},
      {"read-once: read is not due", 0, 1, 0x2, 3, 0x2, true, 0, 100000, 0},
      {"read-once: no period outside the view", 0, 1, 0x2, 3, 0x1, true, {}, 0, 0},
  };
  for (const auto& c : cases) {
    testsupport::TFakeClock clock;
    testsupport::TClockGuard guard(clock);
    // The tick starts 4096 ms below the 32-bit wrap, so an advance of 5000 ms crosses it.
    clock.SetTick(0xFFFFF000u);
    TVariableDefinition definition = Definition(Unsigned16, Unsigned);
    definition.Period = c.Period;
    definition.FastPeriod = c.FastPeriod;
    definition.ViewMask = c.DefinitionView;
    definition.GroupCount = c.GroupCount;
    TVariable v(definition, nullptr, 0);
    if (c.ReadResult) v.SetReadResult(*c.ReadResult);
    clock.Advance(c.ElapsedMs);
    EXPECT_EQ(v.IsDue(c.ModuleView, c.ReadOnceMode), c.Due) << c.Name;
  }
}

// A nonzero read result marks the read failed, keeps its code and leaves the variable not
// read-once; zero marks it succeeded and read-once. CompleteWrite with zero stores the pending 9
// and makes the value valid; a nonzero code leaves the value as it was.
TEST(Variable, ReadAndWriteResultsSetTheirStates) {
  TVariableDefinition definition = Definition(Unsigned16, Unsigned);
  TVariable v(definition, nullptr, 0);
  EXPECT_EQ(v.GetReadState(), commstate::None);
  v.SetReadResult(0x0301);
  EXPECT_EQ(v.GetReadState(), commstate::Failed);
  EXPECT_EQ(v.GetReadError(), 0x0301);
  EXPECT_FALSE(v.IsReadOnce());
  v.SetReadResult(0);
  EXPECT_EQ(v.GetReadState(), commstate::Succeeded);
  EXPECT_TRUE(v.IsReadOnce());
  v.SetPendingInteger(9, TVariable::AllBits);
  v.CompleteWrite(0x0202);
  EXPECT_EQ(v.GetWriteState(), commstate::Failed);
  EXPECT_FALSE(v.IsValid()) << "a failed write keeps the value as it was";
  v.CompleteWrite(0);
  EXPECT_EQ(v.GetWriteState(), commstate::Succeeded);
  EXPECT_TRUE(v.IsValid());
  EXPECT_EQ(v.GetUnsigned(TVariable::AllBits), 9u);
}

// For discrete inputs, input registers (with or without the optional bit) and no function code,
// all three write calls return false and the write state stays None.
TEST(Variable, OnlyCoilsAndHoldingRegistersAreWritable) {
  for (uint8_t code : {functioncode::None, functioncode::DiscreteInputs, functioncode::InputRegisters,
                       uint8_t(functioncode::InputRegisters | functioncode::OptionalBit)}) {
    TVariableDefinition definition = Definition(Unsigned16, Unsigned);
    definition.FunctionCode = code;
    TVariable v(definition, nullptr, 0);
    EXPECT_FALSE(v.WriteUnsigned(1, TVariable::AllBits, nullptr)) << int(code);
    EXPECT_FALSE(v.WriteReal(1.0, nullptr)) << int(code);
    EXPECT_FALSE(v.WriteBlock(1)) << int(code);
    EXPECT_EQ(v.GetWriteState(), commstate::None) << int(code);
  }
  TVariableDefinition optionalCoil = Definition(rawtype::Bit, varformat::Bit);
  // The optional bit on coils leaves the variable writable, makes it optional, and is stripped
  // from GetFunctionCode.
  optionalCoil.FunctionCode = functioncode::Coils | functioncode::OptionalBit;
  TVariable coil(optionalCoil, nullptr, 0);
  EXPECT_TRUE(coil.IsWritable());
  EXPECT_TRUE(coil.IsOptional());
  EXPECT_EQ(coil.GetFunctionCode(), functioncode::Coils);
}

} // namespace
