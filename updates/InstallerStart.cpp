/*
 * Starts an installer of the local repository only after checking the very file it will run. The
 * index beside the installer gives the expected MD5, and the file is opened without following a
 * link. It is then hashed through /proc/self/fd and started from the same descriptor, which
 * TFdCloser closes on every return.
 */
#include "updates/InstallerStart.h"

#include "common/AsciiCase.h"
#include "common/Md5.h"
#include "platform/ProcessStart.h"
#include "updates/RepositoryIndex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Closes the descriptor on every way out.
class TFdCloser {
public:
  explicit TFdCloser(int fd) : Fd(fd) {}
  ~TFdCloser() {
    if (Fd >= 0)
      ::close(Fd);
  }
  TFdCloser(const TFdCloser&) = delete;
  TFdCloser& operator=(const TFdCloser&) = delete;

private:
  int Fd;
};

} // namespace

bool StartVerifiedInstaller(const std::string& path, const std::vector<std::string>& arguments, std::string& error) {
  const fs::path file(path);
  const TRepositoryIndex index = TRepositoryIndex::Load((file.parent_path() / RepositoryIndexName).string());
  const std::string expected = index.Value(file.filename().string(), HashKey);
  if (expected.empty()) {
    error = "the installer is not in the repository index";
    return false;
  }
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  TFdCloser closer(fd);
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    error = "the installer is not a regular file";
    return false;
  }
  // Through the descriptor: the same file that is run below, whatever happens to the name.
  const std::string actual = Md5OfFile("/proc/self/fd/" + std::to_string(fd));
  // A digest that could not be computed is empty and counts as a mismatch.
  if (actual.empty() || !EqualsIgnoringAsciiCase(actual, expected)) {
    error = "the installer has changed since it was checked";
    return false;
  }
  // A downloaded file has no execute permission yet; its owner may run it.
  if ((status.st_mode & S_IXUSR) == 0 && ::fchmod(fd, status.st_mode | S_IXUSR) != 0) {
    error = std::strerror(errno);
    return false;
  }
  // argv[0] is the path itself; the given arguments follow it.
  std::vector<std::string> argv{path};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return platform::StartDetachedFromDescriptor(fd, argv, error);
}
