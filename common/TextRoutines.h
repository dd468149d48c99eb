#pragma once
// Small text routines shared by the program and the library OvraCfgU.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Splits `text` at `separator` into the outputs in order and returns how many were filled.
// Filling stops when the text is used up, so outputs beyond its end keep their values; text
// behind the last output's field is dropped. Two separators in a row fill an empty output.
int SplitText(std::string_view text, char separator, std::span<std::string* const> outputs);

template <class... Out>
  requires(sizeof...(Out) > 0)
int SplitText(std::string_view text, char separator, Out&... outputs) {
  std::string* const list[] = {&outputs...};
  return SplitText(text, separator, std::span<std::string* const>(list));
}

// Reads one number from the start of `text` as a scanf conversion %u (base 10) or %x (base 16)
// of the C library does: white space skipped, an optional sign, for base 16 an optional "0x",
// then at least one digit, in at most `width` characters after the white space (0: no limit).
// A value too large for 64 bits gives all ones and "-" negates, as strtoul; the result is the
// low 32 bits, as the conversion stores it. On success `text` moves past the number; on
// failure it is left unchanged. No locale is consulted.
bool ScanUnsigned(std::string_view& text, int base, size_t width, uint32_t& value);
// Moves `text` past `c` when it starts with it, as a plain character of a scanf format.
bool ScanLiteral(std::string_view& text, char c);

// The text on one line: a line feed becomes " | ", a carriage return is dropped.
std::string OneLineText(std::string_view text);

// The system's text for the calling thread's last error, as our platform layers recorded it.
std::string LastErrorText();

// Rounds up to 1, 2 or 5 times a power of ten (or 10 times it), for chart axes. The power is
// 10 to log10(x) truncated toward zero; 0 and negative values give 1.
double RoundUpToNiceNumber(double x);
