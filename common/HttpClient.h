#pragma once
// The HTTPS client of the update clients, over libcurl with OpenSSL, which the first client
// opens at run time (common/CurlLibrary.h says why). It only speaks https. It follows
// redirects itself, at most MaxRedirects hops and only to https: a hop to another scheme (a
// downgrade to http) or one hop too many is refused. The request's own headers and its body
// go only to the origin (scheme, host and port) the request was made to: once a hop leads
// elsewhere, the rest of the way is asked as a plain GET with neither, and fails as those
// servers answer. It always verifies the server's certificate chain and host name (against
// the system's store, or against the one CA file a test names), with TLS 1.2 at least; there
// is no way to switch that off. It never uses a proxy from the environment. One client keeps
// its connections and cookies from one request to the next.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct THttpHeader {
  std::string Name;
  std::string Value;
};

struct THttpClientOptions {
  std::string UserAgent;
  // Time allowed to connect, the TLS handshake included.
  uint32_t ConnectTimeoutMs = 7500;
  // Once connected: the longest wait for the next byte of the answer.
  uint32_t ReadTimeoutMs = 5000;
  // Tests only: the CA file that is trusted instead of the system's store; "" for the store.
  std::string CaFile;
  // The most redirects one request follows.
  uint32_t MaxRedirects = 5;
};

enum class THttpFailure {
  None,       // a 2xx answer arrived whole
  Socket,     // the connection could not be made, or broke while data was sent or received
  HttpStatus, // the answer's status is not 2xx (after the redirects were followed)
  Refused,    // a redirect that is not followed (not https, or one hop too many): final
  Other,      // TLS refused, timed out, cut off by the caller, and every other error
};

struct THttpRequest {
  bool Post = false;
  std::string Url;
  // Sent in addition to Host, Accept and the user agent.
  std::vector<THttpHeader> Headers;
  std::string_view Body; // the content of a POST
  // Send the library's own user agent instead of the client's.
  bool DefaultUserAgent = false;
  // Receives the body of a 2xx answer in blocks; returning false cuts the transfer off.
  // Without a sink the body is kept in the response, up to MaxBodyBytes.
  std::function<bool(std::string_view block)> BodySink;
  size_t MaxBodyBytes = 16 * 1024 * 1024;
  // Called after each block of the answer and while waiting for one, with the body bytes so
  // far and the announced length (-1 when unknown or the answer is chunked); returning false
  // closes the connection and cuts the transfer off.
  std::function<bool(int64_t bytesSoFar, int64_t contentLength, bool chunked)> Progress;
  // The whole request, redirects included, may take at most this long, however the server
  // trickles its answer; 0 for no limit but the connect and read time-outs.
  uint32_t TotalTimeoutMs = 0;
  // Asked while the request runs (every few milliseconds); true closes the connection and ends
  // the request ("Request stopped").
  std::function<bool()> StopRequested;
};

struct THttpResponse {
  THttpFailure Failure = THttpFailure::Other;
  // The error's text when Failure is not None (for an HTTP status, its status line).
  std::string Message;
  // The final answer's status; 0 when none arrived.
  int Status = 0;
  // The final answer's headers, as sent.
  std::vector<THttpHeader> Headers;
  // The body of a 2xx answer when the request had no sink.
  std::string Body;
  // How many body bytes of the final answer arrived.
  int64_t BodyBytes = 0;

  // The value of the first header of that name (ASCII case ignored); "" when there is none.
  std::string Header(std::string_view name) const;
};

class THttpClient {
public:
  // Throws FmtException when libcurl cannot be loaded or cannot set up a client.
  explicit THttpClient(THttpClientOptions options);
  ~THttpClient();
  THttpClient(const THttpClient&) = delete;
  THttpClient& operator=(const THttpClient&) = delete;

  // Runs one request to its end; never throws.
  THttpResponse Perform(const THttpRequest& request) noexcept;

  // The library's own user agent ("libcurl/7.88.1"). Throws FmtException when libcurl cannot be
  // loaded.
  static std::string DefaultUserAgent();

private:
  struct TImpl;
  std::unique_ptr<TImpl> Impl;
};
