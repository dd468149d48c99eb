/*
 * Answers version queries about files. The running program's resource is built from the build's
 * version macros, and any other file goes to a provider installed through an atomic pointer.
 * GetVersionInfoValue either splits the fixed version words into four 16-bit parts and formats
 * them, or reads a string value from the table of the first translation. Any failure along the way
 * gives "".
 */
#include "common/VersionInfo.h"

#include "common/TextFormat.h"
#include "generated/BuildVersion.h"

#include <atomic>
#include <filesystem>
#include <strings.h>

namespace {

// Atomic so that a thread loading it sees a whole pointer; the object it points to remains owned
// by the caller.
std::atomic<IVersionInfoProvider*> installedProvider{nullptr};

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Compares the files themselves with the process's own executable link, so a differently spelled
// path to the program still matches. An error, such as a missing file, counts as not the program.
bool IsRunningProgram(const std::string& path) {
  std::error_code ec;
  return std::filesystem::equivalent(path, "/proc/self/exe", ec) && !ec;
}

std::string FormatFixedVersion(uint32_t high, uint32_t low, int format) {
  return FormatVersion(high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF, format);
}

std::string FindStringValue(const TVersionResource& resource, std::string_view name) {
  if (resource.Translations.empty())
    return std::string();
  // Only the first translation is searched; for example 0x040904B0 gives the table name
  // "040904B0". Table names and value names are compared without case.
  uint32_t translation = resource.Translations.front();
  std::string tableName = FormatText("%04X%04X", translation >> 16, translation & 0xFFFF);
  for (const TVersionResource::TStringTable& table : resource.StringTables) {
    if (!EqualNoCase(table.Name, tableName))
      continue;
    for (const auto& [valueName, text] : table.Values)
      if (EqualNoCase(valueName, name))
        return text;
  }
  return std::string();
}

} // namespace

void SetVersionInfoProvider(IVersionInfoProvider* provider) { installedProvider.store(provider); }

TVersionResource OwnVersionResource() {
  TVersionResource resource;
  resource.HasFixedInfo = true;
  resource.ProductVersionMS = resource.FileVersionMS = uint32_t{OVRA_VERSION_MAJOR} << 16 | OVRA_VERSION_MINOR;
  resource.ProductVersionLS = resource.FileVersionLS = uint32_t{OVRA_VERSION_PATCH} << 16 | OVRA_VERSION_TWEAK;
  // U.S. English in Unicode, as resource compilers write by default.
  resource.Translations = {0x040904B0};
  // The table name must equal the translation written as "%04X%04X", or FindStringValue would not
  // find "ProductRevision".
  resource.StringTables = {{"040904B0", {{"ProductRevision", OVRA_REVISION_TEXT}}}};
  return resource;
}

std::optional<TVersionResource> ReadVersionResource(const std::string& path) {
  // The program's own resource never goes through the provider, so it can be read even when no
  // provider is installed.
  if (IsRunningProgram(path))
    return OwnVersionResource();
  IVersionInfoProvider* provider = installedProvider.load();
  return provider ? provider->ReadVersionResource(path) : std::nullopt;
}

std::string FormatVersion(unsigned a, unsigned b, unsigned c, unsigned d, int format) {
  switch (format) {
  case vfText:
    return FormatText("%u.%02u.%02u", a, b, c) + (d ? FormatText(" Pre-release %u", d) : std::string());
  case vfDotted:
    return FormatText("%u.%02u.%02u.%02u", a, b, c, d);
  case vfDigits:
    return FormatText("%02u%02u%02u%02u", a, b, c, d);
  default:
    return std::string();
  }
}

std::string GetVersionInfoValue(const std::string& path, std::string_view name, int format) {
  try {
    std::optional<TVersionResource> resource = ReadVersionResource(path);
    if (!resource)
      return std::string();
    // The two fixed names give "" when the resource has no fixed block; they are never looked up
    // in the string tables.
    bool fileVersion = EqualNoCase(name, "FixedFileVersion");
    if (fileVersion || EqualNoCase(name, "FixedProductVersion")) {
      if (!resource->HasFixedInfo)
        return std::string();
      return fileVersion ? FormatFixedVersion(resource->FileVersionMS, resource->FileVersionLS, format)
                         : FormatFixedVersion(resource->ProductVersionMS, resource->ProductVersionLS, format);
    }
    return FindStringValue(*resource, name);
  } catch (...) {
    // Unreadable resources read as empty values, whatever the provider ran into.
    return std::string();
  }
}
