#pragma once
// Conversions between the UTF-8 text held in memory and the UTF-16 text at the borders
// (library records, resources, update notices), and counting in Unicode characters.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Appends one code point as UTF-8; surrogates and values past U+10FFFF become U+FFFD.
void AppendUtf8(std::string& text, char32_t codePoint);

// Unpaired surrogates become U+FFFD, so the result is always valid UTF-8.
std::string Utf16ToUtf8(std::u16string_view text);
// Little-endian UTF-16 bytes (resources, files) up to the first NUL character or the end of
// the bytes; an odd last byte is not part of any character and is dropped.
std::string Utf16LeToUtf8(std::span<const uint8_t> bytes);
// Bytes that do not form valid UTF-8 become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);

// The number of Unicode characters of a UTF-8 text (every byte that does not continue a
// sequence starts a character).
size_t Utf8Length(std::string_view text);
// The first `count` characters of a UTF-8 text, never cutting a character in two.
std::string_view Utf8Prefix(std::string_view text, size_t count);
// The longest start of a UTF-8 text that takes at most `units` UTF-16 code units (a limit of
// the devices), never cutting a character in two.
std::string_view Utf8PrefixInUtf16Units(std::string_view text, size_t units);

// Whether `a` comes before `b` when both are compared by their UTF-16 code units, the order in
// which project files list a module's tags (it differs from the order of code points, and so
// from that of UTF-8 bytes, only for characters past U+FFFF against those of U+E000 to U+FFFF).
bool LessInUtf16Order(std::string_view a, std::string_view b);

// Whether two texts are equal when letter case is ignored, character by character with the
// lower-case mapping of the user's locale (of the C library's UTF-8 locale when the user's
// does not use UTF-8).
bool EqualsIgnoringCase(std::string_view a, std::string_view b);
