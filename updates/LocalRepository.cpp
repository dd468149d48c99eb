// The check of the local installer repository: every installer that does not belong to the
// product, is not newer than the running program, is not indexed or does not match its index
// entry is purged with its release notes (one that cannot be read or whose digest cannot be
// computed is kept for a later check); the newest one that passes becomes BestInstaller.
#include "updates/LocalRepository.h"

#include "common/AsciiCase.h"
#include "common/FmtException.h"
#include "common/Md5.h"
#include "common/TextRoutines.h"
#include "common/VersionInfo.h"
#include "shellcore/GlobalRecords.h"
#include "updates/RepositoryIndex.h"
#include "updates/SoftwareUpdater.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

struct TDeleteInfo {
  std::string FileName;
  TSwVersion Version;
  int32_t Reason;
};

// "OK" when the path is gone now, "KO" when it could not be removed. A symbolic link is
// removed itself, never what it points to.
const char* DeleteResult(const fs::path& path) {
  std::error_code ec;
  return fs::remove(path, ec) && !ec ? "OK" : "KO";
}

bool IsRealFile(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::regular;
}

// The folder must be a folder itself (not a link to one) and, when the user's data folder is
// known, lie inside it.
bool IsRealRepositoryFolder(const std::string& dir, const std::string& appDataDir) {
  std::error_code ec;
  if (dir.empty() || fs::symlink_status(dir, ec).type() != fs::file_type::directory)
    return false;
  if (appDataDir.empty())
    return true;
  const fs::path folder = fs::path(dir).lexically_normal(), base = fs::path(appDataDir).lexically_normal();
  const auto [baseEnd, folderAt] = std::mismatch(base.begin(), base.end(), folder.begin(), folder.end(),
                                                 [](const fs::path& a, const fs::path& b) { return a == b || a.empty(); });
  return baseEnd == base.end() && folderAt != folder.end();
}

} // namespace

const char* PurgeReasonText(int32_t reason) {
  static constexpr std::array<const char*, 7> texts{"",
                                                    "unmatched internal name",
                                                    "outdated version",
                                                    "unindexed file",
                                                    "index does not contain hash",
                                                    "unable to calculate file hash",
                                                    "file is corrupted"};
  return reason >= 0 && reason < int32_t(texts.size()) ? texts[size_t(reason)] : "";
}

bool IsInstallerFileName(const std::string& name) {
  const std::string lower = AsciiLower(name);
  return lower.size() > 4 && (lower.ends_with(".exe") || lower.ends_with(".run"));
}

int32_t InstallerPurgeReason(const TInstallerFacts& facts, const std::string& expectedInternalName,
                             const TSwVersion& runningVersion, const TRepositoryIndex& index, const fs::path& path,
                             std::string& hashError) {
  if (facts.InternalName != expectedInternalName)
    return 1;
  if (facts.Version <= runningVersion)
    return 2;
  const std::string name = path.filename().string();
  if (!index.HasSection(name))
    return 3;
  const std::string hash = index.Value(name, HashKey);
  if (hash.empty())
    return 4;
  std::string actual;
  try {
    std::ifstream file(path, std::ios::binary);
    if (!file)
      throw FmtException("%s", std::strerror(errno));
    actual = Md5OfStream(file);
  } catch (const std::exception& e) {
    hashError = e.what();
    return HashUnavailableReason;
  }
  if (!EqualsIgnoringAsciiCase(actual, hash))
    return 6;
  return 0;
}

TInstallerFacts ReadInstallerFacts(const fs::path& path) {
  // The values are never read through a symbolic link.
  if (!IsRealFile(path))
    return {};
  // The readers below take a file they cannot open for one without values.
  if (!std::ifstream(path, std::ios::binary))
    return {{}, {}, std::strerror(errno)};
  return {GetVersionInfoValue(path.string(), "InternalName", 0), TSwVersion(path.string()), {}};
}

bool TSoftwareUpdater::CheckLocalRepository(int mode) {
  State = SwStateWorking;
  const global::TConfig& config = global::Config();
  const fs::path dir(Client.RepositoryDir);
  if (!IsRealRepositoryFolder(Client.RepositoryDir, config.AppDataDir)) {
    SetError("Unable to access local repository");
    return false;
  }
  TLogFile& log = UpdateLog();
  log.Trim();
  BestInstaller = TInstaller{};
  const std::string indexPath = (dir / RepositoryIndexName).string();
  TRepositoryIndex index = TRepositoryIndex::Load(indexPath);
  log.Write(mode == 1 ? "Start checking local directory %s" : "Start sanitizing local storage directory %s",
            Client.RepositoryDir);

  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (IsInstallerFileName(it->path().filename().string()))
      names.push_back(it->path().filename().string());

  const std::string expectedInternalName = config.PublisherName + ";" + Client.ServiceProductName;
  std::vector<TDeleteInfo> purge;
  if (!names.empty()) {
    std::string text = "Scan directory";
    const auto keep = [&text](const char* what, const std::string& why) {
      text += FormatText("\n  -> %s (%s), kept for the next check", what, OneLineText(why));
    };
    for (const std::string& name : names) {
      const fs::path path = dir / name;
      const TInstallerFacts facts = ReadInstallerFacts(path);
      text += FormatText("\n. %s\n  IN: %s - PV: %s", name, facts.InternalName, facts.Version.GetFullText());
      if (!facts.ReadError.empty()) {
        keep("unable to read file", facts.ReadError);
        continue;
      }
      std::string hashError;
      const int32_t reason =
          InstallerPurgeReason(facts, expectedInternalName, Client.Version, index, path, hashError);
      if (reason == HashUnavailableReason)
        keep(PurgeReasonText(reason), hashError);
      else if (reason != 0)
        purge.push_back({name, facts.Version, reason});
      else if (facts.Version > BestInstaller.Version)
        BestInstaller = TInstaller{Client.ProductNumber, facts.Version, path.string()};
    }
    log.Write("%s", text);
  }

  if (!purge.empty()) {
    std::string text = "Purge files";
    for (const TDeleteInfo& entry : purge) {
      const char* installerResult = DeleteResult(dir / entry.FileName);
      const fs::path notes = dir / ReleaseNotesFileName(entry.Version);
      const bool notesPresent = fs::symlink_status(notes, ec).type() != fs::file_type::not_found && !ec;
      const char* notesResult = notesPresent ? DeleteResult(notes) : "--";
      text += FormatText("\n. %s\n  -> %s, %s, %s", entry.FileName, PurgeReasonText(entry.Reason), installerResult,
                         notesResult);
      index.EraseSection(entry.FileName);
    }
    log.Write("%s", text);
  }
  index.Save(indexPath);
  return true;
}
