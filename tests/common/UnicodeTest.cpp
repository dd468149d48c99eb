/*
 * Checks UTF-8 and UTF-16 conversion, counting and cutting by whole characters, decoding of
 * little-endian bytes, ordering by UTF-16 code units and comparison without case. Invalid input is
 * expected to turn into U+FFFD replacement characters rather than make a call fail.
 */
#include "common/Unicode.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Unicode, ConvertsBetweenUtf16AndUtf8) {
  const std::u16string utf16 = u"A\u00E9\u20AC\U0001F600";
  const std::string utf8 = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  EXPECT_EQ(Utf16ToUtf8(utf16), utf8);
  EXPECT_EQ(Utf8ToUtf16(utf8), utf16);
}

TEST(Unicode, ReplacesWhatIsNotValid) {
  // An unpaired high or low surrogate becomes one replacement character, and the character after
  // it is kept.
  EXPECT_EQ(Utf16ToUtf8(std::u16string{u'a', char16_t(0xD800), u'b'}), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(Utf16ToUtf8(std::u16string{char16_t(0xDC00)}), "\xEF\xBF\xBD");
  // A stray continuation byte, a truncated sequence, an overlong form and a surrogate.
  EXPECT_EQ(Utf8ToUtf16("a\x80" "b"), u"a\uFFFDb");
  // Every byte that cannot start or continue a valid character gets its own replacement: two for
  // the truncated sequence and three for the encoded surrogate.
  EXPECT_EQ(Utf8ToUtf16("\xE2\x82"), u"\uFFFD\uFFFD");
  EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");
  EXPECT_EQ(Utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");
}

TEST(Unicode, CountsAndCutsWholeCharacters) {
  const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80z";
  EXPECT_EQ(Utf8Length(text), 4u);
  // The count is in characters, so a prefix of 3 takes the whole four-byte character. A count past
  // the end returns the text unchanged.
  EXPECT_EQ(Utf8Prefix(text, 2), "a\xC3\xA9");
  EXPECT_EQ(Utf8Prefix(text, 3), "a\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf8Prefix(text, 10), text);
  EXPECT_EQ(Utf8Prefix(text, 0), "");
}

TEST(Unicode, LittleEndianBytesEndAtNulOrAtTheLastWholeCharacter) {
  // A NUL code unit ends the text, and a trailing single byte that cannot form a code unit is
  // dropped.
  EXPECT_EQ(Utf16LeToUtf8(std::vector<uint8_t>{'a', 0, 0xE9, 0, 0, 0, 'c', 0}), "a\xC3\xA9");
  EXPECT_EQ(Utf16LeToUtf8(std::vector<uint8_t>{'a', 0, 0xAC, 0x20, 'c'}), "a\xE2\x82\xAC");
  EXPECT_EQ(Utf16LeToUtf8({}), "");
}

TEST(Unicode, OrdersByUtf16CodeUnits) {
  EXPECT_TRUE(LessInUtf16Order("Event 1 Tag", "Event 10 Tag"));
  // Ordering is by code unit, not by number, so "10" sorts before "2".
  EXPECT_TRUE(LessInUtf16Order("Event 10 Tag", "Event 2 Tag"));
  EXPECT_FALSE(LessInUtf16Order("Event 2 Tag", "Event 2 Tag"));
  // U+1F600 is a surrogate pair (D83D DE00), so it sorts before U+FF01, unlike its code point.
  EXPECT_TRUE(LessInUtf16Order("\xF0\x9F\x98\x80", "\xEF\xBC\x81"));
  EXPECT_FALSE(LessInUtf16Order("\xEF\xBC\x81", "\xF0\x9F\x98\x80"));
}

} // namespace

TEST(Unicode, ComparesIgnoringTheCaseOfEveryLetter) {
  // Case folding applies beyond ASCII, while a trailing blank or a different digit still makes the
  // texts unequal.
  EXPECT_TRUE(EqualsIgnoringCase("group 5", "Group 5"));
  EXPECT_TRUE(EqualsIgnoringCase("\xC3\x84rger", "\xC3\xA4RGER")); // Ä and ä
  EXPECT_FALSE(EqualsIgnoringCase("Group 5", "Group 5 "));
  EXPECT_FALSE(EqualsIgnoringCase("Group 5", "Group 6"));
  EXPECT_TRUE(EqualsIgnoringCase("", ""));
}
