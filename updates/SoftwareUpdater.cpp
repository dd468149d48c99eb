/*
 * Runs the updater thread's cycle and answers the main thread's reads. Run turns an elapsed
 * interval into a periodic request, then takes the cross-process mutex. It calls GatherInfo, then
 * CheckLocalRepository(0) and CheckRemote unless re-scanning, then FinishCycle, broadcasts the
 * notices and calls EndCycle. CheckRemote downloads an offered installer, records its hash in the
 * index and saves its release notes. FinishCycle publishes the Installers entry under SharedMutex
 * before storing State. The main thread sees only the atomics and what SharedMutex guards. Log
 * exists only between the first UpdateLog call of a cycle and EndCycle.
 */
#include "updates/SoftwareUpdater.h"

#include "common/Calendar.h"
#include "common/FmtException.h"
#include "common/TextRoutines.h"
#include "common/UpdateMessages.h"
#include "common/UpdateServiceClient.h"
#include "platform/Clock.h"
#include "platform/NamedMutex.h"
#include "platform/Thread.h"
#include "shellcore/GlobalRecords.h"
#include "updates/InstallerStart.h"
#include "updates/LocalRepository.h"
#include "updates/RepositoryIndex.h"
#include "updates/UpdateNotices.h"

#include <cmath>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

std::string UpdateLogPath(const std::string& repositoryDir) {
  return (fs::path(repositoryDir) / UpdateLogName).string();
}

std::string ReleaseNotesFileName(const TSwVersion& version) {
  return "relnotes_" + version.GetFullText() + ".html";
}

// The whole days plus the fraction of the day: 12:00:00.000 gives 43200000 ms, adding 0.5.
double LocalNowInDays() {
  const platform::TLocalTime now = platform::LocalTime();
  const double msOfDay = ((now.Hour * 60.0 + now.Minute) * 60.0 + now.Second) * 1000.0 + now.Millisecond;
  return double(calendar::DaysFromCivil(now.Year, now.Month, now.Day)) + msOfDay / 86400000.0;
}

TSoftwareUpdater::TSoftwareUpdater(const platform::TThread* owner, bool enabled, const TNoticeRoute& route)
    : Enabled(enabled), Owner(owner), Route(route) {}

TSoftwareUpdater::~TSoftwareUpdater() = default;

void TSoftwareUpdater::RequestCycle(int32_t requestMode, int32_t notifyOptions) {
  // A disabled updater leaves the request and state words untouched.
  if (!Enabled)
    return;
  RequestMode = requestMode;
  NotifyOptions = notifyOptions;
  State = SwStateWorking;
}

// ---- the main thread's reads

std::string TSoftwareUpdater::GetErrorText() const {
  std::lock_guard lock(SharedMutex);
  return ErrorText;
}

// The text is stored under the lock before State becomes 1, so a reader that sees state 1 gets
// this text.
void TSoftwareUpdater::SetError(std::string text) {
  {
    std::lock_guard lock(SharedMutex);
    ErrorText = std::move(text);
  }
  State = SwStateError;
}

bool TSoftwareUpdater::FindInstaller(const std::string& clientName, TInstaller& installer) const {
  // An empty client name means the own product named in the configuration.
  const std::string& name = clientName.empty() ? global::Config().ProductName : clientName;
  std::lock_guard lock(SharedMutex);
  auto it = Installers.find(name);
  if (it == Installers.end())
    return false;
  // A copy made under the lock, so the caller keeps a consistent entry while the thread replaces
  // it.
  installer = it->second;
  return true;
}

std::string TSoftwareUpdater::GetInstallerVersionText(const std::string& clientName, int format) const {
  TInstaller installer;
  if (!FindInstaller(clientName, installer))
    return {};
  // Format 2 or more gives the full text; format 1 asks GetText for the short form, format 0 for
  // the long one.
  return format > 1 ? installer.Version.GetFullText() : installer.Version.GetText(format == 1);
}

std::string TSoftwareUpdater::GetReleaseNotesFile(const std::string& clientName) const {
  TInstaller installer;
  if (!FindInstaller(clientName, installer))
    return {};
  // The notes are looked for in the installer's own folder.
  const fs::path notes = fs::path(installer.Path).parent_path() / ReleaseNotesFileName(installer.Version);
  std::error_code ec;
  return fs::is_regular_file(notes, ec) ? notes.string() : std::string();
}

bool TSoftwareUpdater::RunInstaller(const std::string& clientName, bool run) {
  TInstaller installer;
  if (!FindInstaller(clientName, installer))
    return false;
  std::vector<std::string> arguments{"/upgrade"};
  if (run)
    arguments.push_back("/run");
  std::string error;
  if (StartVerifiedInstaller(installer.Path, arguments, error))
    return true;
  // Logged through a TLogFile opened just for this line, in the installer's folder, leaving the
  // thread's Log alone.
  TLogFile(UpdateLogPath(fs::path(installer.Path).parent_path().string()), UpdateLogMaxSize, UpdateLogKeepSize, true)
      .Write("Installer %s not started: %s", installer.Path, OneLineText(error));
  return false;
}

