/*
 * Drives the update service client against a local HTTPS double whose replies are scripted per
 * path. It checks retries, redirects, time-outs, stopping, TLS trust and downloads through what
 * the double recorded and what the client wrote to its log. The fixture shares one double across
 * the suite, scripts it empty before each test, and installs a fake clock so pauses are recorded
 * instead of slept. Each test gets a temporary folder for the log and files. A typical test
 * removes the log, scripts replies, creates a client from the double's settings, calls Check or
 * Download, and then compares results, requests, sleeps and log lines.
 */
#include "common/UpdateServiceClient.h"

#include "common/Md5.h"
#include "common/UpdateMessages.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TempDir.h"
#include "tests/support/UpdateServiceDouble.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <sstream>


using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testsupport::TRecordedRequest;
using testsupport::TScriptedReply;
using testsupport::TServerCertificate;
using testsupport::TUpdateServiceDouble;

namespace {

// The messages of a log file, without their time stamps.
std::vector<std::string> LogMessages(const std::string& path) {
  // Each line loses the three marker bytes tested below when it starts with them, then its first
  // 16 characters, which hold the time stamp. Shorter lines become empty.
  std::istringstream in(testsupport::ReadFileBytes(path));
  std::vector<std::string> messages;
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("\xEF\xBB\xBF"))
      line.erase(0, 3);
    messages.push_back(line.size() > 16 ? line.substr(16) : std::string());
  }
  return messages;
}

