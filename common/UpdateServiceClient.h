#pragma once
// The client of the maker's update service, shared by the program's software updater and the
// library OvraCfgU. One client serves one check and the downloads that follow it:
//
//   auto client = TUpdateServiceClient::Create(name, version, log);   // "Create HTTP Client: …"
//   if (!client) …                                                   // could not be created
//   std::string body = ProgramCheckBody(request);                    // common/UpdateMessages.h
//   TCheckAnswer answer = client->Check(ProgramCheckPath, body, MakeUpdateToken(body), log);
//   if (!answer.Succeeded) …           // every attempt failed
//   if (answer.Status == 204) …        // no update
//   auto offer = ParseProgramCheckAnswer(answer.Text);
//   client->Download(ProgramDownloadPath, answer.Token, file, offer->FileSize, offer->Hash, "", log, progress);
//
// Every failure is logged and returned as a result; nothing is thrown. Retry pauses go
// through the clock (platform/Clock.h), so tests need not wait; connect, read and whole-request
// time-outs are real waits on the network and come from the settings.
//
// Every request ends within its whole-request time-out (a download's grows with its expected
// size), and at once when the calling thread has been asked to stop (platform/ThreadStopMark.h):
// the updater thread's stop reaches the requests of the program and of OvraCfgU alike, and a
// check then makes no further attempt.
#include "common/HttpClient.h"
#include "common/LogFile.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// Where the service is and how long the client waits for it.
struct TUpdateServiceSettings {
  // https, ending in "/"; request paths are appended to it. The build's OVRA_UPDATE_SERVICE_URL.
  std::string BaseAddress;
  uint32_t ConnectTimeoutMs = 7500;
  uint32_t ReadTimeoutMs = 5000;
  // The longest a check's attempt may take in all, connection and redirects included, however
  // slowly the service answers; a download may take this long plus its expected size at
  // MinDownloadBytesPerSecond.
  uint32_t RequestTimeoutMs = 30000;
  uint32_t MinDownloadBytesPerSecond = 16384;
  // Tests only: a CA file trusted instead of the system's store. Verification stays on.
  std::string TestCaFile;
};

// The settings built into the program.
TUpdateServiceSettings DefaultUpdateServiceSettings();
// The settings in use: the built-in ones unless a test installed others.
TUpdateServiceSettings UpdateServiceSettings();
// Tests: installs settings (a copy is kept); nullptr restores the built-in ones.
void SetUpdateServiceSettings(const TUpdateServiceSettings* settings);

// The outcome of a check's attempts.
struct TCheckAnswer {
  bool Succeeded = false; // an attempt got a 2xx answer
  int Status = 0;         // its status
  std::string Text;       // its body
  std::string Token;      // its "token" header; "" when it had none
};

enum class TDownloadResult {
  Done,           // downloaded, size and MD5 as announced
  TransferFailed, // "-> Download error (…)" or "-> Unknown Exception"
  WrongSize,      // "-> File size is wrong"
  Corrupted,      // "-> File is corrupted"
};

// Called while a download runs with the body bytes so far and the announced length (-1 when
// unknown or chunked); returning false cuts the download off (the updater is terminating).
using TDownloadProgress = std::function<bool(int64_t bytesSoFar, int64_t contentLength, bool chunked)>;

class TUpdateServiceClient {
public:
  // The user agent is "<client name>/<client version>". Writes "Create HTTP Client: OK", or
  // "Create HTTP Client: KO (<message>)" and gives nullptr.
  static std::unique_ptr<TUpdateServiceClient> Create(std::string_view clientName, std::string_view clientVersion,
                                                      TLogFile& log,
                                                      const TUpdateServiceSettings& settings = UpdateServiceSettings()) noexcept;

  const std::string& BaseAddress() const { return Settings.BaseAddress; }

  // POSTs the body to the base address + path as "application/json; charset=utf-8" with the
  // "token" header, in up to 3 attempts 1000 ms apart, each logged as ". attempt %d: " and its
  // outcome. A 2xx answer ends the attempts successfully; a socket error, a 4xx status, a
  // refused redirect or the thread's stop ends them unsuccessfully; any other failure lets the
  // next attempt run.
  TCheckAnswer Check(std::string_view path, std::string_view body, std::string_view token, TLogFile& log) noexcept;

  // GETs the base address + path into the file (created or truncated) with only the "token"
  // header (none when it is "") and the library's own user agent, then logs
  // "<indent>-> Downloaded %lld bytes, expected %lld" and checks the size and the MD5 (expected
  // in lower case) with their "<indent>-> …" lines. A download that grows past the expected
  // size is stopped one byte beyond it. The file is left in place whatever the result.
  TDownloadResult Download(std::string_view path, std::string_view token, const std::filesystem::path& file,
                           int64_t expectedSize, std::string_view expectedHash, std::string_view indent, TLogFile& log,
                           const TDownloadProgress& progress = {}) noexcept;

  TUpdateServiceClient(std::string userAgent, TUpdateServiceSettings settings);

  // The whole-request time-out of a download of that many bytes.
  uint32_t DownloadTimeoutMs(int64_t expectedSize) const;

private:
  TUpdateServiceSettings Settings;
  THttpClient Http;
};
