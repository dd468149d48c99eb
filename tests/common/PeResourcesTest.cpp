/*
 * Tests the PE resource reader on linker-built libraries. A copy rewritten to PE32+ must read like
 * its PE32 source. Truncated, header-damaged and byte-overwritten copies must either read or fail
 * with PeFileException. ReadEverything drives each reader the program uses, and ReadsCleanly turns
 * that outcome into a boolean that the damage tests compare against.
 */
#include "common/PeResources.h"
#include "common/PeVersionResource.h"
#include "common/ResourceLibrary.h"

#include "tests/common/PeFixtures.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>

using testsupport::ReadFileBytes;
using testsupport::TTempDir;
using testsupport::WriteFileBytes;

namespace {

// Reads everything the program reads from a library. A damaged file may fail with a
// PeFileException at any step, and nothing else may happen.
void ReadEverything(const std::string& path) {
  TResourceLibrary library(path);
  // Ids 0 to 63 span four string blocks of 16, so gaps inside and between blocks are walked.
  for (uint16_t id = 0; id < 64; ++id)
    library.LoadString(id);
  for (uint16_t id : {7, 302, 400, 401})
    library.FindRcDataText(id);
  ReadPeVersionResource(path);
}

// True when the file reads without error; false when it fails with a PeFileException.
bool ReadsCleanly(const std::string& path) {
  try {
    ReadEverything(path);
    return true;
  } catch (const PeFileException&) {
    return false;
  }
}

// The same file with the PE32+ optional header, as a 64-bit linker writes it: no base of
// data, and image base and the four stack and heap sizes in 64 bits.
std::string ToPe32Plus(std::string pe) {
  TPeLayout layout(pe);
  // The old header and section table are copied first, because the rewrite grows the header and
  // the table must move down behind it.
  std::string old = pe.substr(layout.OptionalHeader, layout.OptionalSize);
  std::string table = pe.substr(layout.SectionTable, layout.SectionCount * 40);
  // The first 24 bytes carry over; bytes 24 to 28, the base of data, are dropped because PE32+ has
  // none.
  std::string plus = old.substr(0, 24);
  auto wide = [&](size_t at) { return old.substr(at, 4) + std::string(4, '\0'); };
  // Net growth is 16 bytes: minus 4 for the base of data, plus 4 each for the image base and the
  // four sizes, so a 224-byte header becomes 240.
  plus += wide(28) + old.substr(32, 40) + wide(72) + wide(76) + wide(80) + wide(84) + old.substr(88);
  PutLe(plus, 0, 2, 0x20B);
  PutLe(pe, layout.PeHeader + 4, 2, 0x8664);
  PutLe(pe, layout.PeHeader + 20, 2, plus.size());
  // The table lands 16 bytes further on, inside the padding before the first section's data;
  // section file offsets are unchanged, so section data stays in place.
  pe.replace(layout.OptionalHeader, plus.size() + table.size(), plus + table);
  return pe;
}

} // namespace

TEST(PeResources, Pe32PlusFileReadsLikeItsPe32Original) {
  TTempDir temp;
  std::string original = ReadFileBytes(FixturePath("StringGaps"));
  WriteFileBytes(temp / "plus.dll", ToPe32Plus(original));
  // The new magic is checked before anything is read through the rewritten header.
  ASSERT_EQ(GetLe(ReadFileBytes(temp / "plus.dll"), TPeLayout(original).OptionalHeader, 2), 0x20Bu);
  TResourceLibrary library(temp / "plus.dll");
  EXPECT_EQ(library.LoadString(15), "fifteen");
  EXPECT_EQ(library.FindRcDataText(IDR_MODULE_MODELS), "type;objCode\r\n1;4001");

  std::string version = ReadFileBytes(FixturePath("Version"));
  WriteFileBytes(temp / "version.dll", ToPe32Plus(version));
  std::optional<TVersionResource> resource = ReadPeVersionResource(temp / "version.dll");
  ASSERT_TRUE(resource);
  EXPECT_EQ(resource->StringTables.at(1).Values.at(1).second, "20250425");
}

