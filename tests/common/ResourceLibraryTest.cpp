/*
 * Tests TResourceLibrary against the sample library and small fixture libraries. It covers string
 * lookups, RCDATA lookups as bytes and as text, open failures and reads from a closed library.
 * SplitLines and SplitFields break the catalogue text into rows and fields, so the test can check
 * that each expected model type appears and each object code occurs once.
 */
#include "common/ResourceLibrary.h"

#include "tests/common/PeFixtures.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

using testsupport::ReadFileBytes;
using testsupport::TTempDir;
using testsupport::WriteFileBytes;

namespace {

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) {
    // Strips the carriage return of CRLF line ends, since getline splits only at the line feed.
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The fields of a catalogue line; a run of separators counts as one.
std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  // Empty fields are skipped, so "a;;b" gives two fields and a trailing separator adds none.
  while (std::getline(in, field, ';'))
    if (!field.empty())
      fields.push_back(field);
  return fields;
}

} // namespace

TEST(ResourceLibrary, SampleLibraryHasTheProductWords) {
  TResourceLibrary library(OVRA_SAMPLE_RESOURCE_LIBRARY);
  EXPECT_EQ(SplitFields(library.LoadString(IDS_VENDOR_INFO)).size(), 3u);
  EXPECT_EQ(SplitFields(library.LoadString(IDS_PRODUCT_INFO)).size(), 3u);
  EXPECT_FALSE(library.LoadString(IDS_REGISTRY_KEY).empty());
  EXPECT_FALSE(library.LoadString(IDS_DOCUMENTS_FOLDER).empty());
  // Id 104 has no string and reads as empty rather than throwing.
  EXPECT_EQ(library.LoadString(104), "");
}

TEST(ResourceLibrary, SampleCatalogueIsTheSourceTextAndListsEveryModelType) {
  TResourceLibrary library(OVRA_SAMPLE_RESOURCE_LIBRARY);
  std::optional<std::string> text = library.FindRcDataText(IDR_MODULE_MODELS);
  ASSERT_TRUE(text);
  // The text equals the catalogue file byte for byte while the raw data ends in two zero bytes, so
  // the text stops before its terminator.
  EXPECT_EQ(*text, ReadFileBytes(OVRA_SAMPLE_CATALOGUE));
  std::optional<std::vector<uint8_t>> raw = library.FindRcData(IDR_MODULE_MODELS);
  ASSERT_GE(raw->size(), 2u);
  EXPECT_EQ(raw->at(raw->size() - 1), 0);
  EXPECT_EQ(raw->at(raw->size() - 2), 0);

  std::vector<std::string> lines = SplitLines(*text);
  std::vector<std::string> header = SplitFields(lines.at(0));
  // The code column is found by its header name, not by a fixed position.
  auto objCode = std::find(header.begin(), header.end(), "objCode");
  ASSERT_NE(objCode, header.end());
  std::set<int> types;
  std::set<uint32_t> codes;
  for (size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string> fields = SplitFields(lines[i]);
    ASSERT_GE(fields.size(), 5u) << lines[i];
    types.insert(std::stoi(fields[0]));
    // Codes are hexadecimal; insert's second member is false for a repeat, so each code must occur
    // once.
    EXPECT_TRUE(codes.insert(std::stoul(fields[objCode - header.begin()], nullptr, 16)).second) << lines[i];
  }
  std::set<int> allTypes{21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 44,
                         45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 1000, 1001, 1002, 1003, 1010, 1011};
  EXPECT_EQ(types, allTypes);
  for (uint32_t code : {0x4109, 0x1302, 0x1304, 0x1035, 0x1306, 0x1109, 0x110A, 0x1209, 0x120A})
    EXPECT_TRUE(codes.count(code)) << std::hex << code;
}

TEST(ResourceLibrary, SampleLibraryHasStyleTemplateAndEveryPicture) {
  TResourceLibrary library(OVRA_SAMPLE_RESOURCE_LIBRARY);
  std::optional<std::vector<uint8_t>> style = library.FindRcData(IDR_UI_STYLE);
  ASSERT_TRUE(style);
  EXPECT_NE(std::string(style->begin(), style->end()).find("QPushButton"), std::string::npos);
  std::optional<std::vector<uint8_t>> workbook = library.FindRcData(IDR_REPORT_TEMPLATE);
  ASSERT_TRUE(workbook);
  // The workbook template is a zip archive, which starts with "PK".
  EXPECT_EQ(std::string(workbook->begin(), workbook->begin() + 2), "PK");
  for (uint16_t base : {IDR_UNIV_STATE_PICTURES, IDR_UNIV_COMMAND_PICTURES}) {
    for (uint16_t id = base; id < base + 32; ++id) {
      std::optional<std::vector<uint8_t>> picture = library.FindRcData(id);
      ASSERT_TRUE(picture) << id;
      // Bytes 1 to 3 of a PNG are "PNG"; each id from base through base + 31 must hold one.
      EXPECT_EQ(std::string(picture->begin() + 1, picture->begin() + 4), "PNG") << id;
    }
    // Exactly 32 pictures per range: the id after them must be missing.
    EXPECT_FALSE(library.FindRcData(base + 32));
  }
}