// Fills count bytes from a formula of the index and the seed, so packages are repeatable and
// differ by seed. The i >> 8 term shifts each block of 256 bytes, so the pattern does not repeat
// every 256 bytes.
std::string Bytes(size_t count, unsigned seed) {
  std::string bytes(count, '\0');
  for (size_t i = 0; i < count; ++i)
    bytes[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
  return bytes;
}

class UpdateServiceClientTest : public testing::Test {
protected:
  // One double serves the whole suite, so its server starts only once. Tests that need another
  // origin create their own.
  static void SetUpTestSuite() { Service = std::make_unique<TUpdateServiceDouble>(); }
  static void TearDownTestSuite() { Service.reset(); }

  // Scripting empty before each test keeps one test's replies from answering the next. The loops
  // below also rely on each new script starting a fresh record of requests.
  void SetUp() override { Service->Script({}); }

  std::unique_ptr<TUpdateServiceClient> NewClient(const TUpdateServiceSettings& settings) {
    // Creation writes the "Create HTTP Client" line, which is why every log the tests read starts
    // with it.
    auto client = TUpdateServiceClient::Create("OvraCfg", "2.1.0", Log, settings);
    EXPECT_NE(client, nullptr);
    return client;
  }
  std::unique_ptr<TUpdateServiceClient> NewClient() { return NewClient(Service->Settings()); }

  std::vector<std::string> Messages() const { return LogMessages(Dir / "log.txt"); }

  static std::unique_ptr<TUpdateServiceDouble> Service;
  testsupport::TFakeClock Clock;
  // Declared after Clock, which it installs for the test's lifetime.
  testsupport::TClockGuard Guard{Clock};
  testsupport::TTempDir Dir;
  // Declared after Dir, so the temporary folder exists before the log file is opened in it.
  TLogFile Log{Dir / "log.txt", 0, 0, false};
};

std::unique_ptr<TUpdateServiceDouble> UpdateServiceClientTest::Service;

// Built once with flag 1 and reused by every check, so requests can be compared with it.
const std::string checkBody = ProgramCheckBody({"Ovra", "OvraCfg", "2.01.00.00", 20250425, 1});
// The package whose MD5 the downloads compare, 20000 bytes long.
const std::string package = Bytes(20000, 1);

// ---- the check and its attempts

struct TRetryCase {
  const char* Name;
  std::vector<TScriptedReply> Replies;
  size_t Attempts;
  bool Succeeded;
  int Status;
  std::vector<std::string> Lines; // the attempts' lines; none to look only at their number
};

TEST_F(UpdateServiceClientTest, RetryRuleForScriptedStatusSequences) {
  TScriptedReply reset;
  reset.Reset = true;
  // A 302 to a plain http address, which is refused as a downgrade.
  TScriptedReply toHttp{302, "", {{"Location", "http://127.0.0.1:1/update/check"}}};
  const std::string unavailable = "KO (HTTP error: HTTP/1.1 503 Service Unavailable)";
  // The rows trace the retry rule. A 5xx status is retried after a 1000 ms pause, up to 3
  // attempts, and any 2xx, including 204, succeeds. A 4xx, a reset or a refused redirect stops at
  // once, with status 0. A path's last scripted reply keeps answering, as one 503 gives three
  // attempts.
  const TRetryCase cases[] = {
      {"Ok", {{200, "{}"}}, 1, true, 200, {". attempt 1: OK (Response code: 200)"}},
      {"NoUpdate", {{204}}, 1, true, 204, {". attempt 1: OK (Response code: 204)"}},
      {"UnavailableThenOk", {{503}, {200, "{}"}}, 2, true, 200,
       {". attempt 1: " + unavailable, ". attempt 2: OK (Response code: 200)"}},
      {"ServerErrorsThenNoUpdate", {{500}, {502}, {204}}, 3, true, 204,
       {". attempt 1: KO (HTTP error: HTTP/1.1 500 Internal Server Error)",
        ". attempt 2: KO (HTTP error: HTTP/1.1 502 Bad Gateway)", ". attempt 3: OK (Response code: 204)"}},
      {"ThreeTimesUnavailable", {{503}}, 3, false, 0,
       {". attempt 1: " + unavailable, ". attempt 2: " + unavailable, ". attempt 3: " + unavailable}},
      {"NotFoundStops", {{404}, {200}}, 1, false, 0, {". attempt 1: KO (HTTP error: HTTP/1.1 404 Not Found)"}},
      {"ClientErrorAfterRetryStops", {{503}, {400}, {200}}, 2, false, 0,
       {". attempt 1: " + unavailable, ". attempt 2: KO (HTTP error: HTTP/1.1 400 Bad Request)"}},
      {"ResetIsASocketErrorAndStops", {reset, {200}}, 1, false, 0, {}},
      {"RedirectToPlainHttpIsRefusedOnce", {toHttp}, 1, false, 0,
       {". attempt 1: KO (HTTP error: HTTP/1.1 302 Found, redirect to an address that is not https refused)"}},
  };
  for (const TRetryCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove(Dir / "log.txt");
    Service->Script({{"/update/check", c.Replies}});
    auto client = NewClient();
    ASSERT_NE(client, nullptr);
    // The fixture's clock keeps every pause, so only those of this iteration are compared.
    const size_t sleepsBefore = Clock.Sleeps().size();
    TCheckAnswer answer = client->Check(ProgramCheckPath, checkBody, "tok", Log);
    EXPECT_EQ(answer.Succeeded, c.Succeeded);
    EXPECT_EQ(answer.Status, c.Status);
    EXPECT_EQ(Service->Requests().size(), c.Attempts);
    // The pauses come before the second and the third attempt, through the clock.
    std::vector<uint32_t> sleeps = Clock.Sleeps();
    EXPECT_EQ(std::vector<uint32_t>(sleeps.begin() + static_cast<ptrdiff_t>(sleepsBefore), sleeps.end()),
              std::vector<uint32_t>(c.Attempts - 1, 1000));
    std::vector<std::string> messages = Messages();
    // One line per attempt, plus the creation line.
    ASSERT_EQ(messages.size(), c.Attempts + 1);
    EXPECT_EQ(messages[0], "Create HTTP Client: OK");
    // The reset row leaves Lines empty, because its socket error text is not fixed.
    if (!c.Lines.empty()) {
      EXPECT_EQ(std::vector<std::string>(messages.begin() + 1, messages.end()), c.Lines);
    }
  }
}

TEST_F(UpdateServiceClientTest, RedirectToTheSameSchemeHostAndPortIsFollowedWithTheSameRequest) {
  const std::string base = Service->BaseAddress(); // "https://127.0.0.1:<port>/"
  // An absolute path, a full address on the same origin and a relative reference all lead to
  // /v2/check, since "../" from /update/check climbs to the root.
  for (const std::string& location : {std::string("/v2/check"), base + "v2/check", std::string("../v2/check")}) {
    SCOPED_TRACE(location);
    Service->Script({{"/update/check", {{307, "", {{"Location", location}}}}}, {"/v2/check", {{204}}}});
    TCheckAnswer answer = NewClient()->Check(ProgramCheckPath, checkBody, "tok", Log);
    EXPECT_TRUE(answer.Succeeded);
    EXPECT_EQ(answer.Status, 204);
    std::vector<TRecordedRequest> requests = Service->Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].Path, "/v2/check");
    // A 307 keeps the method and the body, so the second request is again a POST with the same
    // token.
    EXPECT_EQ(requests[1].Method, "POST");
    EXPECT_EQ(requests[1].Body, checkBody);
    EXPECT_EQ(requests[1].Header("token"), "tok");
  }
}

