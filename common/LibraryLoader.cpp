#include "common/LibraryLoader.h"

#include "common/FmtException.h"

#include <dlfcn.h>

namespace {

// The loader's message for the last failure of dlopen or dlsym on this thread.
std::string LoaderError() {
  const char* error = dlerror();
  return error ? error : "unknown error";
}

} // namespace

TLibraryLoader::TLibraryLoader(const char* fileName, const char* what)
    : Handle(dlopen(fileName, RTLD_NOW | RTLD_LOCAL)), What(what) {
  if (!Handle)
    throw FmtException("%s cannot be loaded: %s", What, LoaderError());
}

TLibraryLoader::~TLibraryLoader() {
  if (Handle)
    dlclose(Handle);
}

void* TLibraryLoader::Symbol(const char* name) {
  dlerror();
  void* address = dlsym(Handle, name);
  if (!address)
    throw FmtException("%s cannot be loaded: %s", What, LoaderError());
  return address;
}

void ThrowLoadFailure(const std::string& message) { throw FmtException("%s", message); }
