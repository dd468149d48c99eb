/*
 * Picks the translation or the English format by comparing their argument signatures, then formats
 * with the one picked.
 */
#include "common/UiFormat.h"

bool TranslationFits(std::string_view english, std::string_view translated) {
  if (translated.empty())
    return false;
  std::optional<TFormatSignature> expected = GetFormatSignature(english);
  std::optional<TFormatSignature> actual = GetFormatSignature(translated);
  // Both signatures must exist, so two formats that are both refused still fail.
  return expected && actual && *expected == *actual;
}

std::string_view ChooseUiFormat(std::string_view english, std::string_view translated) {
  return TranslationFits(english, translated) ? translated : english;
}

std::string FormatUiTextV(std::string_view english, std::string_view translated, TFormatArgs args) {
  return FormatTextV(ChooseUiFormat(english, translated), args);
}
