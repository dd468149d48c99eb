#include "exupdate/FwzFromService.h"

#include "exupdate/ExUpdate.h"

#include "common/FwzPackage.h"
#include "common/TextFormat.h"
#include "common/TextRoutines.h"
#include "common/UpdateServiceClient.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

namespace exupdate {

namespace {

std::string ErrnoText(int error) { return std::error_code(error, std::generic_category()).message(); }

// Removes a file, a link (itself) or a folder with everything in it, never following a link;
// what cannot be removed stays.
void RemoveTree(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (ec || !fs::exists(status))
    return;
  if (fs::is_directory(status)) {
    // A folder without the owner's write permission keeps its entries; the owner may lift it.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow, ec);
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
      entries.push_back(it->path());
    for (const fs::path& entry : entries)
      RemoveTree(entry);
  }
  fs::remove(path, ec);
}

bool WriteAll(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Copies the open file into the open target; 0 or the failing call's errno.
int CopyBytes(int from, int to) {
  char block[4096];
  for (;;) {
    ssize_t n = ::read(from, block, sizeof block);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return errno;
    if (n == 0)
      return ::fsync(to) == 0 ? 0 : errno;
    if (!WriteAll(to, block, static_cast<size_t>(n)))
      return errno ? errno : EIO;
  }
}

} // namespace

uint16_t OfferObjectCode(std::string_view text) {
  // More than eight digits do not fit the 32-bit number the service's texts are read into.
  if (text.empty() || text.size() > 8)
    return 0;
  uint32_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return 0;
    value = value << 4 | uint32_t(digit);
  }
  return static_cast<uint16_t>(value & 0xFFFF);
}

std::optional<std::array<uint32_t, 3>> OfferVersion(std::string_view text) {
  std::array<uint32_t, 3> parts{};
  for (int i = 0; i < 3; ++i) {
    if (i > 0 && !ScanLiteral(text, '.'))
      return std::nullopt;
    if (!ScanUnsigned(text, 10, 0, parts[i]))
      return std::nullopt;
  }
  return parts;
}

int TakeOffers(const std::vector<TFirmwareOffer>& offers, TFwzMap& map, std::string& logText) {
  int taken = 0;
  for (const TFirmwareOffer& offer : offers) {
    if (!offer.Product)
      continue;
    auto entry = map.find(OfferObjectCode(*offer.Product));
    if (entry == map.end())
      continue;
    TFwz& fwz = entry->second;
    const std::optional<std::array<uint32_t, 3>> parts = offer.Version ? OfferVersion(*offer.Version) : std::nullopt;
    if (!parts)
      continue;
    const TFwzVersion version = TFwzVersion::FromParts((*parts)[0], (*parts)[1], (*parts)[2]);
    if (version <= fwz.InstalledVersion || version <= fwz.RemoteVersion)
      continue;
    // The name must be one that the scan of the firmware folder sees as given.
    if (!offer.Id || !offer.FileName || !IsFirmwarePackageFileName(*offer.FileName) || !offer.Hash || !offer.FileSize)
      continue;
    const std::optional<std::string> hash = NormalizedMd5Text(*offer.Hash);
    const std::optional<int32_t> size = ParseInt32Text(*offer.FileSize);
    if (!hash || !size || *size < 1 || *size > MaxPackageSize)
      continue;
    fwz.RemoteId = *offer.Id;
    fwz.RemoteFileName = *offer.FileName;
    fwz.RemoteHash = *hash;
    fwz.RemoteSize = *size;
    fwz.RemoteVersion = version;
    ++taken;
    logText += FormatText("\n. %04x\n  - version: %u.%u.%u", unsigned{fwz.ObjectCode}, (*parts)[0], (*parts)[1],
                          (*parts)[2]);
    if (offer.PreRelease || offer.Internal)
      logText += FormatText("\n  - flags: %s %s", offer.PreRelease ? "pr" : "-", offer.Internal ? "i" : "-");
    logText += FormatText("\n  - file name: %s\n  - file size: %lld\n  - hash: %s", fwz.RemoteFileName,
                          fwz.RemoteSize, fwz.RemoteHash);
  }
  return taken;
}

std::optional<std::string> PreparePackageFolder(const std::string& folder) {
  RemoveTree(folder);
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(folder, ec)))
    fs::create_directories(folder, ec);
  if (!fs::is_directory(fs::symlink_status(folder, ec)))
    return std::nullopt;
  fs::directory_iterator it(folder, ec);
  return !ec && it == fs::directory_iterator() ? "OK" : "OK, it is not empty";
}

std::optional<std::string> NotThePackageOf(const std::string& path, uint16_t objectCode) {
  try {
    TFwzPackage package(path);
    const TFwzIndex index = package.ReadIndex();
    if (!index.HasHardware)
      return std::string("it is not a firmware package");
    const uint16_t code = ParseObjectCode(index.HardwareId);
    if (code == objectCode)
      return std::nullopt;
    return FormatText("it is the package of object code 0x%04hx", code);
  } catch (const std::exception& e) {
    return FormatText("it is not a readable firmware package (%s)", OneLineText(e.what()));
  }
}

