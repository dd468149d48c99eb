#pragma once
// The start-up procedures that fill the process-wide records from the resource library, the
// two settings parts and the command line, and the one that writes the preferences back.
// The main window runs them (TMainForm::LoadResourceLibrary and the others, shell/top/Main.h),
// which adds what it does with their results; here is only what they read and write.
#include "platform/Registry.h"
#include "shellcore/GlobalRecords.h"
#include "shell/ProgramEnvironment.h"

#include <string>
#include <vector>

namespace startup {

// Reads the product's words, the model catalogue (into the catalogue) and the user-interface
// style (into styleSheet) and fills the configuration's words and folders. False on any
// error; the fields set until then keep their values. A library whose words would name a
// folder outside the one they belong in ("/", "." or "..") counts as unreadable.
bool LoadResourceLibrary(const TProgramEnvironment& environment, std::string& styleSheet);
// Only the user-interface style of the resource library, or nullopt when it cannot be read;
// fills no record. The program applies it before it builds its forms, so that no widget is
// polished twice.
std::optional<std::string> ReadUiStyle(const TProgramEnvironment& environment);

// Reads the machine settings, loads the language list and completes the catalogue from the
// firmware folder. A value of another type than expected throws platform::TRegistryError.
void ReadMachineSettings(const TProgramEnvironment& environment);

// Reads the user preferences from their defaults up and selects the user-interface language
// (notifying the forms). A value of another type than expected throws
// platform::TRegistryError ("LanguageId" is read as text whatever its type).
void ReadUserPreferences(const TProgramEnvironment& environment);

// Writes the preferences and the language to the user part; false when the part could not
// be opened or written. A sub-key that cannot be opened skips its values only.
bool SaveUserPreferences(const TProgramEnvironment& environment);

// The switches of the command line. "-" always begins a switch; "/" only when a known switch
// name follows, alone or before ":", so that absolute paths stay values.
global::TCmdLineSwitches ParseCommandLine(const std::vector<std::string>& parameters);

// The file of one settings part of the configured maker and product.
std::string SettingsFilePath(const TProgramEnvironment& environment, platform::TRegistryPart part);

} // namespace startup
