#pragma once
// A user-visible text as the code writes it: section, key and the English default. Every
// text the user sees is looked up through the text handler; printf-style ones are filled by
// the safe formatter, which uses a translation only when it reads the same arguments.
#include "common/UiFormat.h"
#include "shellcore/UiTextHandler.h"

#include <string>
#include <string_view>

struct TUiText {
  std::string_view Section;
  std::string_view Key;
  std::string_view English;
};

inline std::string GetUiText(const TUiText& text) {
  return UiTextHandler().GetText(text.Section, text.Key, text.English);
}

// The translated format of the text filled with the arguments.
template <class... A>
std::string FormatUiText(const TUiText& format, const A&... args) {
  return FormatUiText(format.English, GetUiText(format), args...);
}
