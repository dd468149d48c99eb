/*
 * Tests the settings store, kept as JSON files with one file per maker and product. It covers the
 * paths of the machine and user parts, opening, typed reads and writes on keys and subkeys, and
 * saving.
 */
#include "platform/Registry.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

using platform::TRegistryError;
using platform::TRegistryFile;
using platform::TRegistryPart;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

TEST(RegistryTest, PartsLiveInOneFilePerMakerAndProduct) {
  // Machine settings go under /etc/xdg, and user settings go under the folder passed as the last
  // argument.
  EXPECT_EQ(platform::RegistryFilePath(TRegistryPart::Machine, "Maker", "Product"), "/etc/xdg/Maker/Product.json");
  EXPECT_EQ(platform::RegistryFilePath(TRegistryPart::User, "Maker", "Product", "/tmp/x"), "/tmp/x/Maker/Product.json");
}

TEST(RegistryTest, MissingFileDoesNotOpen) {
  testsupport::TTempDir dir;
  // Open gives no value for a missing file, while OpenOrCreate starts an empty one.
  EXPECT_FALSE(TRegistryFile::Open(dir / "none.json").has_value());
}

TEST(RegistryTest, ValuesAndSubKeysSurviveASaveAndReload) {
  testsupport::TTempDir dir;
  std::string path = (dir.Path() / "Maker" / "Product.json").string();
  {
    TRegistryFile file = TRegistryFile::OpenOrCreate(path);
    auto root = file.Root();
    root.WriteString("ComPort", "ttyUSB0");
    root.WriteInteger("ForceFwUpgrade", -1);
    // Passing true makes each missing subkey along the way, so both levels exist before the write.
    auto editor = root.SubKey("Project report", true)->SubKey("Editor", true);
    editor->WriteString("Name", "Zoë Müller");
    file.Save();
  }
  std::optional<TRegistryFile> file = TRegistryFile::Open(path);
  ASSERT_TRUE(file.has_value());
  auto root = file->Root();
  EXPECT_EQ(root.ReadString("ComPort"), "ttyUSB0");
  EXPECT_EQ(root.ReadInteger("ForceFwUpgrade"), -1);
  EXPECT_EQ(root.SubKey("Project report")->SubKey("Editor")->ReadString("Name"), "Zoë Müller");
  EXPECT_FALSE(root.SubKey("Missing").has_value());
  // HasValue answers false for the name of a subkey.
  EXPECT_FALSE(root.HasValue("Project report")); // a key is not a value
}

TEST(RegistryTest, ReadingTheOtherTypeRaisesAndTextReadsBoth) {
  testsupport::TTempDir dir;
  WriteFileBytes(dir.Path() / "p.json",
                 R"({"AllowInternal": "yes", "LanguageId": 1040, "Dword": 4294967295})");
  std::optional<TRegistryFile> file = TRegistryFile::Open(dir / "p.json");
  auto root = file->Root();
  // Reading a value as the wrong type throws, and so does reading a missing value. ReadAsText
  // turns either a number or a string into text.
  EXPECT_THROW(root.ReadInteger("AllowInternal"), TRegistryError);
  EXPECT_THROW(root.ReadString("LanguageId"), TRegistryError);
  EXPECT_THROW(root.ReadString("Missing"), TRegistryError);
  EXPECT_EQ(root.ReadAsText("LanguageId"), "1040");
  EXPECT_EQ(root.ReadAsText("AllowInternal"), "yes");
  // 4294967295 is 0xFFFFFFFF, which ReadInteger returns as the 32-bit signed value -1.
  EXPECT_EQ(root.ReadInteger("Dword"), -1);
}

TEST(RegistryTest, DamagedFileIsAnErrorNotAnEmptyKey) {
  testsupport::TTempDir dir;
  WriteFileBytes(dir.Path() / "p.json", "{ \"ComPort\": ");
  // A truncated file throws instead of opening as an empty key.
  EXPECT_THROW(TRegistryFile::Open(dir / "p.json"), TRegistryError);
}

TEST(RegistryTest, FailedSaveLeavesNothingBehind) {
  testsupport::TTempDir dir;
  std::string path = dir / "p.json";
  TRegistryFile file = TRegistryFile::OpenOrCreate(path);
  file.Root().WriteString("ComPort", "ttyUSB1");
  // A folder where the file should go: the final rename fails, also for root.
  WriteFileBytes(std::filesystem::path(path) / "keep", "x");
  EXPECT_THROW(file.Save(), TRegistryError);
  EXPECT_EQ(ReadFileBytes(std::filesystem::path(path) / "keep"), "x");
  // Only the folder at the target path remains in dir, so the failed save left no other file
  // behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}
