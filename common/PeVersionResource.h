#pragma once
// The version resource of a PE file (VS_VERSIONINFO): the fixed file and product versions
// and the string values of the first translation ("ProductRevision", "InternalName", ...).
// The plain functions at the end read it from a file and never throw; they are what the
// version routines use for files in the PE format.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Each version as two 32-bit words: high = a << 16 | b, low = c << 16 | d for a.b.c.d.
struct TFixedVersionInfo {
  uint32_t FileVersionHigh = 0;
  uint32_t FileVersionLow = 0;
  uint32_t ProductVersionHigh = 0;
  uint32_t ProductVersionLow = 0;
};

class TVersionResource {
public:
  // Parses the resource's bytes; throws PeFileException when its blocks are damaged.
  explicit TVersionResource(std::span<const uint8_t> data);

  // nullopt when the resource carries no fixed information block.
  const std::optional<TFixedVersionInfo>& GetFixed() const { return Fixed; }
  // The value of that name (without regard to ASCII case) in the string table of the first
  // entry of "\VarFileInfo\Translation"; nullopt when there is no translation or no value.
  std::optional<std::string> GetStringValue(std::string_view name) const;

private:
  struct TStringTable {
    std::string Key; // "%04X%04X" of language and code page
    std::vector<std::pair<std::string, std::string>> Values;
  };

  std::optional<TFixedVersionInfo> Fixed;
  std::optional<std::string> FirstTranslation;
  std::vector<TStringTable> StringTables;
};

// The version resource (type 16, id 1) of a PE file; nullopt when the file cannot be read,
// is not a PE file or has no readable version resource.
std::optional<TVersionResource> ReadPeVersionResource(const std::string& path);
std::optional<TFixedVersionInfo> ReadPeFixedVersion(const std::string& path);
std::optional<std::string> ReadPeVersionString(const std::string& path, std::string_view name);