// ---- the cycle

TLogFile& TSoftwareUpdater::UpdateLog() {
  // Opened lazily; EndCycle drops it, so each cycle opens the log again.
  if (!Log)
    Log = std::make_unique<TLogFile>(UpdateLogPath(global::Config().SwUpdateDir), UpdateLogMaxSize, UpdateLogKeepSize,
                                     true);
  return *Log;
}

void TSoftwareUpdater::Run() {
  if (!Enabled)
    return;
  const int32_t interval = IntervalDays;
  if (RequestMode == SwRequestNone && interval != 0 &&
      std::trunc(std::abs(LocalNowInDays() - LastRun.load())) >= double(interval)) {
    RequestMode = SwRequestPeriodic;
    NotifyOptions = SwNotifyOwnWindow | SwNotifyOtherPrograms;
  }
  if (RequestMode == SwRequestNone)
    return;
  // The cycle works on copies, so later writes of the words do not change its mode or its notices.
  const int32_t requestMode = RequestMode;
  const int32_t options = NotifyOptions;
  std::vector<TUpdateNotification> notifications;

  // Held by another running program of the maker: the request stays for the next pass.
  platform::TNamedMutex mutex(SoftwareUpdatingMutexName);
  if (!mutex.TryLock())
    return;

  State = SwStateWorking;
  // Stays 0 unless a remote check runs.
  RemoteResult = 0;
  const global::TConfig& config = global::Config();
  // Without a per-user data folder there is neither a repository nor a place for the log.
  if (config.SwUpdateDir.empty()) {
    SetError("Unable to access local repository");
    EndCycle();
    return;
  }
  UpdateLog().Write("\n***** Software update thread execution *****\nClient name: %s %s\nPublisher name: %s",
                    config.ProductName, config.ProductVersion, config.VendorName);
  // On failure GatherInfo has already set the error; no notice is sent and the cycle just ends.
  if (GatherInfo()) {
    bool repositoryReady = true;
    // A re-scan skips the sanitizing check and the remote check, and leaves RemoteResult at 0.
    if (requestMode != SwRequestRescan) {
      repositoryReady = CheckLocalRepository(0);
      if (repositoryReady)
        RemoteResult = CheckRemote() ? 1 : 2;
    }
    // Without the repository folder no installer entry is published and no notice goes out.
    if (repositoryReady)
      FinishCycle(requestMode, notifications);
  }
  // Sent after the work but before the mutex is released at the end of Run.
  for (const TUpdateNotification& record : notifications)
    BroadcastNotification(record, options & SwNotifyOwnWindow, options & SwNotifyOtherPrograms);
  EndCycle();
}

void TSoftwareUpdater::EndCycle() {
  // Closes the log. LastRun is stamped at the cycle's end, so the interval counts from there.
  Log.reset();
  RequestMode = SwRequestNone;
  LastRun = LocalNowInDays();
}

void TSoftwareUpdater::EndStepOnError(std::string_view message) noexcept {
  try {
    const std::string text = OneLineText(message);
    // Without an open log or a repository folder there is nowhere to write, and UpdateLog would
    // build a path from an empty folder.
    if (Log || !global::Config().SwUpdateDir.empty())
      UpdateLog().Write("-> Update cycle ended by an unexpected error: %s", text);
    SetError(text);
    EndCycle();
  } catch (...) {
    // Nothing more can be reported; the request is dropped all the same.
    RequestMode = SwRequestNone;
    State = SwStateError;
  }
}

bool TSoftwareUpdater::GatherInfo() {
  const global::TConfig& config = global::Config();
  std::string text = FormatText("Gathering info for product %s", config.ProductName);
  bool gathered = false;
  try {
    Client.ProductName = config.ProductName;
    Client.ProductNumber = config.ProductNumber;
    Client.ServiceProductName = config.ServiceProductName;
    // The version is read from the program file itself; version 0 means it could not be read.
    Client.Version = TSwVersion(OwnProgramPath);
    Client.RepositoryDir = config.SwUpdateDir;
    Client.UpdateFlags = int32_t(config.UpdateFlags);
    if (Client.Version.Version == 0)
      throw FmtException("product version not found or invalid");
    text += FormatText("\n-> %s/%d/%s, %s, %02x", Client.ProductName, Client.ProductNumber, Client.ServiceProductName,
                       Client.Version.GetFullText(), Client.UpdateFlags);
    gathered = true;
  } catch (const std::exception& e) {
    text += FormatText("\n-> KO, %s", OneLineText(e.what()));
    SetError("Unable to get product data");
  }
  // Written once, with the gathered data or the failure line.
  UpdateLog().Write("%s", text);
  return gathered;
}

