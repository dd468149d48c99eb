#include "common/CurlLibrary.h"

#include "common/FmtException.h"

#include <dlfcn.h>

#include <memory>
#include <mutex>
#include <string>

namespace {

// The loader's message for the last failure of dlopen or dlsym on this thread.
std::string LoaderError() {
  const char* error = dlerror();
  return error ? error : "unknown error";
}

struct TCloseLibrary {
  void operator()(void* handle) const { dlclose(handle); }
};

} // namespace

TCurlLibrary LoadCurlLibrary(const char* fileName) {
  // RTLD_NOW: a library that lacks a symbol its own code needs fails here, not at some later
  // call. RTLD_LOCAL: its symbols stay out of the global scope, where they could bind
  // libraries loaded later.
  std::unique_ptr<void, TCloseLibrary> handle(dlopen(fileName, RTLD_NOW | RTLD_LOCAL));
  if (!handle)
    throw FmtException("HTTP library cannot be loaded: %s", LoaderError());
  TCurlLibrary library;
#define OVRA_CURL_RESOLVE(field, name)                                                                                 \
  dlerror();                                                                                                           \
  library.field = reinterpret_cast<decltype(library.field)>(dlsym(handle.get(), #name));                               \
  if (!library.field)                                                                                                  \
    throw FmtException("HTTP library cannot be loaded: %s", LoaderError());
  OVRA_CURL_ENTRY_POINTS(OVRA_CURL_RESOLVE)
#undef OVRA_CURL_RESOLVE
  // Kept open for the rest of the process: clients may run until the end.
  handle.release();
  return library;
}

const TCurlLibrary& CurlLibrary() {
  static std::once_flag once;
  static TCurlLibrary library;
  static std::string failure;
  std::call_once(once, [] {
    try {
      library = LoadCurlLibrary(CurlLibraryName);
    } catch (const std::exception& e) {
      failure = e.what();
    }
  });
  if (!failure.empty())
    throw FmtException("%s", failure);
  return library;
}
