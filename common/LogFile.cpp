#include "common/LogFile.h"

#include "platform/AtomicFile.h"
#include "platform/Clock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
constexpr size_t BlockSize = 4096;

// A file descriptor closed at the end of its scope unless closed before, with its result.
class TFile {
public:
  explicit TFile(int fd) : Fd(fd) {}
  ~TFile() {
    if (Fd >= 0)
      ::close(Fd);
  }
  TFile(const TFile&) = delete;
  TFile& operator=(const TFile&) = delete;

  explicit operator bool() const { return Fd >= 0; }
  int Get() const { return Fd; }

  // Closing can report a failed delayed write, so it counts as part of writing.
  bool Close() {
    int fd = Fd;
    Fd = -1;
    return ::close(fd) == 0;
  }

private:
  int Fd;
};

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

ssize_t ReadSome(int fd, char* buffer, size_t size) {
  ssize_t n;
  do {
    n = ::read(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

// The entry for a message: the time stamp in front of the message's first character that is
// not a leading line feed (leading line feeds give blank lines before the entry), every later
// line indented under the message, and a closing line feed.
std::string BuildEntry(const platform::TLocalTime& t, std::string_view message) {
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "%02hu-%02hu %02hu:%02hu:%02hu  ", t.Month, t.Day, t.Hour, t.Minute,
                t.Second);
  const size_t indentation = std::strlen(prefix);

  size_t start = message.find_first_not_of('\n');
  if (start == std::string_view::npos)
    start = message.empty() ? 0 : message.size() - 1;
  std::string entry(message.substr(0, start));
  entry += prefix;
  for (size_t i = start; i < message.size(); ++i) {
    entry += message[i];
    if (message[i] == '\n' && i + 1 < message.size())
      entry.append(indentation, ' ');
  }
  entry += '\n';
  return entry;
}

// Appends the entry (behind a byte-order mark when the file is empty) and returns the file's
// size before it, or -1 when nothing was written. A failed write takes back what it added, so
// the file is never left with half an entry.
off_t AppendEntry(const std::string& path, std::string_view entry) {
  // Knowing whether we created the file tells how to take back a failed write.
  bool created = false;
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    created = fd >= 0;
  }
  TFile file(fd);
  if (!file)
    return -1;
  struct stat status;
  if (::fstat(file.Get(), &status) != 0) {
    if (created)
      ::unlink(path.c_str());
    return -1;
  }
  std::string bytes;
  if (status.st_size == 0)
    bytes = ByteOrderMark;
  bytes += entry;
  if (WriteAll(file.Get(), bytes) && file.Close())
    return status.st_size;
  if (created)
    ::unlink(path.c_str());
  else
    ::truncate(path.c_str(), status.st_size);
  return -1;
}

// Where the kept part of a log begins: behind the first line feed among the `count` bytes that
// is followed by a byte other than a blank, since continuation lines begin with blanks.
// -1 when there is no such line feed.
ssize_t FindEntryStart(const char* bytes, ssize_t count) {
  for (ssize_t i = 0; i + 1 < count; ++i)
    if (bytes[i] == '\n' && bytes[i + 1] != ' ')
      return i + 1;
  return -1;
}

// Appends the file's bytes from `offset` to its end.
bool ReadToEnd(int fd, off_t offset, std::string& bytes) {
  if (::lseek(fd, offset, SEEK_SET) != offset)
    return false;
  char block[BlockSize];
  for (;;) {
    ssize_t n = ReadSome(fd, block, sizeof block);
    if (n <= 0)
      return n == 0;
    bytes.append(block, static_cast<size_t>(n));
  }
}

// Cuts the log back as TLogFile::Trim describes.
void TrimFile(const std::string& fileName, int32_t maxSize, int32_t keepSize) {
  if (maxSize == 0 || keepSize < 0)
    return;
  TFile log(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat status;
  if (!log || ::fstat(log.Get(), &status) != 0 || status.st_size <= maxSize)
    return;
  // A size to keep beyond the start of the file cannot be sought to; the log stays.
  off_t keepFrom = status.st_size - keepSize;
  if (keepFrom < 0)
    return;
  std::string trimmed(ByteOrderMark);
  if (keepSize != 0) {
    char head[BlockSize];
    ssize_t n;
    do {
      n = ::pread(log.Get(), head, sizeof head, keepFrom);
    } while (n < 0 && errno == EINTR);
    ssize_t entryStart = n > 0 ? FindEntryStart(head, n) : -1;
    if (entryStart < 0 || !ReadToEnd(log.Get(), keepFrom + entryStart, trimmed))
      return;
  }
  // The trimmed copy replaces the log only once it is complete on disk; a failure leaves the
  // log as it was and is not reported, as logging never is.
  std::string ignored;
  platform::WriteFileAtomically(fileName, trimmed, ignored);
}

} // namespace

TLogFile::TLogFile(std::string fileName, int32_t maxSize, int32_t keepSize, bool trimEnabled)
    : FileName(std::move(fileName)), MaxSize(maxSize), KeepSize(keepSize), TrimEnabled(trimEnabled) {
  std::filesystem::path folder = std::filesystem::path(FileName).parent_path();
  std::error_code ignored;
  if (!folder.empty())
    std::filesystem::create_directories(folder, ignored);
}

void TLogFile::WriteV(std::string_view format, TFormatArgs args) noexcept {
  try {
    std::string entry = BuildEntry(platform::LocalTime(), FormatTextV(format, args));
    off_t sizeBefore = AppendEntry(FileName, entry);
    if (sizeBefore >= 0 && TrimEnabled && sizeBefore > MaxSize)
      Trim();
  } catch (...) {
    // Logging must not disturb its caller; the entry is lost.
  }
}

void TLogFile::Trim() noexcept {
  try {
    TrimFile(FileName, MaxSize, KeepSize);
  } catch (...) {
    // Only the temporary file's name is allocated; without it nothing was touched.
  }
}