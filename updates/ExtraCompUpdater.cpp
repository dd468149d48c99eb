/*
 * Runs the extra-component cycles of the updater thread. Run decides whether a cycle is requested
 * or due, takes the cross-program mutex and opens the cycle log. GatherInfo then refreshes the
 * product data and paths, and CallUpdateDll loads the update library through LoadUpdateDll and
 * calls its entry points in turn. A cycle that yields an up-to-date or new-firmware state is
 * broadcast to the main windows. Every cycle that got past the mutex ends in EndCycle, which
 * clears the request, stamps LastRun and closes the log; EndStepOnError is the way out when an
 * exception escapes a step.
 */
#include "updates/ExtraCompUpdater.h"

#include "common/FmtException.h"
#include "common/TextFormat.h"
#include "common/TextRoutines.h"
#include "common/Unicode.h"
#include "platform/DebugOutput.h"
#include "platform/KnownFolders.h"
#include "platform/NamedMutex.h"
#include "platform/Registry.h"
#include "shellcore/GlobalRecords.h"
#include "updates/UpdateNotices.h"

#include <cmath>
#include <filesystem>
#include <optional>

namespace fs = std::filesystem;

namespace {

// The extra-component state of each result of ExUpdate_UpdateFwzFiles.
constexpr int32_t StateOfResult[4] = {ExStateNewFirmware, ExStateUpToDate, ExStateCheckFailed, ExStateNoModuleList};

// The storage folder, e.g. <AppDataDir>/exupdate; it also holds the cycle log.
std::string StorageFolder(const global::TConfig& config) {
  return (fs::path(config.AppDataDir) / ExUpdateFolderName).string();
}

} // namespace

// Maps by table: 0 gives 2 (new firmware), 1 gives 1 (up to date), 2 gives 5 and 3 gives 4; any
// other result, e.g. -1 or 7, gives -1.
int32_t ExtraCompStateOfResult(int32_t result) { return result >= 0 && result <= 3 ? StateOfResult[result] : -1; }

TExtraCompUpdater::TExtraCompUpdater(bool enabled, const TNoticeRoute& route)
    : Enabled(enabled), Dll(std::make_unique<TExUpdateDll>()), Route(route) {}

// The reset is explicit because TExUpdateDll declares Module before the texts. By member order the
// texts would otherwise be destroyed first while the library still holds pointers into them.
TExtraCompUpdater::~TExtraCompUpdater() {
  // Unloaded before the texts ExUpdate_Init was given go.
  Dll->Module.reset();
}

// A ProgramPath set before the thread starts wins; otherwise the platform's own program folder and
// file name are joined.
std::string TExtraCompUpdater::OwnProgramPath() const {
  if (!ProgramPath.empty())
    return ProgramPath;
  return (fs::path(platform::ProgramDir()) / platform::ProgramFileName()).string();
}

// Does nothing when switched off; otherwise a pending request or an elapsed period starts a cycle.
// LastRun starts at 0 but RequestMode starts as periodic, so the first pass runs a cycle whatever
// the time. std::abs counts the distance either way, so a clock set back by 20 minutes also makes
// a cycle due.
void TExtraCompUpdater::Run() {
  if (!Enabled)
    return;
  // Whole minutes, with half a millisecond to spare for the rounding of the day fractions.
  const double minutes = std::abs(LocalNowInDays() - LastRun.load()) * 24.0 * 60.0 + 0.5 / 60000.0;
  // Example: a difference computed as 14.999995 minutes plus the margin of about 0.0000083 is
  // 15.0000033, trunc gives 15 and the cycle is due. A periodic cycle sets both notify bits.
  if (RequestMode == ExRequestNone && std::trunc(minutes) >= double(ExUpdatePeriodMinutes)) {
    RequestMode = ExRequestPeriodic;
    NotifyOptions = 3;
  }
  if (RequestMode == ExRequestNone)
    return;
  // Copied once so that the library call and the broadcast use the values the cycle began with.
  const int32_t requestMode = RequestMode;
  const int32_t options = NotifyOptions;

  // Held by another running program of the maker: the request stays for the next pass.
  platform::TNamedMutex mutex(ExtraComponentUpdatingMutexName);
  // Returning here skips EndCycle: the request stays set and LastRun is unchanged, so the next
  // pass tries again.
  if (!mutex.TryLock())
    return;

  const global::TConfig& config = global::Config();
  // Without a per-user data folder there is no storage folder and no place for the log; the
  // library is never given the working folder instead.
  if (config.AppDataDir.empty()) {
    // The cycle still counts as done: the request is cleared and the next periodic one comes 15
    // minutes later.
    EndCycle();
    return;
  }
  // From here until EndCycle, Log writes to this file; Log calls made before this are dropped.
  CycleLog = std::make_unique<TLogFile>((fs::path(StorageFolder(config)) / ExUpdateLogName).string(),
                                        ExUpdateLogMaxSize, ExUpdateLogKeepSize, true);
  Log("\n***** Extra component update thread execution *****\nClient name: %s %s\nPublisher name: %s",
      config.ProductName, config.ProductVersion, config.VendorName);

  bool notify = false;
  TUpdateNotification notice{};
  // The library is called only when the data were gathered and the machine settings ask for it;
  // otherwise the cycle ends with nothing sent.
  if (GatherInfo(config.ProductName, config.RegistryKey) && ExtraComponents != 0)
    CallUpdateDll(requestMode, notify, notice);
  // Bit 0 of the options reaches this program's window, bit 1 the other programs' windows.
  if (notify)
    BroadcastNotification(notice, options & 1, options & 2);
  EndCycle();
}

