/*
 * These tests fix varcodec's conversions between reals, raw integers and register words. They
 * cover: saturating truncation and rounding to int32, turning a scale into an integer multiplier,
 * decoding and encoding each raw type with its invalid marker, limiting a written real to what its
 * raw type can hold, and scanning text with a given decimal point. Each test runs a table of cases
 * in a loop and streams the input into the failure message, so a failing row can be told apart.
 */
#include "field/VariableCodec.h"

#include "field/ModelTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace varcodec;

namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// Max32 and Min32 are the limits that out-of-range and infinite values saturate to.
constexpr int32_t Max32 = std::numeric_limits<int32_t>::max();
constexpr int32_t Min32 = std::numeric_limits<int32_t>::min();

TEST(VariableCodec, RealsBecomeIntegersWithoutOverflow) {
  struct {
    double Real;
    int32_t Truncated, Rounded;
  } cases[] = {
      {2.5, 2, 3},       {3.5, 3, 4},        {-2.5, -2, -3},     {-3.5, -3, -4},     {2.4999, 2, 2},
      {0.5, 0, 1},       {1.5, 1, 2},        {-0.7, 0, -1},      {3e9, Max32, Max32}, {-3e9, Min32, Min32},
      {Inf, Max32, Max32}, {-Inf, Min32, Min32}, {NaN, 0, 0},    {2147483646.5, 2147483646, Max32},
      {12.5, 12, 13},    {-0.5, 0, -1},      {0.4999, 0, 0},
      // Halves that the arithmetic of decimals left a hair short of one.
      {2.45 * 10, 24, 25}, {1.005 * 100, 100, 101}, {-2.45 * 10, -24, -25},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TruncateToInt32(c.Real), c.Truncated) << c.Real;
    EXPECT_EQ(RoundToInt32(c.Real), c.Rounded) << c.Real;
  }
}

TEST(VariableCodec, ScaleBecomesTheRoundedIntegerReciprocal) {
  EXPECT_EQ(ScaleMultiplier(1.0), 1);
  EXPECT_EQ(ScaleMultiplier(0.1), 10);
  EXPECT_EQ(ScaleMultiplier(0.01), 100);
  // Unlike RoundToInt32, which would give 3 for this 2.5, the multiplier takes halves to the even
  // neighbour.
  EXPECT_EQ(ScaleMultiplier(0.4), 2); // 2.5 goes to the even 2
  // Scales that no integer format uses still never give a divisor of 0.
  EXPECT_EQ(ScaleMultiplier(3.0), 1);
  EXPECT_EQ(ScaleMultiplier(0.0), Max32);
}

// 32-bit types take the high word first, so {0x0001, 0x0002} is 0x10002. Every numeric type treats
// 0x8000, or 0x8000 0x0000, as its invalid marker. For Unsigned16 that makes 0x8000 invalid, while
// 0xFFFF stays valid. Types without registers and the unknown type 99 always decode as invalid.
TEST(VariableCodec, DecodesEveryRawTypeWithItsInvalidMarker) {
  struct {
    int32_t RawType;
    std::vector<uint16_t> Words;
    int64_t Value;
    bool Valid;
  } cases[] = {
      {rawtype::Unsigned16, {0x7FFF}, 0x7FFF, true},
      {rawtype::Unsigned16, {0x8000}, 0, false}, // not 32768
      {rawtype::Unsigned16, {0xFFFF}, 0xFFFF, true},
      {rawtype::Signed16, {0xFFFB}, -5, true},
      {rawtype::Signed16, {0x8000}, 0, false},
      {rawtype::SignMagnitude16, {0x8005}, -5, true},
      {rawtype::SignMagnitude16, {0x0005}, 5, true},
      {rawtype::SignMagnitude16, {0x8000}, 0, false},
      {rawtype::Unsigned32, {0x0001, 0x0002}, 0x10002, true},
      {rawtype::Unsigned32, {0xFFFF, 0xFFFF}, 0xFFFFFFFF, true},
      {rawtype::Unsigned32, {0x8000, 0x0000}, 0, false},
      {rawtype::Signed32, {0xFFFF, 0xFFFE}, -2, true},
      {rawtype::Signed32, {0x8000, 0x0000}, 0, false},
      {rawtype::SignMagnitude32, {0x8000, 0x0001}, -1, true},
      {rawtype::SignMagnitude32, {0x0001, 0x0000}, 0x10000, true},
      {rawtype::SignMagnitude32, {0x8000, 0x0000}, 0, false},
      {rawtype::Bit, {0x0001, 0x0000}, 0, false},
      {rawtype::ProgramOnly, {0x0001, 0x0000}, 0, false},
      {rawtype::FirstFiller, {0x0001, 0x0000}, 0, false},
      {99, {0x0001, 0x0000}, 0, false},
  };
  for (const auto& c : cases) {
    TRawValue raw = DecodeRegisters(c.RawType, c.Words.data());
    EXPECT_EQ(raw.Valid, c.Valid) << c.RawType << " " << c.Words[0];
    // The value of an invalid result is not compared.
    if (c.Valid) {
      EXPECT_EQ(raw.Value, c.Value) << c.RawType << " " << c.Words[0];
    }
  }
}

