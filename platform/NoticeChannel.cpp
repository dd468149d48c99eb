/*
 * Passes small notices between running instances of the program over Unix seqpacket sockets in a
 * private notices folder. A receiver makes a TNoticeMailbox, calls Open to bind and listen, and
 * calls SetCaption to write a caption file beside the socket. It then accepts connections, reads
 * one notice from each with ReadNotice and answers with Finish. A sender lists the live mailboxes
 * of a window class with FindNoticeTargets, which deletes those of dead processes, and calls
 * SendNotice, which sends a header plus data and waits for a four-byte answer. Both ends check
 * that the peer runs as the same user.
 */
#include "platform/NoticeChannel.h"

#include "platform/AtomicFile.h"
#include "platform/DebugOutput.h"
#include "platform/NamedMutex.h"
#include "platform/SystemError.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {
namespace fs = std::filesystem;
namespace {

// Every message starts with its kind and the size of its data.
struct THeader {
  uint32_t Kind;
  uint32_t Size;
};
constexpr size_t MaxNoticeSize = 4096;
const char* const SocketSuffix = ".sock";
const char* const CaptionSuffix = ".caption";

bool MakeAddress(const std::string& path, sockaddr_un& address) {
  // sun_path must also hold the terminating null, hence the >= test.
  if (path.size() >= sizeof address.sun_path)
    return false;
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool PeerIsSameUser(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  // SO_PEERCRED gives the credentials of the process at the other end; a failed query counts as a
  // different user.
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && credentials.uid == getuid();
}

int MsUntil(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // Clamps to 0 past the deadline, so poll returns at once instead of waiting without limit on a
  // negative timeout.
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

bool WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int n = poll(&p, 1, MsUntil(deadline));
    if (n > 0)
      return (p.revents & events) != 0;
    // A signal retries poll with the time still left; a timeout or any other error gives false.
    if (n == 0 || errno != EINTR)
      return false;
  }
}

// "<class>-<pid>-<serial>.sock": the owner's process id tells a dead mailbox.
bool OwnerIsDead(const std::string& fileName) {
  // Example: "main-1234-0.sock" has dashes at 4 and 9, and strtol reads 1234 after the first one.
  size_t first = fileName.find('-');
  size_t second = fileName.find('-', first + 1);
  if (first == std::string::npos || second == std::string::npos)
    return false;
  pid_t pid = static_cast<pid_t>(std::strtol(fileName.c_str() + first + 1, nullptr, 10));
  // Signal 0 only probes for the process: ESRCH means none exists, while other failures such as
  // EPERM count as alive.
  return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH;
}

std::string ReadCaption(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string caption;
  std::getline(in, caption, '\0');
  return caption;
}

} // namespace

std::string NoticeDir() {
  const std::string runtime = RuntimeDir();
  if (runtime.empty())
    return {};
  std::string dir = runtime + "/notices";
  // The mkdir result is ignored because IsPrivateFolder decides for both a new and an existing
  // folder.
  mkdir(dir.c_str(), 0700);
  if (!IsPrivateFolder(dir)) {
    DebugOutput("Notice folder " + dir + " refused: it is not a folder of this user with mode 0700");
    return {};
  }
  return dir;
}

TNoticeMailbox::TNoticeMailbox(const std::string& windowClass, const std::string& dir) : Dir(dir), Class(windowClass) {
  static std::atomic<unsigned> serial{0};
  std::string base = Dir + "/" + Class + "-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
  Path = base + SocketSuffix;
  CaptionPath = base + CaptionSuffix;
}

TNoticeMailbox::~TNoticeMailbox() {
  if (Listener >= 0) {
    ::close(Listener);
    ::unlink(Path.c_str());
  }
  ::unlink(CaptionPath.c_str());
}

bool TNoticeMailbox::Open(std::string& error) {
  if (Dir.empty()) {
    error = "No private folder for the notice socket";
    return false;
  }
  sockaddr_un address;
  if (!MakeAddress(Path, address)) {
    error = "Socket path too long: " + Path;
    return false;
  }
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = "Cannot create notice socket: " + SystemErrorText(errno);
    return false;
  }
  ::unlink(Path.c_str());
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || chmod(Path.c_str(), 0600) != 0 ||
      listen(fd, 16) != 0) {
    error = "Cannot open notice socket " + Path + ": " + SystemErrorText(errno);
    ::close(fd);
    return false;
  }
  Listener = fd;
  return true;
}