// What each server of a redirect chain saw of the check.
struct TSeen {
  std::string Path, Method, Token, Body;
  bool operator==(const TSeen&) const = default;
};

std::vector<TSeen> Seen(const TUpdateServiceDouble& service) {
  std::vector<TSeen> seen;
  for (const TRecordedRequest& request : service.Requests())
    seen.push_back({request.Path, request.Method, request.Header("token"), request.Body});
  return seen;
}

TEST_F(UpdateServiceClientTest, RedirectsCarryTheTokenAndTheBodyOnlyToTheOrigin) {
  // The same service under another name, and another service on another port: each is another
  // origin; what the way leads to after leaving the origin is asked without token and body.
  TUpdateServiceDouble other;
  const std::string base = Service->BaseAddress();
  // Takes the port from the base address, which ends in ":<port>/", skipping the colon and the
  // trailing slash.
  const std::string port = base.substr(base.rfind(':') + 1, base.size() - base.rfind(':') - 2);
  // The same server reached under another host name counts as another origin.
  const std::string otherName = "https://localhost:" + port + "/";
  const TSeen check{"/update/check", "POST", "tok", checkBody};
  struct TCase {
    const char* Name;
    std::map<std::string, std::vector<TScriptedReply>> Origin, Other;
    bool Succeeded;
    int Status;
    std::vector<TSeen> SeenByOrigin, SeenByOther;
  };
  // Once the chain has left the origin, every request is a GET without token and body, even after
  // it returns to the origin. A hop within the origin, /hop1, still gets the POST with token and
  // body.
  const TCase cases[] = {
      {"OtherPortAnswers",
       {{"/update/check", {{307, "", {{"Location", other.BaseAddress() + "v2/check"}}}}}},
       {{"/v2/check", {{204}}}},
       true, 204, {check}, {{"/v2/check", "GET", "", ""}}},
      {"OtherNameWantsTheTokenItDidNotGet",
       {{"/update/check", {{308, "", {{"Location", otherName + "v2/check"}}}}}, {"/v2/check", {{401}}}},
       {},
       false, 0, {check, {"/v2/check", "GET", "", ""}}, {}},
      {"BackToTheOriginAfterLeavingIt",
       {{"/update/check", {{307, "", {{"Location", "/hop1"}}}}},
        {"/hop1", {{302, "", {{"Location", other.BaseAddress() + "hop2"}}}}},
        {"/final", {{204}}}},
       {{"/hop2", {{307, "", {{"Location", base + "final"}}}}}},
       true, 204, {check, {"/hop1", "POST", "tok", checkBody}, {"/final", "GET", "", ""}}, {{"/hop2", "GET", "", ""}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Service->Script(c.Origin);
    other.Script(c.Other);
    TCheckAnswer answer = NewClient()->Check(ProgramCheckPath, checkBody, "tok", Log);
    EXPECT_EQ(answer.Succeeded, c.Succeeded);
    EXPECT_EQ(answer.Status, c.Status);
    EXPECT_EQ(Seen(*Service), c.SeenByOrigin);
    EXPECT_EQ(Seen(other), c.SeenByOther);
  }

  // A download's token stays behind too.
  Service->Script({{"/update/download", {{302, "", {{"Location", other.BaseAddress() + "pkg"}}}}}});
  other.Script({{"/pkg", {{200, package}}}});
  EXPECT_EQ(NewClient()->Download(ProgramDownloadPath, "answer-token", Dir / "s.exe", 20000, Md5OfBytes(package), "", Log),
            TDownloadResult::Done);
  ASSERT_EQ(other.Requests().size(), 1u);
  EXPECT_FALSE(other.Requests()[0].HasHeader("token"));
  EXPECT_EQ(Service->Requests().at(0).Header("token"), "answer-token");
}

TEST_F(UpdateServiceClientTest, RefusedRedirectsEndTheCheckAtOnce) {
  const std::string base = Service->BaseAddress();
  const std::string port = base.substr(base.rfind(':') + 1, base.size() - base.rfind(':') - 2);
  struct TCase {
    const char* Name;
    std::string Location;
    size_t Requests;
    std::string Line;
  };
  const TCase cases[] = {
      {"DowngradeToHttp", "http://127.0.0.1:" + port + "/update/check", 1,
       "KO (HTTP error: HTTP/1.1 307 Temporary Redirect, redirect to an address that is not https refused)"},
      {"EndlessLoop", "/update/check", 6, "KO (HTTP error: HTTP/1.1 307 Temporary Redirect, too many redirects)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove(Dir / "log.txt");
    Service->Script({{"/update/check", {{307, "", {{"Location", c.Location}}}}}});
    EXPECT_FALSE(NewClient()->Check(ProgramCheckPath, checkBody, "tok", Log).Succeeded);
    EXPECT_EQ(Service->Requests().size(), c.Requests);
    EXPECT_THAT(Messages(), ElementsAre("Create HTTP Client: OK", ". attempt 1: " + c.Line));
  }
}

TEST_F(UpdateServiceClientTest, ResetAndRefusedConnectionAreSocketErrors) {
  TScriptedReply reset;
  reset.Reset = true;
  Service->Script({{"/update/check", {reset}}});
  auto client = NewClient();
  EXPECT_FALSE(client->Check(ProgramCheckPath, checkBody, "tok", Log).Succeeded);

  // A port that nobody listens on.
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), size), 0);
  ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size), 0);
  close(probe);
  TUpdateServiceSettings settings = Service->Settings();
  settings.BaseAddress = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
  auto refused = NewClient(settings);
  EXPECT_FALSE(refused->Check(ProgramCheckPath, checkBody, "tok", Log).Succeeded);

  std::vector<std::string> messages = Messages();
  // Two clients write two creation lines and one attempt line each. Socket errors are not retried,
  // so no pause is recorded.
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_THAT(messages[1], HasSubstr(". attempt 1: KO (Socket error: "));
  EXPECT_THAT(messages[3], HasSubstr(". attempt 1: KO (Socket error: "));
  EXPECT_TRUE(Clock.Sleeps().empty());
}