// Unsigned16 keeps the low 16 bits of the value. Sign-magnitude keeps the low 15 bits of the
// magnitude (40000 & 0x7FFF) and puts the sign in the top bit. A 16-bit type leaves the second
// word alone, and types without registers write nothing.
TEST(VariableCodec, EncodesEveryRawTypeAndKeepsMagnitudesOutOfTheSignBit) {
  struct {
    int32_t RawType;
    int32_t Raw;
    std::vector<uint16_t> Words;
  } cases[] = {
      {rawtype::Unsigned16, 0x12345, {0x2345, 0xEEEE}}, // the low 16 bits
      {rawtype::Signed16, -2, {0xFFFE, 0xEEEE}},
      {rawtype::SignMagnitude16, -5, {0x8005, 0xEEEE}},
      {rawtype::SignMagnitude16, 0, {0x0000, 0xEEEE}},
      {rawtype::SignMagnitude16, 40000, {40000 & 0x7FFF, 0xEEEE}},
      {rawtype::SignMagnitude16, -40000, {0x8000 | (40000 & 0x7FFF), 0xEEEE}},
      {rawtype::Unsigned32, 0x12345678, {0x1234, 0x5678}},
      {rawtype::Signed32, -2, {0xFFFF, 0xFFFE}},
      {rawtype::SignMagnitude32, -1, {0x8000, 0x0001}},
      {rawtype::SignMagnitude32, 0x10000, {0x0001, 0x0000}},
      {rawtype::SignMagnitude32, Max32, {0x7FFF, 0xFFFF}},
      {rawtype::SignMagnitude32, -Max32, {0xFFFF, 0xFFFF}},
      {rawtype::Bit, 1, {0xEEEE, 0xEEEE}}, // nothing is written
      {rawtype::ProgramOnly, 1, {0xEEEE, 0xEEEE}},
      {rawtype::LastFiller, 1, {0xEEEE, 0xEEEE}},
  };
  for (const auto& c : cases) {
    // The 0xEEEE fill shows every word the encoder did not write.
    std::vector<uint16_t> words{0xEEEE, 0xEEEE};
    EncodeRegisters(c.RawType, c.Raw, words.data());
    EXPECT_EQ(words, c.Words) << c.RawType << " " << c.Raw;
  }
}

