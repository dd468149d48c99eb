/*
 * Provides per-user named mutexes as flock locks on files in a private runtime folder. RuntimeDir
 * prefers $XDG_RUNTIME_DIR and otherwise uses a /tmp folder that PrivateFolderOrFallback has
 * checked or replaced. LockFilePath maps a name into that folder. TryLock opens the file and takes
 * a non-blocking exclusive lock, keeping the descriptor open as the hold, and Unlock or the
 * destructor closes it.
 */
#include "platform/NamedMutex.h"

#include "platform/DebugOutput.h"
#include "platform/SystemError.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool IsPrivateFolder(const std::string& path) {
  struct stat info {};
  // The 07777 mask keeps the setuid, setgid and sticky bits in the test, so a folder with mode
  // 01700, for example, fails.
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() &&
         (info.st_mode & 07777) == 0700;
}

std::string PrivateFolderOrFallback(const std::string& path) {
  // EEXIST means something is already at the path; it is then checked by IsPrivateFolder before it
  // is used.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    DebugOutput("Runtime folder " + path + " cannot be made: " + SystemErrorText(errno));
  } else if (IsPrivateFolder(path)) {
    return path;
  } else {
    DebugOutput("Runtime folder " + path +
                " refused: it is not a folder of this user with mode 0700; a private one is used instead");
  }
  // mkdtemp rewrites the six X characters in place, which is why the string's own buffer is
  // passed.
  std::string fallback = path + "-XXXXXX";
  if (!::mkdtemp(fallback.data())) {
    DebugOutput("Private runtime folder cannot be made: " + SystemErrorText(errno));
    return {};
  }
  return fallback;
}

std::string RuntimeDir() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg && *xdg == '/')
    return xdg;
  // Chosen once, so that the locks and the mailbox of this process stay in one folder.
  static const std::string fallback = PrivateFolderOrFallback("/tmp/ovra-" + std::to_string(getuid()));
  return fallback;
}

std::string TNamedMutex::LockFilePath(const std::string& name) {
  // A name may hold any character; keep the file name plain.
  std::string file;
  for (char c : name)
    file += (c == '/' || c == '\\' || c == ' ') ? '_' : c;
  const std::string dir = RuntimeDir();
  return dir.empty() ? std::string() : dir + "/" + file + ".lock";
}

TNamedMutex::TNamedMutex(const std::string& name) : Path(LockFilePath(name)) {}

TNamedMutex::~TNamedMutex() { Unlock(); }

bool TNamedMutex::TryLock() {
  // A mutex this object already holds reports success without opening the file again.
  if (Fd >= 0)
    return true;
  if (Path.empty()) {
    SetLastSystemError(ENOENT);
    return false;
  }
  int fd = ::open(Path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    SetLastSystemError(errno);
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    SetLastSystemError(errno);
    ::close(fd);
    return false;
  }
  Fd = fd;
  return true;
}

void TNamedMutex::Unlock() {
  if (Fd < 0)
    return;
  ::close(Fd);
  // Closing the descriptor drops the flock taken on it, and -1 marks the mutex as not held.
  Fd = -1;
}

} // namespace platform