// Each stage must succeed for the next: the library loaded, Init present and returning 0,
// IsSoftwareUpdated present and returning 0, then bit 0 of ExtraComponents set. A failed stage
// returns with notify left false.
void TExtraCompUpdater::CallUpdateDll(int32_t requestMode, bool& notify, TUpdateNotification& notice) {
  // Built before the load so that the pointer given to both library calls stays valid through
  // them.
  const std::u16string logFile = Utf8ToUtf16((fs::path(StorageDir) / ExUpdateLogName).string());
  if (!LoadUpdateDll(0))
    return;
  TExUpdateDll& dll = *Dll;
  const global::TConfig& config = global::Config();

  // The library keeps these pointers until its next Init; no call runs in between.
  dll.PublisherName = Utf8ToUtf16(config.PublisherName);
  dll.ClientName = Utf8ToUtf16(config.ProductName);
  dll.ClientVersion = Utf8ToUtf16(config.ProductVersion);
  TExUpdateInitParams init{};
  init.PublisherName = dll.PublisherName.c_str();
  init.ClientName = dll.ClientName.c_str();
  init.ClientVersion = dll.ClientVersion.c_str();
  if (!dll.Init || dll.Init(&init) != 0)
    return;

  const std::u16string serviceProductName = Utf8ToUtf16(ServiceProductName);
  const std::u16string versionText = Utf8ToUtf16(Version.Text);
  TExUpdateSwParams software{};
  software.ProductName = serviceProductName.c_str();
  software.VersionText = versionText.c_str();
  software.Revision = uint32_t(Version.Revision);
  software.Flags = UpdateFlags;
  software.LogFileName = logFile.c_str();
  if (!dll.IsSoftwareUpdated || dll.IsSoftwareUpdated(&software) != 0)
    return;
  if ((ExtraComponents & 1) == 0)
    return;

  const std::u16string resourceLibrary = Utf8ToUtf16(ResourceLibraryPath);
  const std::u16string firmwareDir = Utf8ToUtf16(FirmwareDir);
  const std::u16string storageDir = Utf8ToUtf16(StorageDir);
  TExUpdateFwzParams packages{};
  packages.ResourceLibraryPath = resourceLibrary.c_str();
  packages.FirmwareDir = firmwareDir.c_str();
  packages.StorageDir = storageDir.c_str();
  packages.LogFileName = logFile.c_str();
  // A missing entry point counts as result 3, which maps to state 4 and so sends nothing.
  const int32_t result = dll.UpdateFwzFiles ? dll.UpdateFwzFiles(&packages) : 3;
  const int32_t state = ExtraCompStateOfResult(result);
  // Only states 1 and 2 make a notice; 4, 5 and -1 end the cycle silently. State itself is not
  // written here.
  if (state == ExStateUpToDate || state == ExStateNewFirmware) {
    notice = MakeUpdateNotification(ProductName, ProductNumber, config.ProductNumber, 0, state, requestMode);
    notify = true;
  }
}

// Stamped at the end, so the 15 minutes count from when a cycle finished, not from when it began.
void TExtraCompUpdater::EndCycle() {
  RequestMode = ExRequestNone;
  LastRun = LocalNowInDays();
  CycleLog.reset();
}

// If logging or stamping throws, the fallback clears the request and the log without stamping
// LastRun. A periodic cycle is then due again once 15 minutes have passed since the previous
// stamp.
void TExtraCompUpdater::EndStepOnError(std::string_view message) noexcept {
  try {
    Log("-> Extra component update cycle ended by an unexpected error: %s", OneLineText(message));
    EndCycle();
  } catch (...) {
    // Nothing more can be reported; the request is dropped all the same.
    RequestMode = ExRequestNone;
    CycleLog.reset();
  }
}