TEST_F(UpdateServiceClientTest, CheckSendsTheSameBodyTokenAndHeadersInEveryAttempt) {
  const std::string token = MakeUpdateToken({2025, 4, 25, 7, 0, 0, 0}, checkBody);
  // The first reply is a 503, so the second attempt must send everything again.
  Service->Script({{"/update/check", {{503}, {200, R"({"a":1})", {{"token", "answer-token"}}}}}});
  auto client = NewClient();
  TCheckAnswer answer = client->Check(ProgramCheckPath, checkBody, token, Log);
  ASSERT_TRUE(answer.Succeeded);
  EXPECT_EQ(answer.Text, R"({"a":1})");
  // The answer's token header is returned so that a later download can send it.
  EXPECT_EQ(answer.Token, "answer-token");

  std::vector<TRecordedRequest> requests = Service->Requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const TRecordedRequest& request : requests) {
    EXPECT_EQ(request.Method, "POST");
    EXPECT_EQ(request.Path, "/update/check");
    EXPECT_EQ(request.Body, checkBody);
    EXPECT_EQ(request.Header("token"), token);
    EXPECT_EQ(request.Header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(request.Header("User-Agent"), "OvraCfg/2.1.0");
    // No Expect header is sent, so the body goes out without waiting for a 100 Continue.
    EXPECT_FALSE(request.HasHeader("Expect"));
  }
}

TEST_F(UpdateServiceClientTest, ChunkedAnswerIsReadWhole) {
  TScriptedReply chunked{200, R"({"releaseNotes":")" + std::string(5000, 'n') + R"("})"};
  chunked.Chunked = true;
  Service->Script({{"/v1/update/check", {chunked}}});
  // FirmwareCheckPath is the path the double serves as /v1/update/check. The answer carries no
  // token header, so Token is empty.
  TCheckAnswer answer = NewClient()->Check(FirmwareCheckPath, "{}", "tok", Log);
  EXPECT_TRUE(answer.Succeeded);
  EXPECT_EQ(answer.Text, chunked.Body);
  EXPECT_EQ(answer.Token, "");
}

