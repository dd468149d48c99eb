#pragma once
// The settings store that stands in for the system registry: a typed key/value tree with
// strings and 32-bit integers and sub-keys, one file per part. The machine part is read-only
// (/etc/xdg/<maker>/<product>.json); the user part is read and written
// ($XDG_CONFIG_HOME/<maker>/<product>.json, default ~/.config). A file is replaced atomically
// (temporary file + rename), so a crash never leaves half a file.
//
// Reading a value as another type than it has raises TRegistryError, as the program expects
// of the registry; a missing key or value is not an error.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace platform {

class TRegistryError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

enum class TRegistryPart { Machine, User };

// The file of one part for a maker and product; configRoot replaces the part's base folder
// (tests), an empty one takes /etc/xdg or $XDG_CONFIG_HOME.
std::string RegistryFilePath(TRegistryPart part, const std::string& maker, const std::string& product,
                             const std::string& configRoot = "");

class TRegistryKey;

// One part's file, loaded into memory. Changes are written by Save.
class TRegistryFile {
public:
  // Loads the file. nullopt when it does not exist (the key does not open); a file that
  // cannot be read or parsed raises TRegistryError.
  static std::optional<TRegistryFile> Open(const std::string& path);
  // Loads the file, or starts an empty one that Save will create.
  static TRegistryFile OpenOrCreate(const std::string& path);

  TRegistryFile(TRegistryFile&&) noexcept;
  TRegistryFile& operator=(TRegistryFile&&) noexcept;
  ~TRegistryFile();

  TRegistryKey Root();
  // Writes the whole tree atomically, creating the folder; raises TRegistryError on failure.
  void Save() const;

private:
  struct TImpl;
  explicit TRegistryFile(std::unique_ptr<TImpl> impl);
  std::unique_ptr<TImpl> Impl;
};

// A key inside a loaded file; valid while the file lives.
class TRegistryKey {
public:
  // The sub-key; when missing, nullopt unless create is true.
  std::optional<TRegistryKey> SubKey(const std::string& name, bool create = false);

  bool HasValue(const std::string& name) const;
  // Raise TRegistryError when the value is missing or of the other type.
  std::string ReadString(const std::string& name) const;
  int32_t ReadInteger(const std::string& name) const;
  // A string as it is, an integer as its decimal digits; raises only when missing.
  std::string ReadAsText(const std::string& name) const;

  void WriteString(const std::string& name, const std::string& value);
  void WriteInteger(const std::string& name, int32_t value);

private:
  friend class TRegistryFile;
  explicit TRegistryKey(void* node) : Node(node) {}
  void* Node; // the JSON object of this key
};

} // namespace platform