bool TSoftwareUpdater::CheckRemote() {
  TLogFile& log = UpdateLog();
  const TUpdateServiceSettings settings = UpdateServiceSettings();
  log.Write("Start checking remote storage %s", settings.BaseAddress);

  const global::TConfig& config = global::Config();
  // The service is asked with the newest version already held: the best local installer's, else
  // the running program's.
  const TSwVersion& latest = BestInstaller.Version.Version != 0 ? BestInstaller.Version : Client.Version;
  const std::string body = ProgramCheckBody({config.PublisherName, Client.ServiceProductName, latest.Text,
                                             uint32_t(latest.Revision), Client.UpdateFlags});
  const std::string token = MakeUpdateToken(body);

  std::unique_ptr<TUpdateServiceClient> client =
      TUpdateServiceClient::Create(config.ProductName, config.ProductVersion, log, settings);
  // A client that cannot be created counts as a failed check, so RemoteResult becomes 2.
  if (!client)
    return false;
  log.Write("Check for an updated version");
  const TCheckAnswer answer = client->Check(ProgramCheckPath, body, token, log);
  if (!answer.Succeeded)
    return false;
  if (answer.Status == 204) {
    log.Write("-> No update available");
    return true;
  }
  // Only a name the repository check looks at is written, so an offer can never replace the
  // index, the log or release notes, nor leave a file that no check would purge.
  const std::optional<TAvailableUpdate> offer = ParseProgramCheckAnswer(answer.Text);
  if (!offer || !IsInstallerFileName(offer->FileName)) {
    log.Write("-> Invalid response format");
    return false;
  }
  log.Write("-> Updated version available\n   . version: %s\n   . file name: %s\n   . file size: %lld\n   . hash: %s",
            offer->Version.GetFullText(), offer->FileName, offer->FileSize, offer->Hash);

  log.Write("Download %s", offer->FileName);
  State = SwStateDownloading;
  // Returning false cuts the download short once the owner thread is terminating. State changes
  // only when DownloadProgressState gives a value.
  const auto progress = [this](int64_t bytesSoFar, int64_t contentLength, bool chunked) {
    if (Owner && Owner->Terminated())
      return false;
    if (const std::optional<int32_t> state = DownloadProgressState(bytesSoFar, contentLength, chunked))
      State = *state;
    return true;
  };
  const fs::path file = fs::path(Client.RepositoryDir) / offer->FileName;
  // The download is written into the folder itself, never through a link lying there.
  std::error_code ec;
  if (fs::is_symlink(file, ec))
    fs::remove(file, ec);
  // The expected size and hash go to Download; any result but Done fails the check.
  if (client->Download(ProgramDownloadPath, answer.Token, file, offer->FileSize, offer->Hash, "", log, progress) !=
      TDownloadResult::Done)
    return false;

  const std::string indexPath = (fs::path(Client.RepositoryDir) / RepositoryIndexName).string();
  // Reloaded from disk; a missing index loads empty, so this creates it. The section is the
  // installer's file name.
  TRepositoryIndex index = TRepositoryIndex::Load(indexPath);
  index.SetValue(offer->FileName, HashKey, offer->Hash);
  if (!index.Save(indexPath)) {
    log.Write("-> Index file cannot be written");
    return false;
  }
  log.Write("-> Installer downloaded successfully, index file updated");
  // The outcome of saving the release notes does not change the result of the check.
  SaveReleaseNotes(ReleaseNotesFileName(offer->Version), offer->ReleaseNotes);
  return true;
}

void TSoftwareUpdater::SaveReleaseNotes(const std::string& fileName, const std::string& notes) {
  TLogFile& log = UpdateLog();
  log.Write("Saving release notes");
  const fs::path path = fs::path(Client.RepositoryDir) / fileName;
  // With empty notes or a failed write, any file of that name is removed, so neither old notes nor
  // a partial file stays beside the new installer.
  if (!notes.empty()) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << notes;
    file.close();
    if (file) {
      log.Write("-> Release notes in %s", fileName);
      return;
    }
  }
  std::error_code ec;
  fs::remove(path, ec);
  log.Write("-> No release notes");
}

void TSoftwareUpdater::FinishCycle(int32_t requestMode, std::vector<TUpdateNotification>& notifications) {
  // Mode 1 is the final check; when it fails, State and the notices are left as they are.
  if (!CheckLocalRepository(1))
    return;
  int32_t state = SwStateCheckDone;
  {
    std::lock_guard lock(SharedMutex);
    // Erased first, so a check that finds no valid installer leaves FindInstaller returning false
    // for the product.
    Installers.erase(Client.ProductName);
    if (BestInstaller.Version.Version != 0) {
      Installers[Client.ProductName] = TInstaller{Client.ProductNumber, BestInstaller.Version, BestInstaller.Path};
      state = SwStateInstallerReady;
    }
  }
  // Published after the entry, so a reader that sees 4 finds the installer.
  State = state;
  // Carries the final state (2 or 4) and the cycle's request mode; the request field is 0.
  notifications.push_back(MakeUpdateNotification(Client.ProductName, Client.ProductNumber,
                                                 global::Config().ProductNumber, state, requestMode, 0));
}

void TSoftwareUpdater::BroadcastNotification(const TUpdateNotification& record, bool toOwnWindow,
                                             bool toOtherPrograms) const {
  BroadcastUpdateNotification(Route, NoticeKindSoftware, record, toOwnWindow, toOtherPrograms);
}