TEST_F(UpdateServiceClientTest, StalledAnswerTimesOutAndIsRetried) {
  TScriptedReply stall{200, R"({"availableVersion":"2"})"};
  // The double sends 5 bytes and then pauses 6 s, longer than the 1 s read time-out. Attempt 1
  // fails, and the next reply, a 204, answers attempt 2.
  stall.StallAfter = 5;
  stall.StallMs = 6000;
  Service->Script({{"/update/check", {stall, {204}}}});
  TUpdateServiceSettings settings = Service->Settings();
  settings.ReadTimeoutMs = 1000; // short, yet long enough for a busy machine's quick answer
  auto client = NewClient(settings);
  TCheckAnswer answer = client->Check(ProgramCheckPath, checkBody, "tok", Log);
  EXPECT_TRUE(answer.Succeeded);
  EXPECT_EQ(answer.Status, 204);
  EXPECT_THAT(Messages(), ElementsAre("Create HTTP Client: OK", ". attempt 1: KO (Exception: Read timed out)",
                                      ". attempt 2: OK (Response code: 204)"));
}

TEST_F(UpdateServiceClientTest, ATricklingServerIsCutOffAtTheRequestsDeadline) {
  // One byte every 100 ms: the read time-out never strikes, the whole-request one does.
  TScriptedReply trickle{200, std::string(40, 'x')};
  trickle.TrickleMs = 100;
  Service->Script({{"/update/check", {trickle}}, {"/update/download", {trickle}}});
  TUpdateServiceSettings settings = Service->Settings();
  settings.RequestTimeoutMs = 400;
  settings.MinDownloadBytesPerSecond = 100; // 20 bytes: 200 ms more
  auto client = NewClient(settings);
  // The download deadline is RequestTimeoutMs plus bytes * 1000 / MinDownloadBytesPerSecond, so
  // 400 + 20 * 1000 / 100 = 600 ms.
  EXPECT_EQ(client->DownloadTimeoutMs(20), 600u);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client->Check(ProgramCheckPath, checkBody, "tok", Log).Succeeded);
  EXPECT_EQ(client->Download(ProgramDownloadPath, "", Dir / "s.exe", 20, Md5OfBytes(std::string(20, 'x')), "", Log),
            TDownloadResult::TransferFailed);
  // Three attempts and a download, each far from the 4 s the whole answer takes.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  const std::string cut = "KO (Exception: Request timed out)";
  // Request time-outs are retried like other exceptions, while the download gets a single try.
  EXPECT_THAT(Messages(), ElementsAre("Create HTTP Client: OK", ". attempt 1: " + cut, ". attempt 2: " + cut,
                                      ". attempt 3: " + cut, "-> Download error (Exception: Request timed out)"));

  // The default deadlines: 30 s for a check, and a package of 2 MiB gets 128 s more.
  auto standard = NewClient();
  // 2097152 bytes at the default minimum rate add 128000 ms to the 30000 ms deadline, giving
  // 158000.
  EXPECT_EQ(standard->DownloadTimeoutMs(2097152), 158000u);
}

