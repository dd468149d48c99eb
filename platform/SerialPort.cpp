#include "platform/SerialPort.h"

#include "platform/SystemError.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

int MsUntil(SteadyClock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits until the descriptor is ready for the given event or the deadline passes.
bool WaitReady(int fd, short events, SteadyClock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int n = poll(&p, 1, MsUntil(deadline));
    if (n > 0)
      return true;
    if (n == 0)
      return false;
    if (errno != EINTR)
      return false;
  }
}

} // namespace

TSerialPort::~TSerialPort() { Close(); }

std::string TSerialPort::DevicePath(const std::string& name) {
  return name.find('/') == std::string::npos ? "/dev/" + name : name;
}

bool TSerialPort::Open(const std::string& name) {
  Close();
  int fd = ::open(DevicePath(name).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    SetLastSystemError(errno);
    return false;
  }
  // TIOCEXCL stops other opens of the tty, except by root; the lock covers root as well.
  if (ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY) {
    SetLastSystemError(errno);
    ::close(fd);
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    SetLastSystemError(errno == EWOULDBLOCK ? EBUSY : errno);
    ::close(fd);
    return false;
  }
  Fd = fd;
  SetLastSystemError(0);
  return true;
}

bool TSerialPort::ReadSettings() {
  if (tcgetattr(Fd, &Settings) != 0) {
    SetLastSystemError(errno);
    return false;
  }
  return true;
}

bool TSerialPort::ApplySettings() {
  termios t = Settings;
  cfmakeraw(&t);
  t.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS | CSIZE);
  t.c_cflag |= CS8 | CREAD | CLOCAL;
  t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (cfsetispeed(&t, B38400) != 0 || cfsetospeed(&t, B38400) != 0 || tcsetattr(Fd, TCSANOW, &t) != 0) {
    SetLastSystemError(errno);
    return false;
  }
  // DTR and RTS on; a pseudo-terminal has no modem lines, which is not an error.
  int lines = TIOCM_DTR | TIOCM_RTS;
  if (ioctl(Fd, TIOCMBIS, &lines) != 0 && errno != ENOTTY && errno != EINVAL) {
    SetLastSystemError(errno);
    return false;
  }
  return true;
}

void TSerialPort::Close() {
  if (Fd < 0)
    return;
  ioctl(Fd, TIOCNXCL);
  ::close(Fd); // releases the lock too
  Fd = -1;
}

bool TSerialPort::Purge() {
  if (tcflush(Fd, TCIOFLUSH) != 0) {
    SetLastSystemError(errno);
    return false;
  }
  return true;
}

long TSerialPort::Write(const uint8_t* data, size_t count) {
  auto deadline = SteadyClock::now() +
                  std::chrono::milliseconds(WriteTimeoutConstantMs + WriteTimeoutPerByteMs * count);
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::write(Fd, data + done, count - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && errno != EAGAIN) {
      SetLastSystemError(errno);
      break;
    }
    if (!WaitReady(Fd, POLLOUT, deadline)) {
      SetLastSystemError(ETIMEDOUT);
      break;
    }
  }
  return done == 0 && count > 0 ? -1 : static_cast<long>(done);
}

size_t TSerialPort::Read(uint8_t* buffer, size_t count, unsigned totalTimeoutMs) {
  auto deadline = SteadyClock::now() + std::chrono::milliseconds(totalTimeoutMs);
  size_t done = 0;
  // A tty read returns what has arrived so far, so gather until all is in.
  while (done < count) {
    if (!WaitReady(Fd, POLLIN, deadline))
      break;
    ssize_t n = ::read(Fd, buffer + done, count - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
      continue;
    // End of file or a hung-up line: nothing more will come before the deadline.
    SetLastSystemError(n < 0 ? errno : EIO);
    break;
  }
  return done;
}

} // namespace platform
