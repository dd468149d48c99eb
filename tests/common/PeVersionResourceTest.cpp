#include "common/PeVersionResource.h"

#include "common/PeResources.h"
#include "tests/common/PeFixtures.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using testsupport::TTempDir;
using testsupport::WriteFileBytes;

namespace {

std::vector<uint8_t> Utf16z(const std::string& ascii) {
  std::vector<uint8_t> bytes;
  for (char c : ascii) {
    bytes.push_back(uint8_t(c));
    bytes.push_back(0);
  }
  bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

void PadTo4(std::vector<uint8_t>& bytes) {
  while (bytes.size() % 4)
    bytes.push_back(0);
}

// One block of a version resource. valueLength: the header's value length, which counts
// characters for text values (type 1) and bytes otherwise.
std::vector<uint8_t> Block(const std::string& key, uint16_t type, std::vector<uint8_t> value, uint16_t valueLength,
                           const std::vector<std::vector<uint8_t>>& children = {}) {
  std::vector<uint8_t> bytes(6);
  std::vector<uint8_t> name = Utf16z(key);
  bytes.insert(bytes.end(), name.begin(), name.end());
  PadTo4(bytes);
  bytes.insert(bytes.end(), value.begin(), value.end());
  for (const std::vector<uint8_t>& child : children) {
    PadTo4(bytes);
    bytes.insert(bytes.end(), child.begin(), child.end());
  }
  bytes[0] = uint8_t(bytes.size());
  bytes[1] = uint8_t(bytes.size() >> 8);
  bytes[2] = uint8_t(valueLength);
  bytes[3] = uint8_t(valueLength >> 8);
  bytes[4] = uint8_t(type);
  return bytes;
}

std::vector<uint8_t> Text(const std::string& key, const std::string& value, bool lengthInBytes = false) {
  std::vector<uint8_t> text = Utf16z(value);
  return Block(key, 1, text, uint16_t(lengthInBytes ? text.size() : text.size() / 2));
}

std::vector<uint8_t> VersionInfo(const std::vector<std::vector<uint8_t>>& children) {
  std::vector<uint8_t> fixed(52);
  uint32_t words[] = {0xFEEF04BD, 0x10000, 0x00010002, 0x00030004, 0x00050006, 0x00070008};
  for (size_t i = 0; i < 6; ++i)
    for (size_t b = 0; b < 4; ++b)
      fixed[i * 4 + b] = uint8_t(words[i] >> (8 * b));
  return Block("VS_VERSION_INFO", 0, fixed, 52, children);
}

std::vector<uint8_t> VersionResourceOf(const std::string& path) {
  return *TPeResources(path).Find(TPeResourceType::Version, 1);
}

} // namespace

TEST(PeVersionResource, FixtureGivesFixedVersionsAndTheFirstTranslationsStrings) {
  std::optional<TFixedVersionInfo> fixed = ReadPeFixedVersion(FixturePath("Version"));
  ASSERT_TRUE(fixed);
  EXPECT_EQ(fixed->FileVersionHigh, 0x00020001u);
  EXPECT_EQ(fixed->FileVersionLow, 0x00000003u);
  EXPECT_EQ(fixed->ProductVersionHigh, 0x00020001u);
  EXPECT_EQ(fixed->ProductVersionLow, 0x00000005u);

  std::optional<TVersionResource> resource = ReadPeVersionResource(FixturePath("Version"));
  ASSERT_TRUE(resource);
  EXPECT_EQ(resource->GetStringValue("InternalName"), "Ovra Energy Systems;OvraCfg");
  EXPECT_EQ(resource->GetStringValue("productrevision"), "20250425");
  EXPECT_EQ(resource->GetStringValue("Comments"), "");
  EXPECT_EQ(resource->GetStringValue("CompanyName"), std::nullopt);
  EXPECT_EQ(ReadPeVersionString(FixturePath("Version"), "ProductRevision"), "20250425");
}

TEST(PeVersionResource, FilesWithoutAReadableVersionResourceGiveNothing) {
  TTempDir temp;
  WriteFileBytes(temp / "text.exe", "not a program");
  for (std::string path : {FixturePath("StringGaps"), temp / "missing.exe", temp / "text.exe"}) {
    EXPECT_FALSE(ReadPeVersionResource(path)) << path;
    EXPECT_FALSE(ReadPeFixedVersion(path)) << path;
    EXPECT_FALSE(ReadPeVersionString(path, "InternalName")) << path;
  }
}

TEST(PeVersionResource, StringValuesNeedATranslationEntry) {
  std::vector<uint8_t> strings = Block("StringFileInfo", 1, {}, 0,
                                       {Block("040904B0", 1, {}, 0, {Text("InternalName", "name")})});
  TVersionResource withoutVarInfo(VersionInfo({strings}));
  ASSERT_TRUE(withoutVarInfo.GetFixed());
  EXPECT_EQ(withoutVarInfo.GetFixed()->ProductVersionLow, 0x00070008u);
  EXPECT_FALSE(withoutVarInfo.GetStringValue("InternalName"));

  std::vector<uint8_t> translation = Block("VarFileInfo", 1, {}, 0, {Block("Translation", 0, {0x09, 0x04, 0xB0, 0x04}, 4)});
  EXPECT_EQ(TVersionResource(VersionInfo({strings, translation})).GetStringValue("InternalName"), "name");
}

TEST(PeVersionResource, TextLengthInBytesIsBoundedByItsBlock) {
  std::vector<uint8_t> strings =
      Block("StringFileInfo", 1, {}, 0,
            {Block("040904B0", 1, {}, 0, {Text("InternalName", "bytes", true), Text("ProductRevision", "7", true)})});
  std::vector<uint8_t> translation = Block("VarFileInfo", 1, {}, 0, {Block("Translation", 0, {0x09, 0x04, 0xB0, 0x04}, 4)});
  TVersionResource resource(VersionInfo({strings, translation}));
  EXPECT_EQ(resource.GetStringValue("InternalName"), "bytes");
  EXPECT_EQ(resource.GetStringValue("ProductRevision"), "7");
}

TEST(PeVersionResource, DamagedBlocksThrowAndNeverReadOutside) {
  std::vector<uint8_t> data = VersionResourceOf(FixturePath("Version"));
  for (size_t length = 0; length < data.size(); ++length) {
    std::vector<uint8_t> cut(data.begin(), data.begin() + length);
    EXPECT_THROW(TVersionResource{cut}, PeFileException) << length;
  }
  for (size_t i = 0; i < data.size(); ++i) {
    for (uint8_t value : {0xFF, 0x00, 0x05}) {
      std::vector<uint8_t> damaged = data;
      damaged[i] = value;
      try {
        TVersionResource resource(damaged);
        resource.GetStringValue("InternalName");
      } catch (const PeFileException&) {
      }
    }
  }
}
