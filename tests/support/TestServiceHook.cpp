// Only in the test build of OvraCfgU (see TestLibrary.h): at load, the library's own copy of
// the update-service settings is pointed at the tests' HTTPS double.
#include "tests/support/TestLibrary.h"

namespace {

struct TTestServiceHook {
  TTestServiceHook() {
    const char* url = std::getenv(TestServiceUrlVariable);
    const char* ca = std::getenv(TestServiceCaVariable);
    if (!url || !ca)
      return;
    TUpdateServiceSettings settings = DefaultUpdateServiceSettings();
    settings.BaseAddress = url;
    settings.TestCaFile = ca;
    SetUpdateServiceSettings(&settings);
  }
} hook;

} // namespace
