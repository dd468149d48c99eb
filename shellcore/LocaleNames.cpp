/*
 * Converts the two other forms a language choice arrives in into locale names. A Windows locale
 * number is looked up in a fixed table; a POSIX locale is trimmed and its underscores turned into
 * hyphens.
 */
#include "shellcore/LocaleNames.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

// The locales of the languages the program ships or may ship, with their usual regions.
constexpr std::array<std::pair<uint32_t, const char*>, 40> LcidNames{{
    {1026, "bg-BG"}, {1027, "ca-ES"}, {1029, "cs-CZ"}, {1030, "da-DK"}, {1031, "de-DE"},
    {1032, "el-GR"}, {1033, "en-US"}, {1034, "es-ES_tradnl"}, {1035, "fi-FI"}, {1036, "fr-FR"},
    {1038, "hu-HU"}, {1040, "it-IT"}, {1043, "nl-NL"}, {1044, "nb-NO"}, {1045, "pl-PL"},
    {1046, "pt-BR"}, {1048, "ro-RO"}, {1049, "ru-RU"}, {1050, "hr-HR"}, {1051, "sk-SK"},
    {1053, "sv-SE"}, {1055, "tr-TR"}, {1058, "uk-UA"}, {1060, "sl-SI"}, {2052, "zh-CN"},
    {2055, "de-CH"}, {2057, "en-GB"}, {2060, "fr-BE"}, {2064, "it-CH"}, {2067, "nl-BE"},
    {2070, "pt-PT"}, {3079, "de-AT"}, {3081, "en-AU"}, {3082, "es-ES"}, {3084, "fr-CA"},
    {4103, "de-LU"}, {4105, "en-CA"}, {4108, "fr-CH"}, {5132, "fr-LU"}, {6153, "en-IE"},
}};

} // namespace

// This is a linear search of the 40 rows: 1040 gives "it-IT", and a number outside the table, such
// as 9999, gives an empty string.
std::string LocaleNameOfLcid(uint32_t lcid) {
  auto found = std::find_if(LcidNames.begin(), LcidNames.end(), [lcid](const auto& row) { return row.first == lcid; });
  return found == LcidNames.end() ? std::string() : found->second;
}

std::string LanguageIdOfPosixLocale(const std::string& locale) {
  // The name is cut at the first "." or "@", so "C.UTF-8" becomes "C" and then gives "en-US". A
  // locale with neither character is kept whole, so "de_DE" gives "de-DE".
  std::string name = locale.substr(0, locale.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX")
    return "en-US";
  std::replace(name.begin(), name.end(), '_', '-');
  return name;
}
