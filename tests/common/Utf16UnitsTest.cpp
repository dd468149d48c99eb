#include "common/Unicode.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8PrefixInUtf16Units, CountsUnitsAndKeepsCharactersWhole) {
  EXPECT_EQ(Utf8PrefixInUtf16Units("ABCDEFGHIJKLMNOPQRST", 16), "ABCDEFGHIJKLMNOP");
  // U+1F600 takes two units: after 15 letters it no longer fits into 16.
  EXPECT_EQ(Utf8PrefixInUtf16Units("ABCDEFGHIJKLMNO\xF0\x9F\x98\x80", 16), "ABCDEFGHIJKLMNO");
  EXPECT_EQ(Utf8PrefixInUtf16Units("ABCDEFGHIJKLMN\xF0\x9F\x98\x80", 16), "ABCDEFGHIJKLMN\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf8PrefixInUtf16Units("K\xC3\xBC" "che", 16), "K\xC3\xBC" "che");
}

} // namespace