std::optional<std::string> CollisionAtTarget(const std::string& target, uint16_t objectCode) {
  std::error_code ec;
  if (fs::symlink_status(target, ec).type() == fs::file_type::not_found)
    return std::nullopt;
  // Read through a link, if one stands there: it is replaced, never written through.
  return NotThePackageOf(target, objectCode);
}

std::string CopyIntoFolder(const std::string& source, const std::string& folder, const std::string& name) {
  const int from = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (from < 0)
    return ErrnoText(errno);
  // Made with mode 0666 so that the process's umask decides the package's permissions, as for
  // every other file the program writes; hidden, so that no scan of the folder takes it.
  std::string temporary;
  int to = -1;
  std::random_device random;
  for (int attempt = 0; attempt < 100 && to < 0; ++attempt) {
    temporary = (fs::path(folder) / FormatText(".fwz-%08x.tmp", unsigned{random()})).string();
    to = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (to < 0 && errno != EEXIST)
      break;
  }
  if (to < 0) {
    const int error = errno;
    ::close(from);
    return ErrnoText(error);
  }
  int error = CopyBytes(from, to);
  ::close(from);
  if (::close(to) != 0 && !error)
    error = errno;
  if (!error && ::rename(temporary.c_str(), (fs::path(folder) / name).c_str()) != 0)
    error = errno;
  if (!error)
    return {};
  ::unlink(temporary.c_str());
  return ErrnoText(error);
}

int32_t DownloadPackages(const TExUpdateFwzParams& params, TLogFile& log, TFwzMap& map, TUpdateServiceClient& client,
                         const std::string& token) {
  const std::string packageFolder = (fs::path(Text(params.StorageDir)) / PackageFolderName).string();
  const std::string firmwareFolder = Text(params.FirmwareDir);
  const std::optional<std::string> prepared = PreparePackageFolder(packageFolder);
  log.Write("Prepare storage folder: %s", prepared.value_or("KO, it does not exists"));
  if (!prepared)
    return 2;
  log.Write("Start download updated versions");
  int copied = 0;
  for (const auto& [code, fwz] : map) {
    if (fwz.RemoteVersion.IsNone())
      continue;
    log.Write(". Download %s", fwz.RemoteFileName);
    const std::string target = (fs::path(firmwareFolder) / fwz.RemoteFileName).string();
    if (const std::optional<std::string> collision = CollisionAtTarget(target, code)) {
      log.Write("  -> Not replacing %s: %s", target, *collision);
      continue;
    }
    const std::string file = (fs::path(packageFolder) / fwz.RemoteFileName).string();
    if (client.Download(FirmwareDownloadPath(fwz.RemoteId), token, file, fwz.RemoteSize, fwz.RemoteHash, "  ", log) !=
        TDownloadResult::Done)
      continue; // the file stays in the package folder until the next call that downloads
    // Size and MD5 only say that the file is what the service meant to send: a package of
    // another product under this one's name would replace the installed package of this one.
    if (const std::optional<std::string> wrong = NotThePackageOf(file, code)) {
      log.Write("  -> Not the offered package: %s", *wrong);
      continue; // kept aside like a file that failed the other checks
    }
    const std::string error = CopyIntoFolder(file, firmwareFolder, fwz.RemoteFileName);
    log.Write("  -> Move file to %s: %s", target, error.empty() ? std::string("OK") : OneLineText(error));
    if (error.empty())
      ++copied;
    std::error_code ignored;
    fs::remove(file, ignored);
  }
  return copied > 0 ? 0 : 1;
}

int32_t UpdateFwzFromService(const TExUpdateFwzParams& params, TLogFile& log, TFwzMap& map) {
  const TUpdateServiceSettings settings = UpdateServiceSettings();
  log.Write("Start checking remote storage %s", settings.BaseAddress);
  std::vector<uint16_t> codes;
  for (const auto& [code, fwz] : map)
    codes.push_back(code);
  const TExUpdateInitParams& init = KeptInitParams();
  const std::string body = FirmwareCheckBody(Text(init.PublisherName), codes);
  const std::string token = MakeUpdateToken(body);

  std::unique_ptr<TUpdateServiceClient> client =
      TUpdateServiceClient::Create(Text(init.ClientName), Text(init.ClientVersion), log, settings);
  if (!client)
    return 3;
  log.Write("Check for updated versions");
  const TCheckAnswer answer = client->Check(FirmwareCheckPath, body, token, log);
  if (!answer.Succeeded)
    return 2;
  // "No content" is the service's way of offering nothing.
  if (answer.Status == 204) {
    log.Write("-> No updated files found");
    return 1;
  }
  const std::optional<std::vector<TFirmwareOffer>> offers = ParseFirmwareCheckAnswer(answer.Text);
  if (!offers) {
    log.Write("-> Invalid response format");
    return 2;
  }
  std::string logText = "Parse response";
  const int taken = TakeOffers(*offers, map, logText);
  if (taken == 0) {
    log.Write("-> No updated files found");
    return 1;
  }
  log.Write("%s", logText);
  log.Write("-> %d updated files found", taken);
  return DownloadPackages(params, log, map, *client, answer.Token);
}

} // namespace exupdate
