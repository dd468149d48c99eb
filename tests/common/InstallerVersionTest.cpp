// The version values of a Linux installer in the trailer at the end of the file, and the
// provider that reads a PE version resource first.
#include "common/InstallerVersion.h"
#include "common/SwVersion.h"

#include "tests/common/PeFixtures.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

namespace {

class InstallerVersionTest : public testing::Test {
protected:
  // The provider under test is installed for each test and cleared in TearDown, before the
  // Provider member it points at is destroyed.
  void SetUp() override { SetVersionInfoProvider(&Provider); }
  void TearDown() override { SetVersionInfoProvider(nullptr); }

  std::string Installer(const std::string& content) {
    const std::string path = Dir / "setup.run";
    WriteFileBytes(path, content);
    // Appends the values as name=value lines after the content, as the prefix check in the first
    // test shows.
    EXPECT_TRUE(AppendInstallerVersionTrailer(
        path, {{"FixedProductVersion", "2.4.0.3"}, {"InternalName", "Ovra Energy Systems;OvraCfg"},
               {"ProductRevision", "20250425"}}));
    return path;
  }

  testsupport::TTempDir Dir;
  TInstallerVersionInfoProvider Provider;
};

TEST_F(InstallerVersionTest, TheTrailerGivesTheVersionValuesAndLeavesTheProgramBeforeIt) {
  const std::string path = Installer("#!/bin/sh\nexit 0\n");
  EXPECT_EQ(GetVersionInfoValue(path, "InternalName", 0), "Ovra Energy Systems;OvraCfg");
  EXPECT_EQ(GetVersionInfoValue(path, "FixedProductVersion", vfDotted), "2.04.00.03");
  const TSwVersion version(path);
  // The full text adds the ProductRevision value after a hyphen.
  EXPECT_EQ(version.GetFullText(), "2.04.00.03-20250425");
  // rfind at position 0 tests for a prefix: the program bytes are untouched and the first record
  // follows them directly.
  EXPECT_EQ(ReadFileBytes(path).rfind("#!/bin/sh\nexit 0\nFixedProductVersion=2.4.0.3\n", 0), 0u);
}

TEST_F(InstallerVersionTest, ADamagedOrMissingTrailerGivesNoValues) {
  const std::string path = Installer("payload");
  const std::string good = ReadFileBytes(path);
  // The length field sits 12 bytes before the end, right after the records' last line feed; the
  // final byte belongs to the magic.
  const size_t lengthAt = good.size() - 12;
  struct TDamage {
    const char* Name;
    std::string Bytes;
  };
  std::string wrongMagic = good, tooLong = good, badVersion = good, noLineEnd = good;
  wrongMagic.back() = 'X';
  // A length equal to the whole file reaches past its start.
  PutLe(tooLong, lengthAt, 4, good.size());
  badVersion.replace(badVersion.find("2.4.0.3"), 7, "2.4.0.x");
  noLineEnd[lengthAt - 1] = ' ';
  for (const TDamage& damage : {TDamage{"wrong magic", wrongMagic}, TDamage{"length beyond the file", tooLong},
                                TDamage{"bad version", badVersion}, TDamage{"no line end", noLineEnd},
                                TDamage{"no trailer", "#!/bin/sh\n"}, TDamage{"empty", ""}}) {
    SCOPED_TRACE(damage.Name);
    WriteFileBytes(path, damage.Bytes);
    EXPECT_FALSE(ReadInstallerVersionTrailer(path));
    // Without a readable trailer the version reads as 0 rather than failing.
    EXPECT_EQ(TSwVersion(path).Version, 0u);
  }
  EXPECT_FALSE(ReadInstallerVersionTrailer(Dir / "missing.run"));
}

TEST_F(InstallerVersionTest, ValuesThatWouldBreakTheRecordAreRefused) {
  const std::string path = Dir / "setup.run";
  WriteFileBytes(path, "x");
  // A "=" in a name or a line feed in a value would split the record, so both are refused and the
  // file keeps its one byte.
  EXPECT_FALSE(AppendInstallerVersionTrailer(path, {{"Internal=Name", "a"}}));
  EXPECT_FALSE(AppendInstallerVersionTrailer(path, {{"InternalName", "a\nb"}}));
  EXPECT_EQ(ReadFileBytes(path), "x");
}

TEST_F(InstallerVersionTest, APeFileIsReadFromItsVersionResource) {
  EXPECT_EQ(GetVersionInfoValue(FixturePath("Version"), "InternalName", 0), "Ovra Energy Systems;OvraCfg");
}

} // namespace
