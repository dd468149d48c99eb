/*
 * Reads and writes the version trailer at the end of an installer. Reading checks the file's last
 * bytes for the magic, decodes the little-endian length in front of it, reads that many bytes
 * further back and parses them into a TVersionResource with one string table. Appending writes the
 * same layout. The provider tries the PE version resource first and the trailer only when that
 * yields nothing.
 */
#include "common/InstallerVersion.h"

#include "common/PeVersionResource.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string_view>

namespace {

// The magic's length without its terminating NUL; the tail read from the file is this plus the
// four length bytes.
constexpr size_t MagicSize = sizeof InstallerTrailerMagic - 1;
constexpr uint32_t MaxValuesSize = 65536;

// "a.b.c.d" into the two words of the fixed block; false unless four parts of 0 to 255.
bool ParseFixedVersion(std::string_view text, uint32_t& ms, uint32_t& ls) {
  uint32_t parts[4];
  for (int i = 0; i < 4; ++i) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parts[i]);
    if (ec != std::errc() || parts[i] > 255)
      return false;
    text.remove_prefix(size_t(end - text.data()));
    if (i < 3) {
      if (text.empty() || text.front() != '.')
        return false;
      text.remove_prefix(1);
    }
  }
  if (!text.empty())
    return false;
  ms = parts[0] << 16 | parts[1];
  ls = parts[2] << 16 | parts[3];
  return true;
}

std::optional<TVersionResource> ParseTrailerValues(std::string_view values) {
  TVersionResource resource;
  resource.Translations.push_back(0x040904B0);
  TVersionResource::TStringTable table{"040904B0", {}};
  while (!values.empty()) {
    const size_t end = values.find('\n');
    // Every line, the last one included, must end in a line feed; text after the last line feed
    // rejects the whole trailer.
    if (end == std::string_view::npos)
      return std::nullopt;
    const std::string_view line = values.substr(0, end);
    values.remove_prefix(end + 1);
    // The name ends at the first "=", so a value may itself contain "=" but a name may not, and an
    // empty name is refused.
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos || equals == 0)
      return std::nullopt;
    const std::string_view name = line.substr(0, equals), value = line.substr(equals + 1);
    if (name == "FixedProductVersion") {
      if (!ParseFixedVersion(value, resource.ProductVersionMS, resource.ProductVersionLS))
        return std::nullopt;
      resource.HasFixedInfo = true;
    } else if (name == "FixedFileVersion") {
      if (!ParseFixedVersion(value, resource.FileVersionMS, resource.FileVersionLS))
        return std::nullopt;
      resource.HasFixedInfo = true;
    } else {
      // Any other name becomes a string value, kept in file order. A repeated name is kept twice,
      // while a repeated fixed version overwrites the earlier one.
      table.Values.emplace_back(std::string(name), std::string(value));
    }
  }
  resource.StringTables.push_back(std::move(table));
  return resource;
}

} // namespace

std::optional<TVersionResource> ReadInstallerVersionTrailer(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file)
    return std::nullopt;
  file.seekg(0, std::ios::end);
  const std::streamoff size = file.tellg();
  if (size < std::streamoff(4 + MagicSize))
    return std::nullopt;
  char tail[4 + MagicSize];
  file.seekg(size - std::streamoff(sizeof tail));
  if (!file.read(tail, sizeof tail) || std::memcmp(tail + 4, InstallerTrailerMagic, MagicSize) != 0)
    return std::nullopt;
  const uint32_t length = uint32_t(uint8_t(tail[0])) | uint32_t(uint8_t(tail[1])) << 8 |
                          uint32_t(uint8_t(tail[2])) << 16 | uint32_t(uint8_t(tail[3])) << 24;
  // The length is bounded both by the cap and by the bytes in front of the tail, so the seek below
  // never goes before the file's start. A 100-byte file allows at most 88.
  if (length > MaxValuesSize || std::streamoff(length) > size - std::streamoff(sizeof tail))
    return std::nullopt;
  std::string values(length, '\0');
  file.seekg(size - std::streamoff(sizeof tail) - std::streamoff(length));
  if (!file.read(values.data(), std::streamsize(length)))
    return std::nullopt;
  return ParseTrailerValues(values);
}

bool AppendInstallerVersionTrailer(const std::string& path,
                                   const std::vector<std::pair<std::string, std::string>>& values) {
  std::string text;
  for (const auto& [name, value] : values) {
    // These are exactly the characters the reader splits on, so they would change the values when
    // read back.
    if (name.empty() || name.find_first_of("=\n") != std::string::npos || value.find('\n') != std::string::npos)
      return false;
    text += name + "=" + value + "\n";
  }
  if (text.size() > MaxValuesSize)
    return false;
  const uint32_t length = uint32_t(text.size());
  for (int i = 0; i < 4; ++i)
    text += char(length >> (8 * i) & 0xFF);
  text.append(InstallerTrailerMagic, MagicSize);
  std::ofstream file(path, std::ios::binary | std::ios::app);
  file << text;
  file.close();
  // Checked after close, so a failure to open, to write or to flush all give false.
  return bool(file);
}

std::optional<TVersionResource> TInstallerVersionInfoProvider::ReadVersionResource(const std::string& path) {
  if (auto resource = ReadPeVersionResource(path))
    return resource;
  return ReadInstallerVersionTrailer(path);
}
