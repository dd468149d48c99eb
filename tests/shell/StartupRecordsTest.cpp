// The start-up records: what the main window reads from the resource library and the two
// settings parts, and what it writes back.
#include "tests/support/ShellFixture.h"

#include "field/ModuleModels.h"
#include "shellcore/GlobalRecords.h"
#include "shell/top/Main.h"

#include <nlohmann/json.hpp>

#include <QApplication>

#include <cstdio>
#include <filesystem>

namespace {
namespace fs = std::filesystem;
using platform::TRegistryPart;
using testsupport::ReadFileBytes;

// Path of a named library in the shell fixture folder, with the ".dll" ending that the fixtures
// use.
std::string ShellFixture(const std::string& name) { return std::string(OVRA_SHELL_FIXTURE_DIR) + "/" + name + ".dll"; }

// The build's "major.minor.patch" version is rewritten with a two-digit minor and patch, so
// "1.2.3" gives "1.02.03". Any part that sscanf cannot read stays 0.
std::string ExpectedProductVersion() {
  int major = 0, minor = 0, patch = 0;
  std::sscanf(OVRA_TEST_PROJECT_VERSION, "%d.%d.%d", &major, &minor, &patch);
  // 32 bytes is room for three ints and two dots, and snprintf truncates anything longer.
  char text[32];
  std::snprintf(text, sizeof text, "%d.%02d.%02d", major, minor, patch);
  return text;
}

// No library is loaded unless a test installs one.
class ResourceLibraryTest : public testsupport::TShellFixture {};

// The sample library fills every configuration word, and the folders are built from those words.
// The base folder lies under documents, and the data folder under the data home is named from
// vendor and product. Its swupdate subfolder is created by the load itself.
TEST_F(ResourceLibraryTest, SampleLibraryFillsTheConfiguration) {
  InstallResourceLibrary(OVRA_SAMPLE_RESOURCE_LIBRARY);

  ASSERT_TRUE(MainForm().LoadResourceLibrary());

  const global::TConfig& config = global::Config();
  EXPECT_EQ(config.ResourceLibraryPath, (ProgramDir / "test_shellR.dll").string());
  EXPECT_EQ(config.VendorName, "Ovra");
  EXPECT_EQ(config.VendorNumber, 0);
  EXPECT_EQ(config.PublisherName, "Ovra Energy Systems");
  EXPECT_EQ(config.ProductName, "Ovra configurator");
  EXPECT_EQ(config.ProductNumber, 1);
  EXPECT_EQ(config.ServiceProductName, "OvraCfg");
  EXPECT_EQ(config.RegistryKey, "Configurator");
  EXPECT_EQ(config.BaseDir, (DocumentsDir / "Ovra Configurator").string());
  EXPECT_EQ(config.ProductVersion, ExpectedProductVersion());
  EXPECT_EQ(config.AppDataDir, (DataHome / "Ovra Ovra configurator").string());
  EXPECT_EQ(config.SwUpdateDir, (DataHome / "Ovra Ovra configurator" / "swupdate").string());
  EXPECT_TRUE(fs::is_directory(config.SwUpdateDir));
  EXPECT_GT(ModuleModels().Count(), 1);
  EXPECT_NE(MainForm().StyleResources().find("QWidget"), std::string::npos);
  EXPECT_EQ(MainForm().StartupError(), "");
}

// Expected values for the words that depend on how many semicolon-separated parts the fixture's
// text has.
struct TWordsCase {
  const char* Fixture;
  int32_t VendorNumber;
  const char* PublisherName;
  int32_t ProductNumber;
  const char* ServiceProductName;
};

class ResourceWordsTest : public testsupport::TShellFixture, public testing::WithParamInterface<TWordsCase> {};

// With three parts, the vendor number, publisher, product number and service name are filled. With
// two parts, those stay 0 or empty, while vendor, product, key and base folder still come through.
TEST_P(ResourceWordsTest, SplitsTheWordsAtSemicolons) {
  const TWordsCase& words = GetParam();
  InstallResourceLibrary(ShellFixture(words.Fixture));

  ASSERT_TRUE(MainForm().LoadResourceLibrary());

  const global::TConfig& config = global::Config();
  EXPECT_EQ(config.VendorName, "Maker");
  EXPECT_EQ(config.VendorNumber, words.VendorNumber);
  EXPECT_EQ(config.PublisherName, words.PublisherName);
  EXPECT_EQ(config.ProductName, "Product");
  EXPECT_EQ(config.ProductNumber, words.ProductNumber);
  EXPECT_EQ(config.ServiceProductName, words.ServiceProductName);
  EXPECT_EQ(config.RegistryKey, "Key");
  EXPECT_EQ(config.BaseDir, (DocumentsDir / "Maker Files").string());
  EXPECT_EQ(ModuleModels().Count(), 1);
  EXPECT_EQ(MainForm().StyleResources(), "QWidget { color: black; }");
}

INSTANTIATE_TEST_SUITE_P(Words, ResourceWordsTest,
                         testing::Values(TWordsCase{"ThreeParts", 7, "Publisher", 12, "Service"},
                                         TWordsCase{"TwoParts", 0, "", 0, ""}));

// Libraries that cannot be used: missing, without catalogue or style, or with words that
// would name folders outside the ones they belong in.
class UnreadableResourceLibraryTest : public testsupport::TShellFixture,
                                      public testing::WithParamInterface<std::string> {};

// An empty parameter installs no library at all. Every case gives the same start-up error and
// leaves the words and data folders empty. No folder named "Outside" is created.
TEST_P(UnreadableResourceLibraryTest, GivesTheStartupErrorAndLeavesTheWordsEmpty) {
  if (!GetParam().empty())
    InstallResourceLibrary(GetParam());

  EXPECT_FALSE(MainForm().LoadResourceLibrary());

  const global::TConfig& config = global::Config();
  EXPECT_EQ(MainForm().StartupError(), "An error occured reading resource DLL.\nPlease retry or reinstall the software");
  EXPECT_EQ(config.VendorName, "");
  EXPECT_EQ(config.ProductName, "");
  EXPECT_EQ(config.AppDataDir, "");
  EXPECT_EQ(config.SwUpdateDir, "");
  EXPECT_FALSE(fs::exists(Temp.Path() / "Outside"));
}

INSTANTIATE_TEST_SUITE_P(Libraries, UnreadableResourceLibraryTest,
                         testing::Values(std::string(), std::string(OVRA_COMMON_FIXTURE_DIR "/NoCatalogue.dll"),
                                         std::string(OVRA_COMMON_FIXTURE_DIR "/NoStyle.dll"),
                                         ShellFixture("VendorWithSlash"), ShellFixture("FolderOutside")));

// The style sheet is in place before the first form is built (setting it later re-polishes
// every widget); a library that then fails at start-up (words naming a folder outside, with a
// readable style) takes it off again, so the start-up error shows as it would without it.
TEST_F(ResourceLibraryTest, TheStyleSheetIsSetBeforeTheFormsAndTakenOffWhenTheLibraryFails) {
  InstallResourceLibrary(OVRA_SAMPLE_RESOURCE_LIBRARY);
  CreateForms();
  // Building the forms already puts the library's style sheet in place, and loading keeps the same
  // text.
  const QString early = qApp->styleSheet();
  EXPECT_TRUE(early.contains("styleLookup"));
  ASSERT_TRUE(MainForm().LoadResourceLibrary());
  EXPECT_EQ(qApp->styleSheet(), early);
  EXPECT_EQ(early.toStdString(), MainForm().StyleResources());

  // This library fails on its words after its style was set, so loading it clears the style sheet.
  InstallResourceLibrary(ShellFixture("FolderOutside"));
  CreateForms();
  EXPECT_FALSE(qApp->styleSheet().isEmpty());
  EXPECT_FALSE(MainForm().LoadResourceLibrary());
  EXPECT_TRUE(qApp->styleSheet().isEmpty());
}

// The forms are rebuilt from a copy of the environment with no local data folder. Loading still
// succeeds but leaves both data folders empty.
TEST_F(ResourceLibraryTest, WithoutLocalDataFolderTheDataFoldersStayEmpty) {
  InstallResourceLibrary(OVRA_SAMPLE_RESOURCE_LIBRARY);
  FreeForms();
  TProgramEnvironment environment = Environment();
  environment.LocalAppDataDir.clear();
  // The rebuilt forms live until the end of the test.
  TAppForms forms(environment);

  ASSERT_TRUE(MainForm().LoadResourceLibrary());
  EXPECT_EQ(global::Config().AppDataDir, "");
  EXPECT_EQ(global::Config().SwUpdateDir, "");
}

// With no library installed, FormShow stops before the settings are read. LanguageDir and ComPort
// stay empty even though the user part holds a ComPort.
TEST_F(ResourceLibraryTest, FailureSkipsTheSettingsInTheStartupSequence) {
  WriteSettings(TRegistryPart::User, R"({"ComPort": "ttyUSB7"})");

  MainForm().FormShow();

  EXPECT_EQ(global::Config().LanguageDir, "");
  EXPECT_EQ(global::Preferences().ComPort, "");
  // Nothing was read, so nothing is written back over the user's settings.
  EXPECT_FALSE(MainForm().SaveUserPreferences());
  EXPECT_EQ(ReadFileBytes(SettingsPath(TRegistryPart::User)), R"({"ComPort": "ttyUSB7"})");
}

// The settings parts, read after the sample library.
class SettingsTest : public testsupport::TShellFixture {
protected:
  // Each test starts with the sample library loaded, because the settings are read after it.
  SettingsTest() {
    InstallResourceLibrary(OVRA_SAMPLE_RESOURCE_LIBRARY);
    EXPECT_TRUE(MainForm().LoadResourceLibrary());
  }

