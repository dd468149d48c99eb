/*
 * Implements the work behind the three calls. Init copies the caller's record, including its
 * pointers, into a file-scope variable, and later calls read it through KeptInitParams.
 * IsSoftwareUpdated builds a program-check body, derives a token from it and asks the update
 * service. UpdateFwzFiles checks both folders, reads the module list, scans the installed packages
 * and then hands the map to UpdateFwzFromService. Each call opens its own log by the file name in
 * its record.
 */
#include "exupdate/ExUpdate.h"

#include "exupdate/FwzFromService.h"
#include "exupdate/FwzMap.h"
#include "exupdate/ModuleList.h"

#include "common/LogFile.h"
#include "common/Unicode.h"
#include "common/UpdateMessages.h"
#include "common/UpdateServiceClient.h"

#include <filesystem>
#include <memory>

namespace exupdate {

namespace {

// Written and read on the caller's one thread (the program's updater thread).
TExUpdateInitParams InitParams{};

// The log of one call: appended to, never trimmed (the program trims the same file). A null
// or empty name writes nothing: no file of that name can be opened.
TLogFile CallLog(const char16_t* fileName) { return TLogFile(Text(fileName), 0, 0, true); }

// The folders the library writes into are taken only as absolute paths, never as the
// process's working folder.
bool IsUsableFolder(const std::string& folder) { return !folder.empty() && std::filesystem::path(folder).is_absolute(); }

} // namespace

std::string Text(const char16_t* text) { return text ? Utf16ToUtf8(text) : std::string(); }

const TExUpdateInitParams& KeptInitParams() { return InitParams; }

int32_t Init(const TExUpdateInitParams& params) {
  // The version is checked before storing, so a rejected record leaves the previously kept one in
  // place.
  if (params.Version != 0)
    return 3;
  InitParams = params;
  // An empty but non-null name still reaches the banner, which then writes nothing.
  if (params.LogFileName) {
    CallLog(params.LogFileName).Write("\n***** Extra component update thread execution *****\nClient name: %s %s\nPublisher name: %s",
                    Text(params.ClientName), Text(params.ClientVersion), Text(params.PublisherName));
  }
  return 0;
}

int32_t IsSoftwareUpdated(const TExUpdateSwParams& params) {
  if (params.Version != 0)
    return -1;
  TLogFile log = CallLog(params.LogFileName);
  const TUpdateServiceSettings settings = UpdateServiceSettings();
  log.Write("Start checking software is updated %s", settings.BaseAddress);
  // Only bits 0 and 1 of Flags are passed on: for example, Flags 6 gives 2, allowing internal
  // releases but not pre-releases.
  const std::string body = ProgramCheckBody({Text(InitParams.PublisherName), Text(params.ProductName),
                                             Text(params.VersionText), params.Revision, int32_t(params.Flags & 3)});
  const std::string token = MakeUpdateToken(body);
  std::unique_ptr<TUpdateServiceClient> client =
      TUpdateServiceClient::Create(Text(InitParams.ClientName), Text(InitParams.ClientVersion), log, settings);
  if (!client)
    return 3;
  log.Write("Check for an updated version");
  const TCheckAnswer answer = client->Check(ProgramCheckPath, body, token, log);
  if (!answer.Succeeded)
    return 2;
  // Status 204 means nothing newer is offered; any other successful status is taken as a newer
  // version existing and gives 1.
  if (answer.Status == 204) {
    log.Write("-> No update available, software is updated to latest version");
    return 0;
  }
  log.Write("-> Software is *not* updated to latest version, please update it before check for extra components");
  return 1;
}

int32_t UpdateFwzFiles(const TExUpdateFwzParams& params) {
  if (params.Version != 0)
    return 3;
  TLogFile log = CallLog(params.LogFileName);
  log.Write("Start updating FWZ files");
  int32_t result = 0;
  const std::string firmwareDir = Text(params.FirmwareDir), storageDir = Text(params.StorageDir);
  // The folders are checked before the module list is read, so a refused folder returns 2 without
  // touching the service.
  if (!IsUsableFolder(firmwareDir) || !IsUsableFolder(storageDir)) {
    log.Write("-> Firmware folder '%s' or storage folder '%s' refused: absolute folder paths are needed", firmwareDir,
              storageDir);
    result = 2;
  } else {
    TFwzMap map;
    result = ReadModuleList(params, log, map);
    // A nonzero result from ReadModuleList passes through unchanged; only a successful read that
    // yields no modules becomes 3.
    if (result == 0 && map.empty()) {
      log.Write("Empty modules list");
      result = 3;
    } else if (result == 0) {
      ScanInstalledPackages(params, log, map);
      result = UpdateFwzFromService(params, log, map);
    }
  }
  // Written on every path, so each call's log ends with this line whatever the result.
  log.Write("End updating FWZ files");
  return result;
}

} // namespace exupdate
