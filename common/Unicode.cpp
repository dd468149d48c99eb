/*
 * Converts between UTF-8 and UTF-16 through one strict decoder, DecodeUtf8, and one encoder,
 * AppendUtf8, so invalid input in either direction becomes U+FFFD instead of failing. The length
 * and prefix helpers count characters by lead bytes or by decoded code points. Ordering compares
 * UTF-16 copies. Case-insensitive comparison lowers each decoded character with a locale that is
 * set up once on first use and kept for the rest of the process.
 */
#include "common/Unicode.h"

#include <langinfo.h>
#include <locale.h>
#include <wctype.h>

namespace {

constexpr char32_t ReplacementCharacter = 0xFFFD;

bool IsContinuationByte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Decodes one UTF-8 sequence at `pos` and moves `pos` behind it; an invalid sequence yields
// U+FFFD and moves past its first byte only, so decoding resynchronises at the next lead byte.
char32_t DecodeUtf8(std::string_view text, size_t& pos) {
  // Callers keep pos below the text's size.
  unsigned char lead = static_cast<unsigned char>(text[pos]);
  size_t length;
  char32_t c;
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    c = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    c = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    c = lead & 0x07;
  } else {
    ++pos;
    return ReplacementCharacter;
  }
  // A cut sequence such as E2 82 at the end gives two U+FFFD: one for E2 and one for the stray 82.
  if (pos + length > text.size()) {
    ++pos;
    return ReplacementCharacter;
  }
  for (size_t i = 1; i < length; ++i) {
    unsigned char byte = static_cast<unsigned char>(text[pos + i]);
    if (!IsContinuationByte(byte)) {
      ++pos;
      return ReplacementCharacter;
    }
    c = (c << 6) | (byte & 0x3F);
  }
  // Indexed by length; C0 80 decodes to 0, which is below 0x80, so it is refused.
  static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  // Overlong forms and surrogates are not valid UTF-8.
  if (c < smallest[length] || c > 0x10FFFF || IsSurrogate(c)) {
    ++pos;
    return ReplacementCharacter;
  }
  pos += length;
  return c;
}

} // namespace

void AppendUtf8(std::string& text, char32_t c) {
  if (c > 0x10FFFF || IsSurrogate(c))
    c = ReplacementCharacter;
  if (c < 0x80) {
    text += static_cast<char>(c);
  } else if (c < 0x800) {
    text += static_cast<char>(0xC0 | (c >> 6));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    text += static_cast<char>(0xE0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (c >> 18));
    text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    AppendUtf8(result, c); // a lone surrogate is replaced there
  }
  return result;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string result;
  result.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    char32_t c = DecodeUtf8(text, pos);
    if (c >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600: its top ten bits, 0x3D, and its low ten, 0x200, give D83D
      // DE00.
      c -= 0x10000;
      result += static_cast<char16_t>(0xD800 + (c >> 10));
      result += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      result += static_cast<char16_t>(c);
    }
  }
  return result;
}

size_t Utf8Length(std::string_view text) {
  size_t count = 0;
  for (char byte : text)
    if (!IsContinuationByte(static_cast<unsigned char>(byte)))
      ++count;
  return count;
}

std::string_view Utf8Prefix(std::string_view text, size_t count) {
  size_t started = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // started counts the characters begun before byte i, so the cut falls at the lead byte of
    // character count+1: "aé" with count 1 gives "a", and count 0 gives an empty view.
    if (!IsContinuationByte(static_cast<unsigned char>(text[i])) && started++ == count)
      return text.substr(0, i);
  }
  return text;
}

std::string_view Utf8PrefixInUtf16Units(std::string_view text, size_t units) {
  size_t taken = 0;
  for (size_t pos = 0; pos < text.size();) {
    size_t next = pos;
    // Decoding works on a copy of pos, so a character that would pass the limit leaves pos at its
    // start; each invalid byte counts as one unit.
    size_t width = DecodeUtf8(text, next) >= 0x10000 ? 2 : 1;
    if (taken + width > units)
      return text.substr(0, pos);
    taken += width;
    pos = next;
  }
  return text;
}

bool LessInUtf16Order(std::string_view a, std::string_view b) { return Utf8ToUtf16(a) < Utf8ToUtf16(b); }

std::string Utf16LeToUtf8(std::span<const uint8_t> bytes) {
  std::u16string text;
  text.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    // Bytes 41 00 give 'A'; a NUL unit ends the text even when more bytes follow.
    char16_t c = static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
    if (c == 0)
      break;
    text += c;
  }
  return Utf16ToUtf8(text);
}

namespace {

locale_t CaseMappingLocale() {
  // Made once, thread-safely, as a function-local static, and never freed.
  static const locale_t locale = [] {
    locale_t user = newlocale(LC_CTYPE_MASK, "", locale_t{});
    if (user && std::string_view(nl_langinfo_l(CODESET, user)) == "UTF-8") return user;
    if (user) freelocale(user);
    // If this also fails, the result is null and LowerCase falls back to ASCII letters.
    return newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  }();
  return locale;
}

char32_t LowerCase(char32_t c, locale_t locale) {
  if (locale) return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), locale));
  return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

} // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  locale_t locale = CaseMappingLocale();
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size())
    if (LowerCase(DecodeUtf8(a, i), locale) != LowerCase(DecodeUtf8(b, j), locale)) return false;
  // Both texts must run out together, so "ab" against "a" gives false.
  return i == a.size() && j == b.size();
}
