#include "common/Utf16.h"

#include <gtest/gtest.h>

#include <vector>

TEST(Utf16, ConvertsEveryPlaneAndReplacesUnpairedSurrogates) {
  EXPECT_EQ(Utf16ToUtf8(u"caf\u00e9 \u20ac"), "caf\xC3\xA9 \xE2\x82\xAC");
  EXPECT_EQ(Utf16ToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf16ToUtf8(std::u16string{char16_t(0xD83D), u'x'}), "\xEF\xBF\xBDx");
  EXPECT_EQ(Utf16ToUtf8(std::u16string{u'x', char16_t(0xDE00)}), "x\xEF\xBF\xBD");
}

TEST(Utf16, LittleEndianBytesEndAtNulOrAtTheLastWholeCharacter) {
  std::vector<uint8_t> withNul{'a', 0, 'b', 0, 0, 0, 'c', 0};
  EXPECT_EQ(Utf16LeToUtf8(withNul), "ab");
  std::vector<uint8_t> oddLength{'a', 0, 'b', 0, 'c'};
  EXPECT_EQ(Utf16LeToUtf8(oddLength), "ab");
  EXPECT_EQ(Utf16LeToUtf8({}), "");
}
