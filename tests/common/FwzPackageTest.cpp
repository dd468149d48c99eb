/*
 * Checks the FWZ package reader from the index text up to whole archives. The parsers for the
 * index, the numbers and the entry names are fed texts directly and compared case by case against
 * tables. The fixture writes zip archives into a temporary folder and opens them as packages. It
 * compares the message each failure raises, with MessageOf turning success into an empty string.
 */
#include "common/FwzPackage.h"

#include "common/BuiltInKeys.h"
#include "common/FmtException.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZipFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using testsupport::TTempDir;
using testsupport::TZipEntry;
using testsupport::WriteFileBytes;
using testsupport::WriteZip;

namespace {

const std::string Index = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<FWZ><FWR_packet>010203</FWR_packet>"
                          "<HW ID=\"0x4001\"><FW ID=\"11\" FW_VER=\"010400\" NAME=\"main.bin\"/>"
                          "<NOTE/><FW ID=\"1\" FW_VER=\"1.2.3\" NAME=\"io.bin\"/></HW></FWZ>";

// The message of the exception the call raises, or "" when it raises none.
template <class F>
std::string MessageOf(F call) {
  try {
    call();
  } catch (const FmtException& e) {
    return e.what();
  }
  return "";
}

} // namespace

TEST(FwzIndex, ReadsRootHardwareAndFirmwareEntriesInOrder) {
  TFwzIndex index = ParseFwzIndex(Index);
  EXPECT_TRUE(index.HasRoot);
  EXPECT_TRUE(index.HasHardware);
  // The packet version "010203" is read two digits per number, giving 1, 2 and 3 packed into the
  // low three bytes.
  EXPECT_EQ(index.PacketVersion.Packed, 0x010203u);
  EXPECT_EQ(index.PacketVersion.Text(), "1.2.3");
  EXPECT_EQ(index.HardwareId, "0x4001");
  ASSERT_EQ(index.Firmware.size(), 2u); // <NOTE/> is not a firmware
  // Part ids are hexadecimal, so ID "11" is 0x11, not 11.
  EXPECT_EQ(index.Firmware[0].PartId, 0x11);
  EXPECT_EQ(index.Firmware[0].Version, 0x010400u);
  EXPECT_EQ(index.Firmware[0].Name, "main.bin");
  EXPECT_EQ(index.Firmware[1].PartId, 1);
  EXPECT_EQ(index.Firmware[1].Version, 0u); // dotted: unreadable
}

TEST(FwzIndex, MissingNodesAndBrokenDocumentsReadAsAbsent) {
  // Element names are matched with their case, so <hw> is not the hardware node; with no
  // FWR_packet the packet version stays none.
  TFwzIndex noHardware = ParseFwzIndex("<FWZ><hw ID=\"1\"/></FWZ>");
  EXPECT_TRUE(noHardware.HasRoot);
  EXPECT_FALSE(noHardware.HasHardware);
  EXPECT_TRUE(noHardware.PacketVersion.IsNone());

  EXPECT_FALSE(ParseFwzIndex("<fwz><HW ID=\"1\"/></fwz>").HasRoot);
  // Cut short: the nodes before the cut must not count.
  TFwzIndex cut = ParseFwzIndex(Index.substr(0, Index.find("<NOTE/>")));
  EXPECT_FALSE(cut.HasRoot);
  EXPECT_TRUE(cut.Firmware.empty());
  EXPECT_FALSE(ParseFwzIndex("").HasRoot);
  EXPECT_FALSE(ParseFwzIndex("not xml at all").HasRoot);
}

TEST(FwzIndex, TakesTheEncodingFromTheDocument) {
  std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><FWZ><HW ID=\"1\">"
                       "<FW ID=\"1\" FW_VER=\"010000\" NAME=\"caf\xE9.bin\"/></HW></FWZ>";
  // The document declares ISO-8859-1, so the single byte 0xE9 comes back in its two-byte UTF-8
  // form.
  TFwzIndex index = ParseFwzIndex(latin1);
  ASSERT_EQ(index.Firmware.size(), 1u);
  EXPECT_EQ(index.Firmware[0].Name, "caf\xC3\xA9.bin");
}

