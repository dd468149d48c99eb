/*
 * Carries the update checks and downloads over THttpClient, with the service settings kept
 * process-wide behind a mutex. A client copies its settings once, at construction, and refuses a
 * base address that is not https or does not end in "/"; Create turns that refusal into a logged
 * null client. Check POSTs a JSON body in a retry loop whose pauses and early ends depend on the
 * kind of failure. Download streams the body into a file through a sink that caps its size, then
 * verifies the size and the MD5. Both hand the calling thread's stop mark to every request.
 */
#include "common/UpdateServiceClient.h"

#include "common/AsciiCase.h"
#include "common/FmtException.h"
#include "common/Md5.h"
#include "common/TextRoutines.h"
#include "platform/Clock.h"
#include "platform/ThreadStopMark.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>

namespace {

// A pause comes only before the second and third attempts, so a check that keeps getting 5xx
// answers spends 2000 ms in pauses on top of its requests.
constexpr int MaxCheckAttempts = 3;
constexpr uint32_t RetryPauseMs = 1000;
constexpr uint32_t MaxRedirects = 5;

// Given to every request as its stop test and also read before each attempt of a check, so one
// stop of the calling thread ends the retries too.
bool StopRequested() { return platform::StopMarkedForThisThread(); }

// Guards installedSettings. Readers get a copy, so a client built earlier keeps its settings when
// a test installs others.
std::mutex settingsMutex;
std::optional<TUpdateServiceSettings> installedSettings;

const std::string& CheckedBaseAddress(const std::string& address) {
  if (!address.starts_with("https://") || !address.ends_with("/") || address.size() <= 9)
    throw FmtException("The update service's address is not an https address ending in \"/\": %s", address);
  return address;
}

} // namespace

TUpdateServiceSettings DefaultUpdateServiceSettings() {
  TUpdateServiceSettings settings;
  settings.BaseAddress = OVRA_UPDATE_SERVICE_URL;
  return settings;
}

TUpdateServiceSettings UpdateServiceSettings() {
  std::lock_guard lock(settingsMutex);
  return installedSettings ? *installedSettings : DefaultUpdateServiceSettings();
}

void SetUpdateServiceSettings(const TUpdateServiceSettings* settings) {
  std::lock_guard lock(settingsMutex);
  if (settings)
    installedSettings = *settings;
  else
    installedSettings.reset();
}

// Http is built from Settings' fields, which works only because Settings is declared before Http.
// The address check runs after Http exists, and its exception reaches Create.
TUpdateServiceClient::TUpdateServiceClient(std::string userAgent, TUpdateServiceSettings settings)
    : Settings(std::move(settings)),
      Http(THttpClientOptions{std::move(userAgent), Settings.ConnectTimeoutMs, Settings.ReadTimeoutMs,
                              Settings.TestCaFile, MaxRedirects}) {
  CheckedBaseAddress(Settings.BaseAddress);
}

std::unique_ptr<TUpdateServiceClient> TUpdateServiceClient::Create(std::string_view clientName,
                                                                   std::string_view clientVersion, TLogFile& log,
                                                                   const TUpdateServiceSettings& settings) noexcept {
  // Every exception, including the constructor's refusal of the address, becomes a "KO" line and a
  // null client, which keeps the function noexcept.
  try {
    std::string userAgent = std::string(clientName) + "/" + std::string(clientVersion);
    auto client = std::make_unique<TUpdateServiceClient>(std::move(userAgent), settings);
    log.Write("Create HTTP Client: OK");
    return client;
  } catch (const std::exception& e) {
    log.Write("Create HTTP Client: KO (%s)", OneLineText(e.what()));
  } catch (...) {
    log.Write("Create HTTP Client: KO (Unknown exception)");
  }
  return nullptr;
}

TCheckAnswer TUpdateServiceClient::Check(std::string_view path, std::string_view body, std::string_view token,
                                         TLogFile& log) noexcept {
  TCheckAnswer answer;
  // An attempt that is never made leaves the answer as it was initialised: Succeeded false and
  // Status 0.
  for (int attempt = 1; attempt <= MaxCheckAttempts && !StopRequested(); ++attempt) {
    if (attempt > 1)
      platform::SleepMs(RetryPauseMs);
    try {
      THttpRequest request;
      request.Post = true;
      request.Url = Settings.BaseAddress + std::string(path);
      // Every attempt sends the same token; the caller computes it once from the body.
      request.Headers = {{"Content-Type", "application/json; charset=utf-8"}, {"token", std::string(token)}};
      request.Body = body;
      request.TotalTimeoutMs = Settings.RequestTimeoutMs;
      request.StopRequested = StopRequested;
      THttpResponse response = Http.Perform(request);
      // Only a response without failure sets Succeeded. A socket error, a refused redirect or a
      // 4xx status return at once, while other statuses and other failures leave the switch and
      // let the next attempt run.
      switch (response.Failure) {
      case THttpFailure::None:
        log.Write(". attempt %d: OK (Response code: %d)", attempt, response.Status);
        answer.Succeeded = true;
        answer.Status = response.Status;
        answer.Text = std::move(response.Body);
        answer.Token = response.Header("token");
        return answer;
      case THttpFailure::Socket:
        log.Write(". attempt %d: KO (Socket error: %s)", attempt, OneLineText(response.Message));
        return answer;
      case THttpFailure::HttpStatus:
      case THttpFailure::Refused:
        log.Write(". attempt %d: KO (HTTP error: %s)", attempt, OneLineText(response.Message));
        // Example: a 503 logs "HTTP error" and is retried; a 404 logs the same line and ends the
        // check.
        if (response.Failure == THttpFailure::Refused || (response.Status >= 400 && response.Status <= 499))
          return answer;
        break;
      case THttpFailure::Other:
        log.Write(". attempt %d: KO (Exception: %s)", attempt, OneLineText(response.Message));
        break;
      }
    } catch (const std::exception& e) {
      // An exception from building or performing the request is handled like an "Other" failure:
      // it is logged and the next attempt runs.
      log.Write(". attempt %d: KO (Exception: %s)", attempt, OneLineText(e.what()));
    } catch (...) {
      log.Write(". attempt %d: KO (Unknown exception)", attempt);
    }
  }
  return answer;
}

