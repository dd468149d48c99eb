/*
 * Checks the text helpers against fixed tables: rounding up to a nice step, splitting on a
 * separator into several outputs, joining lines, scanf-like reading of unsigned numbers and single
 * characters, and the text of the thread's last error. Each test builds its input in place and
 * compares with EXPECT macros, so one failing row does not hide the others.
 */
#include "common/TextRoutines.h"

#include "platform/SystemError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

// The parameter is a pair of input and expected result, and the input is printed when a row fails.
class RoundUpToNiceNumberTable : public testing::TestWithParam<std::pair<double, double>> {};

TEST_P(RoundUpToNiceNumberTable, GivesOneTwoOrFiveTimesAPowerOfTen) {
  auto [value, expected] = GetParam();
  EXPECT_DOUBLE_EQ(RoundUpToNiceNumber(value), expected) << value;
}

// In the integer rows, 3 becomes 5, 7 becomes 10, 150 becomes 200 and 501 becomes 1000, while 1, 2
// and 1000 are already on a step and stay. Zero and negative inputs expect 1.
INSTANTIATE_TEST_SUITE_P(Values, RoundUpToNiceNumberTable,
                         testing::Values(std::pair{0.0, 1.0}, std::pair{-5.0, 1.0}, std::pair{3.0, 5.0},
                                         std::pair{7.0, 10.0}, std::pair{150.0, 200.0}, std::pair{1000.0, 1000.0},
                                         std::pair{0.5, 1.0}, std::pair{0.05, 0.1}, std::pair{0.015, 0.1},
                                         std::pair{1.0, 1.0}, std::pair{2.0, 2.0}, std::pair{45.0, 50.0},
                                         std::pair{99.0, 100.0}, std::pair{501.0, 1000.0}));

// Outputs that get no field keep their old value, so c stays "old". The return value is the number
// of outputs filled.
TEST(SplitText, FillsOutputsUntilTheTextIsUsedUp) {
  std::string a = "old", b = "old", c = "old";
  EXPECT_EQ(SplitText("first;second", ';', a, b, c), 2);
  EXPECT_EQ(a, "first");
  EXPECT_EQ(b, "second");
  EXPECT_EQ(c, "old");
}

// The empty field between the two separators still takes an output, so the count is 3.
TEST(SplitText, TwoSeparatorsInARowFillAnEmptyOutput) {
  std::string a, b, c = "old";
  EXPECT_EQ(SplitText("x;;y", ';', a, b, c), 3);
  EXPECT_EQ(a, "x");
  EXPECT_EQ(b, "");
  EXPECT_EQ(c, "y");
}

// A trailing separator ends the scan without filling the next output. Empty text fills nothing, so
// a still holds "x" from the first call.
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
  // A lone carriage return is dropped rather than taken as a line end, so "b\rc" joins to "bc".
  EXPECT_EQ(OneLineText("a\nb\rc"), "a | bc");
  EXPECT_EQ(OneLineText(""), "");
}

// Each row gives the text, the base, the maximum width (0 for none), whether a number is read, its
// value, and the text left after it.
TEST(ScanUnsigned, ReadsNumbersAsScanfConversionsDo) {
  struct {
    std::string_view Text;
    int Base;
    size_t Width;
    bool Read;
    uint32_t Value;
    std::string_view Rest;
  } cases[] = {
      {"12:3", 10, 0, true, 12, ":3"},
      {" \t7x", 10, 0, true, 7, "x"},
      {"+5", 10, 0, true, 5, ""},
      {"-1", 10, 0, true, 0xFFFFFFFF, ""},            // negated as unsigned
      {"0102", 10, 2, true, 1, "02"},                 // width ends the number
      {"  12345", 10, 2, true, 12, "345"},            // white space is not counted in the width
      {"-12", 10, 2, true, 0xFFFFFFFF, "2"},          // the sign is
      {"1F:", 16, 0, true, 0x1F, ":"},
      {"0x1f", 16, 0, true, 0x1F, ""},
      {"0xg", 16, 0, true, 0, "xg"},                  // no digit after "0x": the "0" is the number
      {"99999999999999999999999", 10, 0, true, 0xFFFFFFFF, ""}, // too large: all ones
      {"4294967297", 10, 0, true, 1, ""},             // low 32 bits of what fits 64
      {"", 10, 0, false, 0, ""},
      {"  ", 10, 0, false, 0, "  "},
      {"abc", 10, 0, false, 0, "abc"},
      {".5", 10, 0, false, 0, ".5"},
      {"-", 10, 0, false, 0, "-"},
  };
  for (const auto& c : cases) {
    std::string_view text = c.Text;
    uint32_t value = 0;
    EXPECT_EQ(ScanUnsigned(text, c.Base, c.Width, value), c.Read) << c.Text;
    if (c.Read) {
      EXPECT_EQ(value, c.Value) << c.Text;
    }
    // After a failed read the view must equal the input, so a failure must not even consume
    // leading white space.
    EXPECT_EQ(text, c.Read ? c.Rest : c.Text) << c.Text;
  }
}

TEST(ScanLiteral, MovesPastOnlyTheGivenCharacter) {
  std::string_view text = ":1";
  // A character that does not match leaves the view unchanged, which the later ':' match relies
  // on.
  EXPECT_FALSE(ScanLiteral(text, '.'));
  EXPECT_TRUE(ScanLiteral(text, ':'));
  EXPECT_EQ(text, "1");
  std::string_view empty;
  EXPECT_FALSE(ScanLiteral(empty, ':'));
}

// A loader error's message is returned as given and sets the system error code to ELIBACC. Setting
// 0 afterwards gives empty text.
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
