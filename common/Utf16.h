#pragma once
// Conversions between the program's UTF-8 text and UTF-16 code units, for the borders where
// text travels as UTF-16 (device records, the library's records). Malformed input never
// fails: each bad byte or lone surrogate becomes U+FFFD.
#include <cstddef>
#include <string>
#include <string_view>

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
// The longest start of a UTF-8 text that takes at most maxUnits UTF-16 code units, never
// cutting a character in two.
std::string CutToUtf16Units(std::string_view text, size_t maxUnits);