  const global::TConfig& Config = global::Config();
  const global::TPreferences& Preferences = global::Preferences();

  // Parses the user part as written to disk, so the tests check what was saved rather than the
  // records in memory.
  nlohmann::json UserSettings() const { return nlohmann::json::parse(ReadFileBytes(SettingsPath(TRegistryPart::User))); }

  // A language folder with English, French and Italian, chosen by the machine settings.
  void WriteLanguageFolder() {
    // The sample language files are copied into a temporary folder, and the machine part names
    // that folder as LanguageDir, so ReadMachineSettings picks it up.
    const fs::path folder = Temp.Path() / "languages";
    fs::create_directories(folder);
    for (const auto& entry : fs::directory_iterator(OVRA_SAMPLE_LANGUAGE_DIR))
      fs::copy_file(entry.path(), folder / entry.path().filename());
    WriteSettings(TRegistryPart::Machine, nlohmann::json{{"LanguageDir", folder.string()}}.dump());
  }
};

// Without machine values, the language and firmware folders lie under the documents base folder
// and the update flags are 0. The UI text handler gets the same language folder.
TEST_F(SettingsTest, WithoutMachineKeyTheFoldersLieUnderTheDocumentsBaseFolder) {
  EXPECT_TRUE(MainForm().ReadMachineSettings());

  EXPECT_EQ(Config.LanguageDir, (DocumentsDir / "Ovra Configurator" / "Language").string());
  EXPECT_EQ(Config.FirmwareDir, (DocumentsDir / "Ovra Configurator" / "Firmware Update").string());
  EXPECT_EQ(Config.UpdateFlags, 0u);
  EXPECT_EQ(UiTextHandler().GetLanguageDir(), Config.LanguageDir);
}

// A nonzero AllowPreRelease (here 5) gives flags 1, and AllowInternal 1 alone gives flags 2. The
// flags are worked out again from the values present on each read.
TEST_F(SettingsTest, MachineValuesSetTheFoldersAndUpdateFlags) {
  WriteSettings(TRegistryPart::Machine,
                R"({"LanguageDir": "/opt/lang", "FirmwareDir": "/opt/fw", "AllowPreRelease": 5, "AllowInternal": 0})");

  EXPECT_TRUE(MainForm().ReadMachineSettings());

  EXPECT_EQ(Config.LanguageDir, "/opt/lang");
  EXPECT_EQ(Config.FirmwareDir, "/opt/fw");
  EXPECT_EQ(Config.UpdateFlags, 1u);

  WriteSettings(TRegistryPart::Machine, R"({"AllowPreRelease": 0, "AllowInternal": 1})");
  MainForm().ReadMachineSettings();
  EXPECT_EQ(Config.UpdateFlags, 2u);
}

// The defaults: DataDir and the report destination are the documents folder, the port is "auto",
// the editor is empty and ForceFwUpgrade is off.
TEST_F(SettingsTest, WithoutUserKeyThePreferencesTakeTheirDefaults) {
  EXPECT_TRUE(MainForm().ReadUserPreferences());

  EXPECT_EQ(Preferences.DataDir, DocumentsDir.string());
  EXPECT_EQ(Preferences.ComPort, "auto");
  EXPECT_EQ(Preferences.ProjectReport.DestinationDir, DocumentsDir.string());
  EXPECT_EQ(Preferences.ProjectReport.Editor.Company, "");
  EXPECT_FALSE(Preferences.ForceFwUpgrade);
}

// Nested objects act as sub-keys: "Project report" holds DestinationDir and an "Editor" object.
// ForceFwUpgrade 1 reads as true.
TEST_F(SettingsTest, UserValuesAndSubKeysAreRead) {
  WriteSettings(TRegistryPart::User, R"({
    "ComPort": "ttyUSB3", "DataDir": "/home/u/projects", "ForceFwUpgrade": 1,
    "Project report": {"DestinationDir": "/home/u/reports",
      "Editor": {"Company": "C", "Name": "N", "Contact": "T", "Address": "A", "Country": "K"}}})");

