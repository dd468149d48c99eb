/*
 * Replaces a file's content through a temporary sibling. It creates any missing folders, makes a
 * unique temporary beside the target with mkstemp, sets its mode, writes every byte, fsyncs when
 * asked to, closes it and renames it over the target. Any failure removes the temporary and
 * reports the first error, so the target is left as it was.
 */
#include "platform/AtomicFile.h"

#include "platform/SystemError.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// The process's umask, read without changing it (umask() itself sets it, which would race
// with other threads creating files).
mode_t CurrentUmask() {
  // The kernel gives the mask in octal, so a line "Umask:\t0022" parses as 022; stoul skips the
  // tab before the digits.
  std::ifstream status("/proc/self/status");
  constexpr std::string_view key = "Umask:";
  for (std::string line; std::getline(status, line);)
    if (line.compare(0, key.size(), key) == 0)
      return static_cast<mode_t>(std::stoul(line.substr(key.size()), nullptr, 8));
  return 022;
}

} // namespace

bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string& error, TFileReaders readers,
                         TFileFlush flush) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path target(path);
  if (target.has_parent_path())
    fs::create_directories(target.parent_path(), ec);
  if (ec) {
    error = "Cannot create folder " + target.parent_path().string() + ": " + ec.message();
    return false;
  }
  // mkstemp replaces the six X with a unique suffix and creates the file with mode 0600, which is
  // already the Owner mode. Being in the target's folder keeps the rename within one file system.
  std::string temporary = path + ".XXXXXX";
  int fd = mkstemp(temporary.data());
  if (fd < 0) {
    error = "Cannot create " + temporary + ": " + SystemErrorText(errno);
    return false;
  }
  int modeError = 0;
  if (readers == TFileReaders::ByUmask && ::fchmod(fd, 0666 & ~CurrentUmask()) != 0)
    modeError = errno;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    done += static_cast<size_t>(n);
  }
  // A mode error comes first. After that, a short write keeps the errno of the failed write, or
  // EIO when write returned 0 and set none.
  int writeError = modeError ? modeError : done == bytes.size() ? 0 : (errno ? errno : EIO);
  if (!writeError && flush == TFileFlush::ToDisk && fsync(fd) != 0)
    writeError = errno;
  ::close(fd);
  if (!writeError && std::rename(temporary.c_str(), path.c_str()) != 0)
    writeError = errno;
  if (writeError) {
    ::unlink(temporary.c_str());
    error = "Cannot write " + path + ": " + SystemErrorText(writeError);
    return false;
  }
  return true;
}

} // namespace platform
