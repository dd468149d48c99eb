#pragma once
// Opening a shared library at run time, for libraries that only some later operation needs
// and whose loading would otherwise be paid before the program's first window (see
// common/CurlLibrary.h, common/CryptoLibrary.h). A table of entry points is filled once per
// process from a library that then stays loaded until the process ends.
#include <mutex>
#include <string>

// One library being opened; closed again unless Keep() is called.
class TLibraryLoader {
public:
  // dlopen with RTLD_NOW (a library that lacks a symbol its own code needs fails here, not at
  // some later call) and RTLD_LOCAL (its symbols stay out of the global scope, where they could
  // bind libraries loaded later). Throws FmtException "<what> cannot be loaded: <reason>".
  TLibraryLoader(const char* fileName, const char* what);
  ~TLibraryLoader();
  TLibraryLoader(const TLibraryLoader&) = delete;
  TLibraryLoader& operator=(const TLibraryLoader&) = delete;

  // Sets the entry point to the named symbol; throws as the constructor does when it is missing.
  template <class F>
  void Resolve(const char* name, F& entry) {
    entry = reinterpret_cast<F>(Symbol(name));
  }

  // Leaves the library loaded for the rest of the process.
  void Keep() { Handle = nullptr; }

private:
  void* Symbol(const char* name);

  void* Handle;
  std::string What;
};

// Throws FmtException with the message of a failed load.
[[noreturn]] void ThrowLoadFailure(const std::string& message);

// A table of a library's entry points, one field per (field, exported name) of the list, each
// typed from the header's own declaration (decltype), so that a call through the table is
// checked against exactly the signature the library exports. `what` names the library in
// messages ("HTTP library cannot be loaded: ...").
#define OVRA_LIBRARY_TABLE(Table, what, EntryPoints)                                                                   \
  struct Table {                                                                                                       \
    static constexpr const char* What = what;                                                                          \
    EntryPoints(OVRA_LIBRARY_FIELD)                                                                                    \
    void ResolveAll(TLibraryLoader& loader) { EntryPoints(OVRA_LIBRARY_RESOLVE) }                                      \
  };
#define OVRA_LIBRARY_FIELD(field, name) decltype(&name) field = nullptr;
#define OVRA_LIBRARY_RESOLVE(field, name) loader.Resolve(#name, field);

// Opens the named library and fills the table; throws FmtException with the loader's message
// when the library or an entry point is missing. The library then stays loaded.
template <class TTable>
TTable LoadLibraryTable(const char* fileName) {
  TLibraryLoader loader(fileName, TTable::What);
  TTable table;
  table.ResolveAll(loader);
  loader.Keep();
  return table;
}

// The table of the named library, filled by the first call (once per process, safe from any
// thread). When that fails, that call and every later one throw FmtException with its message.
template <class TTable>
const TTable& LoadedOnce(const char* fileName) {
  static std::once_flag once;
  static TTable table;
  static std::string failure;
  std::call_once(once, [fileName] {
    try {
      table = LoadLibraryTable<TTable>(fileName);
    } catch (const std::exception& e) {
      failure = e.what();
    }
  });
  if (!failure.empty())
    ThrowLoadFailure(failure);
  return table;
}
