#pragma once
// The test build of the library OvraCfgU (built from the same sources plus
// TestServiceHook.cpp): when it is loaded it points its own copy of the update-service client
// at the address and CA file named by these environment variables, so tests can run it against
// the HTTPS double. The library that ships has no such hook and always asks the built-in
// service. Set the variables before the library is loaded.
#include "common/UpdateServiceClient.h"

#include <cstdlib>

inline constexpr const char* TestServiceUrlVariable = "OVRA_TEST_UPDATE_SERVICE_URL";
inline constexpr const char* TestServiceCaVariable = "OVRA_TEST_UPDATE_SERVICE_CA";

inline void PointTestLibraryAt(const TUpdateServiceSettings& settings) {
  setenv(TestServiceUrlVariable, settings.BaseAddress.c_str(), 1);
  setenv(TestServiceCaVariable, settings.TestCaFile.c_str(), 1);
}
