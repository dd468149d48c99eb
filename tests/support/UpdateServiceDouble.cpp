/*
 * Runs the Python HTTPS double as a child process and talks to it only through files in the
 * object's own temporary folder. The double writes "port" once it listens and appends the requests
 * it records to "requests.jsonl", and Script writes "script.json" for it. Each Script raises a
 * generation number that goes into the script, and Requests keeps only records with the current
 * generation, so requests answered under an earlier script drop out. Bodies cross these files as
 * lowercase hex. The certificates are made once per program by a separate "certs" run of the same
 * script.
 */
#include "tests/support/UpdateServiceDouble.h"

#include "common/AsciiCase.h"
#include "platform/ThreadStopMark.h"
#include "tests/support/WaitFor.h"

#include <nlohmann/json.hpp>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <future>
#include <stdexcept>
#include <thread>

// The child process gets this process's environment unchanged.
extern char** environ;

namespace testsupport {
namespace {

// Starts the double's script with the arguments; the process id.
pid_t SpawnDouble(std::vector<std::string> arguments) {
  // The interpreter becomes argv[0] and is also the path posix_spawn runs; the script and its
  // arguments follow it.
  arguments.insert(arguments.begin(), {OVRA_TEST_PYTHON3, OVRA_TEST_UPDATE_SERVICE_DOUBLE});
  std::vector<char*> argv;
  // argv points into the strings of the local copy `arguments`, which outlives the spawn.
  for (std::string& argument : arguments)
    argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn returns an error number instead of setting errno; any nonzero value means no
  // process was started.
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("cannot start the update service double");
  return pid;
}

int WaitForExit(pid_t pid) {
  int status = 0;
  // Retries only while a signal interrupts waitpid; any other failure returns status 0.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

std::string Hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char c : bytes) {
    // Each byte becomes two lowercase digits, high nibble first: 0xE9 gives "e9".
    text += digits[c >> 4];
    text += digits[c & 0x0F];
  }
  return text;
}

std::string Unhex(std::string_view text) {
  std::string bytes;
  // Takes two digits at a time, so an odd last digit is dropped; std::stoi throws on text that is
  // not hex.
  for (size_t i = 0; i + 1 < text.size(); i += 2)
    bytes += static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16));
  return bytes;
}

// The certificates of the test program, removed at its exit.
struct TCertificates {
  TTempDir Dir;
  TCertificates() {
    // The certs run must exit normally with code 0; a nonzero code or death by a signal throws.
    if (int status = WaitForExit(SpawnDouble({"certs", Dir.Path().string()})); !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      throw std::runtime_error("the update service double could not make its certificates");
  }
};

} // namespace

std::string TRecordedRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : Headers)
    if (EqualsIgnoringAsciiCase(key, name))
      return value;
  return std::string();
}

bool TRecordedRequest::HasHeader(std::string_view name) const {
  for (const auto& header : Headers)
    if (EqualsIgnoringAsciiCase(header.first, name))
      return true;
  return false;
}

const std::filesystem::path& TUpdateServiceDouble::CertificateDir() {
  // A function-local static is made on first use, once even with several threads, and destroyed at
  // program exit, which removes its folder through TTempDir.
  static TCertificates certificates;
  return certificates.Dir.Path();
}