TEST(PeResources, TruncationInsideTheSectionsFailsAndBehindThemDoesNot) {
  TTempDir temp;
  std::string pe = ReadFileBytes(FixturePath("StringGaps"));
  size_t sectionsEnd = TPeLayout(pe).SectionsEnd;
  ASSERT_LT(sectionsEnd, pe.size()); // the linker's symbol table follows the sections
  TScratchFile file(temp / "cut.dll", pe);
  // Counts down from one byte short of full size to zero, resizing one file in place: each cut
  // before sectionsEnd must fail, each cut at or after it must read.
  for (size_t length = pe.size(); length-- > 0;) {
    file.Truncate(length);
    EXPECT_EQ(ReadsCleanly(file.GetPath()), length >= sectionsEnd) << length;
  }
}

TEST(PeResources, DamagedHeadersAndDirectoriesGiveErrors) {
  std::string pe = ReadFileBytes(FixturePath("StringGaps"));
  TPeLayout at(pe);
  // root is the file offset of the resource root directory: a 16-byte header with the id-entry
  // count at 14, then 8-byte entries whose second word has its high bit set for a subdirectory.
  size_t root = at.ResourceOffset;
  struct {
    const char* what;
    std::function<void(std::string&)> damage;
  } cases[] = {
      {"no MZ", [](std::string& b) { b[0] = 'X'; }},
      {"PE header past the end", [](std::string& b) { PutLe(b, 0x3C, 4, 0xFFFFFFF0); }},
      {"no PE signature", [&](std::string& b) { b[at.PeHeader + 1] = 'X'; }},
      {"unknown optional header", [&](std::string& b) { PutLe(b, at.OptionalHeader, 2, 0x107); }},
      {"optional header too short", [&](std::string& b) { PutLe(b, at.PeHeader + 20, 2, 50); }},
      {"section table past the end", [&](std::string& b) { PutLe(b, at.PeHeader + 6, 2, 0xFFFF); }},
      {"section data past the end", [&](std::string& b) { PutLe(b, at.SectionTable + 20, 4, 0x7FFFFFFF); }},
      {"resources outside every section", [&](std::string& b) { PutLe(b, at.ResourceDirectory, 4, 0xF00000); }},
      {"type entry without directory", [&](std::string& b) { b[root + 16 + 7] &= 0x7F; }},
      {"type directory outside", [&](std::string& b) { PutLe(b, root + 16 + 4, 4, 0xFFFFFFF0); }},
      {"entry count past the section", [&](std::string& b) { PutLe(b, root + 14, 2, 0xFFFF); }},
  };
  TTempDir temp;
  for (const auto& c : cases) {
    // Each case damages a fresh copy, so only one fault is present at a time.
    std::string damaged = pe;
    c.damage(damaged);
    WriteFileBytes(temp / "damaged.dll", damaged);
    EXPECT_FALSE(ReadsCleanly(temp / "damaged.dll")) << c.what;
  }
}

TEST(PeResources, NoByteOfTheResourceSectionCanBreakTheReader) {
  TTempDir temp;
  for (const char* fixture : {"StringGaps", "Version"}) {
    std::string pe = ReadFileBytes(FixturePath(fixture));
    TPeLayout layout(pe);
    TScratchFile file(temp / "damaged.dll", pe);
    for (size_t i = layout.ResourceOffset; i < layout.ResourceOffset + layout.ResourceSize; ++i) {
      for (char value : {'\xFF', '\x80', '\x00'}) {
        file.Patch(i, value);
        // The result is ignored: the test passes when each read succeeds or throws
        // PeFileException, since anything else escapes ReadsCleanly.
        ReadsCleanly(file.GetPath());
      }
      // Restoring after all three values leaves the next offset's read with only its own byte
      // changed.
      file.Restore(i);
    }
  }
}
