/*
 * Tests TZipArchive on an archive made by another tool and on archives written by the test support
 * code. Each read goes through ReadEntry, which locates an entry by name and then reads the
 * current entry into a string. Together the tests cover case-insensitive lookup, stored and
 * deflated entries, passwords, CRC checks, a size limit and files that fail to open.
 */
#include "common/ZipArchive.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZipFixture.h"

#include <gtest/gtest.h>

using Result = TZipArchive::TReadResult;
using testsupport::TZipEntry;

namespace {

const std::string FixtureDir = OVRA_TEST_SOURCE_DIR "/common/data/";

// Returns 512 bytes that run through every byte value twice.
std::string Sequence() {
  std::string bytes;
  for (int i = 0; i < 512; ++i)
    bytes += static_cast<char>(i & 0xFF);
  return bytes;
}

// A failed lookup gives OpenFailed, the same result a wrong password gives. maxSize defaults to 1
// << 20, which is 1048576 bytes.
Result ReadEntry(TZipArchive& zip, const std::string& name, std::string& bytes, const std::string& password = "",
                 size_t maxSize = 1 << 20) {
  if (!zip.Locate(name))
    return Result::OpenFailed;
  return zip.ReadCurrent(bytes, password, maxSize);
}

} // namespace

// An archive written by a common zip tool with its own encryption: deflated and stored entries.
TEST(ZipArchiveTest, DecryptsEntriesOfAnArchiveMadeByAnotherTool) {
  auto zip = TZipArchive::Open(FixtureDir + "encrypted.fwz");
  ASSERT_TRUE(zip);
  std::string bytes;
  ASSERT_EQ(ReadEntry(*zip, "fwz.xml", bytes, "QPL7"), Result::Ok); // stored as FWZ.XML
  EXPECT_NE(bytes.find("<FWZ FWR_packet=\"1.2.3\">"), std::string::npos);
  ASSERT_EQ(ReadEntry(*zip, "main.bin", bytes, "QPL7"), Result::Ok);
  EXPECT_EQ(bytes.size(), 5000u);
  ASSERT_EQ(ReadEntry(*zip, "raw.bin", bytes, "QPL7"), Result::Ok);
  EXPECT_EQ(bytes, Sequence());

  // A wrong password is reported as OpenFailed, not as a CRC mismatch.
  EXPECT_EQ(ReadEntry(*zip, "raw.bin", bytes, "QPL8"), Result::OpenFailed);
  EXPECT_EQ(ReadEntry(*zip, "missing.bin", bytes, "QPL7"), Result::OpenFailed);
}

TEST(ZipArchiveTest, ReadsPlainAndEncryptedEntriesOfEveryMethod) {
  testsupport::TTempDir dir;
  std::string text(3000, 'a');
  testsupport::WriteZip(dir / "p.fwz", {
                                           {"deflated.txt", text, true, ""},
                                           {"stored.bin", Sequence(), false, ""},
                                           {"secret.txt", text, true, "QPL7"},
                                           {"secret.bin", Sequence(), false, "QPL7"},
                                       });
  auto zip = TZipArchive::Open(dir / "p.fwz");
  ASSERT_TRUE(zip);
  // The names differ in case from the written ones. The password is passed for the plain entries
  // too and does not change their result.
  struct {
    const char* Name;
    std::string Expected;
    bool Encrypted;
  } cases[] = {{"deflated.txt", text, false},
               {"STORED.BIN", Sequence(), false},
               {"secret.txt", text, true},
               {"Secret.Bin", Sequence(), true}};
  for (const auto& c : cases) {
    std::string bytes;
    EXPECT_EQ(ReadEntry(*zip, c.Name, bytes, "QPL7"), Result::Ok) << c.Name;
    EXPECT_EQ(bytes, c.Expected) << c.Name;
    TZipArchive::TEntryInfo info;
    // CurrentInfo describes the entry that the last Locate selected.
    ASSERT_TRUE(zip->CurrentInfo(info));
    EXPECT_EQ(info.Encrypted(), c.Encrypted) << c.Name;
  }
}

TEST(ZipArchiveTest, DamagedDataIsRefusedByItsCrc) {
  testsupport::TTempDir dir;
  std::string path = dir / "d.fwz";
  testsupport::WriteZip(path, {{"plain.bin", Sequence(), false, ""}, {"secret.bin", Sequence(), false, "QPL7"}});
  // Change one data byte of each stored entry: the 100th byte after each local header's name.
  std::string bytes = testsupport::ReadFileBytes(path);
  for (const std::string name : {"plain.bin", "secret.bin"}) {
    // find returns the first copy of the name, which is in the local header in front of the
    // entry's data. Going 100 bytes further stays inside that entry's data, and flipping the
    // lowest bit changes the content but not the archive structure.
    size_t at = bytes.find(name) + name.size() + 100;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
  }
  testsupport::WriteFileBytes(path, bytes);
  auto zip = TZipArchive::Open(path);
  ASSERT_TRUE(zip);
  std::string content;
  EXPECT_EQ(ReadEntry(*zip, "plain.bin", content), Result::CrcMismatch);
  // The right password still opens the encrypted entry, so only the CRC check catches the change.
  EXPECT_EQ(ReadEntry(*zip, "secret.bin", content, "QPL7"), Result::CrcMismatch);
}

TEST(ZipArchiveTest, EntriesLargerThanAllowedAreNotRead) {
  testsupport::TTempDir dir;
  testsupport::WriteZip(dir / "big.fwz", {{"big.txt", std::string(100000, 'z'), true, ""},
                                          {"bigsecret.txt", std::string(100000, 'z'), true, "QPL7"}});
  auto zip = TZipArchive::Open(dir / "big.fwz");
  std::string bytes;
  // The 100000-byte entries exceed the 4096-byte limit, so neither the plain nor the encrypted one
  // is read.
  EXPECT_EQ(ReadEntry(*zip, "big.txt", bytes, "", 4096), Result::TooLarge);
  EXPECT_EQ(ReadEntry(*zip, "bigsecret.txt", bytes, "QPL7", 4096), Result::TooLarge);
}

TEST(ZipArchiveTest, FilesThatAreNoArchivesDoNotOpen) {
  testsupport::TTempDir dir;
  testsupport::WriteFileBytes(dir.Path() / "text.fwz", "not a zip archive");
  std::string real = testsupport::ReadFileBytes(FixtureDir + "encrypted.fwz");
  // Keeping only the first half cuts off the end of the archive, where the central directory lies.
  testsupport::WriteFileBytes(dir.Path() / "cut.fwz", real.substr(0, real.size() / 2));
  EXPECT_FALSE(TZipArchive::Open(dir / "text.fwz"));
  EXPECT_FALSE(TZipArchive::Open(dir / "cut.fwz"));
  // Open reports each of these failures, including a missing file, by a false result.
  EXPECT_FALSE(TZipArchive::Open(dir / "missing.fwz"));
}
