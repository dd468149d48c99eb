#pragma once
// A field job's result in the texts that report it: "%04X-%04X" shows its high word, then its
// low word.
#include "field/FieldJobResult.h"
#include "shellcore/UiText.h"

#include <string>

// The text with the result's two words as its two arguments.
std::string FormatResultText(const TUiText& format, TFieldJobResult result);
// The error box with that text.
void ResultErrorBox(const TUiText& format, TFieldJobResult result);
