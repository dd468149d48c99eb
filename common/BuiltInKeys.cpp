/*
 * Hands out the one process-wide keys record, built on first call.
 */
#include "common/BuiltInKeys.h"

TBuiltInKeys& BuiltInKeys() {
  static TBuiltInKeys keys;
  return keys;
}
