/*
 * Opens a pseudo-terminal in raw mode and keeps both ends open: the master for the test's side,
 * and a slave descriptor so the slave path stays usable and its pending input can be counted.
 * ReadMaster collects bytes under one overall deadline.
 */
#include "tests/support/PtyPair.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace testsupport {

TPtyPair::TPtyPair() {
  char name[256];
  termios raw{};
  // Raw mode turns off echo and line editing, so the bytes pass between the two ends unchanged.
  cfmakeraw(&raw);
  if (openpty(&Master, &SlaveKeeper, name, &raw, nullptr) != 0)
    throw std::runtime_error("openpty failed");
  Slave = name;
}

TPtyPair::~TPtyPair() {
  close(SlaveKeeper);
  close(Master);
}

void TPtyPair::WriteMaster(const std::vector<uint8_t>& bytes) {
  if (write(Master, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    throw std::runtime_error("write to pty master failed");
}

std::vector<uint8_t> TPtyPair::ReadMaster(size_t count, int timeoutMs) {
  std::vector<uint8_t> bytes;
  // The deadline covers the whole read: with count 10 and 100 ms, if 4 bytes arrive after 30 ms,
  // the next poll waits at most about 70 ms more.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (bytes.size() < count) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      break;
    pollfd p{Master, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
      break;
    uint8_t buffer[512];
    // Each read asks for no more than the bytes still missing, so any surplus stays queued for the
    // next call.
    ssize_t n = read(Master, buffer, std::min(sizeof buffer, count - bytes.size()));
    if (n <= 0)
      break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  return bytes;
}

size_t TPtyPair::SlaveInputCount() const {
  int count = 0;
  // FIONREAD on the held slave descriptor gives the number of bytes queued for readers of the
  // slave.
  if (ioctl(SlaveKeeper, FIONREAD, &count) != 0)
    throw std::runtime_error("FIONREAD on the pty slave failed");
  return static_cast<size_t>(count);
}

} // namespace testsupport
