#pragma once
// A local HTTPS stand-in for the update service (tests/support/update_service_double.py), run
// as a process on a loopback port the system chooses, for as long as the object lives. Its
// certificates are made once per test program by the openssl command, in a temporary folder
// that is removed at exit: a test CA, a certificate for 127.0.0.1 signed by it, one for another
// host name signed by it, and one for 127.0.0.1 signed by a CA nobody trusts.
//
// Each path answers with the replies scripted for it, in order (the last one again once they
// run out; 404 when none are scripted), and every request is recorded.
#include "common/UpdateServiceClient.h"
#include "tests/support/TempDir.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

struct TScriptedReply {
  TScriptedReply() = default;
  TScriptedReply(int status, std::string body = "", std::vector<std::pair<std::string, std::string>> headers = {})
      : Status(status), Body(std::move(body)), Headers(std::move(headers)) {}

  int Status = 200;
  std::string Body;
  std::vector<std::pair<std::string, std::string>> Headers;
  bool Chunked = false;     // chunked transfer encoding instead of Content-Length
  bool Reset = false;       // the connection is reset instead of any answer
  int64_t ResetAfter = -1;  // body bytes after which the connection is reset
  int64_t StallAfter = -1;  // body bytes after which the answer stops for StallMs
  int StallMs = 0;
  int TrickleMs = 0;        // above 0: the body goes one byte at a time, this long apart
};

struct TRecordedRequest {
  std::string Method;
  std::string Path; // from the first "/"
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Body;

  // The first header of that name (ASCII case ignored), "" when none.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
};

enum class TServerCertificate { Trusted, OtherHost, UntrustedCa };

// A 200 answer that sends its headers and then holds its body back for 30 s.
TScriptedReply HeldBackReply(std::string body = "{}");

class TUpdateServiceDouble;
// Runs the call on a thread of its own that carries a stop mark (platform/ThreadStopMark.h),
// marks that thread once the service holds a request of the call, and returns how long the
// call then took to end (the time of a whole answer when no request ever came).
std::chrono::steady_clock::duration StopOnceHeld(const TUpdateServiceDouble& service,
                                                 const std::function<void()>& call);

class TUpdateServiceDouble {
public:
  explicit TUpdateServiceDouble(TServerCertificate certificate = TServerCertificate::Trusted);
  ~TUpdateServiceDouble();
  TUpdateServiceDouble(const TUpdateServiceDouble&) = delete;
  TUpdateServiceDouble& operator=(const TUpdateServiceDouble&) = delete;

  // "https://127.0.0.1:<port>/".
  std::string BaseAddress() const;
  // Settings that point the clients here and trust the test CA, with time-outs of 5 s.
  TUpdateServiceSettings Settings() const;

  // Replaces the script: the replies of each path (from its first "/"); every path's count
  // starts afresh and only requests received from now on are recorded.
  void Script(const std::map<std::string, std::vector<TScriptedReply>>& replies);
  // The requests received since the last Script, in order.
  std::vector<TRecordedRequest> Requests() const;
  // Waits until a request has been received since the last Script (10 s at most); whether one
  // was.
  bool WaitForARequest() const;

  // The folder of the certificates ("ca.pem" is the test CA).
  static const std::filesystem::path& CertificateDir();

private:
  TTempDir Dir;
  pid_t Pid = -1;
  int Port = 0;
  int Generation = 0;
};

} // namespace testsupport
