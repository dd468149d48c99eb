#pragma once
// Small text routines shared by the program and the library OvraCfgU.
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

// The text on one line: a line feed becomes " | ", a carriage return is dropped.
std::string OneLineText(std::string_view text);

// The system's text for the calling thread's last error, as our platform layers recorded it.
std::string LastErrorText();

// Rounds up to 1, 2 or 5 times a power of ten (or 10 times it), for chart axes. The power is
// 10 to log10(x) truncated toward zero; 0 and negative values give 1.
double RoundUpToNiceNumber(double x);
