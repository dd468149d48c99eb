#include "platform/SystemError.h"

#include <cstring>

namespace platform {
namespace {
thread_local int lastError = 0;
}

void SetLastSystemError(int code) { lastError = code; }

int LastSystemError() { return lastError; }

std::string LastSystemErrorText() { return lastError ? SystemErrorText(lastError) : std::string(); }

std::string SystemErrorText(int code) {
  char buffer[256];
  // GNU strerror_r returns the text, which may or may not be in the buffer.
  return strerror_r(code, buffer, sizeof buffer);
}

} // namespace platform
