#include "common/HttpClient.h"

#include "common/AsciiCase.h"
#include "common/CurlLibrary.h"
#include "common/FmtException.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <mutex>

namespace {

using TSteady = std::chrono::steady_clock;

// libcurl, opened on first use (common/CurlLibrary.h); its global set-up runs once per
// process, before the first client.
const TCurlLibrary& InitLibrary() {
  const TCurlLibrary& curl = CurlLibrary();
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [&curl] { result = curl.GlobalInit(CURL_GLOBAL_DEFAULT); });
  if (result != CURLE_OK)
    throw FmtException("HTTP library cannot be initialised: %s", curl.EasyStrerror(result));
  return curl;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// Errors of the connection itself, as a socket layer reports them.
bool IsSocketError(CURLcode code) {
  switch (code) {
  case CURLE_COULDNT_RESOLVE_HOST:
  case CURLE_COULDNT_RESOLVE_PROXY:
  case CURLE_COULDNT_CONNECT:
  case CURLE_SEND_ERROR:
  case CURLE_RECV_ERROR:
    return true;
  default:
    return false;
  }
}

// One part of a URL as libcurl reads it; "" when it has none.
std::string UrlPart(const TCurlLibrary& curl, CURLU* url, CURLUPart part, unsigned flags) {
  char* text = nullptr;
  if (curl.UrlGet(url, part, &text, flags) != CURLUE_OK)
    return {};
  std::string value(text);
  curl.Free(text);
  return value;
}

using TUrl = std::unique_ptr<CURLU, void (*)(CURLU*)>;

// The address as libcurl reads it, or null when it cannot.
TUrl ParsedUrl(const TCurlLibrary& curl, const std::string& url) {
  TUrl parsed(curl.Url(), curl.UrlCleanup);
  if (parsed && curl.UrlSet(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
    parsed.reset();
  return parsed;
}

// A redirect's Location resolved against the address that answered with it, as a browser
// resolves it; "" when it cannot be read.
std::string ResolvedLocation(const TCurlLibrary& curl, const std::string& from, const std::string& location) {
  TUrl url = ParsedUrl(curl, from);
  if (!url || curl.UrlSet(url.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK)
    return {};
  return UrlPart(curl, url.get(), CURLUPART_URL, 0);
}

// Whether two addresses name the same scheme, host and port. Anything that cannot be read is
// another place.
bool IsSameOrigin(const TCurlLibrary& curl, const std::string& a, const std::string& b) {
  TUrl from = ParsedUrl(curl, a), to = ParsedUrl(curl, b);
  if (!from || !to)
    return false;
  for (CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
    const unsigned flags = part == CURLUPART_PORT ? CURLU_DEFAULT_PORT : 0;
    const std::string x = UrlPart(curl, from.get(), part, flags), y = UrlPart(curl, to.get(), part, flags);
    if (x.empty() || !EqualsIgnoringAsciiCase(x, y))
      return false;
  }
  return true;
}

bool IsHttps(const TCurlLibrary& curl, const std::string& url) {
  TUrl parsed = ParsedUrl(curl, url);
  return parsed && EqualsIgnoringAsciiCase(UrlPart(curl, parsed.get(), CURLUPART_SCHEME, 0), "https");
}

// The state of one hop of a request while libcurl runs it.
struct TTransfer {
  TTransfer(const THttpRequest& request, THttpResponse& response, TSteady::time_point deadline)
      : Request(request), Response(response), Deadline(deadline) {}

  const THttpRequest& Request;
  THttpResponse& Response;
  // When the whole request must be over; max() for no limit.
  const TSteady::time_point Deadline;
  TSteady::time_point LastByte = TSteady::now();
  bool InHeaders = true;
  int64_t ContentLength = -1;
  bool Chunked = false;
  // Why we stopped the transfer ourselves; "" when we did not.
  std::string CutOff;
  std::string StatusLine;
  std::string Location;

  bool Success() const { return Response.Status >= 200 && Response.Status <= 299; }
  bool Redirect() const { return Response.Status >= 300 && Response.Status <= 399; }

  // False stops the transfer.
  bool HeaderLine(std::string_view line) {
    LastByte = TSteady::now();
    line = Trim(line);
    if (line.starts_with("HTTP/")) {
      // A new answer (after an interim or a redirect): only the last one counts.
      Response.Headers.clear();
      Response.Status = 0;
      ContentLength = -1;
      Chunked = false;
      InHeaders = true;
      Location.clear();
      StatusLine = line;
      size_t space = line.find(' ');
      if (space != std::string_view::npos) {
        std::string_view code = line.substr(space + 1, 3);
        std::from_chars(code.data(), code.data() + code.size(), Response.Status);
      }
      return true;
    }
    if (line.empty()) {
      InHeaders = false;
      return true;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos)
      return true;
    THttpHeader header{std::string(Trim(line.substr(0, colon))), std::string(Trim(line.substr(colon + 1)))};
    if (EqualsIgnoringAsciiCase(header.Name, "content-length")) {
      int64_t length = -1;
      auto [end, ec] = std::from_chars(header.Value.data(), header.Value.data() + header.Value.size(), length);
      ContentLength = (ec == std::errc() && end == header.Value.data() + header.Value.size() && length >= 0) ? length : -1;
    } else if (EqualsIgnoringAsciiCase(header.Name, "transfer-encoding")) {
      Chunked = AsciiLower(header.Value).find("chunked") != std::string::npos;
    } else if (EqualsIgnoringAsciiCase(header.Name, "location") && Location.empty()) {
      Location = header.Value;
    }
    Response.Headers.push_back(std::move(header));
    return true;
  }

  bool BodyBlock(std::string_view block) {
    LastByte = TSteady::now();
    if (!Success())
      return true; // the body of an error answer is not wanted
    Response.BodyBytes += static_cast<int64_t>(block.size());
    if (Request.BodySink) {
      if (!Request.BodySink(block)) {
        CutOff = "Transfer stopped by the receiver";
        return false;
      }
    } else if (Response.Body.size() + block.size() > Request.MaxBodyBytes) {
      CutOff = "Answer too large";
      return false;
    } else {
      Response.Body.append(block);
    }
    return ReportProgress();
  }

  // False, with the reason in CutOff, when the request must end now: the caller stops it, or
  // its whole time is up.
  bool MayGoOn() {
    if (Request.StopRequested && Request.StopRequested()) {
      CutOff = "Request stopped";
      return false;
    }
    if (TSteady::now() >= Deadline) {
      CutOff = "Request timed out";
      return false;
    }
    return true;
  }

  bool ReportProgress() {
    if (!Request.Progress)
      return true;
    if (!Request.Progress(Response.BodyBytes, Chunked ? -1 : ContentLength, Chunked)) {
      CutOff = "Transfer cancelled";
      return false;
    }
    return true;
  }
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  return static_cast<TTransfer*>(user)->HeaderLine(std::string_view(data, size * count)) ? size * count : 0;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  return static_cast<TTransfer*>(user)->BodyBlock(std::string_view(data, size * count)) ? size * count : 0;
}

struct TSlist {
  explicit TSlist(const TCurlLibrary& curl) : Curl(curl) {}
  ~TSlist() { Curl.SlistFreeAll(List); }
  TSlist(const TSlist&) = delete;
  TSlist& operator=(const TSlist&) = delete;

  const TCurlLibrary& Curl;
  curl_slist* List = nullptr;

  void Add(const std::string& line) {
    curl_slist* grown = Curl.SlistAppend(List, line.c_str());
    if (!grown)
      throw FmtException("Out of memory");
    List = grown;
  }
};

} // namespace

std::string THttpResponse::Header(std::string_view name) const {
  for (const THttpHeader& header : Headers)
    if (EqualsIgnoringAsciiCase(header.Name, name))
      return header.Value;
  return std::string();
}

struct THttpClient::TImpl {
  explicit TImpl(THttpClientOptions options) : Curl(InitLibrary()), Options(std::move(options)) {}

  const TCurlLibrary& Curl;
  THttpClientOptions Options;
  CURL* Easy = nullptr;
  CURLM* Multi = nullptr; // keeps the connections between requests
  char ErrorText[CURL_ERROR_SIZE] = {};

  ~TImpl() {
    if (Multi)
      Curl.MultiCleanup(Multi);
    if (Easy)
      Curl.EasyCleanup(Easy);
  }

  template <class T>
  void Set(CURLoption option, T value) {
    CURLcode code = Curl.EasySetopt(Easy, option, value);
    if (code != CURLE_OK)
      throw FmtException("HTTP client option %d refused: %s", static_cast<int>(option), Curl.EasyStrerror(code));
  }

  void SetUp() {
    Easy = Curl.EasyInit();
    Multi = Curl.MultiInit();
    if (!Easy || !Multi)
      throw FmtException("HTTP client cannot be created");
    Set(CURLOPT_ERRORBUFFER, ErrorText);
    Set(CURLOPT_NOSIGNAL, 1L);
    Set(CURLOPT_PROTOCOLS_STR, "https");
    // Redirects are followed by Perform, which decides what each hop may carry.
    Set(CURLOPT_FOLLOWLOCATION, 0L);
    Set(CURLOPT_PROXY, ""); // no proxy from the environment
    Set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    Set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    Set(CURLOPT_SSL_VERIFYPEER, 1L);
    Set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!Options.CaFile.empty()) {
      Set(CURLOPT_CAINFO, Options.CaFile.c_str());
      Set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    Set(CURLOPT_COOKIEFILE, ""); // cookies kept in memory for the client's life
    Set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(Options.ConnectTimeoutMs));
    Set(CURLOPT_HEADERFUNCTION, &OnHeader);
    Set(CURLOPT_WRITEFUNCTION, &OnBody);
  }

  // One hop of the request to the address; away from the request's origin it is a plain GET
  // without the request's headers and body.
  void Prepare(const THttpRequest& request, const std::string& url, bool atOrigin, TTransfer& transfer,
               TSlist& headers) {
    ErrorText[0] = '\0';
    Set(CURLOPT_URL, url.c_str());
    if (request.Post && atOrigin) {
      Set(CURLOPT_POST, 1L);
      // Never a null pointer: libcurl would then read the content from standard input.
      Set(CURLOPT_POSTFIELDS, request.Body.empty() ? "" : request.Body.data());
      Set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.Body.size()));
    } else {
      Set(CURLOPT_HTTPGET, 1L);
    }
    std::string agent = request.DefaultUserAgent ? DefaultUserAgent() : Options.UserAgent;
    Set(CURLOPT_USERAGENT, agent.c_str()); // libcurl keeps its own copy
    headers.Add("Expect:");                 // no "100-continue" round trip
    if (atOrigin)
      for (const THttpHeader& header : request.Headers)
        headers.Add(header.Name + ": " + header.Value);
    Set(CURLOPT_HTTPHEADER, headers.List);
    Set(CURLOPT_HEADERDATA, &transfer);
    Set(CURLOPT_WRITEDATA, &transfer);
  }

