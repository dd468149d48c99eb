#pragma once
// The printf-style texts of the user interface: the English format is the program's own, the
// translated one comes from a language file, which is outside input. A translation is used as
// the format only when it reads exactly the same arguments as the English one; otherwise the
// English format is used, so a broken or hostile translation can at worst lose its wording.
#include "common/TextFormat.h"

// True when `translated` is non-empty and reads the same arguments in the same order as
// `english`: the same conversions (d and i counted as one) with the same length modifiers and
// the same widths and precisions taken from arguments, "%%" not counted. Flags, widths and
// precisions written as digits may differ. Neither may hold a conversion that is not accepted
// (%n, positional forms and the others that TextFormat.h lists).
bool TranslationFits(std::string_view english, std::string_view translated);

// The translated format when it fits, otherwise the English one.
std::string_view ChooseUiFormat(std::string_view english, std::string_view translated);

std::string FormatUiTextV(std::string_view english, std::string_view translated, TFormatArgs args);

template <class... A>
std::string FormatUiText(std::string_view english, std::string_view translated, const A&... args) {
  return FormatUiTextV(english, translated, MakeFormatArgs(args...));
}
