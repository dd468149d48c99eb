/*
 * Tests GetVersionInfoValue, which reads named values from a program's version resource. Most
 * tests fill a TFakeVersionInfoProvider with one resource for "setup.exe" and check the fixed
 * versions in three formats and the string-table values. They also check that missing files,
 * missing parts and a throwing provider give empty texts. The last test reads the test program
 * itself and compares the results with macros set by the build.
 */
#include "common/VersionInfo.h"

#include "tests/support/FakeVersionInfoProvider.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

namespace {

class GetVersionInfoValueTest : public testing::Test {
protected:
  void SetUp() override {
    // Each fixed version takes two 32-bit words, with one number in the high 16 bits and one in
    // the low 16 bits of each word. Here the product version is 2, 1 in the first word and 0, 3 in
    // the second.
    TVersionResource resource = TFakeVersionInfoProvider::Resource(
        2 << 16 | 1, 0 << 16 | 3, {{"ProductRevision", "20250425"}, {"InternalName", "Setup"}});
    resource.FileVersionMS = 4 << 16 | 12;
    resource.FileVersionLS = 7 << 16 | 0;
    Provider.Files["setup.exe"] = resource;
  }

  TFakeVersionInfoProvider Provider;
};

TEST_F(GetVersionInfoValueTest, FormatsTheFixedVersions) {
  // Traced from SetUp: the text form is the major number followed by the two-digit minor and third
  // numbers, plus "Pre-release 3" for the non-zero fourth. The dotted form pads all four numbers,
  // and the digits form joins them as two-digit pairs.
  EXPECT_EQ(GetVersionInfoValue("setup.exe", "FixedProductVersion", vfText), "2.01.00 Pre-release 3");
  EXPECT_EQ(GetVersionInfoValue("setup.exe", "FixedProductVersion", vfDotted), "2.01.00.03");
  EXPECT_EQ(GetVersionInfoValue("setup.exe", "FixedProductVersion", vfDigits), "02010003");
  // A lower-case name still matches, and the file version's zero fourth number gives a text form
  // with no pre-release part.
  EXPECT_EQ(GetVersionInfoValue("setup.exe", "fixedfileversion", vfText), "4.12.07");
  EXPECT_EQ(GetVersionInfoValue("setup.exe", "FixedFileVersion", vfDotted), "4.12.07.00");
  EXPECT_EQ(GetVersionInfoValue("setup.exe", "FixedFileVersion", 3), "");
}

TEST_F(GetVersionInfoValueTest, ReadsStringValuesOfTheFirstTranslation) {
  EXPECT_EQ(GetVersionInfoValue("setup.exe", "ProductRevision", vfText), "20250425");
  EXPECT_EQ(GetVersionInfoValue("setup.exe", "internalname", vfText), "Setup");
  EXPECT_EQ(GetVersionInfoValue("setup.exe", "CompanyName", vfText), "");

  TVersionResource& resource = Provider.Files["setup.exe"];
  resource.StringTables[0].Name = "040904b0";
  EXPECT_EQ(GetVersionInfoValue("setup.exe", "ProductRevision", vfText), "20250425");
  // Only the first translation is looked at.
  resource.Translations = {0x04070000, 0x040904B0};
  // With another translation listed first, the table holding the value is not found. With no
  // translations at all, nothing is read.
  EXPECT_EQ(GetVersionInfoValue("setup.exe", "ProductRevision", vfText), "");
  resource.Translations.clear();
  EXPECT_EQ(GetVersionInfoValue("setup.exe", "ProductRevision", vfText), "");
}

TEST_F(GetVersionInfoValueTest, GivesEmptyTextsWhenThereIsNothingToRead) {
  Provider.Files["setup.exe"].HasFixedInfo = false;
  EXPECT_EQ(GetVersionInfoValue("setup.exe", "FixedProductVersion", vfText), "");
  EXPECT_EQ(GetVersionInfoValue("other.exe", "FixedProductVersion", vfText), "");
  EXPECT_EQ(GetVersionInfoValue("other.exe", "ProductRevision", vfText), "");
}

TEST(GetVersionInfoValue, GivesEmptyTextsWhenTheProviderFails) {
  struct TFailingProvider : IVersionInfoProvider {
    std::optional<TVersionResource> ReadVersionResource(const std::string&) override {
      throw std::runtime_error("damaged file");
    }
  } failing;
  // The provider is set globally, so it is reset before the check to keep the local object from
  // staying installed.
  SetVersionInfoProvider(&failing);
  std::string value = GetVersionInfoValue("damaged.exe", "FixedProductVersion", vfText);
  SetVersionInfoProvider(nullptr);
  EXPECT_EQ(value, "");
}

TEST(GetVersionInfoValue, ReadsTheRunningProgramsValuesFromTheBuild) {
  // The test program stands for the running program here, under any name that leads to it.
  testsupport::TTempDir dir;
  std::filesystem::path link = dir.Path() / "program";
  std::filesystem::create_symlink(std::filesystem::read_symlink("/proc/self/exe"), link);
  int major = 0, minor = 0, patch = 0;
  ASSERT_EQ(std::sscanf(OVRA_TEST_PROJECT_VERSION, "%d.%d.%d", &major, &minor, &patch), 3);
  char expected[32];
  // A version such as 1.2.3 is expected as "1.02.03", with the same padding as the fixed text
  // form.
  std::snprintf(expected, sizeof expected, "%d.%02d.%02d", major, minor, patch);

  EXPECT_EQ(GetVersionInfoValue(link.string(), "FixedProductVersion", vfText), expected);
  EXPECT_EQ(GetVersionInfoValue("/proc/self/exe", "ProductRevision", vfText), OVRA_TEST_REVISION);
}

} // namespace