// A real is written as the raw value nearest to it that its raw type holds: never wrapped into
// the low bits, never the invalid marker a read would take for "no value".
TEST(VariableCodec, HeldRawStaysInItsRawTypeAndOffTheInvalidMarker) {
  constexpr double U32 = 4294967295.0;
  struct {
    int32_t RawType;
    double Real;
    int64_t Raw;
    bool Limited;
  } cases[] = {
      {rawtype::Unsigned16, 65535, 0xFFFF, false},
      {rawtype::Unsigned16, 65535.4, 0xFFFF, false},
      {rawtype::Unsigned16, 65535.5, 0xFFFF, true}, // rounds past the top
      {rawtype::Unsigned16, 100000, 0xFFFF, true},  // not 0x86A0
      {rawtype::Unsigned16, 32768, 0x7FFF, true},   // the marker
      {rawtype::Unsigned16, 32767.5, 0x7FFF, true}, // rounds onto the marker
      {rawtype::Unsigned16, 32768.6, 0x8001, false},
      {rawtype::Unsigned16, -0.4, 0, false},
      {rawtype::Unsigned16, -1, 0, true}, // not 0xFFFF
      {rawtype::Signed16, 32767, 0x7FFF, false},
      {rawtype::Signed16, 32768, 0x7FFF, true},
      {rawtype::Signed16, -32767, -32767, false},
      {rawtype::Signed16, -32768, -32767, true}, // the marker
      {rawtype::Signed16, -40000, -32767, true},
      {rawtype::SignMagnitude16, 32767, 0x7FFF, false},
      {rawtype::SignMagnitude16, 40000, 0x7FFF, true},
      {rawtype::SignMagnitude16, -40000, -0x7FFF, true},
      {rawtype::Unsigned32, U32, 0xFFFFFFFF, false},
      {rawtype::Unsigned32, U32 + 1, 0xFFFFFFFF, true},
      {rawtype::Unsigned32, 2147483648.0, 0x7FFFFFFF, true}, // the marker
      {rawtype::Unsigned32, 2147483649.0, 0x80000001, false},
      {rawtype::Unsigned32, -5, 0, true},
      {rawtype::Signed32, Max32, Max32, false},
      {rawtype::Signed32, 3e9, Max32, true},
      {rawtype::Signed32, Min32, -Max32, true}, // the marker
      {rawtype::Signed32, -Max32, -Max32, false},
      {rawtype::SignMagnitude32, -3e9, -Max32, true},
      {rawtype::SignMagnitude32, 1e12, Max32, true},
      {rawtype::Unsigned16, Inf, 0xFFFF, true},
      {rawtype::Signed32, -Inf, -Max32, true},
      {rawtype::Signed16, NaN, 0, true},
      // Without registers a value is only rounded.
      {rawtype::ProgramOnly, 3e9, Max32, false},
      {rawtype::ProgramOnly, 2.5, 3, false},
  };
  for (const auto& c : cases) {
    // NaN is held as 0 and counts as limited. ProgramOnly only rounds, saturating at Max32 without
    // reporting a limit.
    const THeldRaw held = HeldRaw(c.RawType, c.Real);
    EXPECT_EQ(held.Raw, c.Raw) << c.RawType << " " << c.Real;
    EXPECT_EQ(held.Limited, c.Limited) << c.RawType << " " << c.Real;
  }
}

// Leading blanks are skipped and trailing text is ignored. A separator other than the given
// decimal point ends the number, so "12,5" with '.' gives 12. No digits at all, a bare sign, a
// double sign, or an overflow such as 1e999 give no value.
TEST(VariableCodec, ScansRealsLikeScanfInTheLocaleOfTheDecimalPoint) {
  struct {
    const char* Text;
    char DecimalPoint;
    std::optional<double> Value;
  } cases[] = {
      {"12.5", '.', 12.5},       {"  -3.25xyz", '.', -3.25}, {"+1e3", '.', 1000.0}, {"12,5", '.', 12.0},
      {"12,5", ',', 12.5},       {"12.5", ',', 12.0},        {"abc", '.', {}},      {"", '.', {}},
      {"+-1", '.', {}},          {"1e999", '.', {}},         {"-", '.', {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ScanReal(c.Text, c.DecimalPoint), c.Value) << c.Text;
}

} // namespace