TEST(FwzNumbers, PackedVersionsReadTwoDigitsPerNumber) {
  struct {
    const char* Text;
    uint32_t Version;
  } cases[] = {
      {"010203", 0x010203}, {"999999", 0x636363}, {"10203", 0x0A1403}, {" 1 2 3", 0x010203},
      {"01020304", 0x010203}, {"1.2.3", 0}, {"0102", 0}, {"", 0}, {"abcdef", 0},
      {"-10203", 0}, // a sign makes a number beyond a byte: no version
  };
  // Pairs are taken from the left: "10203" splits into "10", "20" and "3", giving 10, 20 and 3, or
  // 0x0A1403. Digits past the sixth are ignored, and too few, as in "0102", give 0.
  for (const auto& c : cases)
    EXPECT_EQ(ParsePackedVersion(c.Text), c.Version) << c.Text;
}

TEST(FwzNumbers, ObjectCodesAreDecimalOrPrefixedHexadecimalUpTo65535) {
  struct {
    const char* Text;
    uint16_t Code;
  } valid[] = {{"16649", 0x4109}, {"0x4109", 0x4109}, {"0X7fff", 0x7FFF}, {"$4109", 0x4109}, {"65535", 0xFFFF}, {"0", 0}};
  // "16649" in decimal and "0x4109" or "$4109" in hexadecimal name the same code.
  for (const auto& c : valid)
    EXPECT_EQ(ParseObjectCode(c.Text), c.Code) << c.Text;
  // Each refused text raises the same message with the text quoted: values past 65535, a bare
  // prefix, a suffix, blanks, a sign and overflowing digits.
  for (const char* text : {"65536", "0x10000", "-1", "", "0x", "$", "4109h", " 12", "12 ", "+5", "99999999999999999999"})
    EXPECT_EQ(MessageOf([&] { ParseObjectCode(text); }), std::string("'") + text + "' is not a valid object code")
        << text;
}

TEST(FwzNumbers, PartIdsAreHexadecimalBytesOrZero) {
  struct {
    const char* Text;
    uint8_t PartId;
  } cases[] = {{"11", 0x11}, {"1", 1}, {"fF", 0xFF}, {"0011", 0x11}, {"100", 0}, {"0x11", 0}, {"", 0}, {"g", 0}, {"-1", 0}};
  // Leading zeros are allowed ("0011"), but a value past a byte or a "0x" prefix gives 0 rather
  // than an error.
  for (const auto& c : cases)
    EXPECT_EQ(ParsePartId(c.Text), c.PartId) << c.Text;
}

TEST(FwzNumbers, OnlyPlainFileNamesAreEntryNames) {
  for (const char* name : {"main.bin", "FW 1.2.3.bin", "a-b_c"})
    EXPECT_TRUE(IsPlainEntryName(name)) << name;
  // Any ".." is refused, even inside "a..b", as well as separators of either kind and drive
  // letters.
  for (const char* name : {"", "..", "../main.bin", "sub/main.bin", "/etc/passwd", "sub\\main.bin", "C:\\x\\..\\y", "a..b"})
    EXPECT_FALSE(IsPlainEntryName(name)) << name;
}

class FwzPackageTest : public testing::Test {
protected:
  TTempDir Temp;

  std::string Write(const std::string& name, const std::vector<TZipEntry>& entries) {
    WriteZip(Temp / name, entries);
    return Temp / name;
  }
  std::string ReadIndexError(const std::string& path) {
    return MessageOf([&] { TFwzPackage(path).ReadIndex(); });
  }
};

