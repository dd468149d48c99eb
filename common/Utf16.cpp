/*
 * Converts between UTF-8 and UTF-16 by decoding each character to a code point and encoding it
 * again. The shared decoder never fails: each malformed byte gives one U+FFFD and decoding resumes
 * at the next byte. CutToUtf16Units uses the same decoder only to count units and returns a prefix
 * of the original bytes.
 */
#include "common/Utf16.h"

namespace {

constexpr char32_t Replacement = 0xFFFD;

// Decodes one character at text[pos] and moves pos past it; a malformed sequence gives
// U+FFFD and moves by one byte, so decoding always goes on.
char32_t DecodeUtf8(std::string_view text, size_t& pos) {
  unsigned char lead = static_cast<unsigned char>(text[pos]);
  size_t extra;
  char32_t code;
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3;
    code = lead & 0x07;
  } else {
    ++pos;
    return Replacement;
  }
  // Example: "\xE2\x82" at the end gives pos + 2 >= size and so one U+FFFD. The next call then
  // sees 0x82, a bare continuation byte, and gives a second one.
  if (pos + extra >= text.size()) { // the sequence is cut short
    ++pos;
    return Replacement;
  }
  for (size_t i = 1; i <= extra; ++i) {
    unsigned char next = static_cast<unsigned char>(text[pos + i]);
    if ((next & 0xC0) != 0x80) {
      ++pos;
      return Replacement;
    }
    code = code << 6 | (next & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not characters.
  static constexpr char32_t smallest[] = {0, 0x80, 0x800, 0x10000};
  // smallest is indexed by the count of continuation bytes: E0 80 80 decodes to 0, which is below
  // 0x800, and is refused.
  if (code < smallest[extra] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
    ++pos;
    return Replacement;
  }
  pos += extra + 1;
  return code;
}

size_t Utf16Units(char32_t code) { return code >= 0x10000 ? 2 : 1; }

void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code >> 18);
    out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

} // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // Each character gives at most as many UTF-16 units as it has UTF-8 bytes, and each bad byte
  // gives one unit, so this reserve is always enough.
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    char32_t code = DecodeUtf8(text, pos);
    // Example: U+1F600 minus 0x10000 is 0xF600. Then 0xF600 >> 10 = 0x3D gives 0xD83D, and 0xF600
    // & 0x3FF = 0x200 gives 0xDE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (code >> 10));
      out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t code = text[i];
    // A high surrogate is joined only with a low one that follows it. Any other surrogate becomes
    // U+FFFD, which takes three UTF-8 bytes.
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = Replacement;
    }
    AppendUtf8(out, code);
  }
  return out;
}

std::string CutToUtf16Units(std::string_view text, size_t maxUnits) {
  size_t units = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t next = pos;
    char32_t code = DecodeUtf8(text, next);
    // Example: "aé😀" with maxUnits 3 counts 1, then 2, then would reach 4, so "aé" is returned. A
    // malformed byte counts as one unit and is kept as it is.
    if (units + Utf16Units(code) > maxUnits)
      break;
    units += Utf16Units(code);
    pos = next;
  }
  return std::string(text.substr(0, pos));
}
