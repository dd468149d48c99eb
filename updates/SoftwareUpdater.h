#pragma once
// The software updater: the job of the updater thread that keeps a local repository of
// program installers current from the update service and tells the user interface and the
// maker's other running programs whether a newer program is ready to install. No Qt here.
//
// The main thread reads State (then RemoteResult and GetErrorText), writes requests
// (RequestMode, NotifyOptions, then State = 3, only when Enabled) and calls the three read
// operations; everything else belongs to the updater thread.
#include "common/LogFile.h"
#include "common/SwVersion.h"

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace platform {
class TThread;
}

// The mutexes every instance of the maker's programs shares (platform/NamedMutex.h): an
// updater that finds its mutex held leaves its request pending for its next pass.
inline constexpr const char* SoftwareUpdatingMutexName = "Ovra software updating";
inline constexpr const char* ExtraComponentUpdatingMutexName = "Ovra extra component updating";

// Where this program's update notices go, fixed before the updater thread starts.
struct TNoticeRoute {
  std::string Dir;         // the mailboxes' folder; "" for platform::NoticeDir()
  std::string OwnMailbox;  // the mailbox of this program's main window; "" when it has none
  std::string VendorName;  // the maker's registry word that the receivers' captions begin with
  unsigned TimeoutMs = 3000; // per receiver
};

// The product a cycle serves: the program's own, taken from the configuration at the start of
// every cycle.
struct TUpdateClient {
  std::string ProductName;        // key of its entry among the ready installers
  int32_t ProductNumber = 0;
  std::string ServiceProductName; // its name at the update service
  TSwVersion Version;             // of the running program
  std::string RepositoryDir;      // the local installer repository
  int32_t UpdateFlags = 0;        // bit 0 pre-releases allowed, bit 1 internal releases allowed
};

// Values of the state word.
inline constexpr int32_t SwStateIdle = 0, SwStateError = 1, SwStateCheckDone = 2, SwStateWorking = 3,
                         SwStateInstallerReady = 4, SwStateDownloading = 100;
// Values of the request word.
inline constexpr int32_t SwRequestNone = 0, SwRequestPeriodic = 1, SwRequestCheckNow = 2, SwRequestRescan = 3;
// Bits of the notify word: this program's own main window, the other programs' main windows.
inline constexpr int32_t SwNotifyOwnWindow = 1, SwNotifyOtherPrograms = 2;
// The update log in the repository folder.
inline constexpr const char* UpdateLogName = "swupdlog.txt";
inline constexpr int32_t UpdateLogMaxSize = 5242880, UpdateLogKeepSize = 1048576;

class TSoftwareUpdater {
public:
  // The notice sent to the main windows of the running programs (kind 1 from the software
  // updater, kind 2 from the extra-component updater). It travels between processes and
  // between builds of the maker's products: exactly 540 bytes, numbers little-endian, no
  // padding, zero-filled before the fields are set.
  struct TUpdateNotification {
    char16_t ProductName[260];   // NUL-terminated UTF-16: the product the notice is about
    int32_t ProductNumber;       // the product the notice is about
    int32_t SenderProductNumber; // the product of the program that sent it
    int32_t SoftwareState;       // kind 1: the final state, 2 or 4; kind 2: always 0
    int32_t Value;               // kind 1: the cycle's request mode; kind 2: the state, 1 or 2
    int32_t Request;             // kind 1: 0; kind 2: the cycle's request mode
  };

  // One ready installer.
  struct TInstaller {
    int32_t ProductNumber = 0;
    TSwVersion Version; // of the installer file
    std::string Path;
  };

  // The owner's termination flag cuts a running download short; it may be null.
  TSoftwareUpdater(const platform::TThread* owner, bool enabled, const TNoticeRoute& route);
  ~TSoftwareUpdater();