  MainForm().ReadUserPreferences();

  EXPECT_EQ(Preferences.ComPort, "ttyUSB3");
  EXPECT_EQ(Preferences.DataDir, "/home/u/projects");
  EXPECT_TRUE(Preferences.ForceFwUpgrade);
  EXPECT_EQ(Preferences.ProjectReport.DestinationDir, "/home/u/reports");
  const global::TPreferences::TEditor& editor = Preferences.ProjectReport.Editor;
  // Joining the five editor fields checks them all in one comparison: "C", "N", "T", "A" and "K"
  // give "CNTAK".
  EXPECT_EQ(editor.Company + editor.Name + editor.Contact + editor.Address + editor.Country, "CNTAK");
}

// The number 1040 selects "it-IT" from the language folder. The forms are told of it, and the
// window title changes to its translated form.
TEST_F(SettingsTest, LanguageIdStoredAsNumberSelectsItsLocaleAndNotifiesTheForms) {
  WriteLanguageFolder();
  WriteSettings(TRegistryPart::User, R"({"LanguageId": 1040})");
  MainForm().ReadMachineSettings();

  MainForm().ReadUserPreferences();

  EXPECT_EQ(UiTextHandler().GetLanguageId(), "it-IT");
  EXPECT_EQ(MainForm().windowTitle().toStdString(), "Ovra - Ovra configurator");
}