void TNoticeMailbox::SetCaption(const std::string& caption) {
  std::string error;
  // A sender without a caption skips us. The caption describes this running window only, so
  // it is not flushed to disk: that would cost the start-up a few milliseconds (the caption is
  // written when the window is made and again when the language is chosen) for a file whose
  // owner is gone after a power cut anyway.
  WriteFileAtomically(CaptionPath, caption, error, TFileReaders::Owner, TFileFlush::None);
}

std::vector<int> TNoticeMailbox::AcceptConnections() {
  std::vector<int> connections;
  for (;;) {
    // On the non-blocking listener accept4 fails with EAGAIN once the queue is empty, which ends
    // the loop; the caller then owns each descriptor.
    int fd = accept4(Listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
      break;
    connections.push_back(fd);
  }
  return connections;
}

// Refused closes fd; Pending and Notice leave it open, for a retry or for Finish.
TNoticeMailbox::TReadResult TNoticeMailbox::ReadNotice(int fd, TNotice& notice) {
  if (!PeerIsSameUser(fd)) {
    ::close(fd);
    return TReadResult::Refused;
  }
  // The buffer holds one byte more than the largest message. A longer packet is cut to the
  // buffer's size, so its header's Size no longer matches the bytes read.
  uint8_t buffer[sizeof(THeader) + MaxNoticeSize + 1];
  ssize_t n = recv(fd, buffer, sizeof buffer, 0);
  if (n < 0 && (errno == EAGAIN || errno == EINTR))
    return TReadResult::Pending;
  THeader header{};
  if (n >= static_cast<ssize_t>(sizeof header))
    std::memcpy(&header, buffer, sizeof header);
  // Example: n = 13 with Size 5 passes, while a short read, an error or Size 6 is refused.
  if (n < static_cast<ssize_t>(sizeof header) || header.Size != n - sizeof header) {
    ::close(fd);
    return TReadResult::Refused;
  }
  notice.Kind = header.Kind;
  notice.Data.assign(buffer + sizeof header, buffer + n);
  return TReadResult::Notice;
}

void TNoticeMailbox::Finish(int fd, int32_t answer) {
  // The answer is sent without blocking and without SIGPIPE if the sender is gone, and a failed
  // send goes unreported.
  send(fd, &answer, sizeof answer, MSG_NOSIGNAL | MSG_DONTWAIT);
  ::close(fd);
}

std::vector<TNoticeTarget> FindNoticeTargets(const std::string& windowClass, const std::string& dir) {
  std::vector<TNoticeTarget> targets;
  std::error_code ec;
  // A missing folder sets ec and yields no entries instead of throwing.
  for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec)) {
    std::string name = entry.path().filename().string();
    if (name.rfind(windowClass + "-", 0) != 0 || entry.path().extension() != SocketSuffix)
      continue;
    fs::path caption = entry.path();
    caption.replace_extension(CaptionSuffix);
    if (OwnerIsDead(name)) {
      fs::remove(entry.path(), ec);
      fs::remove(caption, ec);
      continue;
    }
    targets.push_back({entry.path().string(), ReadCaption(caption)});
  }
  std::sort(targets.begin(), targets.end(),
            [](const TNoticeTarget& a, const TNoticeTarget& b) { return a.SocketPath < b.SocketPath; });
  return targets;
}

bool SendNotice(const std::string& socketPath, uint32_t kind, const void* data, size_t size, unsigned timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  sockaddr_un address;
  if (size > MaxNoticeSize || !MakeAddress(socketPath, address))
    return false;
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return false;
  bool delivered = false;
  int connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  // connected == 0 is tested before errno is read. A connect still in progress completes while
  // POLLOUT is awaited up to the deadline.
  if (connected == 0 || errno == EINPROGRESS || errno == EAGAIN)
    connected = WaitFor(fd, POLLOUT, deadline) ? 0 : -1;
  if (connected == 0 && PeerIsSameUser(fd)) {
    std::vector<uint8_t> message(sizeof(THeader) + size);
    THeader header{kind, static_cast<uint32_t>(size)};
    std::memcpy(message.data(), &header, sizeof header);
    if (size)
      std::memcpy(message.data() + sizeof header, data, size);
    int32_t answer = 0;
    // Delivery counts only once the whole message is sent and the four-byte answer arrives before
    // the deadline; the answer's value is not returned.
    delivered = send(fd, message.data(), message.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(message.size()) &&
                WaitFor(fd, POLLIN, deadline) && recv(fd, &answer, sizeof answer, 0) == sizeof answer;
  }
  ::close(fd);
  return delivered;
}

} // namespace platform