TEST(ResourceLibrary, MissingResourcesReadAsMissing) {
  // NoCatalogue lacks the catalogue but keeps the style, NoStyle the reverse; a missing resource
  // reads as empty, not as an error.
  EXPECT_FALSE(TResourceLibrary(FixturePath("NoCatalogue")).FindRcData(IDR_MODULE_MODELS));
  EXPECT_TRUE(TResourceLibrary(FixturePath("NoCatalogue")).FindRcData(IDR_UI_STYLE));
  EXPECT_FALSE(TResourceLibrary(FixturePath("NoStyle")).FindRcData(IDR_UI_STYLE));
  EXPECT_FALSE(TResourceLibrary(FixturePath("NoStyle")).FindRcDataText(IDR_UI_STYLE));
  EXPECT_EQ(TResourceLibrary(FixturePath("NoStyle")).LoadString(IDS_VENDOR_INFO), "");
  // NoStyle also has no vendor string, while NoCatalogue's reads in full.
  EXPECT_EQ(TResourceLibrary(FixturePath("NoCatalogue")).LoadString(IDS_VENDOR_INFO), "Maker;3;Publisher");
}

TEST(ResourceLibrary, StringsAcrossGapsInAndBetweenBlocks) {
  TResourceLibrary library(FixturePath("StringGaps"));
  struct {
    uint16_t id;
    const char* text;
  } cases[] = {
      {0, ""},        {1, "one"}, {2, ""}, {15, "fifteen"}, {16, ""},   {17, "caf\xC3\xA9 \xE2\x82\xAC"},
      {31, ""},       {32, ""},   {40, ""}, {47, "back\\slash"}, {48, ""}, {100, ""}, {65535, ""},
  };
  // Ids 16, 31, 32, 48 and 65535 lie at block edges or in absent blocks and read as empty; 17
  // checks multi-byte UTF-8 output.
  for (const auto& c : cases)
    EXPECT_EQ(library.LoadString(c.id), c.text) << c.id;
}

TEST(ResourceLibrary, CatalogueTextEndsAtItsNulOrAtTheResourceEnd) {
  // One catalogue ends at a NUL inside its data and the other runs to the resource end; both give
  // only the text before that point.
  EXPECT_EQ(TResourceLibrary(FixturePath("StringGaps")).FindRcDataText(IDR_MODULE_MODELS), "type;objCode\r\n1;4001");
  EXPECT_EQ(TResourceLibrary(FixturePath("NoStyle")).FindRcDataText(IDR_MODULE_MODELS),
            "type;model;name;objCode;selectable\r\n21;1;Interface;4001;-1");
  // RCDATA 7 is two raw bytes with no terminator, returned whole.
  EXPECT_EQ(TResourceLibrary(FixturePath("StringGaps")).FindRcData(7), (std::vector<uint8_t>{0x01, 0x02}));
}

TEST(ResourceLibrary, OpenFailsWithAMessageNamingTheFile) {
  TTempDir temp;
  WriteFileBytes(temp / "text.dll", "MZ but nothing else of a PE file");
  WriteFileBytes(temp / "empty.dll", "");
  // A missing file, a file with only "MZ", an empty file and a directory must each fail to open.
  for (std::string path : {temp / "missing.dll", temp / "text.dll", temp / "empty.dll", temp.Path().string()}) {
    TResourceLibrary library;
    try {
      library.Open(path);
      ADD_FAILURE() << path;
    } catch (const PeFileException& e) {
      // The message must contain the path so the failing file can be told apart.
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
    // A failed Open leaves the library closed.
    EXPECT_FALSE(library.IsOpen());
  }
}

TEST(ResourceLibrary, ReadingAClosedLibraryThrows) {
  TResourceLibrary library(FixturePath("StringGaps"));
  library.Close();
  EXPECT_FALSE(library.IsOpen());
  // Reading after Close throws rather than giving an empty result.
  EXPECT_THROW(library.LoadString(1), PeFileException);
  EXPECT_THROW(library.FindRcData(302), PeFileException);
}