TEST_F(UpdateServiceClientTest, AThreadAskedToStopEndsItsRequestAtOnce) {
  struct TCase {
    const char* Name;
    std::function<void(TUpdateServiceClient&)> Request;
    std::string Line;
  };
  // Both paths answer with replies the double holds back. The stopped request must end in under 2
  // s, log "Request stopped", and not be retried.
  const TCase cases[] = {
      {"Check",
       [this](TUpdateServiceClient& client) {
         EXPECT_FALSE(client.Check(ProgramCheckPath, checkBody, "tok", Log).Succeeded);
       },
       ". attempt 1: KO (Exception: Request stopped)"},
      {"Download",
       [this](TUpdateServiceClient& client) {
         EXPECT_EQ(client.Download(ProgramDownloadPath, "", Dir / "s.exe", 20000, Md5OfBytes(package), "", Log),
                   TDownloadResult::TransferFailed);
       },
       "-> Download error (Exception: Request stopped)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove(Dir / "log.txt");
    Service->Script({{"/update/check", {testsupport::HeldBackReply()}},
                     {"/update/download", {testsupport::HeldBackReply(package)}}});
    auto client = NewClient();
    EXPECT_LT(testsupport::StopOnceHeld(*Service, [&] { c.Request(*client); }), std::chrono::seconds(2));
    EXPECT_EQ(Service->Requests().size(), 1u); // no further attempt
    EXPECT_THAT(Messages(), ElementsAre("Create HTTP Client: OK", c.Line));
  }
}

// ---- TLS

TEST_F(UpdateServiceClientTest, ServerThatIsNotTrustedForItsNameIsRefused) {
  // A certificate for another host name and one from an unknown authority each fail in the
  // handshake. The double records no request, and all three attempts log an exception.
  for (TServerCertificate certificate : {TServerCertificate::OtherHost, TServerCertificate::UntrustedCa}) {
    std::filesystem::remove(Dir / "log.txt");
    TUpdateServiceDouble other(certificate);
    other.Script({{"/update/check", {{204}}}});
    auto client = NewClient(other.Settings());
    EXPECT_FALSE(client->Check(ProgramCheckPath, checkBody, "tok", Log).Succeeded);
    EXPECT_TRUE(other.Requests().empty());
    std::vector<std::string> messages = Messages();
    ASSERT_EQ(messages.size(), 4u);
    for (size_t i = 1; i < 4; ++i)
      EXPECT_THAT(messages[i], HasSubstr("KO (Exception: ")) << messages[i];
  }
}

TEST_F(UpdateServiceClientTest, WithoutTheTestCaTheSystemStoreDecidesAndRefusesTheTestService) {
  Service->Script({{"/update/check", {{204}}}});
  TUpdateServiceSettings settings = Service->Settings();
  // With no test CA file, or with a path to a file that does not exist, the double's certificate
  // is not trusted and no request reaches it.
  settings.TestCaFile.clear();
  EXPECT_FALSE(NewClient(settings)->Check(ProgramCheckPath, checkBody, "tok", Log).Succeeded);
  settings.TestCaFile = (Dir / "missing-ca.pem");
  EXPECT_FALSE(NewClient(settings)->Check(ProgramCheckPath, checkBody, "tok", Log).Succeeded);
  EXPECT_TRUE(Service->Requests().empty());
}

TEST_F(UpdateServiceClientTest, ClientIsNotCreatedForAnAddressThatIsNotHttps) {
  TUpdateServiceSettings settings = Service->Settings();
  // A scheme other than https, or an https address without its trailing slash, is refused when the
  // client is created.
  for (const char* address : {"http://127.0.0.1/", "https://127.0.0.1", "ftp://x/"}) {
    settings.BaseAddress = address;
    EXPECT_EQ(TUpdateServiceClient::Create("OvraCfg", "2.1.0", Log, settings), nullptr) << address;
  }
  std::vector<std::string> messages = Messages();
  // Each refused creation writes one log line.
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_THAT(messages[0], HasSubstr("Create HTTP Client: KO (The update service's address is not an https address"));
}

TEST(UpdateServiceSettingsTest, BuiltInSettingsAreTheDefaultsUnlessATestInstallsOthers) {
  EXPECT_EQ(UpdateServiceSettings().BaseAddress, DefaultUpdateServiceSettings().BaseAddress);
  EXPECT_TRUE(DefaultUpdateServiceSettings().BaseAddress.starts_with("https://"));
  EXPECT_EQ(DefaultUpdateServiceSettings().ConnectTimeoutMs, 7500u);
  EXPECT_EQ(DefaultUpdateServiceSettings().ReadTimeoutMs, 5000u);
  EXPECT_TRUE(DefaultUpdateServiceSettings().TestCaFile.empty());
  TUpdateServiceSettings mine;
  mine.BaseAddress = "https://127.0.0.1:4433/";
  // Installing a pointer replaces the built-in settings, and nullptr restores the defaults.
  SetUpdateServiceSettings(&mine);
  EXPECT_EQ(UpdateServiceSettings().BaseAddress, "https://127.0.0.1:4433/");
  SetUpdateServiceSettings(nullptr);
  EXPECT_EQ(UpdateServiceSettings().BaseAddress, DefaultUpdateServiceSettings().BaseAddress);
}

// ---- downloads

struct TDownloadCase {
  const char* Name;
  TScriptedReply Reply;
  int64_t ExpectedSize;
  std::string ExpectedHash;
  TDownloadResult Result;
  std::vector<std::string> Lines; // after "Create HTTP Client: OK"; "*" ends a line compared by prefix
  // Upper bound for the size of the file left on disk.
  size_t FileSizeAtMost;
};

// Copies a reply and changes it through the function, so a case can vary the shared good reply
// inline.
TScriptedReply With(TScriptedReply reply, void (*change)(TScriptedReply&)) {
  change(reply);
  return reply;
}

TEST_F(UpdateServiceClientTest, DownloadsAgainstTheService) {
  const std::string md5 = Md5OfBytes(package);
  const TScriptedReply good{200, package};
  // The rows trace the size rule. A body longer than expected is cut one byte past the expected
  // size, at 20001, chunked or not, so WrongSize is known without reading the rest. The right size
  // with another MD5 is Corrupted, and a 404 or a reset is TransferFailed.
  const TDownloadCase cases[] = {
      {"Good", good, 20000, md5, TDownloadResult::Done, {"  -> Downloaded 20000 bytes, expected 20000"}, 20000},
      {"GoodChunked", With(good, [](TScriptedReply& r) { r.Chunked = true; }), 20000, md5, TDownloadResult::Done,
       {"  -> Downloaded 20000 bytes, expected 20000"}, 20000},
      {"Short", {200, package.substr(0, 19999)}, 20000, md5, TDownloadResult::WrongSize,
       {"  -> Downloaded 19999 bytes, expected 20000", "  -> File size is wrong"}, 19999},
      {"OneByteMore", {200, package + "x"}, 20000, md5, TDownloadResult::WrongSize,
       {"  -> Downloaded 20001 bytes, expected 20000", "  -> File size is wrong"}, 20001},
      {"FarTooLargeIsStoppedOneByteBeyond", {200, package + package}, 20000, md5, TDownloadResult::WrongSize,
       {"  -> Downloaded 20001 bytes, expected 20000", "  -> File size is wrong"}, 20001},
      {"FarTooLargeChunked", With({200, package + package}, [](TScriptedReply& r) { r.Chunked = true; }), 20000, md5,
       TDownloadResult::WrongSize, {"  -> Downloaded 20001 bytes, expected 20000", "  -> File size is wrong"}, 20001},
      {"WrongMd5", good, 20000, Md5OfBytes("other"), TDownloadResult::Corrupted,
       {"  -> Downloaded 20000 bytes, expected 20000", "  -> File is corrupted"}, 20000},
      {"NotFound", {404, "not here"}, 20000, md5, TDownloadResult::TransferFailed,
       {"  -> Download error (Exception: HTTP/1.1 404 Not Found)"}, 0},
      {"ResetMidway", With(good, [](TScriptedReply& r) { r.ResetAfter = 8000; }), 20000, md5,
       TDownloadResult::TransferFailed, {"  -> Download error (Exception: *"}, 8000},
  };
  for (const TDownloadCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove(Dir / "log.txt");
    // FirmwareDownloadPath("pkg 1") percent-encodes the blank, so the double is scripted for
    // pkg%201.
    Service->Script({{"/v1/update/download/pkg%201", {c.Reply}}});
    auto client = NewClient();
    ASSERT_NE(client, nullptr);
    const std::string file = Dir / "pkg.fwz";
    // The "  " argument is the prefix that every result line gets, as the expected lines show.
    EXPECT_EQ(client->Download(FirmwareDownloadPath("pkg 1"), "tok", file, c.ExpectedSize, c.ExpectedHash, "  ", Log),
              c.Result);
    std::vector<std::string> messages = Messages();
    ASSERT_EQ(messages.size(), c.Lines.size() + 1);
    for (size_t i = 0; i < c.Lines.size(); ++i) {
      const std::string& line = c.Lines[i];
      // A trailing * makes the line a prefix, because the reset's exception text varies.
      if (line.ends_with("*")) {
        EXPECT_TRUE(messages[i + 1].starts_with(line.substr(0, line.size() - 1))) << messages[i + 1];
      } else {
        EXPECT_EQ(messages[i + 1], line);
      }
    }
    // The file stays in place whatever happened, never larger than one byte beyond.
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_LE(std::filesystem::file_size(file), c.FileSizeAtMost);
    if (c.Result == TDownloadResult::Done) {
      EXPECT_EQ(testsupport::ReadFileBytes(file), package);
    }
  }
}

TEST_F(UpdateServiceClientTest, DownloadCarriesOnlyTheAnswersTokenAndReportsProgress) {
  Service->Script({{"/update/download", {{200, package}}}});
  auto client = NewClient();
  std::vector<std::optional<int32_t>> states;
  // Returning true lets the transfer go on, while the later test returns false to cancel it.
  auto progress = [&states](int64_t bytes, int64_t length, bool chunked) {
    states.push_back(DownloadProgressState(bytes, length, chunked));
    return true;
  };
  const std::string file = Dir / "setup.exe";
  EXPECT_EQ(client->Download(ProgramDownloadPath, "answer-token", file, 20000, Md5OfBytes(package), "", Log, progress),
            TDownloadResult::Done);
  // An empty token sends no token header at all.
  EXPECT_EQ(client->Download(ProgramDownloadPath, "", file, 20000, Md5OfBytes(package), "", Log),
            TDownloadResult::Done);

  std::vector<TRecordedRequest> requests = Service->Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Method, "GET");
  EXPECT_EQ(requests[0].Path, "/update/download");
  EXPECT_EQ(requests[0].Header("token"), "answer-token");
  EXPECT_FALSE(requests[1].HasHeader("token"));
  for (const TRecordedRequest& request : requests) {
    EXPECT_FALSE(request.HasHeader("Content-Type"));
    // Downloads send the HTTP client's default User-Agent, not the product one that checks send.
    EXPECT_EQ(request.Header("User-Agent"), THttpClient::DefaultUserAgent());
    EXPECT_EQ(request.Body, "");
  }
  ASSERT_FALSE(states.empty());
  // The last state is 200, meaning the whole length arrived.
  EXPECT_EQ(states.back(), 200);
  for (const std::optional<int32_t>& state : states)
    if (state) {
      EXPECT_TRUE(*state >= 100 && *state <= 200);
    }
  EXPECT_THAT(Messages(), ElementsAre("Create HTTP Client: OK", "-> Downloaded 20000 bytes, expected 20000",
                                      "-> Downloaded 20000 bytes, expected 20000"));
}