// Without a language folder no language is chosen, and the title keeps its default text.
TEST_F(SettingsTest, WithoutLanguagesNoFormIsNotified) {
  MainForm().ReadMachineSettings();
  MainForm().ReadUserPreferences();

  EXPECT_EQ(UiTextHandler().GetLanguageId(), "");
  EXPECT_EQ(MainForm().windowTitle().toStdString(), "Ovra Configurator");
}

// A value of the wrong JSON type raises TRegistryError in both the machine part and the user part.
TEST_F(SettingsTest, ValueOfAnotherTypeRaisesTheSettingsError) {
  WriteSettings(TRegistryPart::Machine, R"({"AllowInternal": "yes"})");
  EXPECT_THROW(MainForm().ReadMachineSettings(), platform::TRegistryError);

  WriteSettings(TRegistryPart::User, R"({"ComPort": 3})");
  EXPECT_THROW(MainForm().ReadUserPreferences(), platform::TRegistryError);
}

// A read that throws part way leaves the preferences counted as unread. Saving then refuses, and
// the stored file stays unchanged byte for byte.
TEST_F(SettingsTest, PreferencesReadHalfWayAreNeverWrittenBack) {
  const std::string stored = R"({"DataDir": "/home/u/projects", "ForceFwUpgrade": "on"})";
  WriteSettings(TRegistryPart::User, stored);
  EXPECT_THROW(MainForm().ReadUserPreferences(), platform::TRegistryError);

  EXPECT_FALSE(MainForm().SaveUserPreferences());

  EXPECT_EQ(ReadFileBytes(SettingsPath(TRegistryPart::User)), stored);
}