  const bool Enabled;
  const platform::TThread* const Owner;
  // 0 idle, 1 error (see GetErrorText), 2 check done, 3 working or requested, 4 installer
  // ready, 100 to 200 downloading (100 + percent).
  std::atomic<int32_t> State{SwStateIdle};
  // 0 no remote check in this cycle, 1 it succeeded, 2 it failed.
  std::atomic<int32_t> RemoteResult{0};
  // 0 none, 1 periodic, 2 check now, 3 re-scan of the local installer repository only.
  std::atomic<int32_t> RequestMode{SwRequestPeriodic};
  // Bit 0: notify this program's main window; bit 1: the other programs' main windows.
  std::atomic<int32_t> NotifyOptions{SwNotifyOwnWindow | SwNotifyOtherPrograms};
  // End of the last cycle, in days (local time); the period of the periodic check in whole
  // days, 0 switching it off.
  std::atomic<double> LastRun{0.0};
  std::atomic<int32_t> IntervalDays{1};

  // Updater thread only.
  TUpdateClient Client;
  TInstaller BestInstaller; // the newest valid installer of the last repository check
  // The program file whose version the cycle compares with; tests point it elsewhere.
  std::string OwnProgramPath = "/proc/self/exe";

  // ---- the main thread's request: RequestMode, NotifyOptions, then State = 3, in this
  // order, so that the thread never sees the state before the request; nothing when disabled.
  void RequestCycle(int32_t requestMode, int32_t notifyOptions);

  // ---- the main thread's reads (a client name "" stands for the own product)

  // The text that goes with state 1.
  std::string GetErrorText() const;
  // The ready installer's version: "" when none; format 0 " Pre-release %u" form, 1 the
  // short "-PR%u" form, above 1 the full text "2.01.00.00-20250425".
  std::string GetInstallerVersionText(const std::string& clientName, int format) const;
  // "relnotes_<full version>.html" beside the ready installer; "" when none or missing.
  std::string GetReleaseNotesFile(const std::string& clientName) const;
  // Starts the ready installer with "/upgrade" (and "/run" when run is set) once its MD5 has
  // been checked again against the repository index; false when there is none, it changed
  // or it could not be started.
  bool RunInstaller(const std::string& clientName, bool run);
  // The ready installer of the client, when there is one.
  bool FindInstaller(const std::string& clientName, TInstaller& installer) const;

  // ---- the updater thread's work

  // One step: runs a cycle when a request is pending and no other program of the maker
  // runs one.
  void Run();
  // Ends the step on an error that escaped it: state 1 with the message, the request
  // cleared and the cycle's end stamped, as after a failed cycle.
  void EndStepOnError(std::string_view message) noexcept;

  bool GatherInfo();
  // Mode 0 sanitizes before the remote check, mode 1 is the final check; false only when the
  // repository folder is not there (or is not a real folder).
  bool CheckLocalRepository(int mode);
  bool CheckRemote();
  void FinishCycle(int32_t requestMode, std::vector<TUpdateNotification>& notifications);

  // Sends a kind-1 notice (updater thread); the receivers' answers are ignored.
  void BroadcastNotification(const TUpdateNotification& record, bool toOwnWindow, bool toOtherPrograms) const;

private:
  const TNoticeRoute& Route;
  // Guards ErrorText and Installers between the updater thread and the main thread.
  mutable std::mutex SharedMutex;
  std::string ErrorText;
  std::map<std::string, TInstaller> Installers;
  std::unique_ptr<TLogFile> Log; // exists while a cycle runs

  TLogFile& UpdateLog();
  void SetError(std::string text);
  void EndCycle();
  void SaveReleaseNotes(const std::string& fileName, const std::string& notes);
};

using TUpdateNotification = TSoftwareUpdater::TUpdateNotification;
static_assert(sizeof(char16_t) == 2);
static_assert(std::endian::native == std::endian::little, "the notice's numbers are little-endian");
static_assert(std::is_standard_layout_v<TUpdateNotification> && std::is_trivially_copyable_v<TUpdateNotification>);
static_assert(sizeof(TUpdateNotification) == 540);
static_assert(offsetof(TUpdateNotification, ProductNumber) == 520);
static_assert(offsetof(TUpdateNotification, SenderProductNumber) == 524);
static_assert(offsetof(TUpdateNotification, SoftwareState) == 528);
static_assert(offsetof(TUpdateNotification, Value) == 532);
static_assert(offsetof(TUpdateNotification, Request) == 536);

// The update log of a repository folder.
std::string UpdateLogPath(const std::string& repositoryDir);
// "relnotes_<full version>.html".
std::string ReleaseNotesFileName(const TSwVersion& version);
// The local date-time in days, for LastRun.
double LocalNowInDays();