// productName appears only in the log text; registryKey, with the vendor name, selects the machine
// settings file. Any std::exception stops gathering, and the cycle then makes no library call.
bool TExtraCompUpdater::GatherInfo(const std::string& productName, const std::string& registryKey) {
  const global::TConfig& config = global::Config();
  std::string text = FormatText("Gathering info for product %s", productName);
  bool gathered = false;
  try {
    ProductName = config.ProductName;
    ProductNumber = config.ProductNumber;
    ServiceProductName = config.ServiceProductName;
    UpdateFlags = config.UpdateFlags;

    // Reset first so that a missing settings file or value means 0 and no firmware folder for this
    // cycle, not the previous cycle's values.
    ExtraComponents = 0;
    FirmwareDir.clear();
    const std::string settingsFile = platform::RegistryFilePath(platform::TRegistryPart::Machine, config.VendorName,
                                                                registryKey, MachineSettingsRoot);
    if (std::optional<platform::TRegistryFile> file = platform::TRegistryFile::Open(settingsFile)) {
      platform::TRegistryKey key = file->Root();
      if (key.HasValue("ExtraComponents"))
        ExtraComponents = key.ReadInteger("ExtraComponents");
      if (key.HasValue("FirmwareDir"))
        FirmwareDir = key.ReadString("FirmwareDir");
    }

    const std::string programPath = OwnProgramPath();
    Version = TSwVersion(programPath);
    // A version of 0 means none could be read from the program file.
    if (Version.Version == 0)
      throw FmtException("product version not found or invalid");

    const fs::path program(programPath);
    const std::string baseName = program.stem().string();
    // Example: /opt/app/tool gives /opt/app/toolR.dll and /opt/app/toolU.so.
    ResourceLibraryPath = (program.parent_path() / (baseName + "R.dll")).string();
    UpdateLibraryPath = (program.parent_path() / (baseName + "U.so")).string();
    StorageDir = StorageFolder(config);
    std::error_code error;
    // Errors are ignored here; the check below catches both a failed creation and a path that
    // exists as something other than a folder.
    fs::create_directories(StorageDir, error);
    if (!fs::is_directory(StorageDir, error))
      throw FmtException("error creating storage dir (%s)", StorageDir);

    text += FormatText("\n-> %s/%d/%s, %s, %02x", ProductName, ProductNumber, ServiceProductName,
                       Version.GetFullText(), UpdateFlags);
    gathered = true;
  } catch (const std::exception& e) {
    text += FormatText("\n-> KO, %s", e.what());
  }
  Log("%s", text);
  return gathered;
}

// The loaded module is cached in Dll and reused by every later cycle, so only the first successful
// load looks up the entry points.
const TLibraryLoader* TExtraCompUpdater::LoadUpdateDll(int /*slot*/) {
  TExUpdateDll& dll = *Dll;
  std::string outcome;
  if (dll.Module) {
    outcome = "OK from cache";
  } else if (std::error_code error; !fs::exists(UpdateLibraryPath, error)) {
    outcome = "extra component update DLL not found";
  } else {
    try {
      dll.Module = std::make_unique<TLibraryLoader>(UpdateLibraryPath, "extra component update DLL");
      dll.Module->Find(ExUpdateInitName, dll.Init);
      dll.Module->Find(ExUpdateIsSoftwareUpdatedName, dll.IsSoftwareUpdated);
      dll.Module->Find(ExUpdateUpdateFwzFilesName, dll.UpdateFwzFiles);
      // Each entry point left null shows as '-' in the log, e.g. 'OK (I, U, -)'.
      outcome = FormatText("OK (%s, %s, %s)", dll.Init ? "I" : "-", dll.IsSoftwareUpdated ? "U" : "-",
                           dll.UpdateFwzFiles ? "F" : "-");
    } catch (const ELibraryLoadError& e) {
      // Only ELibraryLoadError is caught. When the loader's constructor throws it, Module stays
      // null and the next cycle tries to load again.
      outcome = FormatText("unable to load extra component update DLL (%s)", e.Reason());
    }
  }
  Log("Get function entry points from DLL %s\n-> %s", UpdateLibraryPath, outcome);
  return dll.Module.get();
}

void TExtraCompUpdater::BroadcastNotification(const TUpdateNotification& record, bool toOwnWindow,
                                              bool toOtherPrograms) const {
  BroadcastUpdateNotification(Route, NoticeKindExtraComponents, record, toOwnWindow, toOtherPrograms,
                              [](const std::string& caption) {
                                platform::DebugOutput(FormatText("Notification to %s", caption));
                              });
}
