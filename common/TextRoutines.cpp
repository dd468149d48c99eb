/*
 * Small text helpers: a splitter into caller-owned strings, a scanf-style number reader that, like
 * ScanLiteral, moves its text only on success so the two can be chained over one input, line
 * flattening, the platform's error text, and a 1-2-5 rounding for chart axes.
 */
#include "common/TextRoutines.h"

#include "platform/SystemError.h"

#include <cmath>

int SplitText(std::string_view text, char separator, std::span<std::string* const> outputs) {
  int filled = 0;
  for (std::string* output : outputs) {
    if (text.empty())
      break;
    size_t end = text.find(separator);
    *output = text.substr(0, end);
    // A trailing separator also leaves the text empty, so "a," fills one output, not a second
    // empty one.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++filled;
  }
  return filled;
}

namespace {

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

bool IsScanSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

} // namespace

bool ScanUnsigned(std::string_view& text, int base, size_t width, uint32_t& value) {
  size_t at = 0;
  while (at < text.size() && IsScanSpace(text[at]))
    ++at;
  // The width starts after the white space and covers the sign and the prefix: width 2 on "  -12"
  // reads "-1".
  size_t end = width == 0 || text.size() - at < width ? text.size() : at + width;
  bool negative = false;
  if (at < end && (text[at] == '+' || text[at] == '-'))
    negative = text[at++] == '-';
  // "0x" counts as a prefix only when a digit follows it; otherwise the "0" is the number.
  if (base == 16 && end - at >= 3 && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X') &&
      DigitValue(text[at + 2]) < 16)
    at += 2;
  size_t digits = at;
  uint64_t number = 0;
  bool overflow = false;
  for (; at < end && DigitValue(text[at]) < base; ++at) {
    uint64_t digit = static_cast<uint64_t>(DigitValue(text[at]));
    // Digits after an overflow are still consumed, so the text moves past the whole number.
    if (number > (UINT64_MAX - digit) / static_cast<uint64_t>(base))
      overflow = true;
    else
      number = number * static_cast<uint64_t>(base) + digit;
  }
  if (at == digits)
    return false;
  if (overflow)
    number = UINT64_MAX;
  else if (negative)
    number = 0 - number;
  value = static_cast<uint32_t>(number);
  text.remove_prefix(at);
  return true;
}

bool ScanLiteral(std::string_view& text, char c) {
  if (text.empty() || text.front() != c)
    return false;
  text.remove_prefix(1);
  return true;
}

std::string OneLineText(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  for (char c : text) {
    if (c == '\n')
      line += " | ";
    else if (c != '\r')
      line += c;
  }
  return line;
}

std::string LastErrorText() { return platform::LastSystemErrorText(); }

double RoundUpToNiceNumber(double x) {
  if (x < 0)
    x = 0;
  // 350 gives exponent 2 and power 100, and 5 is the first factor of at least 3.5, so the result
  // is 500; 0.03 gives power 0.1 and result 0.1.
  double exponent = x > 0 ? std::trunc(std::log10(x)) : 0;
  double power = std::pow(10.0, exponent);
  for (double factor : {1.0, 2.0, 5.0}) {
    if (factor >= x / power)
      return factor * power;
  }
  return 10 * power;
}
