/*
 * Fills the process-wide records at start-up and writes the preferences back. LoadResourceLibrary
 * must run first: it sets the vendor name and registry key that every settings file path is built
 * from, and the base folder from which ReadMachineSettings derives the language and firmware
 * folders. ReadUserPreferences then rebuilds the preferences from their defaults and selects the
 * language. Library words that become folder names are checked so they cannot lead outside their
 * parent folder, and ParseCommandLine needs no record at all.
 */
#include "shell/StartupRecords.h"

#include "common/AsciiCase.h"
#include "common/FmtException.h"
#include "common/ResourceLibrary.h"
#include "common/TextRoutines.h"
#include "common/VersionInfo.h"
#include "field/ModuleModels.h"
#include "shellcore/UiTextHandler.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <optional>
#include <string_view>

namespace startup {
namespace fs = std::filesystem;
using platform::TRegistryError;
using platform::TRegistryFile;
using platform::TRegistryKey;
using platform::TRegistryPart;

namespace {

// An empty relative part returns the base unchanged, without the trailing separator that appending
// an empty path would add.
std::string CombinePath(const std::string& base, std::string_view relative) {
  if (relative.empty())
    return base;
  return (fs::path(base) / relative).string();
}

// A number text of the resource library: a decimal int32, otherwise 0.
int32_t DecimalOrZero(std::string_view text) {
  int32_t value = 0;
  // The whole text must parse: "12" gives 12, while "12a", "", "+5" or a value beyond the int32
  // range all give 0.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

bool IsDotName(std::string_view name) { return name == "." || name == ".."; }

// A word of the resource library used as one folder or file name: no separator, not "." or
// "..", so it cannot lead out of the folder it is put in.
bool IsPlainName(std::string_view text) {
  // The length 3 keeps the NUL among the rejected characters; a view built from the literal alone
  // would stop before it.
  return text.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos && !IsDotName(text);
}

// A folder path of the resource library, relative to the folder it is combined with, with the
// library's "\" separators turned into "/"; nothing when it is absolute or has a "." or ".."
// part.
std::optional<std::string> RelativeFolderPath(std::string_view text) {
  std::string path(text);
  std::replace(path.begin(), path.end(), '\\', '/');
  // Backslashes are already slashes here, so "\x" is refused as absolute and "a\..\b" by the loop
  // below, while "a\b" passes as "a/b"; every element is checked, so even "a/../b" is refused.
  if (path.starts_with('/') || path.find('\0') != std::string::npos)
    return std::nullopt;
  for (const auto& part : fs::path(path))
    if (IsDotName(part.string()))
      return std::nullopt;
  return path;
}

std::string RelativeFolderPathOrThrow(std::string_view text) {
  std::optional<std::string> path = RelativeFolderPath(text);
  if (!path)
    throw FmtException("The resource library names an unusable folder \"%s\"", text);
  return *path;
}

void ReadStringIfPresent(const TRegistryKey& key, const std::string& name, std::string& field) {
  if (key.HasValue(name))
    field = key.ReadString(name);
}

// The sub-key, created when missing; nothing when it cannot be (a value has its name).
std::optional<TRegistryKey> OpenOrCreateSubKey(TRegistryKey& key, const std::string& name) {
  // Only TRegistryError is caught, so the caller skips just this sub-key's values and goes on
  // writing the others.
  try {
    return key.SubKey(name, true);
  } catch (const TRegistryError&) {
    return std::nullopt;
  }
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

constexpr std::string_view SwitchNames[] = {"start",     "xml",      "nosplash",      "noswupdate",
                                            "noexupdate", "nobuflog", "noexitquestion"};

// The text behind the switch character, or nothing when the parameter is no switch.
std::optional<std::string_view> SwitchText(std::string_view parameter) {
  if (parameter.starts_with('-'))
    return parameter.substr(1);
  if (!parameter.starts_with('/'))
    return std::nullopt;
  std::string_view text = parameter.substr(1);
  // A known name must stand alone or before ":", so "/startx" and "/home/user/file" stay values,
  // while "/Start:abc" gives "Start:abc".
  for (std::string_view name : SwitchNames)
    if (StartsWithIgnoringCase(text, name) && (text.size() == name.size() || text[name.size()] == ':'))
      return text;
  return std::nullopt;
}

// The value of the first switch that begins with the name: the rest of its parameter (a ":"
// behind the name skipped), else the next parameter when that is no switch.
std::string FindSwitchValue(const std::vector<std::string>& parameters, std::string_view name) {
  for (size_t i = 0; i < parameters.size(); ++i) {
    std::optional<std::string_view> text = SwitchText(parameters[i]);
    // The match is by prefix with case ignored: "-Start:C1" and "-startC1" both give "C1", and
    // "/start" followed by the parameter "C1" takes "C1" from that next parameter.
    if (!text || !StartsWithIgnoringCase(*text, name))
      continue;
    std::string_view rest = text->substr(name.size());
    if (!rest.empty())
      return std::string(rest.starts_with(':') ? rest.substr(1) : rest);
    if (i + 1 < parameters.size() && !SwitchText(parameters[i + 1]))
      return parameters[i + 1];
    // A matching switch without a value ends the search with an empty value, even when a later one
    // has a value.
    return {};
  }
  return {};
}

bool HasSwitch(const std::vector<std::string>& parameters, std::string_view name) {
  for (const std::string& parameter : parameters)
    if (std::optional<std::string_view> text = SwitchText(parameter); text && EqualsIgnoringAsciiCase(*text, name))
      return true;
  return false;
}

std::string ResourceLibraryPath(const TProgramEnvironment& environment) {
  // The library lies in ProgramDir and is named after the program file's stem: a ProgramPath
  // ending in "Shell.exe" gives "ShellR.dll".
  return CombinePath(environment.ProgramDir, fs::path(environment.ProgramPath).stem().string() + "R.dll");
}

std::string StyleText(const TResourceLibrary& library) {
  std::optional<std::vector<uint8_t>> style = library.FindRcData(IDR_UI_STYLE);
  if (!style)
    throw FmtException("The resource library has no user-interface style");
  return std::string(style->begin(), style->end());
}

} // namespace

std::string SettingsFilePath(const TProgramEnvironment& environment, TRegistryPart part) {
  const global::TConfig& config = global::Config();
  // Each part has its own root override, and both use the configured vendor name and registry key,
  // so LoadResourceLibrary has to have filled those first.
  const std::string& root =
      part == TRegistryPart::Machine ? environment.MachineSettingsRoot : environment.UserSettingsRoot;
  return platform::RegistryFilePath(part, config.VendorName, config.RegistryKey, root);
}

std::optional<std::string> ReadUiStyle(const TProgramEnvironment& environment) {
  // Any std::exception raised while opening or reading the library becomes nullopt, and no record
  // is touched.
  try {
    return StyleText(TResourceLibrary(ResourceLibraryPath(environment)));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool LoadResourceLibrary(const TProgramEnvironment& environment, std::string& styleSheet) {
  global::TConfig& config = global::Config();
  // Stored before the library is opened, so the path stays set even when the load then fails.
  config.ResourceLibraryPath = ResourceLibraryPath(environment);
  std::string vendorInfo, productInfo;
  try {
    TResourceLibrary library(config.ResourceLibraryPath);
    vendorInfo = library.LoadString(IDS_VENDOR_INFO);
    productInfo = library.LoadString(IDS_PRODUCT_INFO);
    // A registry key text such as "V\P" becomes "V/P"; an absolute one or one with "." or ".."
    // throws, which the catch below turns into false.
    config.RegistryKey = RelativeFolderPathOrThrow(library.LoadString(IDS_REGISTRY_KEY));
    config.BaseDir =
        CombinePath(environment.DocumentsDir, RelativeFolderPathOrThrow(library.LoadString(IDS_DOCUMENTS_FOLDER)));
    std::optional<std::string> catalogue = library.FindRcDataText(IDR_MODULE_MODELS);
    if (!catalogue)
      throw FmtException("The resource library has no model catalogue");
    // The catalogue is loaded inside the try, so a catalogue error also gives false, after the
    // registry key and base folder were already set.
    ModuleModels().LoadFromText(*catalogue);
    styleSheet = StyleText(library);
  } catch (const std::exception&) {
    return false;
  }

  std::string vendorName, vendorNumber, publisherName, productName, productNumber, serviceProductName;
  // Each info text holds three ";"-separated parts: "V;12;P" gives the name V, the number 12 and
  // the third part P.
  SplitText(vendorInfo, ';', vendorName, vendorNumber, publisherName);
  SplitText(productInfo, ';', productName, productNumber, serviceProductName);
  // Both names make up folder names (settings, per-user data).
  if (!IsPlainName(vendorName) || !IsPlainName(productName))
    return false;
  // The names reach the configuration only after both passed the check, so a refused library
  // leaves the names held before.
  config.VendorName = vendorName;
  config.VendorNumber = DecimalOrZero(vendorNumber);
  config.PublisherName = publisherName;
  config.ProductName = productName;
  config.ProductNumber = DecimalOrZero(productNumber);
  config.ServiceProductName = serviceProductName;

  config.ProductVersion = GetVersionInfoValue(environment.ProgramPath, "FixedProductVersion", vfText);
  if (!environment.LocalAppDataDir.empty()) {
    // Without a local application data folder, AppDataDir and SwUpdateDir keep their former
    // values; vendor "V" and product "P" give "<local>/V P" and "<local>/V P/swupdate".
    config.AppDataDir = CombinePath(environment.LocalAppDataDir, config.VendorName + " " + config.ProductName);
    config.SwUpdateDir = CombinePath(config.AppDataDir, "swupdate");
  }
  if (!config.AppDataDir.empty()) {
    std::error_code ignored; // a folder that cannot be made fails later, where it is written
    fs::create_directories(config.SwUpdateDir, ignored);
  }
  return true;
}

void ReadMachineSettings(const TProgramEnvironment& environment) {
  global::TConfig& config = global::Config();
  // The defaults lie under the base folder set by LoadResourceLibrary; the machine file may
  // override both.
  config.LanguageDir = CombinePath(config.BaseDir, "Language");
  config.FirmwareDir = CombinePath(config.BaseDir, "Firmware Update");
  // Reset first so that a missing file or value leaves no flag set; AllowPreRelease adds 1 and
  // AllowInternal adds 2.
  config.UpdateFlags = 0;
  if (std::optional<TRegistryFile> file = TRegistryFile::Open(SettingsFilePath(environment, TRegistryPart::Machine))) {
    TRegistryKey key = file->Root();
    ReadStringIfPresent(key, "LanguageDir", config.LanguageDir);
    ReadStringIfPresent(key, "FirmwareDir", config.FirmwareDir);
    if (key.HasValue("AllowPreRelease") && key.ReadInteger("AllowPreRelease") != 0)
      config.UpdateFlags |= 1;
    if (key.HasValue("AllowInternal") && key.ReadInteger("AllowInternal") != 0)
      config.UpdateFlags |= 2;
  }
  UiTextHandler().LoadLanguages(config.LanguageDir);
  ModuleModels().LoadFirmwarePackages(config.FirmwareDir);
}

void ReadUserPreferences(const TProgramEnvironment& environment) {
  global::TPreferences& preferences = global::Preferences();
  // Reset to the defaults first, so a value missing from the user file does not carry over from an
  // earlier read.
  preferences = {};
  preferences.DataDir = environment.DocumentsDir;
  preferences.ComPort = "auto";
  preferences.ProjectReport.DestinationDir = environment.DocumentsDir;
  std::string language = DefaultLanguageId();

  if (std::optional<TRegistryFile> file = TRegistryFile::Open(SettingsFilePath(environment, TRegistryPart::User))) {
    TRegistryKey key = file->Root();
    // LanguageId is read as text whatever its stored type; every other value keeps its default
    // when absent.
    if (key.HasValue("LanguageId"))
      language = key.ReadAsText("LanguageId");
    ReadStringIfPresent(key, "ComPort", preferences.ComPort);
    ReadStringIfPresent(key, "DataDir", preferences.DataDir);
    if (key.HasValue("ForceFwUpgrade"))
      preferences.ForceFwUpgrade = key.ReadInteger("ForceFwUpgrade") != 0;
    // On reading, sub-keys are only opened, never created; a missing one keeps the defaults of its
    // values.
    if (std::optional<TRegistryKey> report = key.SubKey("Project report")) {
      ReadStringIfPresent(*report, "DestinationDir", preferences.ProjectReport.DestinationDir);
      if (std::optional<TRegistryKey> editor = report->SubKey("Editor")) {
        global::TPreferences::TEditor& fields = preferences.ProjectReport.Editor;
        ReadStringIfPresent(*editor, "Company", fields.Company);
        ReadStringIfPresent(*editor, "Name", fields.Name);
        ReadStringIfPresent(*editor, "Contact", fields.Contact);
        ReadStringIfPresent(*editor, "Address", fields.Address);
        ReadStringIfPresent(*editor, "Country", fields.Country);
      }
    }
  }
  UiTextHandler().SetLanguage(language, true);
}

bool SaveUserPreferences(const TProgramEnvironment& environment) {
  const global::TPreferences& preferences = global::Preferences();
  try {
    // Creates the file when it is missing; any exception from here through Save, registry errors
    // included, gives false.
    TRegistryFile file = TRegistryFile::OpenOrCreate(SettingsFilePath(environment, TRegistryPart::User));
    TRegistryKey key = file.Root();
    key.WriteString("LanguageId", UiTextHandler().GetLanguageId());
    key.WriteString("ComPort", preferences.ComPort);
    key.WriteString("DataDir", preferences.DataDir);
    if (std::optional<TRegistryKey> report = OpenOrCreateSubKey(key, "Project report")) {
      report->WriteString("DestinationDir", preferences.ProjectReport.DestinationDir);
      if (std::optional<TRegistryKey> editor = OpenOrCreateSubKey(*report, "Editor")) {
        const global::TPreferences::TEditor& fields = preferences.ProjectReport.Editor;
        editor->WriteString("Company", fields.Company);
        editor->WriteString("Name", fields.Name);
        editor->WriteString("Contact", fields.Contact);
        editor->WriteString("Address", fields.Address);
        editor->WriteString("Country", fields.Country);
      }
    }
    file.Save();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

global::TCmdLineSwitches ParseCommandLine(const std::vector<std::string>& parameters) {
  global::TCmdLineSwitches switches;
  // Start and Xml take values; the other switches count only when the parameter's text is exactly
  // their name.
  switches.Start = FindSwitchValue(parameters, "start");
  switches.Xml = FindSwitchValue(parameters, "xml");
  switches.NoSplash = HasSwitch(parameters, "nosplash");
  switches.NoSwUpdate = HasSwitch(parameters, "noswupdate");
  switches.NoExUpdate = HasSwitch(parameters, "noexupdate");
  switches.NoBufLog = HasSwitch(parameters, "nobuflog");
  switches.NoExitQuestion = HasSwitch(parameters, "noexitquestion");
  return switches;
}

} // namespace startup
