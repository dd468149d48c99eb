#pragma once
// The four process-wide records every part of the program reads. They start empty (empty
// texts, zero numbers, false flags) and are filled at start-up by the main window; the program
// entry builds them with the other process-wide objects and installs them (common/ProcessWide.h).
#include "common/ProcessWide.h"

#include <cstdint>
#include <string>

namespace global {

// Filled once at start-up, read-only afterwards (the updater thread reads it too).
struct TConfig {
  std::string ResourceLibraryPath;
  std::string VendorName;      // the maker's registry word
  int32_t VendorNumber = 0;    // selects the variant of a translated model name
  std::string PublisherName;
  std::string ProductName;
  int32_t ProductNumber = 0;   // identifies the product in update notices
  std::string ServiceProductName;
  std::string ProductVersion;
  std::string RegistryKey;
  std::string AppDataDir;      // per-user data folder; "" when unknown
  std::string SwUpdateDir;
  uint32_t UpdateFlags = 0;    // bit 0 pre-releases allowed, bit 1 internal releases allowed
  std::string BaseDir;         // documents folder + the documents sub-folder
  std::string FirmwareDir;
  std::string LanguageDir;
};

// Read from the user settings at start-up, written back when the main window closes.
struct TPreferences {
  struct TEditor {
    std::string Company, Name, Contact, Address, Country;
  };
  struct TProjectReport {
    std::string DestinationDir;
    TEditor Editor;
  };
  std::string DataDir;
  std::string ComPort;
  TProjectReport ProjectReport;
  bool ForceFwUpgrade = false; // read, never written
};

struct TCmdLineSwitches {
  std::string Start;
  std::string Xml;
  bool NoSplash = false;
  bool NoSwUpdate = false;
  bool NoExUpdate = false;
  bool NoBufLog = false;
  bool NoExitQuestion = false;
};

// Run data, changed on the main thread.
struct TData {
  std::string ProjectFile;
  std::string ReportFile;
  bool Restart = false;
};

inline TConfig& Config() { return TProcessWide<TConfig>::Get(); }
inline TPreferences& Preferences() { return TProcessWide<TPreferences>::Get(); }
inline TCmdLineSwitches& CmdLineSwitches() { return TProcessWide<TCmdLineSwitches>::Get(); }
inline TData& Data() { return TProcessWide<TData>::Get(); }

} // namespace global
