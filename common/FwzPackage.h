#pragma once
// Firmware packages (.fwz): zip archives holding an index "fwz.xml" and the firmware files it
// names. The program reads them to know which firmware it can offer, the library OvraCfgU to
// know which package versions are installed, and the firmware upgrade takes firmware files out
// of them. Packages come from outside (downloads), so everything read here is checked: the
// index is read only up to a bounded size, numbers out of their range count as unreadable, and
// entry names that could lead out of a folder are refused.
#include "common/ZipArchive.h"

#include <compare>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A firmware package's version as its index "FWR_packet" and the update service's offers give
// it: major << 16 | minor << 8 | build, the parts OR-ed together. A type of its own, so that it
// is never compared with a program version (TSwVersion) or mixed with another packing; 0 means
// "none" or "unreadable".
struct TFwzVersion {
  constexpr TFwzVersion() = default;
  constexpr explicit TFwzVersion(uint32_t packed) : Packed(packed) {}
  // The parts as the service's "%u.%u.%u" gives them, OR-ed without masking.
  static constexpr TFwzVersion FromParts(uint32_t major, uint32_t minor, uint32_t build) {
    return TFwzVersion(major << 16 | minor << 8 | build);
  }
  constexpr auto operator<=>(const TFwzVersion&) const = default;
  constexpr bool IsNone() const { return Packed == 0; }
  // "%hu.%hu.%hu" of the three parts, or "-.-.-" for none.
  std::string Text() const;

  uint32_t Packed = 0;
};

// One "FW" element of an index.
struct TFwzFirmwareEntry {
  uint8_t PartId = 0;   // attribute "ID"; 0 when missing or unreadable
  uint32_t Version = 0; // attribute "FW_VER" packed as major << 16 | minor << 8 | build; 0 when unreadable
  std::string Name;     // attribute "NAME": the firmware file's entry in the archive
};

// What the readers use of a package's index "fwz.xml". An index that is not well-formed XML
// reads as an empty document: no root, no hardware.
struct TFwzIndex {
  bool HasRoot = false;      // the top-level element "FWZ" exists
  bool HasHardware = false;  // "FWZ" has a child "HW"
  TFwzVersion PacketVersion; // text of FWZ's child "FWR_packet"; none when missing or unreadable
  std::string HardwareId;    // attribute "ID" of "HW" as it stands; see ParseObjectCode
  std::vector<TFwzFirmwareEntry> Firmware; // the "FW" children of "HW", in order
};

class TFwzPackage {
public:
  // The largest index read; an index cannot be larger in any real package.
  static constexpr size_t MaxIndexSize = 1 << 20;

  // Opens the package; throws FmtException "Unable to open .FWZ file".
  explicit TFwzPackage(const std::string& path);

  // Finds "fwz.xml" without regard to case and reads it, with the package password when the
  // entry is encrypted. Throws FmtException "Unable to locate file FWZ.XML", "Unable to open
  // file FWZ.XML" or "Error reading XML file" (also for a damaged or oversized entry).
  TFwzIndex ReadIndex();

  // The open archive, to look up or read the firmware entries.
  TZipArchive& Archive() { return *Zip; }

private:
  std::unique_ptr<TZipArchive> Zip;
};

// The index document's content; a document that is not well-formed gives an empty index.
TFwzIndex ParseFwzIndex(std::string_view xml);

// Three numbers of at most two digits each, read as the scanf format "%2hu%2hu%2hu" reads
// them ("010203" gives 1.2.3), packed as first << 16 | second << 8 | third. 0 when the text
// does not yield three numbers or one of them does not fit in a byte.
uint32_t ParsePackedVersion(std::string_view text);

// An object code as decimal digits or as hexadecimal digits after "0x" or "$", from 0 to
// 65535. Throws FmtException "'%s' is not a valid object code" otherwise.
uint16_t ParseObjectCode(std::string_view text);

// A part id as hexadecimal digits without prefix; 0 when the text is not that or the value
// does not fit in a byte.
uint8_t ParsePartId(std::string_view text);

// Whether an entry name is one plain file name, safe to join to a folder: not empty, no ".."
// and no "/" or "\" (the packages are also made for a system where "\" separates folders).
bool IsPlainEntryName(std::string_view name);

// Whether ListFwzPackages takes a file of that name: it ends in ".fwz" in any letter case and
// is not hidden (no leading ".").
bool IsListedPackageName(std::string_view name);

// The full paths of the packages in a folder, sorted by file name so that the order is the
// same on every run: regular files (not links) whose name IsListedPackageName. An empty folder name means the current folder; a
// folder that cannot be read gives no packages.
std::vector<std::string> ListFwzPackages(const std::string& folder);
