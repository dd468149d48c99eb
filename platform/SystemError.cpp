#include "platform/SystemError.h"

#include <cerrno>
#include <cstring>

namespace platform {
namespace {
thread_local int lastError = 0;
// The dynamic loader's own text for the last error, when the loader recorded it.
thread_local std::string lastLoaderText;
} // namespace

void SetLastSystemError(int code) {
  lastError = code;
  lastLoaderText.clear();
}

void SetLastLoaderError(const char* dlerrorText) {
  lastError = ELIBACC;
  lastLoaderText = dlerrorText ? dlerrorText : "";
}

int LastSystemError() { return lastError; }

std::string LastSystemErrorText() {
  if (!lastLoaderText.empty())
    return lastLoaderText;
  return lastError ? SystemErrorText(lastError) : std::string();
}

std::string SystemErrorText(int code) {
  char buffer[256];
  // GNU strerror_r returns the text, which may or may not be in the buffer.
  return strerror_r(code, buffer, sizeof buffer);
}

} // namespace platform