  // The handle outlives the request's header list and transfer state: it must not point at them.
  void Forget() noexcept {
    Curl.EasySetopt(Easy, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    Curl.EasySetopt(Easy, CURLOPT_HEADERDATA, static_cast<void*>(nullptr));
    Curl.EasySetopt(Easy, CURLOPT_WRITEDATA, static_cast<void*>(nullptr));
  }

  // Once the connection stands (libcurl's pre-transfer point), the answer may keep us waiting
  // at most the read time-out for each byte.
  bool ReadTimedOut(const TTransfer& transfer, TSteady::time_point start) {
    curl_off_t connectedUs = 0;
    if (Curl.EasyGetinfo(Easy, CURLINFO_PRETRANSFER_TIME_T, &connectedUs) != CURLE_OK || connectedUs <= 0) {
      // Not connected yet: libcurl's own connect time-out applies; this is only a backstop.
      auto limit = std::chrono::milliseconds(uint64_t{Options.ConnectTimeoutMs} + Options.ReadTimeoutMs);
      return TSteady::now() - start > limit;
    }
    auto since = std::max(transfer.LastByte, start + std::chrono::microseconds(connectedUs));
    return TSteady::now() - since > std::chrono::milliseconds(Options.ReadTimeoutMs);
  }

  // Drives the transfer on the multi handle, so that our read time-out and the caller's
  // cancellation are checked while we wait. Returns libcurl's result.
  CURLcode Run(TTransfer& transfer) {
    if (CURLMcode added = Curl.MultiAddHandle(Multi, Easy); added != CURLM_OK)
      throw FmtException("HTTP request cannot start: %s", Curl.MultiStrerror(added));
    const TSteady::time_point start = TSteady::now();
    transfer.LastByte = start;
    CURLcode result = CURLE_OK;
    bool done = false;
    while (!done) {
      int running = 0;
      CURLMcode code = Curl.MultiPerform(Multi, &running);
      if (code != CURLM_OK) {
        transfer.CutOff = Curl.MultiStrerror(code);
        break;
      }
      int queued = 0;
      while (CURLMsg* message = Curl.MultiInfoRead(Multi, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == Easy) {
          result = message->data.result;
          done = true;
        }
      }
      if (done || running == 0)
        break;
      if (ReadTimedOut(transfer, start)) {
        transfer.CutOff = "Read timed out";
        break;
      }
      if (!transfer.MayGoOn() || !transfer.ReportProgress())
        break;
      Curl.MultiPoll(Multi, nullptr, 0, 20, nullptr);
    }
    // Removing a running transfer closes its connection.
    Curl.MultiRemoveHandle(Multi, Easy);
    return result;
  }
};

THttpClient::THttpClient(THttpClientOptions options) : Impl(std::make_unique<TImpl>(std::move(options))) {
  Impl->SetUp();
}

THttpClient::~THttpClient() = default;

std::string THttpClient::DefaultUserAgent() {
  const curl_version_info_data* info = CurlLibrary().VersionInfo(CURLVERSION_NOW);
  return std::string("libcurl/") + (info && info->version ? info->version : "");
}

THttpResponse THttpClient::Perform(const THttpRequest& request) noexcept {
  THttpResponse response;
  try {
    const TSteady::time_point deadline = request.TotalTimeoutMs
                                             ? TSteady::now() + std::chrono::milliseconds(request.TotalTimeoutMs)
                                             : TSteady::time_point::max();
    std::string url = request.Url;
    bool atOrigin = true;
    for (uint32_t hop = 0;; ++hop) {
      response = THttpResponse();
      TTransfer transfer(request, response, deadline);
      TSlist headers(Impl->Curl);
      Impl->Prepare(request, url, atOrigin, transfer, headers);
      CURLcode code = transfer.MayGoOn() ? Impl->Run(transfer) : CURLE_OK;
      Impl->Forget();
      if (!transfer.CutOff.empty()) {
        response.Failure = THttpFailure::Other;
        response.Message = transfer.CutOff;
      } else if (code != CURLE_OK) {
        response.Failure = IsSocketError(code) ? THttpFailure::Socket : THttpFailure::Other;
        response.Message = Impl->ErrorText[0] ? Impl->ErrorText : Impl->Curl.EasyStrerror(code);
      } else if (transfer.Redirect() && !transfer.Location.empty()) {
        const std::string next = ResolvedLocation(Impl->Curl, url, transfer.Location);
        const char* refusal = next.empty()                        ? "redirect to an unreadable address refused"
                              : !IsHttps(Impl->Curl, next)        ? "redirect to an address that is not https refused"
                              : hop >= Impl->Options.MaxRedirects ? "too many redirects"
                                                                  : nullptr;
        if (!refusal) {
          // Once the way leaves the origin, the token and the body stay behind.
          atOrigin = atOrigin && IsSameOrigin(Impl->Curl, request.Url, next);
          url = next;
          continue;
        }
        response.Failure = THttpFailure::Refused;
        response.Message = transfer.StatusLine + ", " + refusal;
      } else if (!transfer.Success()) {
        response.Failure = THttpFailure::HttpStatus;
        response.Message =
            transfer.StatusLine.empty() ? "HTTP status " + std::to_string(response.Status) : transfer.StatusLine;
      } else {
        response.Failure = THttpFailure::None;
      }
      break;
    }
  } catch (const std::exception& e) {
    response.Failure = THttpFailure::Other;
    response.Message = e.what();
  } catch (...) {
    response.Failure = THttpFailure::Other;
    response.Message = "Unknown error";
  }
  return response;
}