uint32_t TUpdateServiceClient::DownloadTimeoutMs(int64_t expectedSize) const {
  // Example with the defaults: 1,638,400 expected bytes at 16384 B/s take 100,000 ms, plus
  // RequestTimeoutMs 30,000, giving 130,000 ms. A rate of 0 counts as 1 and a negative size counts
  // as 0, and the sum is capped at UINT32_MAX.
  const uint64_t rate = std::max<uint32_t>(Settings.MinDownloadBytesPerSecond, 1);
  const uint64_t sizeMs = static_cast<uint64_t>(std::max<int64_t>(expectedSize, 0)) * 1000 / rate;
  return static_cast<uint32_t>(std::min<uint64_t>(Settings.RequestTimeoutMs + sizeMs, UINT32_MAX));
}

TDownloadResult TUpdateServiceClient::Download(std::string_view path, std::string_view token,
                                               const std::filesystem::path& file, int64_t expectedSize,
                                               std::string_view expectedHash, std::string_view indent, TLogFile& log,
                                               const TDownloadProgress& progress) noexcept {
  try {
    // The file is opened before the request, so a target that cannot be created fails with no
    // traffic; the file is truncated and stays behind whatever the result.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out)
      throw FmtException("Cannot create the file %s: %s", file.string(), std::strerror(errno));
    int64_t written = 0;
    bool oversized = false;
    bool writeFailed = false;

    THttpRequest request;
    request.Url = Settings.BaseAddress + std::string(path);
    request.DefaultUserAgent = true;
    if (!token.empty())
      request.Headers.push_back({"token", std::string(token)});
    // Example: with expectedSize 100 and written 100, a 50-byte block leaves room 1. One byte is
    // written, oversized is set and returning false ends the transfer, leaving 101 bytes, which
    // the size check reports as WrongSize.
    request.BodySink = [&](std::string_view block) {
      // One byte beyond the expected size is enough to show that the size is wrong.
      int64_t room = std::max<int64_t>(expectedSize + 1 - written, 0);
      if (static_cast<int64_t>(block.size()) > room) {
        block = block.substr(0, static_cast<size_t>(room));
        oversized = true;
      }
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
      written += static_cast<int64_t>(block.size());
      // A stream failure also makes the sink stop the transfer, and it is raised after close as a
      // write error rather than reported as a transfer failure.
      writeFailed = !out;
      return !oversized && !writeFailed;
    };
    request.Progress = progress;
    request.TotalTimeoutMs = DownloadTimeoutMs(expectedSize);
    request.StopRequested = StopRequested;
    THttpResponse response = Http.Perform(request);
    out.close();
    if (writeFailed || (!out && !oversized))
      throw FmtException("Error writing the file %s", file.string());
    // A transfer that the sink cut off for being oversized is not logged as a download error; it
    // goes on to the size check.
    if (response.Failure != THttpFailure::None && !oversized) {
      log.Write("%s-> Download error (Exception: %s)", indent, OneLineText(response.Message));
      return TDownloadResult::TransferFailed;
    }

    std::error_code error;
    // The size is read back from the closed file rather than taken from written.
    auto size = std::filesystem::file_size(file, error);
    if (error)
      throw FmtException("Cannot read the size of %s: %s", file.string(), error.message());
    log.Write("%s-> Downloaded %lld bytes, expected %lld", indent, static_cast<int64_t>(size), expectedSize);
    // The size is checked first, so a wrong size is reported without hashing the file.
    if (static_cast<int64_t>(size) != expectedSize) {
      log.Write("%s-> File size is wrong", indent);
      return TDownloadResult::WrongSize;
    }
    std::string md5 = Md5OfFile(file);
    // The expected hash is lowered before the comparison, so an upper-case hash still matches; an
    // empty digest counts as Corrupted even against an empty expected hash.
    if (md5.empty() || md5 != AsciiLower(expectedHash)) {
      log.Write("%s-> File is corrupted", indent);
      return TDownloadResult::Corrupted;
    }
    return TDownloadResult::Done;
  } catch (const std::exception& e) {
    log.Write("%s-> Download error (Exception: %s)", indent, OneLineText(e.what()));
  } catch (...) {
    log.Write("%s-> Unknown Exception", indent);
  }
  return TDownloadResult::TransferFailed;
}
