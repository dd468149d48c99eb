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
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++filled;
  }
  return filled;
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
  double exponent = x > 0 ? std::trunc(std::log10(x)) : 0;
  double power = std::pow(10.0, exponent);
  for (double factor : {1.0, 2.0, 5.0}) {
    if (factor >= x / power)
      return factor * power;
  }
  return 10 * power;
}