// The same holds when the wrong type stops FormShow. No page is set, yet closing still gives
// caFree and leaves the stored file as it was.
TEST_F(SettingsTest, StartupStoppedByAWrongTypeLeavesTheStoredPreferencesAlone) {
  const std::string stored = R"({"ComPort": "ttyUSB3", "DataDir": 7})";
  WriteSettings(TRegistryPart::User, stored);

  EXPECT_THROW(MainForm().FormShow(), platform::TRegistryError);
  EXPECT_EQ(MainForm().CurrentPage(), nullptr); // the rest of the sequence did not run

  TCloseAction action = caNone;
  MainForm().FormClose(action);
  EXPECT_EQ(action, caFree);
  EXPECT_EQ(ReadFileBytes(SettingsPath(TRegistryPart::User)), stored);
}

// Saving writes the current values and keeps ForceFwUpgrade and unknown keys such as "Other" from
// the stored file. It also writes the report sub-key, including the values left at their defaults.
TEST_F(SettingsTest, SavingWritesThePreferencesAndKeepsForceFwUpgrade) {
  WriteLanguageFolder();
  WriteSettings(TRegistryPart::User, R"({"LanguageId": "fr-FR", "ForceFwUpgrade": 1, "Other": "kept"})");
  MainForm().ReadMachineSettings();
  MainForm().ReadUserPreferences();
  global::Preferences().ComPort = "ttyS1";
  global::Preferences().ProjectReport.Editor.Country = "Italia";

  EXPECT_TRUE(MainForm().SaveUserPreferences());

  const nlohmann::json saved = UserSettings();
  EXPECT_EQ(saved["LanguageId"], "fr-FR");
  EXPECT_EQ(saved["ComPort"], "ttyS1");
  EXPECT_EQ(saved["DataDir"], DocumentsDir.string());
  EXPECT_EQ(saved["ForceFwUpgrade"], 1);
  EXPECT_EQ(saved["Other"], "kept");
  EXPECT_EQ(saved["Project report"]["DestinationDir"], DocumentsDir.string());
  EXPECT_EQ(saved["Project report"]["Editor"]["Country"], "Italia");
  EXPECT_EQ(saved["Project report"]["Editor"]["Company"], "");
}

// A plain value under "Project report" cannot become a sub-key, so only that sub-key's values are
// skipped. The other values are still saved, and the stored plain value is kept.
TEST_F(SettingsTest, SubKeyThatCannotBeCreatedSkipsOnlyItsValues) {
  WriteSettings(TRegistryPart::User, R"({"Project report": "a value"})");
  MainForm().ReadUserPreferences();
  global::Preferences().ComPort = "ttyS2";

  EXPECT_TRUE(MainForm().SaveUserPreferences());

  const nlohmann::json saved = UserSettings();
  EXPECT_EQ(saved["ComPort"], "ttyS2");
  EXPECT_TRUE(saved.contains("LanguageId"));
  EXPECT_EQ(saved["DataDir"], DocumentsDir.string());
  EXPECT_EQ(saved["Project report"], "a value");
}

// A plain file where the user part's folder belongs makes the write fail, so saving returns false.
TEST_F(SettingsTest, SavingFailsWhenTheUserPartCannotBeWritten) {
  MainForm().ReadUserPreferences();
  testsupport::WriteFileBytes(UserRoot / "Ovra", "a file where the folder belongs");

  EXPECT_FALSE(MainForm().SaveUserPreferences());
}

} // namespace
