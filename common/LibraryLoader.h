#pragma once
// Opening a shared library at run time: the one way the program opens a library, whether
// only some later operation needs it and its loading would otherwise be paid before the
// program's first window (see common/CurlLibrary.h, common/CryptoLibrary.h), or it is a
// module or plug-in of the program (the harmonics charts, OvraCfgU, the firmware upgrader).
// The libraries of entry-point tables and the charts module stay loaded for the rest of the
// process (Keep); OvraCfgU and the firmware upgrader are closed with their owner.
#include "common/FmtException.h"

#include <mutex>
#include <string>

// A library that could not be opened, or lacks an entry point: the message is "<what> cannot
// be loaded: <reason>", Reason() the dynamic loader's own text.
class ELibraryLoadError : public FmtException {
public:
  ELibraryLoadError(const std::string& what, const std::string& reason);
  const std::string& Reason() const { return LoaderReason; }

private:
  std::string LoaderReason;
};

// One library opened by its owner; closed when the object goes, unless Keep() is called.
class TLibraryLoader {
public:
  // dlopen with RTLD_NOW (a library that lacks a symbol its own code needs fails here, not at
  // some later call) and RTLD_LOCAL (its symbols stay out of the global scope, where they could
  // bind libraries loaded later). A file name with "/" is that file only; one without is
  // searched as the dynamic loader searches. Throws ELibraryLoadError.
  TLibraryLoader(const std::string& fileName, const char* what);
  ~TLibraryLoader();
  TLibraryLoader(const TLibraryLoader&) = delete;
  TLibraryLoader& operator=(const TLibraryLoader&) = delete;

  // Sets the entry point to the named symbol; throws as the constructor does when it is missing.
  template <class F>
  void Resolve(const char* name, F& entry) {
    entry = reinterpret_cast<F>(Symbol(name));
  }
  // Sets the entry point to the named symbol, or to null when the library has none.
  template <class F>
  void Find(const char* name, F& entry) {
    entry = reinterpret_cast<F>(FindSymbol(name));
  }

  // Leaves the library loaded for the rest of the process.
  void Keep() { Handle = nullptr; }

private:
  void* Symbol(const char* name);
  void* FindSymbol(const char* name);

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
