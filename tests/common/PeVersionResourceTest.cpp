/*
 * Tests the version resource reader on a linker-built library and on resources assembled in
 * memory. Utf16z, PadTo4 and Block build the nested blocks of a version resource, each with a
 * length, a value length and a type. Text and VersionInfo wrap Block for text values and for the
 * fixed-info root. Tests parse these directly or read whole files, one of them through the
 * provider the version routines use. The damage test cuts and overwrites the fixture's raw
 * resource and expects PeFileException as the only failure.
 */
#include "common/PeVersionResource.h"

#include "common/PeResources.h"
#include "tests/common/PeFixtures.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using testsupport::TTempDir;
using testsupport::WriteFileBytes;

namespace {

// Each char becomes two bytes, low byte first, which equals UTF-16 only for ASCII, then a two-byte
// terminator: "ab" gives six bytes.
std::vector<uint8_t> Utf16z(const std::string& ascii) {
  std::vector<uint8_t> bytes;
  for (char c : ascii) {
    bytes.push_back(uint8_t(c));
    bytes.push_back(0);
  }
  bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

// Inside a version resource, keys' values and child blocks start on 4-byte boundaries.
void PadTo4(std::vector<uint8_t>& bytes) {
  while (bytes.size() % 4)
    bytes.push_back(0);
}

// One block of a version resource. valueLength: the header's value length, which counts
// characters for text values (type 1) and bytes otherwise.
std::vector<uint8_t> Block(const std::string& key, uint16_t type, std::vector<uint8_t> value, uint16_t valueLength,
                           const std::vector<std::vector<uint8_t>>& children = {}) {
  // The six header bytes hold length, value length and type as 16-bit little-endian values, filled
  // in at the end once the size is known.
  std::vector<uint8_t> bytes(6);
  std::vector<uint8_t> name = Utf16z(key);
  bytes.insert(bytes.end(), name.begin(), name.end());
  // With 6 header bytes and a key of n characters, the key ends at 8 + 2n; for "abc" that is 14,
  // so the value starts at 16.
  PadTo4(bytes);
  bytes.insert(bytes.end(), value.begin(), value.end());
  for (const std::vector<uint8_t>& child : children) {
    PadTo4(bytes);
    bytes.insert(bytes.end(), child.begin(), child.end());
  }
  // The length covers header, key, value and children with padding between them, but no padding
  // after the last child.
  bytes[0] = uint8_t(bytes.size());
  bytes[1] = uint8_t(bytes.size() >> 8);
  bytes[2] = uint8_t(valueLength);
  bytes[3] = uint8_t(valueLength >> 8);
  bytes[4] = uint8_t(type);
  // Byte 5 stays zero, so the type is written as a 16-bit value that must be below 256.
  return bytes;
}

std::vector<uint8_t> Text(const std::string& key, const std::string& value, bool lengthInBytes = false) {
  std::vector<uint8_t> text = Utf16z(value);
  // With lengthInBytes the count is bytes, not characters: "bytes" gives 12 instead of 6, a count
  // the parser reads as characters and so runs past the block.
  return Block(key, 1, text, uint16_t(lengthInBytes ? text.size() : text.size() / 2));
}

std::vector<uint8_t> VersionInfo(const std::vector<std::vector<uint8_t>>& children) {
  std::vector<uint8_t> fixed(52);
  // After the signature and struct version come file version high and low, then product version
  // high and low; the last word is the 0x00070008 a test expects. Bytes 24 to 51 stay zero.
  uint32_t words[] = {0xFEEF04BD, 0x10000, 0x00010002, 0x00030004, 0x00050006, 0x00070008};
  for (size_t i = 0; i < 6; ++i)
    for (size_t b = 0; b < 4; ++b)
      fixed[i * 4 + b] = uint8_t(words[i] >> (8 * b));
  return Block("VS_VERSION_INFO", 0, fixed, 52, children);
}

std::vector<uint8_t> VersionResourceOf(const std::string& path) {
  // Dereferences Find's result unchecked, so the file must hold version resource 1.
  return *TPeResources(path).Find(TPeResourceType::Version, 1);
}

std::vector<uint8_t> UsEnglishTranslation() {
  // A VarFileInfo block with one four-byte Translation entry, enough for a resource that has a
  // translation.
  return Block("VarFileInfo", 1, {}, 0, {Block("Translation", 0, {0x09, 0x04, 0xB0, 0x04}, 4)});
}

// The reader of PE files installed for the version routines while the object lives.
class TInstalledPeProvider {
public:
  // Installs a pointer to its own member, so this object must outlive every version lookup made
  // through it; the destructor clears it again.
  TInstalledPeProvider() { SetVersionInfoProvider(&Provider); }
  ~TInstalledPeProvider() { SetVersionInfoProvider(nullptr); }

private:
  TPeVersionInfoProvider Provider;
};

} // namespace

TEST(PeVersionResource, FixtureGivesFixedVersionsTranslationsAndStringTables) {
  std::optional<TVersionResource> resource = ReadPeVersionResource(FixturePath("Version"));
  ASSERT_TRUE(resource);
  EXPECT_TRUE(resource->HasFixedInfo);
  EXPECT_EQ(resource->FileVersionMS, 0x00020001u);
  EXPECT_EQ(resource->FileVersionLS, 0x00000003u);
  EXPECT_EQ(resource->ProductVersionMS, 0x00020001u);
  EXPECT_EQ(resource->ProductVersionLS, 0x00000005u);
  EXPECT_EQ(resource->Translations, (std::vector<uint32_t>{0x041004E4, 0x040904B0}));
  ASSERT_EQ(resource->StringTables.size(), 2u);
  EXPECT_EQ(resource->StringTables[1].Name, "041004E4");
  EXPECT_EQ(resource->StringTables[1].Values,
            (std::vector<std::pair<std::string, std::string>>{{"InternalName", "Ovra Energy Systems;OvraCfg"},
                                                              {"ProductRevision", "20250425"},
                                                              {"Comments", ""}}));
}

TEST(PeVersionResource, VersionRoutinesReadPeFilesThroughTheProvider) {
  TInstalledPeProvider installed;
  std::string path = FixturePath("Version");
  EXPECT_EQ(GetVersionInfoValue(path, "InternalName", vfText), "Ovra Energy Systems;OvraCfg");
  EXPECT_EQ(GetVersionInfoValue(path, "ProductRevision", vfText), "20250425");
  // The product version's fourth part shows as ".05" in dotted form; the file version's nonzero
  // fourth part 3 becomes the pre-release wording in text form.
  EXPECT_EQ(GetVersionInfoValue(path, "FixedProductVersion", vfDotted), "2.01.00.05");
  EXPECT_EQ(GetVersionInfoValue(path, "FixedFileVersion", vfText), "2.01.00 Pre-release 3");
  EXPECT_EQ(GetVersionInfoValue(OVRA_SAMPLE_RESOURCE_LIBRARY, "InternalName", vfText), "OvraCfgR");
  // A library without a version resource gives an empty text rather than failing.
  EXPECT_EQ(GetVersionInfoValue(FixturePath("StringGaps"), "InternalName", vfText), "");
}

TEST(PeVersionResource, FilesWithoutAReadableVersionResourceGiveNothing) {
  TTempDir temp;
  WriteFileBytes(temp / "text.exe", "not a program");
  for (std::string path : {FixturePath("StringGaps"), temp / "missing.exe", temp / "text.exe"})
    EXPECT_FALSE(ReadPeVersionResource(path)) << path;
}

TEST(PeVersionResource, ResourceWithoutVarFileInfoHasNoTranslation) {
  std::vector<uint8_t> strings = Block("StringFileInfo", 1, {}, 0,
                                       {Block("040904B0", 1, {}, 0, {Text("InternalName", "name")})});
  TVersionResource resource = ParseVersionResource(VersionInfo({strings}));
  EXPECT_TRUE(resource.HasFixedInfo);
  EXPECT_EQ(resource.ProductVersionLS, 0x00070008u);
  EXPECT_TRUE(resource.Translations.empty());
  EXPECT_EQ(resource.StringTables.at(0).Values.at(0).second, "name");
  // A root whose value is empty has no fixed info, yet parsing still succeeds.
  EXPECT_FALSE(ParseVersionResource(Block("VS_VERSION_INFO", 0, {}, 0)).HasFixedInfo);
}

TEST(PeVersionResource, TextLengthInBytesIsBoundedByItsBlock) {
  std::vector<uint8_t> strings =
      Block("StringFileInfo", 1, {}, 0,
            {Block("040904B0", 1, {}, 0, {Text("InternalName", "bytes", true), Text("ProductRevision", "7", true)})});
  TVersionResource resource = ParseVersionResource(VersionInfo({strings, UsEnglishTranslation()}));
  // Though the first text's count runs past its block, both values come out whole, so the read
  // stops at each block's end and the second text is still found.
  EXPECT_EQ(resource.StringTables.at(0).Values,
            (std::vector<std::pair<std::string, std::string>>{{"InternalName", "bytes"}, {"ProductRevision", "7"}}));
}

TEST(PeVersionResource, DamagedBlocksThrowAndNeverReadOutside) {
  std::vector<uint8_t> data = VersionResourceOf(FixturePath("Version"));
  // Every proper prefix, including the empty one, must throw; the full length is excluded.
  for (size_t length = 0; length < data.size(); ++length) {
    std::vector<uint8_t> cut(data.begin(), data.begin() + length);
    EXPECT_THROW(ParseVersionResource(cut), PeFileException) << length;
  }
  for (size_t i = 0; i < data.size(); ++i) {
    // A changed byte may still leave a valid resource, so only the kind of failure is checked: any
    // other exception escapes and fails the test.
    for (uint8_t value : {0xFF, 0x00, 0x05}) {
      std::vector<uint8_t> damaged = data;
      damaged[i] = value;
      try {
        ParseVersionResource(damaged);
      } catch (const PeFileException&) {
      }
    }
  }
}
