#pragma once
// The extra-component updater: the job of the updater thread that drives the library OvraCfgU
// (exupdate/ExUpdateApi.h). It runs a cycle at start-up and then 15 minutes after the end of the
// previous one; a cycle re-reads the machine settings "ExtraComponents" and "FirmwareDir",
// loads OvraCfgU from <program folder>/<program base name>U.so when they ask for it (once; it
// stays loaded until the updater is destroyed), lets it confirm that this program is the newest
// version and, when bit 0 of "ExtraComponents" is set, bring the firmware packages up to date,
// and then tells the main windows when new firmware arrived or everything is current. Its log
// is "exupdlog.txt" in the storage folder ("exupdate" in the per-user data folder).
//
// Only one running program of the maker runs a cycle at a time (the named mutex "Ovra extra
// component updating"); another one leaves its request pending and tries again at its next pass.
#include "exupdate/ExUpdateApi.h"

#include "common/LibraryLoader.h"
#include "common/LogFile.h"
#include "common/SwVersion.h"
#include "updates/SoftwareUpdater.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// Values of the state word: 0 nothing yet, 1 the firmware packages are up to date, 2 new
// firmware installed (a restart is advised); 4 and 5 are looked up for the library's failures
// but never stored.
inline constexpr int32_t ExStateNone = 0, ExStateUpToDate = 1, ExStateNewFirmware = 2, ExStateNoModuleList = 4,
                         ExStateCheckFailed = 5;
// Values of the request word.
inline constexpr int32_t ExRequestNone = 0, ExRequestPeriodic = 1;
// A cycle is due this many whole minutes after the end of the previous one.
inline constexpr int ExUpdatePeriodMinutes = 15;
// The log and the storage folder.
inline constexpr const char* ExUpdateFolderName = "exupdate";
inline constexpr const char* ExUpdateLogName = "exupdlog.txt";
inline constexpr int32_t ExUpdateLogMaxSize = 5242880, ExUpdateLogKeepSize = 1048576;

// The state a result of ExUpdate_UpdateFwzFiles stands for; -1 for a result outside 0 to 3.
int32_t ExtraCompStateOfResult(int32_t result);

// The binding of OvraCfgU: the loaded library and its entry points, each null until found.
struct TExUpdateDll {
  std::unique_ptr<TLibraryLoader> Module;
  TExUpdateInitFunction Init = nullptr;
  TExUpdateIsSoftwareUpdatedFunction IsSoftwareUpdated = nullptr;
  TExUpdateUpdateFwzFilesFunction UpdateFwzFiles = nullptr;
  // The texts ExUpdate_Init was given; the library keeps pointers to them until it is unloaded.
  std::u16string PublisherName, ClientName, ClientVersion;
};

class TExtraCompUpdater {
public:
  TExtraCompUpdater(bool enabled, const TNoticeRoute& route);
  // Unloads OvraCfgU when it was loaded.
  ~TExtraCompUpdater();
  TExtraCompUpdater(const TExtraCompUpdater&) = delete;
  TExtraCompUpdater& operator=(const TExtraCompUpdater&) = delete;

  // False under "noexupdate": Run does nothing.
  const bool Enabled;
  // 0 no result yet, 1 the firmware packages are up to date, 2 new firmware was installed
  // (a restart is advised). Written only on the main thread (the notice handler), read there.
  std::atomic<int32_t> State{ExStateNone};
  // Written by the updater thread only: 1 at construction, so that the first pass runs a cycle.
  std::atomic<int32_t> RequestMode{ExRequestPeriodic};
  // Bit 0: notify this program's main window; bit 1: the other programs' main windows.
  std::atomic<int32_t> NotifyOptions{3};
  // End of the last cycle that got past the mutex, in local days (LocalNowInDays); 0 at first.
  std::atomic<double> LastRun{0.0};

  // Set before the updater thread starts: the running program file (its folder and base name
  // name the libraries; its version is the one OvraCfgU checks), "" for the platform's own; and
  // the root of the machine settings ("" for /etc/xdg).
  std::string ProgramPath;
  std::string MachineSettingsRoot;

  // Refreshed by GatherInfo at every cycle (updater thread only).
  std::string ProductName;
  int32_t ProductNumber = 0;
  std::string ServiceProductName;
  TSwVersion Version;
  uint32_t UpdateFlags = 0;
  int32_t ExtraComponents = 0; // 0: OvraCfgU unused; bit 0: it also updates the firmware packages
  std::string ResourceLibraryPath;
  std::string UpdateLibraryPath;
  std::string FirmwareDir; // "" when the machine settings have none
  std::string StorageDir;

  // One step of the updater thread: a cycle when one is requested or due.
  void Run();
  // Ends the step on an error that escaped it: the request cleared and the end stamped.
  void EndStepOnError(std::string_view message) noexcept;
  // Reads the data of a cycle; false (logged with "-> KO, …") when it could not.
  bool GatherInfo(const std::string& productName, const std::string& registryKey);
  // The loaded library, loading it first when needed; null when it cannot be loaded.
  const TLibraryLoader* LoadUpdateDll(int slot);
  // Sends a kind-2 notice (updater thread), writing the debug line "Notification to %s" with
  // the caption of each window after its send; the receivers' answers are ignored.
  void BroadcastNotification(const TUpdateNotification& record, bool toOwnWindow, bool toOtherPrograms) const;

  // Writes an entry to the cycle's log (nothing outside a cycle).
  template <class... A>
  void Log(std::string_view format, const A&... args) {
    if (CycleLog)
      CycleLog->Write(format, args...);
  }

  // The one binding slot, allocated by the constructor.
  const std::unique_ptr<TExUpdateDll> Dll;

private:
  const TNoticeRoute& Route;
  // The extra-component log while a cycle runs (named apart from the Log operation).
  std::unique_ptr<TLogFile> CycleLog;

  std::string OwnProgramPath() const;
  // Calls the library; the cycle's notice, when there is one, is returned in `notice`.
  void CallUpdateDll(int32_t requestMode, bool& notify, TUpdateNotification& notice);
  void EndCycle();
};
