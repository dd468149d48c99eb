/*
 * Routes debug lines either to a test sink, called under a mutex so it cannot be swapped mid-call,
 * or to standard error through one write loop that retries on EINTR and stops on any other
 * failure.
 */
#include "platform/DebugOutput.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace platform {

namespace {

std::mutex sinkLock;
std::function<void(const std::string&)> sink;

} // namespace

void DebugOutput(std::string_view line) {
  std::string text(line);
  {
    std::lock_guard<std::mutex> guard(sinkLock);
    // A sink must not call DebugOutput itself, since the mutex is not recursive.
    if (sink) {
      sink(text);
      return;
    }
  }
  text += '\n';
  const char* bytes = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t written = ::write(STDERR_FILENO, bytes, left);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return;
    bytes += written;
    left -= static_cast<size_t>(written);
  }
}

void SetDebugOutputSink(std::function<void(const std::string&)> newSink) {
  std::lock_guard<std::mutex> guard(sinkLock);
  sink = std::move(newSink);
}

} // namespace platform
