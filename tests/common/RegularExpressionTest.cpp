#include "common/RegularExpression.h"

#include <gtest/gtest.h>

TEST(RegularExpression, ReplaceAllReplacesEveryMatchLiterally) {
  TRegularExpression separators("[ ._-]");
  EXPECT_EQ(separators.ReplaceAll("Main menu._-x", ""), "Mainmenux");
  EXPECT_EQ(separators.ReplaceAll("", ""), "");
  EXPECT_EQ(separators.ReplaceAll(std::string_view(), ""), "");
  // Bytes that are not UTF-8 are matched and kept as they are.
  EXPECT_EQ(separators.ReplaceAll("a\xFF b\xC3", ""), "a\xFF" "b\xC3");
  // A longer replacement than the text makes room for itself; "$1" is not a group here.
  EXPECT_EQ(TRegularExpression("a").ReplaceAll("aaaa", "$1xyz"), "$1xyz$1xyz$1xyz$1xyz");
}
