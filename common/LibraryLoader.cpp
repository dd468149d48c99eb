/*
 * A thin wrapper over dlopen, dlsym and dlclose that turns each failure into an ELibraryLoadError
 * carrying the dynamic loader's message.
 */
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

ELibraryLoadError::ELibraryLoadError(const std::string& what, const std::string& reason)
    : FmtException("%s cannot be loaded: %s", what, reason), LoaderReason(reason) {}

TLibraryLoader::TLibraryLoader(const std::string& fileName, const char* what)
    : Handle(dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL)), What(what) {
  if (!Handle)
    throw ELibraryLoadError(What, LoaderError());
}

TLibraryLoader::~TLibraryLoader() {
  if (Handle)
    dlclose(Handle);
}

void* TLibraryLoader::Symbol(const char* name) {
  // Clears any earlier loader message, so the one read after a failed lookup belongs to this call.
  dlerror();
  void* address = dlsym(Handle, name);
  if (!address)
    throw ELibraryLoadError(What, LoaderError());
  return address;
}

void* TLibraryLoader::FindSymbol(const char* name) { return dlsym(Handle, name); }

// The "%s" keeps a "%" in the stored message from being read as a format.
void ThrowLoadFailure(const std::string& message) { throw FmtException("%s", message); }
