#pragma once
// Conversion of UTF-16 text from files and resources into the UTF-8 the program holds.
// Unpaired surrogates become U+FFFD, so damaged input still gives valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

std::string Utf16ToUtf8(std::u16string_view text);

// Little-endian UTF-16 bytes up to the first NUL character or the end of the bytes; an odd
// last byte is not part of any character and is dropped.
std::string Utf16LeToUtf8(std::span<const uint8_t> bytes);