TUpdateServiceDouble::TUpdateServiceDouble(TServerCertificate certificate) {
  const char* name = certificate == TServerCertificate::Trusted     ? "server"
                     : certificate == TServerCertificate::OtherHost ? "otherhost"
                                                                     : "rogue";
  const std::filesystem::path certs = CertificateDir();
  // Writes an empty script before the double starts, so script.json already exists and Generation
  // is 1 from the first request on.
  Script({});
  Pid = SpawnDouble({"serve", "--cert", (certs / (std::string(name) + ".pem")).string(), "--key",
                     (certs / (std::string(name) + ".key")).string(), "--dir", Dir.Path().string()});
  // The double writes its port once it listens; a loaded machine may take seconds for that.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream portFile(Dir.Path() / "port");
    // The port file may be missing or not yet written; then the read fails and the loop tries
    // again 10 ms later.
    if (portFile >> Port)
      return;
    int status = 0;
    // WNOHANG reaps the child only if it has already ended; Pid is cleared so the destructor does
    // not signal a reaped process id.
    if (waitpid(Pid, &status, WNOHANG) == Pid) {
      Pid = -1;
      throw std::runtime_error("the update service double ended at its start");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A constructor that throws never runs the destructor, so the child is killed and reaped here.
  kill(Pid, SIGKILL);
  WaitForExit(Pid);
  throw std::runtime_error("the update service double did not start");
}

TUpdateServiceDouble::~TUpdateServiceDouble() {
  // Pid is -1 when the start failed, so no process is signalled then.
  if (Pid > 0) {
    kill(Pid, SIGTERM);
    WaitForExit(Pid);
  }
}

std::string TUpdateServiceDouble::BaseAddress() const { return "https://127.0.0.1:" + std::to_string(Port) + "/"; }

TUpdateServiceSettings TUpdateServiceDouble::Settings() const {
  TUpdateServiceSettings settings;
  settings.BaseAddress = BaseAddress();
  settings.ConnectTimeoutMs = 5000;
  settings.ReadTimeoutMs = 5000;
  settings.TestCaFile = (CertificateDir() / "ca.pem").string();
  return settings;
}

void TUpdateServiceDouble::Script(const std::map<std::string, std::vector<TScriptedReply>>& replies) {
  nlohmann::json paths = nlohmann::json::object();
  for (const auto& [path, list] : replies) {
    nlohmann::json entries = nlohmann::json::array();
    for (const TScriptedReply& reply : list) {
      // The body goes as hex so that any bytes, above 0x7F too, fit in a JSON string.
      nlohmann::json entry{{"status", reply.Status}, {"body_hex", Hex(reply.Body)}, {"chunked", reply.Chunked},
                           {"reset", reply.Reset},   {"stall_ms", reply.StallMs},
                           {"trickle_ms", reply.TrickleMs}};
      nlohmann::json headers = nlohmann::json::array();
      for (const auto& [key, value] : reply.Headers)
        headers.push_back({key, value});
      entry["headers"] = headers;
      // -1 means the feature is off, and the key is then left out of the entry.
      if (reply.ResetAfter >= 0)
        entry["reset_after"] = reply.ResetAfter;
      if (reply.StallAfter >= 0)
        entry["stall_after"] = reply.StallAfter;
      entries.push_back(entry);
    }
    paths[path] = entries;
  }
  ++Generation;
  const std::filesystem::path script = Dir.Path() / "script.json";
  {
    // Written to a .tmp file and then renamed, so the double never reads a half-written script; on
    // POSIX a rename replaces the target in one step.
    std::ofstream out(script.string() + ".tmp", std::ios::trunc);
    out << nlohmann::json{{"generation", Generation}, {"paths", paths}}.dump();
  }
  std::filesystem::rename(script.string() + ".tmp", script);
}

TScriptedReply HeldBackReply(std::string body) {
  TScriptedReply reply(200, std::move(body));
  // StallAfter 0 with StallMs 30000: the headers are sent, then nothing of the body for 30 s.
  reply.StallAfter = 0;
  reply.StallMs = 30000;
  return reply;
}

std::chrono::steady_clock::duration StopOnceHeld(const TUpdateServiceDouble& service,
                                                 const std::function<void()>& call) {
  platform::TThreadStopMark mark;
  std::promise<void> armed;
  std::thread caller([&] {
    // Arm runs on the caller's thread before `armed` is set, so the main thread's Raise cannot
    // come before Arm.
    mark.Arm();
    armed.set_value();
    call();
    mark.Disarm();
  });
  armed.get_future().wait();
  // After 10 s without a request this returns false and the mark is raised anyway; the timing then
  // starts late.
  service.WaitForARequest();
  const auto asked = std::chrono::steady_clock::now();
  mark.Raise();
  caller.join();
  return std::chrono::steady_clock::now() - asked;
}

bool TUpdateServiceDouble::WaitForARequest() const {
  // Uses WaitFor's default limit of 10 s.
  return WaitFor([this] { return !Requests().empty(); });
}

std::vector<TRecordedRequest> TUpdateServiceDouble::Requests() const {
  std::vector<TRecordedRequest> requests;
  std::ifstream in(Dir.Path() / "requests.jsonl");
  std::string line;
  while (std::getline(in, line)) {
    // Parsing without exceptions turns a line still being appended into a discarded value, which
    // is skipped like lines of another generation.
    nlohmann::json entry = nlohmann::json::parse(line, nullptr, false);
    if (entry.is_discarded() || entry.value("generation", -1) != Generation)
      continue;
    TRecordedRequest request;
    request.Method = entry.value("method", "");
    request.Path = entry.value("path", "");
    // Each header is a two-element array of name and value; at() throws when one is shorter.
    for (const auto& header : entry.value("headers", nlohmann::json::array()))
      request.Headers.emplace_back(header.at(0).get<std::string>(), header.at(1).get<std::string>());
    request.Body = Unhex(entry.value("body_hex", ""));
    requests.push_back(std::move(request));
  }
  return requests;
}

} // namespace testsupport
