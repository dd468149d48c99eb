#include "platform/ProcessStart.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace platform {

namespace {

void WriteErrnoAndExit(int pipeFd) {
  const int code = errno;
  [[maybe_unused]] ssize_t written = ::write(pipeFd, &code, sizeof code);
  _exit(127);
}

} // namespace

bool StartDetachedFromDescriptor(int fd, const std::vector<std::string>& argv, std::string& error) {
  std::vector<char*> args;
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  // The started program reports a failed exec through the pipe; a successful exec closes the
  // writing end (close-on-exec), so the parent reads nothing.
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    return false;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    error = std::strerror(errno);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return false;
  }
  if (child == 0) {
    // Only async-signal-safe calls from here on. The middle process exits at once, so the
    // program is adopted by the system and never waits as a zombie of ours.
    ::close(pipeFds[0]);
    ::setsid();
    const pid_t grandChild = ::fork();
    if (grandChild < 0)
      WriteErrnoAndExit(pipeFds[1]);
    if (grandChild > 0)
      _exit(0);
    // A script's interpreter opens the file again through /dev/fd, so the descriptor must
    // survive the exec.
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0 || ::fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC) != 0)
      WriteErrnoAndExit(pipeFds[1]);
    ::fexecve(fd, args.data(), environ);
    WriteErrnoAndExit(pipeFds[1]);
  }
  ::close(pipeFds[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int code = 0;
  ssize_t got;
  while ((got = ::read(pipeFds[0], &code, sizeof code)) < 0 && errno == EINTR) {
  }
  ::close(pipeFds[0]);
  if (got > 0) {
    error = std::strerror(code);
    return false;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    error = "the program could not be started";
    return false;
  }
  return true;
}

} // namespace platform
