#include "common/Utf16.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf16, RoundTripsEveryPlane) {
  const std::string text = "Ab\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"; // A b é € U+1F600
  std::u16string units = Utf8ToUtf16(text);
  EXPECT_EQ(units, (std::u16string{u'A', u'b', 0xE9, 0x20AC, 0xD83D, 0xDE00}));
  EXPECT_EQ(Utf16ToUtf8(units), text);
}

TEST(Utf16, MalformedInputBecomesReplacementCharacters) {
  // A lone continuation byte, an overlong "/", a cut sequence; a lone surrogate.
  EXPECT_EQ(Utf8ToUtf16("a\x80" "b\xC0\xAF" "c\xE2\x82"), (std::u16string{u'a', 0xFFFD, u'b', 0xFFFD, 0xFFFD, u'c', 0xFFFD, 0xFFFD}));
  EXPECT_EQ(Utf16ToUtf8(std::u16string{u'x', 0xD800, u'y'}), "x\xEF\xBF\xBDy");
}

TEST(Utf16, CutCountsUnitsAndKeepsCharactersWhole) {
  EXPECT_EQ(CutToUtf16Units("ABCDEFGHIJKLMNOPQRST", 16), "ABCDEFGHIJKLMNOP");
  // U+1F600 takes two units: after 15 letters it no longer fits into 16.
  EXPECT_EQ(CutToUtf16Units("ABCDEFGHIJKLMNO\xF0\x9F\x98\x80", 16), "ABCDEFGHIJKLMNO");
  EXPECT_EQ(CutToUtf16Units("K\xC3\xBC" "che", 16), "K\xC3\xBC" "che");
}

} // namespace
