/*
 * Keeps one process-wide copy of the access codes behind a mutex. Readers get a copy, and codes of
 * the wrong length are refused.
 */
#include "field/comm/AccessCodes.h"

#include <mutex>

namespace {

std::mutex mutex;
TAccessCodes current;

} // namespace

TAccessCodes GetAccessCodes() {
  std::lock_guard lock(mutex);
  return current;
}

bool SetAccessCodes(const TAccessCodes& codes) {
  if (codes.Factory.size() != TAccessCodes::AccessCodeLength ||
      codes.Private.size() != TAccessCodes::AccessCodeLength)
    return false;
  std::lock_guard lock(mutex);
  current = codes;
  return true;
}
