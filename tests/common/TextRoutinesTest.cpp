#include "common/TextRoutines.h"

#include "platform/SystemError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

class RoundUpToNiceNumberTable : public testing::TestWithParam<std::pair<double, double>> {};

TEST_P(RoundUpToNiceNumberTable, GivesOneTwoOrFiveTimesAPowerOfTen) {
  auto [value, expected] = GetParam();
  EXPECT_DOUBLE_EQ(RoundUpToNiceNumber(value), expected) << value;
}

INSTANTIATE_TEST_SUITE_P(Values, RoundUpToNiceNumberTable,
                         testing::Values(std::pair{0.0, 1.0}, std::pair{-5.0, 1.0}, std::pair{3.0, 5.0},
                                         std::pair{7.0, 10.0}, std::pair{150.0, 200.0}, std::pair{1000.0, 1000.0},
                                         std::pair{0.5, 1.0}, std::pair{0.05, 0.1}, std::pair{0.015, 0.1},
                                         std::pair{1.0, 1.0}, std::pair{2.0, 2.0}, std::pair{45.0, 50.0},
                                         std::pair{99.0, 100.0}, std::pair{501.0, 1000.0}));

TEST(SplitText, FillsOutputsUntilTheTextIsUsedUp) {
  std::string a = "old", b = "old", c = "old";
  EXPECT_EQ(SplitText("first;second", ';', a, b, c), 2);
  EXPECT_EQ(a, "first");
  EXPECT_EQ(b, "second");
  EXPECT_EQ(c, "old");
}

TEST(SplitText, TwoSeparatorsInARowFillAnEmptyOutput) {
  std::string a, b, c = "old";
  EXPECT_EQ(SplitText("x;;y", ';', a, b, c), 3);
  EXPECT_EQ(a, "x");
  EXPECT_EQ(b, "");
  EXPECT_EQ(c, "y");
}

TEST(SplitText, DropsTextBehindTheLastOutputAndStopsAtATrailingSeparator) {
  std::string a, b = "old";
  EXPECT_EQ(SplitText("x;y;z", ';', a), 1);
  EXPECT_EQ(a, "x");
  EXPECT_EQ(SplitText("x;", ';', a, b), 1);
  EXPECT_EQ(b, "old");
  EXPECT_EQ(SplitText("", ';', a, b), 0);
  EXPECT_EQ(a, "x");
}

TEST(OneLineText, JoinsLinesWithABar) {
  EXPECT_EQ(OneLineText("first\r\nsecond\r\nthird"), "first | second | third");
  EXPECT_EQ(OneLineText("a\nb\rc"), "a | bc");
  EXPECT_EQ(OneLineText(""), "");
}

TEST(LastErrorText, GivesTheSystemTextOfTheThreadsLastError) {
  platform::SetLastSystemError(ENOENT);
  EXPECT_EQ(LastErrorText(), std::strerror(ENOENT));
  platform::SetLastLoaderError("libOvraCfgU.so: cannot open shared object file");
  EXPECT_EQ(LastErrorText(), "libOvraCfgU.so: cannot open shared object file");
  EXPECT_EQ(platform::LastSystemError(), ELIBACC);
  platform::SetLastSystemError(0);
  EXPECT_EQ(LastErrorText(), "");
}

} // namespace
