/*
 * Tests TSwVersion. It parses dotted and packed version texts into a 32-bit value with one byte
 * per part and reads the revision as a decimal number. It orders versions by version, then by
 * revision taken as unsigned, writes the display texts, and reads a file's version resource
 * through a fake provider.
 */
#include "common/SwVersion.h"

#include "tests/support/FakeVersionInfoProvider.h"

#include <gtest/gtest.h>

namespace {

struct TParseCase {
  const char* VersionText;
  uint32_t Version;
};

// Lets gtest name each parameter by its input text in failure output.
void PrintTo(const TParseCase& c, std::ostream* os) { *os << '"' << c.VersionText << '"'; }

class SwVersionParsing : public testing::TestWithParam<TParseCase> {};

TEST_P(SwVersionParsing, ReadsTheDottedOrThePackedForm) {
  EXPECT_EQ(TSwVersion("display", GetParam().VersionText, "0").Version, GetParam().Version);
}

INSTANTIATE_TEST_SUITE_P(
    VersionTexts, SwVersionParsing,
    testing::Values(TParseCase{"2.1.0", 0x02010000}, TParseCase{"2.1.0.3", 0x02010003},
                    TParseCase{"12.34.56.78", 0x0C22384E}, TParseCase{"02010003", 0x02010003},
                    TParseCase{"020100", 0x02010000}, TParseCase{"v2010003", 0x02010003},
                    // Not dotted: the run of digits at the end, where the match may start inside it.
                    TParseCase{"1.2.12345", 0x01172D00}, TParseCase{"123456789", 0x172D4359},
                    TParseCase{"2.1", 0}, TParseCase{"", 0}, TParseCase{"release", 0}, TParseCase{"1.2.123", 0},
                    TParseCase{"1.2.3.", 0}, TParseCase{"1234", 0}));

TEST(SwVersion, ReadsTheRevisionAsADecimalNumber) {
  EXPECT_EQ(TSwVersion("", "2.1.0", "20250425").Revision, 20250425);
  EXPECT_EQ(TSwVersion("", "2.1.0", "-5").Revision, -5);
  for (const char* notANumber : {"", "abc", "12x", "99999999999"})
    EXPECT_EQ(TSwVersion("", "2.1.0", notANumber).Revision, 0) << notANumber;
  EXPECT_EQ(TSwVersion("shown", "2.1.0", "1").Text, "shown");
}

TEST(SwVersion, OrdersAReleaseAfterItsPreReleases) {
  TSwVersion release("", "2.1.0", "0");
  TSwVersion pre5("", "2.1.0.5", "0");
  TSwVersion pre1("", "2.1.0.1", "0");
  TSwVersion nextPre1("", "2.1.1.1", "0");
  // A nonzero fourth part marks a pre-release, which orders below the release with the same first
  // three parts.
  EXPECT_TRUE(release > pre5);
  EXPECT_TRUE(pre5 > pre1);
  EXPECT_TRUE(nextPre1 > release);
  EXPECT_TRUE(pre1 <= pre5);
  EXPECT_FALSE(release <= pre5);
  EXPECT_TRUE(release <= release);
  EXPECT_FALSE(release > release);
}

TEST(SwVersion, OrdersEqualVersionsByTheRevisionTakenAsUnsigned) {
  TSwVersion older("", "2.1.0", "100");
  TSwVersion newer("", "2.1.0", "101");
  TSwVersion negative("", "2.1.0", "-1");
  EXPECT_TRUE(newer > older);
  EXPECT_TRUE(negative > newer);
  // The version goes in the high 32 bits, a release's zero fourth byte raised to 0xFF so it tops
  // its pre-releases; the revision, taken as unsigned, goes in the low 32 bits, so -1 becomes
  // 0xFFFFFFFF.
  EXPECT_EQ(negative.OrderKey, uint64_t{0x020100FF} << 32 | 0xFFFFFFFF);
  // The revision never lifts a version above the next one.
  EXPECT_TRUE(TSwVersion("", "2.1.1", "0") > negative);
}

TEST(SwVersion, WritesItsTexts) {
  TSwVersion pre("", "2.1.0.3", "20250425");
  EXPECT_EQ(pre.GetText(false), "2.01.00 Pre-release 3");
  EXPECT_EQ(pre.GetText(true), "2.01.00-PR3");
  EXPECT_EQ(pre.GetFullText(), "2.01.00.03-20250425");
  TSwVersion release("", "12.1.7", "-2");
  EXPECT_EQ(release.GetText(false), "12.01.07");
  EXPECT_EQ(release.GetText(true), "12.01.07");
  // A negative revision keeps its sign after the separating dash, giving "--2".
  EXPECT_EQ(release.GetFullText(), "12.01.07.00--2");
}

TEST(SwVersion, ReadsAFilesVersionResource) {
  TFakeVersionInfoProvider provider;
  // File version high 0x00020001 and low 0x00000003 give the text 2.01.00.03.
  provider.Files["setup.exe"] = TFakeVersionInfoProvider::Resource(2 << 16 | 1, 0 << 16 | 3,
                                                                   {{"ProductRevision", "20250425"}});
  TSwVersion version(std::string("setup.exe"));
  EXPECT_EQ(version.Text, "2.01.00.03");
  EXPECT_EQ(version.Version, 0x02010003u);
  EXPECT_EQ(version.Revision, 20250425);

  TSwVersion none(std::string("no-resource.exe"));
  EXPECT_EQ(none.Text, "");
  EXPECT_EQ(none.Version, 0u);
  EXPECT_EQ(none.Revision, 0);
  // A file without a resource orders the same as a default-constructed version.
  EXPECT_EQ(none.OrderKey, TSwVersion().OrderKey);
}

} // namespace
