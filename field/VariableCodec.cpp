/*
 * Converts between a raw type's registers and numbers: decoding one or two registers, high word
 * first, into a raw integer and whether it is valid, encoding a raw integer or the invalid marker
 * back, rounding and saturating reals, bringing a real into what a raw type holds, and reading a
 * real from text. Every two-register type goes through JoinWords and SplitWords, so the word order
 * is set in one place. The functions keep no state and depend only on their arguments.
 */
#include "field/VariableCodec.h"

#include "field/ModelTypes.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace varcodec {

namespace {

// The markers are the patterns with only the sign bit set; DecodeRegisters reports them as not
// valid, and HeldRaw steps a value away from them.
constexpr uint16_t InvalidMarker16 = 0x8000;
constexpr uint32_t InvalidMarker32 = 0x80000000u;

uint32_t JoinWords(const uint16_t* words) { return (uint32_t{words[0]} << 16) | words[1]; }

void SplitWords(uint32_t value, uint16_t* words) {
  words[0] = static_cast<uint16_t>(value >> 16);
  words[1] = static_cast<uint16_t>(value);
}

// A real already rounded or truncated to a whole number, brought into the 32-bit range.
int32_t SaturateWhole(double whole) {
  // A NaN compares false with both ends, so it has to be caught first, or it would reach the cast.
  if (std::isnan(whole)) return 0;
  // The ends compare in double, so 3e9 gives 2147483647 and the cast only ever sees a value in
  // range.
  if (whole >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (whole <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(whole);
}

// The blanks of isspace in the C locale: space and the characters from tab to carriage return.
bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The text behind leading blanks and a sign; false when the sign is a minus.
std::string_view SkipBlanksAndSign(std::string_view text, bool& negative) {
  size_t pos = 0;
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
  // The sign is noted before it is skipped: "  -3" sets negative and leaves "3".
  negative = pos < text.size() && text[pos] == '-';
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) ++pos;
  return text.substr(pos);
}

} // namespace

double RoundHalfEven(double x) {
  if (!std::isfinite(x)) return x;
  double floor = std::floor(x);
  double fraction = x - floor;
  if (fraction > 0.5) return floor + 1;
  if (fraction < 0.5) return floor;
  // An exact half takes the even neighbour: 2.5 has floor 2 and gives 2, 3.5 has floor 3 and gives
  // 4, and -2.5 has floor -3, odd, and gives -2.
  return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

double RoundHalfAwayFromZero(double x) {
  if (!std::isfinite(x)) return x;
  const double magnitude = std::fabs(x);
  double whole = std::floor(magnitude);
  // A few units of the last place: what a product or quotient of decimals may be off by.
  const double slack = 8 * std::numeric_limits<double>::epsilon() * magnitude;
  // Working on the magnitude makes negatives mirror positives (-2.5 gives -3). At 24.5 the slack
  // is about 4e-14, so 24.49999999999996 still rounds to 25.
  if (magnitude - whole >= 0.5 - slack) whole += 1;
  return std::copysign(whole, x);
}

int32_t TruncateToInt32(double x) { return SaturateWhole(std::trunc(x)); }

int32_t RoundToInt32(double x) { return SaturateWhole(RoundHalfAwayFromZero(x)); }

THeldRaw HeldRaw(int32_t rawType, double x) {
  struct TRange {
    double Lowest, Highest;
    std::optional<int64_t> Marker;
  };
  std::optional<TRange> range;
  switch (rawType) {
  case rawtype::Unsigned16: range = TRange{0, 0xFFFF, InvalidMarker16}; break;
  case rawtype::Signed16: range = TRange{-0x8000, 0x7FFF, -0x8000}; break;
  case rawtype::SignMagnitude16: range = TRange{-0x7FFF, 0x7FFF, {}}; break; // the marker would be -0
  case rawtype::Unsigned32: range = TRange{0, 0xFFFFFFFF, InvalidMarker32}; break;
  case rawtype::Signed32: range = TRange{-2147483648.0, 2147483647.0, -int64_t{InvalidMarker32}}; break;
  case rawtype::SignMagnitude32: range = TRange{-2147483647.0, 2147483647.0, {}}; break;
  // Types without registers have no range or marker, so a NaN comes through RoundToInt32 as 0, not
  // limited.
  default: return {RoundToInt32(x), false};
  }
  if (std::isnan(x)) return {0, true};
  const double rounded = RoundHalfAwayFromZero(x);
  const double held = std::clamp(rounded, range->Lowest, range->Highest);
  auto raw = static_cast<int64_t>(held);
  // The marker moves one step toward zero: a Signed16 value of -40000 clamps to -32768 and becomes
  // -32767, and an Unsigned16 value of 0x8000 becomes 0x7FFF.
  if (range->Marker && raw == *range->Marker) raw += raw > 0 ? -1 : 1;
  // Limited when the clamp or the marker step moved the value: 70000.4 for Unsigned16 rounds to
  // 70000, is held as 65535 and is limited.
  return {raw, held != rounded || raw != static_cast<int64_t>(held)};
}

int64_t ScaleMultiplier(double scale) {
  if (scale == 1.0) return 1;
  // The rounding absorbs the error of the reciprocal: a scale of 0.01 gives 100. A scale above 2,
  // such as 4, gives 1/4, which rounds to 0, and a negative scale gives a negative result; both
  // end as 1.
  int32_t multiplier = SaturateWhole(RoundHalfEven(1.0 / scale));
  return multiplier >= 1 ? multiplier : 1;
}

bool IsSignedRawType(int32_t rawType) {
  return rawType == rawtype::Signed16 || rawType == rawtype::SignMagnitude16 || rawType == rawtype::Signed32 ||
         rawType == rawtype::SignMagnitude32;
}

TRawValue DecodeRegisters(int32_t rawType, const uint16_t* words) {
  switch (rawType) {
  case rawtype::Unsigned16:
    return {words[0], words[0] != InvalidMarker16};
  case rawtype::Signed16:
    return {static_cast<int16_t>(words[0]), words[0] != InvalidMarker16};
  case rawtype::SignMagnitude16: {
    int64_t magnitude = words[0] & 0x7FFF;
    // 0x8005 decodes to -5. The marker 0x8000 decodes to 0 and is not valid.
    return {(words[0] & 0x8000) ? -magnitude : magnitude, words[0] != InvalidMarker16};
  }
  case rawtype::Unsigned32:
    return {JoinWords(words), JoinWords(words) != InvalidMarker32};
  case rawtype::Signed32:
    return {static_cast<int32_t>(JoinWords(words)), JoinWords(words) != InvalidMarker32};
  case rawtype::SignMagnitude32: {
    uint32_t word = JoinWords(words);
    int64_t magnitude = word & 0x7FFFFFFFu;
    return {(word & 0x80000000u) ? -magnitude : magnitude, word != InvalidMarker32};
  }
  // Any other raw type gives 0, not valid.
  default:
    return {};
  }
}

std::optional<double> ScanReal(std::string_view text, char decimalPoint) {
  bool negative;
  std::string_view rest = SkipBlanksAndSign(text, negative);
  // A sign after the one already skipped, as in "+-3", is refused.
  if (!rest.empty() && (rest[0] == '-' || rest[0] == '+')) return std::nullopt; // from_chars would take a second sign
  // from_chars reads only "." as the decimal point; with another one a "." ends the number,
  // as it would for scanf in a locale of that separator.
  std::string number(rest.substr(0, decimalPoint == '.' ? rest.size() : rest.find('.')));
  // With ',' as the point, "1,5" reads as 1.5 and "1.5" reads as 1.
  if (decimalPoint != '.') std::replace(number.begin(), number.end(), decimalPoint, '.');
  double value = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // Refused when nothing was read or the number is out of the range of a double.
  if (end == number.data() || error != std::errc()) return std::nullopt;
  return negative ? -value : value;
}

void EncodeRegisters(int32_t rawType, int32_t raw, uint16_t* words) {
  // The magnitude in 64 bits, so that the most negative raw value has one too.
  int64_t magnitude = raw < 0 ? -int64_t{raw} : int64_t{raw};
  switch (rawType) {
  case rawtype::Unsigned16:
  case rawtype::Signed16:
    // Two's complement types keep the low bits of the raw value, so -5 as Signed16 gives 0xFFFB.
    words[0] = static_cast<uint16_t>(raw);
    break;
  case rawtype::SignMagnitude16:
    words[0] = static_cast<uint16_t>((magnitude & 0x7FFF) | (raw < 0 ? 0x8000 : 0));
    break;
  case rawtype::Unsigned32:
  case rawtype::Signed32:
    SplitWords(static_cast<uint32_t>(raw), words);
    break;
  case rawtype::SignMagnitude32:
    SplitWords(static_cast<uint32_t>((magnitude & 0x7FFFFFFF) | (raw < 0 ? 0x80000000u : 0)), words);
    break;
  default:
    break;
  }
}

void EncodeMarker(int32_t rawType, uint16_t* words) {
  switch (rawType) {
  case rawtype::Unsigned16:
  case rawtype::Signed16:
  case rawtype::SignMagnitude16:
    words[0] = InvalidMarker16;
    break;
  case rawtype::Unsigned32:
  case rawtype::Signed32:
  case rawtype::SignMagnitude32:
    SplitWords(InvalidMarker32, words);
    break;
  default:
    break;
  }
}

uint32_t HeldBits(int32_t rawType) {
  switch (rawType) {
  case rawtype::Bit:
    return 0x1;
  case rawtype::Unsigned16:
  case rawtype::Signed16:
  case rawtype::SignMagnitude16:
    return 0xFFFF;
  default:
    return 0xFFFFFFFFu;
  }
}

} // namespace varcodec
