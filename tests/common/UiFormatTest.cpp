/*
 * Checks that a translated printf format is used only when its conversions read the same arguments
 * as the English format, and that the English format wins otherwise. TranslationFits decides,
 * ChooseUiFormat returns the chosen format, and FormatUiText formats the arguments with that
 * choice. A translation that reads the arguments differently is therefore never handed the
 * arguments.
 */
#include "common/UiFormat.h"

#include <gtest/gtest.h>

namespace {

struct TChoiceCase {
  const char* English;
  const char* Translated;
  bool Fits;
};

// Lets gtest name each parameter by its two formats instead of by a dump of raw bytes.
void PrintTo(const TChoiceCase& c, std::ostream* os) {
  *os << '"' << c.English << "\" / \"" << c.Translated << '"';
}

class TranslationChoice : public testing::TestWithParam<TChoiceCase> {};

// Both calls are checked on every row, so the decision and the chosen format cannot disagree.
TEST_P(TranslationChoice, UsesTheTranslationOnlyWhenItReadsTheSameArguments) {
  const TChoiceCase& c = GetParam();
  EXPECT_EQ(TranslationFits(c.English, c.Translated), c.Fits);
  EXPECT_EQ(ChooseUiFormat(c.English, c.Translated), c.Fits ? c.Translated : c.English);
}

// Text around the conversions, flags, widths, precisions and literal %% may differ, and %i counts
// as %d. A * width is accepted when both sides have it, because each side then reads an extra int.
INSTANTIATE_TEST_SUITE_P(
    Accepted, TranslationChoice,
    testing::Values(TChoiceCase{"File %s not found", "Fichier %s introuvable", true},
                    TChoiceCase{"No conversions", "Aucune conversion", true},
                    TChoiceCase{"Error: %04X-%04X.", "Erreur : %X-%X.", true},
                    TChoiceCase{"%d%% done", "%% : %d", true},
                    TChoiceCase{"%i items", "%d elementi", true},
                    TChoiceCase{"%-*d|", "%*d|", true},
                    TChoiceCase{"%.2f V", "%8.3f V", true}));

// A changed type or length modifier, a different count or order, an added * width, %n, positional
// arguments, an oversized width, a lone % or a wide-string modifier each make the English format
// win.
INSTANTIATE_TEST_SUITE_P(
    FallsBackToEnglish, TranslationChoice,
    testing::Values(TChoiceCase{"File %s not found", "", false},
                    TChoiceCase{"File %s not found", "Fichier %d introuvable", false},
                    TChoiceCase{"File %s not found", "Fichier %s %s introuvable", false},
                    TChoiceCase{"File %s not found", "Fichier introuvable", false},
                    TChoiceCase{"Plain", "Traduit %s", false},
                    TChoiceCase{"%s: %d", "%d: %s", false},
                    TChoiceCase{"%u modules", "%hu modules", false},
                    TChoiceCase{"%u modules", "%lu modules", false},
                    TChoiceCase{"%x", "%u", false},
                    TChoiceCase{"%d", "%*d", false},
                    TChoiceCase{"%d items", "%d%n items", false},
                    TChoiceCase{"%s then %d", "%2$d puis %1$s", false},
                    TChoiceCase{"%d", "%999999d", false},
                    TChoiceCase{"%d %%", "%d %", false},
                    TChoiceCase{"%s", "%ls", false},
                    // A broken English format is a fault of ours; no translation can fit it.
                    TChoiceCase{"%n", "%n", false}));

TEST(FormatUiText, FillsTheChosenFormat) {
  EXPECT_EQ(FormatUiText("Module %d of %s", "Modulo %d di %s", 3, "A"), "Modulo 3 di A");
  // The translation swaps %d and %s, so the English format is used and 3 and "A" are still read in
  // their own order.
  EXPECT_EQ(FormatUiText("Module %d of %s", "Modulo %s di %d", 3, "A"), "Module 3 of A");
  EXPECT_EQ(FormatUiText("Module %d of %s", "", 3, "A"), "Module 3 of A");
}

} // namespace
