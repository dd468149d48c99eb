#pragma once
// The arithmetic between a variable's register contents and its value: raw types with their
// invalid markers, sign and magnitude, the integer multiplier of a scale, and conversions of
// reals to integers that saturate instead of overflowing.
#include <cstdint>
#include <optional>
#include <string_view>

namespace varcodec {

// Nearest integer, a half going to the even neighbour (2.5 → 2, 3.5 → 4), whatever the
// rounding mode of the floating-point environment.
double RoundHalfEven(double x);

// Nearest integer, a half going away from zero (2.5 → 3, -2.5 → -3): the rule a person
// rounds by, and the one every value the user sets is kept by. A value that misses a half only
// by the error of the arithmetic that made it (2.45 × 10) counts as the half.
double RoundHalfAwayFromZero(double x);

// Toward zero; values past the 32-bit range give its ends, not a number gives 0.
int32_t TruncateToInt32(double x);
// To the nearest, halves away from zero; saturating like TruncateToInt32.
int32_t RoundToInt32(double x);

// The raw integer nearest to x (a value in the register's own units) that the raw type's
// registers hold as a value: rounded as RoundToInt32 rounds, brought into the raw type's range,
// and, where that gives the invalid marker (which a read takes for "no value"), its neighbour
// toward zero. Limited tells whether the range or the marker moved it; not a number gives 0,
// limited. A raw type without registers only rounds, saturating at 32 bits. A signed raw type's
// value has its sign; an unsigned 32-bit one runs up to 0xFFFFFFFF.
struct THeldRaw {
  int64_t Raw = 0;
  bool Limited = false;
};
THeldRaw HeldRaw(int32_t rawType, double x);

// A value as a setting keeps it, and whether it lies past what the setting holds (its range or
// its invalid marker) rather than only between two values it holds.
struct TKept {
  double Value = 0;
  bool Limited = false;
};

// The integer multiplier that stands for a scale in the integer formats: 1 / scale rounded
// half to even. The tables give integer formats only scales whose reciprocal is a whole
// number of at least 1; any other scale gives at least 1, so that nothing divides by zero.
int64_t ScaleMultiplier(double scale);

// The raw integer in one or two register values (high word first) and whether it is valid.
// The value has the sign of the raw type: -5 for a signed 16-bit 0xFFFB, 0xFFFFFFFF for an
// unsigned 32-bit one.
struct TRawValue {
  int64_t Value = 0;
  bool Valid = false;
};
TRawValue DecodeRegisters(int32_t rawType, const uint16_t* words);

// Writes the 32-bit raw value as the raw type's registers; types without registers write
// nothing. A sign-and-magnitude magnitude is cut to the 15 or 31 bits it has room for, so it
// never spills into the sign.
void EncodeRegisters(int32_t rawType, int32_t raw, uint16_t* words);

// Writes the raw type's invalid marker, the "no value" of its registers (0x8000, or 0x8000 and
// 0 for two registers); types without registers write nothing.
void EncodeMarker(int32_t rawType, uint16_t* words);

// The bits of a value that the raw type's registers hold: 16 or 32; all bits for a type
// without registers, whose value is the program's own.
uint32_t HeldBits(int32_t rawType);

// Whether the raw type holds a two's complement or sign-and-magnitude value.
bool IsSignedRawType(int32_t rawType);

// The real at the start of a text, read as the C library's scanf reads "%lf" in a locale of
// that decimal point: blanks first, then an optional sign and the number, the rest of the text
// ignored. Nothing when no number begins the text or it is beyond the range of a double.
std::optional<double> ScanReal(std::string_view text, char decimalPoint = '.');

} // namespace varcodec
