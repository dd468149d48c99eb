#pragma once
// Locale names ("it-IT") from the two other forms a language choice arrives in: a Windows
// locale number (a "LanguageId" stored as a number) and the POSIX locale of the environment.
#include <cstdint>
#include <string>

// The locale name of a locale number; empty when the number is not in our table.
std::string LocaleNameOfLcid(uint32_t lcid);

// "it_IT.UTF-8@euro" gives "it-IT"; "C", "POSIX" and an empty locale give "en-US".
std::string LanguageIdOfPosixLocale(const std::string& locale);
