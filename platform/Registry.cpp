/*
 * Loads one settings file into an in-memory JSON tree that TRegistryFile owns through its TImpl.
 * Each TRegistryKey holds a pointer to one JSON object in that tree: object members are sub-keys,
 * and every other member is a value. Reads and writes act on the tree only, so nothing reaches the
 * disk until Save writes the whole tree through WriteFileAtomically. Keys are valid only while
 * their file lives, and nothing locks the tree against other threads.
 */
#include "platform/Registry.h"

#include "platform/AtomicFile.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace platform {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

json& NodeOf(void* node) { return *static_cast<json*>(node); }

// Only a member that is not an object counts as a value, so a sub-key asked for by its name reads
// as a missing value.
const json& ValueOf(void* node, const std::string& name) {
  const json& key = NodeOf(node);
  auto it = key.find(name);
  if (it == key.end() || it->is_object())
    throw TRegistryError("Registry value \"" + name + "\" does not exist");
  return *it;
}

std::string ConfigBase(TRegistryPart part) {
  if (part == TRegistryPart::Machine)
    return "/etc/xdg";
  // XDG_CONFIG_HOME counts only when it is absolute; an empty or relative value falls back to
  // HOME, and with HOME unset the result is "/.config".
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
    return xdg;
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.config";
}

} // namespace

struct TRegistryFile::TImpl {
  std::string Path;
  json Tree = json::object();
};

std::string RegistryFilePath(TRegistryPart part, const std::string& maker, const std::string& product,
                             const std::string& configRoot) {
  // For example, the user part with maker "m" and product "p" and no configRoot gives
  // "$XDG_CONFIG_HOME/m/p.json".
  fs::path base = configRoot.empty() ? fs::path(ConfigBase(part)) : fs::path(configRoot);
  return (base / maker / (product + ".json")).string();
}

TRegistryFile::TRegistryFile(std::unique_ptr<TImpl> impl) : Impl(std::move(impl)) {}
TRegistryFile::TRegistryFile(TRegistryFile&&) noexcept = default;
TRegistryFile& TRegistryFile::operator=(TRegistryFile&&) noexcept = default;
TRegistryFile::~TRegistryFile() = default;

std::optional<TRegistryFile> TRegistryFile::Open(const std::string& path) {
  std::error_code ec;
  // An error while checking for the file counts the same as a missing file.
  if (!fs::exists(path, ec))
    return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw TRegistryError("Cannot read settings file " + path);
  auto impl = std::make_unique<TImpl>();
  impl->Path = path;
  // With exceptions off, bad syntax or an empty file yields a discarded value, which is not an
  // object; so does a top-level array or number, and the check below raises for all of them.
  impl->Tree = json::parse(in, nullptr, /*allow_exceptions=*/false);
  if (!impl->Tree.is_object())
    throw TRegistryError("Settings file " + path + " is damaged");
  return TRegistryFile(std::move(impl));
}

TRegistryFile TRegistryFile::OpenOrCreate(const std::string& path) {
  if (std::optional<TRegistryFile> file = Open(path))
    return std::move(*file);
  auto impl = std::make_unique<TImpl>();
  impl->Path = path;
  return TRegistryFile(std::move(impl));
}

// The key points into Tree inside Impl, and a move of the file moves only the unique_ptr, so keys
// stay valid when the file is moved.
TRegistryKey TRegistryFile::Root() { return TRegistryKey(&Impl->Tree); }

void TRegistryFile::Save() const {
  std::string error;
  if (!WriteFileAtomically(Impl->Path, Impl->Tree.dump(2) + "\n", error))
    throw TRegistryError(error);
}

std::optional<TRegistryKey> TRegistryKey::SubKey(const std::string& name, bool create) {
  json& key = NodeOf(Node);
  auto it = key.find(name);
  if (it != key.end() && it->is_object())
    return TRegistryKey(&*it);
  if (!create)
    return std::nullopt;
  // A member with this name that is not an object is a value, and creating the key would overwrite
  // it.
  if (it != key.end())
    throw TRegistryError("\"" + name + "\" is a value, not a key");
  return TRegistryKey(&(key[name] = json::object()));
}

bool TRegistryKey::HasValue(const std::string& name) const {
  const json& key = NodeOf(Node);
  auto it = key.find(name);
  return it != key.end() && !it->is_object();
}

std::string TRegistryKey::ReadString(const std::string& name) const {
  const json& value = ValueOf(Node, name);
  if (!value.is_string())
    throw TRegistryError("Invalid data type for '" + name + "'");
  return value.get<std::string>();
}

int32_t TRegistryKey::ReadInteger(const std::string& name) const {
  const json& value = ValueOf(Node, name);
  if (!value.is_number_integer())
    throw TRegistryError("Invalid data type for '" + name + "'");
  // For example, 4294967295 becomes -1 after the casts below, -1 stays -1, and 4294967296 or
  // -2147483649 raise.
  int64_t number = value.get<int64_t>();
  // A DWORD written elsewhere may be stored unsigned; keep its 32 bits.
  if (number < INT32_MIN || number > UINT32_MAX)
    throw TRegistryError("Invalid data type for '" + name + "'");
  return static_cast<int32_t>(static_cast<uint32_t>(number));
}

std::string TRegistryKey::ReadAsText(const std::string& name) const {
  const json& value = ValueOf(Node, name);
  if (value.is_string())
    return value.get<std::string>();
  if (value.is_number_integer())
    return std::to_string(value.get<int64_t>());
  // Other types come back as their JSON text, so true gives "true" and 1.5 gives "1.5".
  return value.dump();
}

// Assignment replaces any member of that name, a whole sub-key included.
void TRegistryKey::WriteString(const std::string& name, const std::string& value) { NodeOf(Node)[name] = value; }

void TRegistryKey::WriteInteger(const std::string& name, int32_t value) { NodeOf(Node)[name] = value; }

} // namespace platform
