#include "platform/NamedMutex.h"

#include "platform/SystemError.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::string RuntimeDir() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg && *xdg == '/')
    return xdg;
  std::string dir = "/tmp/ovra-" + std::to_string(getuid());
  mkdir(dir.c_str(), 0700);
  return dir;
}

std::string TNamedMutex::LockFilePath(const std::string& name) {
  // A name may hold any character; keep the file name plain.
  std::string file;
  for (char c : name)
    file += (c == '/' || c == '\\' || c == ' ') ? '_' : c;
  return RuntimeDir() + "/" + file + ".lock";
}

TNamedMutex::TNamedMutex(const std::string& name) : Path(LockFilePath(name)) {}

TNamedMutex::~TNamedMutex() { Unlock(); }

bool TNamedMutex::TryLock() {
  if (Fd >= 0)
    return true;
  int fd = ::open(Path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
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
  Fd = -1;
}

} // namespace platform
