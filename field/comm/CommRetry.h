#pragma once
// Most requests of the program are tried up to three times.
#include "field/comm/ModbusClient.h"

// Sends a request until it succeeds, the port fails (another try cannot mend that) or the
// tries are used up; the result of the last try.
template <class TRequest>
TCommResult SendWithRetries(TRequest&& request, int tries = 3) {
  TCommResult result = commresult::Success;
  for (int i = 0; i < tries; ++i) {
    result = request();
    if (result == commresult::Success || commresult::IsPortFailure(result)) break;
  }
  return result;
}