TEST_F(FwzPackageTest, ReadsAPlainOrEncryptedIndexWhateverItsLetterCase) {
  for (const TZipEntry& entry : {TZipEntry{"fwz.xml", Index, true, ""}, TZipEntry{"FWZ.XML", Index, false, "QPL7"},
                                 TZipEntry{"Fwz.Xml", Index, true, "QPL7"}}) {
    std::string path = Write("p.fwz", {{"main.bin", "firmware", true, ""}, entry});
    TFwzPackage package(path);
    TFwzIndex index = package.ReadIndex();
    EXPECT_EQ(index.HardwareId, "0x4001") << entry.Name;
    EXPECT_EQ(index.Firmware.size(), 2u) << entry.Name;
    // The firmware entries stay reachable through the open archive.
    EXPECT_TRUE(package.Archive().Locate("MAIN.BIN"));
  }
}

TEST_F(FwzPackageTest, EncryptedIndexNeedsThePackagePasswordSetting) {
  std::string path = Write("p.fwz", {{"fwz.xml", Index, true, "Other"}});
  // Encrypted with a password other than the PackagePassword setting, the index cannot be opened.
  EXPECT_EQ(ReadIndexError(path), "Unable to open file FWZ.XML");
  TBuiltInKeys saved = BuiltInKeys();
  BuiltInKeys().PackagePassword = "Other";
  EXPECT_EQ(ReadIndexError(path), "");
  // Restores the process-wide keys so that later tests see the original password.
  BuiltInKeys() = saved;
}

TEST_F(FwzPackageTest, UnusablePackagesFailWithTheirMessage) {
  WriteFileBytes(Temp.Path() / "text.fwz", "not a zip archive");
  // A file that is not a zip archive and a missing file give the same message.
  EXPECT_EQ(ReadIndexError(Temp / "text.fwz"), "Unable to open .FWZ file");
  EXPECT_EQ(ReadIndexError(Temp / "missing.fwz"), "Unable to open .FWZ file");
  EXPECT_EQ(ReadIndexError(Write("noindex.fwz", {{"main.bin", "x", true, ""}})), "Unable to locate file FWZ.XML");

  // An index larger than any real one is not read into memory.
  std::string huge = Write("huge.fwz", {{"fwz.xml", std::string(TFwzPackage::MaxIndexSize + 1, ' '), true, ""}});
  EXPECT_EQ(ReadIndexError(huge), "Error reading XML file");

  // Stored index with one byte changed: its CRC no longer matches.
  std::string damaged = Write("crc.fwz", {{"fwz.xml", Index, false, ""}});
  std::string bytes = testsupport::ReadFileBytes(damaged);
  // The index is stored uncompressed, so its text appears as is in the archive and can be changed
  // in place.
  size_t at = bytes.find("<FWZ>");
  bytes[at + 1] = 'X';
  WriteFileBytes(damaged, bytes);
  EXPECT_EQ(ReadIndexError(damaged), "Error reading XML file");
}

TEST(FwzPackageList, RegularVisibleFwzFilesSortedByName) {
  TTempDir temp;
  // Hidden files, a bare ".fwz", other extensions and a file named just "fwz" are left out. So are
  // the folder and the link made below, even though the link points at a listed package.
  for (const char* name : {"b.fwz", "A.FWZ", "c.Fwz", ".hidden.fwz", "note.txt", "x.fwzz", "fwz", ".fwz"})
    WriteFileBytes(temp.Path() / name, "x");
  fs::create_directories(temp.Path() / "folder.fwz");
  fs::create_symlink(temp.Path() / "b.fwz", temp.Path() / "link.fwz");
  EXPECT_THAT(ListFwzPackages(temp.Path().string()),
              testing::ElementsAre(temp / "A.FWZ", temp / "b.fwz", temp / "c.Fwz"));
  // A missing folder gives an empty list rather than an error.
  EXPECT_TRUE(ListFwzPackages(temp / "missing").empty());
}
