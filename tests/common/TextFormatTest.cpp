/*
 * Tests FormatText, a printf-like formatter that reads only the arguments passed and checks each
 * against its conversion, and GetFormatSignature, which lists what a format reads or refuses it.
 * Each table case is formatted when its suite is instantiated. It is compared with the printf
 * output, or with the conversion left as written where no fitting argument exists.
 */
#include "common/TextFormat.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <limits>

namespace {

struct TFormatCase {
  const char* Name;
  std::string Result;
  std::string Expected;
};

// Names each case by its description in failure output.
void PrintTo(const TFormatCase& c, std::ostream* os) { *os << c.Name; }

class FormatTextTable : public testing::TestWithParam<TFormatCase> {};

TEST_P(FormatTextTable, WritesWhatPrintfWould) { EXPECT_EQ(GetParam().Result, GetParam().Expected); }

// Length modifiers cut like printf: 70000 as %hu gives 70000 - 65536 = 4464, and 200 as %hhd gives
// 200 - 256 = -56. 2.25 with %5.1f rounds to 2.2. Width and precision on %s count UTF-8
// characters, not bytes, and UTF-16 text and char16_t come out as UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Conversions, FormatTextTable,
    testing::Values(
        TFormatCase{"signed", FormatText("%d|%i|%+d", -5, 7, 3), "-5|7|+3"},
        TFormatCase{"length modifiers cut like printf", FormatText("%hu|%hhd|%u", 70000, 200, -1),
                    "4464|-56|4294967295"},
        TFormatCase{"padded time", FormatText("%02hu-%02hu %02hu", uint16_t{4}, uint16_t{25}, uint16_t{9}),
                    "04-25 09"},
        TFormatCase{"64-bit", FormatText("%llu|%lld", std::numeric_limits<uint64_t>::max(),
                                         std::numeric_limits<int64_t>::min()),
                    "18446744073709551615|-9223372036854775808"},
        TFormatCase{"hexadecimal", FormatText("%x|%04X|%#x|0x%02X-%04X", 255, 0xAB, 16, 3, 0x10),
                    "ff|00AB|0x10|0x03-0010"},
        TFormatCase{"floating", FormatText("%.2f|%e|%g|%5.1f", 3.14159, 1500.0, 0.5, 2.25),
                    "3.14|1.500000e+03|0.5|  2.2"},
        TFormatCase{"integer for a floating conversion", FormatText("%.1f", 2), "2.0"},
        TFormatCase{"text", FormatText("[%s] [%5s] [%-5s]", "ab", "ab", "ab"), "[ab] [   ab] [ab   ]"},
        TFormatCase{"width and precision count characters",
                    FormatText("[%4s] [%.2s]", "\xC3\xA9", "\xC3\xA4\xC3\xB6\xC3\xBC"),
                    "[   \xC3\xA9] [\xC3\xA4\xC3\xB6]"},
        TFormatCase{"UTF-16 text", FormatText("%s", std::u16string(u"Gr\u00FC\u00DFe \U0001F600")),
                    "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80"},
        TFormatCase{"character", FormatText("%c|%3c|%c", 'A', 'B', char16_t{0x20AC}), "A|  B|\xE2\x82\xAC"},
        TFormatCase{"width and precision from arguments", FormatText("[%*d] [%-*d] [%.*f]", 5, 42, -4, 7, 2, 1.0),
                    "[   42] [7   ] [1.00]"},
        TFormatCase{"percent", FormatText("100%% of %d", 3), "100% of 3"},
        TFormatCase{"no arguments", FormatText("plain text"), "plain text"}));

// Whatever the format asks for, only the arguments passed are read, each only as what it is;
// a conversion that has no fitting argument is written as it stands.
INSTANTIATE_TEST_SUITE_P(
    NothingUnpassedIsRead, FormatTextTable,
    testing::Values(TFormatCase{"missing argument", FormatText("%d and %d", 1), "1 and %d"},
                    TFormatCase{"missing text argument", FormatText("name: %s"), "name: %s"},
                    TFormatCase{"number for a text", FormatText("%s", 5), "%s"},
                    TFormatCase{"text for a number", FormatText("%d|%x|%c", "5", "6", "7"), "%d|%x|%c"},
                    TFormatCase{"floating number for an integer", FormatText("%d", 1.5), "%d"},
                    TFormatCase{"an unfitting argument keeps the others in place", FormatText("%d %s %d", 1, 2, 3),
                                "1 %s 3"},
                    TFormatCase{"%n is never run", FormatText("a%nb", 1), "a%nb"},
                    TFormatCase{"positional forms", FormatText("%1$s %2$d", "x", 2), "%1$s %2$d"},
                    TFormatCase{"pointer", FormatText("%p", 1), "%p"},
                    TFormatCase{"lone percent at the end", FormatText("100%"), "100%"},
                    TFormatCase{"width beyond the limit", FormatText("[%99999d]", 1), "[%99999d]"},
                    TFormatCase{"width argument beyond the limit", FormatText("[%*d]", 100000, 1), "[%*d]"},
                    TFormatCase{"width argument that is not a number", FormatText("[%*d]", "x", 1), "[%*d]"}));

TEST(FormatText, WritesNumbersWithDotWhateverTheLocale) {
  // The locale name is copied into a string, since the pointer setlocale returns may change with
  // the next call.
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  std::string saved = previous ? previous : "C";
  // Tries two common names for a comma-decimal locale and skips when neither is installed.
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "de_DE"))
    GTEST_SKIP() << "no locale with a decimal comma installed";
  std::string text = FormatText("%.2f", 1.5);
  // The locale is restored before the check, so a failing expectation cannot leave it changed for
  // later tests.
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(text, "1.50");
}

TEST(FormatSignature, ListsWhatTheFormatReads) {
  // %% reads nothing, each * reads a width or precision, %i is listed as d, and flags and widths
  // drop out, leaving the length modifier and conversion.
  EXPECT_EQ(GetFormatSignature("%-5d of %s, %%, %*.*hu, %i"),
            (TFormatSignature{"d", "s", "*", "*", "hu", "d"}));
  EXPECT_EQ(GetFormatSignature("no conversions"), TFormatSignature{});
}

TEST(FormatSignature, RefusesFormatsThatAreNotAccepted) {
  // Refused are %n, positional forms, %p, unknown conversions, a lone % or one with a width,
  // unsupported length modifiers, the ' flag, a width of 4097 and a precision of 5000.
  for (const char* format :
       {"%n", "%d %n", "%1$d", "%p", "%q", "%", "%5%", "%lc%Lf%zs", "%'d", "%4097d", "%.5000f"})
    EXPECT_FALSE(GetFormatSignature(format)) << format;
}

} // namespace