TEST_F(UpdateServiceClientTest, DownloadAfterCheckOnOneClientUsesTheCheckAnswersTokenAndCookies) {
  // The check answer sets both a token and a cookie, and both must reach the download made by the
  // same client.
  Service->Script({{"/update/check", {{200, "{}", {{"token", "t-42"}, {"Set-Cookie", "session=s1; Path=/"}}}}},
                   {"/update/download", {{200, package}}}});
  auto client = NewClient();
  TCheckAnswer answer = client->Check(ProgramCheckPath, checkBody, "check-token", Log);
  ASSERT_TRUE(answer.Succeeded);
  EXPECT_EQ(client->Download(ProgramDownloadPath, answer.Token, Dir / "s.exe", 20000, Md5OfBytes(package), "", Log),
            TDownloadResult::Done);
  std::vector<TRecordedRequest> requests = Service->Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].Header("token"), "t-42");
  EXPECT_EQ(requests[1].Header("User-Agent"), THttpClient::DefaultUserAgent());
  // Only the cookie's name and value are sent back, without its Path attribute.
  EXPECT_EQ(requests[1].Header("Cookie"), "session=s1");
}

TEST_F(UpdateServiceClientTest, StalledOrCancelledDownloadEndsAsADownloadError) {
  TScriptedReply stall{200, package};
  // A stall of 6 s after 4000 of the 20000 bytes exceeds the 1 s read time-out.
  stall.StallAfter = 4000;
  stall.StallMs = 6000;
  Service->Script({{"/update/download", {stall}}});
  TUpdateServiceSettings settings = Service->Settings();
  settings.ReadTimeoutMs = 1000;
  auto client = NewClient(settings);
  EXPECT_EQ(client->Download(ProgramDownloadPath, "", Dir / "s.exe", 20000, Md5OfBytes(package), "", Log),
            TDownloadResult::TransferFailed);

  // The updater being asked to end cuts the transfer off while it waits.
  auto terminate = [](int64_t, int64_t, bool) { return false; };
  EXPECT_EQ(client->Download(ProgramDownloadPath, "", Dir / "s.exe", 20000, Md5OfBytes(package), "", Log, terminate),
            TDownloadResult::TransferFailed);
  EXPECT_THAT(Messages(), ElementsAre("Create HTTP Client: OK", "-> Download error (Exception: Read timed out)",
                                      "-> Download error (Exception: Transfer cancelled)"));
}

TEST_F(UpdateServiceClientTest, DownloadIntoAFileThatCannotBeCreatedIsADownloadError) {
  Service->Script({{"/update/download", {{200, package}}}});
  auto client = NewClient();
  // The folder does not exist, so the file cannot be created and the client fails before it sends
  // any request.
  EXPECT_EQ(client->Download(ProgramDownloadPath, "", Dir.Path() / "missing" / "s.exe", 20000, Md5OfBytes(package), "", Log),
            TDownloadResult::TransferFailed);
  std::vector<std::string> messages = Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_THAT(messages[1], HasSubstr("-> Download error (Exception: Cannot create the file "));
  EXPECT_TRUE(Service->Requests().empty());
}

} // namespace
