/*
 * Splits a field job result into two 16-bit words for the formatted text or the error box.
 */
#include "shell/ResultBox.h"

#include "shell/Navigator.h"

namespace {

// 0x12345678 gives 0x1234 here and 0x5678 below.
unsigned HighWord(TFieldJobResult result) { return result >> 16; }
unsigned LowWord(TFieldJobResult result) { return result & 0xFFFF; }

} // namespace

std::string FormatResultText(const TUiText& format, TFieldJobResult result) {
  return FormatUiText(format, HighWord(result), LowWord(result));
}

void ResultErrorBox(const TUiText& format, TFieldJobResult result) {
  Navigator().ErrorBox(format, HighWord(result), LowWord(result));
}
