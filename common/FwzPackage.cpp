/*
 * Opens firmware packages, reads their index into checked numbers and names, and lists the
 * packages in a folder. A TFwzPackage holds the open archive; ReadIndex finds the index entry,
 * reads at most MaxIndexSize bytes and hands them to ParseFwzIndex. ParseFwzIndex in turn uses the
 * number parsers below. Each number parser gives 0 or throws for text it cannot read or a value
 * out of range.
 */
#include "common/FwzPackage.h"

#include "common/AsciiCase.h"
#include "common/BuiltInKeys.h"
#include "common/FmtException.h"
#include "common/TextRoutines.h"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <utility>

namespace fs = std::filesystem;

namespace {

constexpr char IndexName[] = "fwz.xml";
constexpr char PackageExtension[] = ".fwz";

// The whole text as an unsigned number of that base, digits only; false for anything else or
// a value above the limit.
bool ParseDigits(std::string_view text, int base, uint32_t limit, uint32_t& value) {
  const char* end = text.data() + text.size();
  // For an unsigned type from_chars takes neither a sign nor a prefix and reports a value past 32
  // bits as out of range, so "+5", "0x1F" and "4294967296" all fail; stop == end rejects trailing
  // text such as "12a".
  auto [stop, error] = std::from_chars(text.data(), end, value, base);
  return !text.empty() && error == std::errc() && stop == end && value <= limit;
}

TFwzFirmwareEntry ReadFirmwareEntry(const pugi::xml_node& fw) {
  TFwzFirmwareEntry entry;
  // A missing attribute reads as "", which ParsePartId turns into 0, the same as "00".
  entry.PartId = ParsePartId(fw.attribute("ID").value());
  entry.Version = ParsePackedVersion(fw.attribute("FW_VER").value());
  entry.Name = fw.attribute("NAME").value();
  return entry;
}

} // namespace

bool IsListedPackageName(std::string_view name) {
  std::string_view extension(PackageExtension);
  // The name must be longer than ".fwz", so the bare extension is not listed while "A.FWZ" is.
  return !name.starts_with('.') && name.size() > extension.size() &&
         EqualsIgnoringAsciiCase(name.substr(name.size() - extension.size()), extension);
}

TFwzPackage::TFwzPackage(const std::string& path) : Zip(TZipArchive::Open(path)) {
  // A null archive from Open becomes the exception here, so Zip is never null in the other
  // members.
  if (!Zip)
    throw FmtException("Unable to open .FWZ file");
}

TFwzIndex TFwzPackage::ReadIndex() {
  if (!Zip->Locate(IndexName))
    throw FmtException("Unable to locate file FWZ.XML");
  std::string bytes;
  // An entry that is not encrypted is read as it is, whatever the password.
  switch (Zip->ReadCurrent(bytes, BuiltInKeys().PackagePassword, MaxIndexSize)) {
  case TZipArchive::TReadResult::Ok:
    return ParseFwzIndex(bytes);
  case TZipArchive::TReadResult::OpenFailed:
    throw FmtException("Unable to open file FWZ.XML");
  // Every other read result, such as an oversized or damaged entry, ends here.
  default:
    throw FmtException("Error reading XML file");
  }
}

TFwzIndex ParseFwzIndex(std::string_view xml) {
  TFwzIndex index;
  pugi::xml_document document;
  // A document cut short still yields the nodes before the cut; none of them may count.
  if (!document.load_buffer(xml.data(), xml.size()))
    return index;
  // pugixml gives empty nodes and empty text for lookups on a missing node, so a document without
  // "FWZ" or "HW" still yields an index with no hardware and no firmware.
  pugi::xml_node root = document.child("FWZ");
  index.HasRoot = !root.empty();
  pugi::xml_node packet = root.child("FWR_packet");
  index.PacketVersion = TFwzVersion(packet ? ParsePackedVersion(packet.text().get()) : 0);
  pugi::xml_node hardware = root.child("HW");
  index.HasHardware = !hardware.empty();
  index.HardwareId = hardware.attribute("ID").value();
  for (pugi::xml_node fw : hardware.children("FW"))
    index.Firmware.push_back(ReadFirmwareEntry(fw));
  return index;
}

std::string TFwzVersion::Text() const {
  if (IsNone())
    return "-.-.-";
  // Packed 0x010203 gives "1.2.3"; the major part is read from the high sixteen bits, minor and
  // build from one byte each.
  return std::to_string(Packed >> 16 & 0xFFFF) + "." + std::to_string(Packed >> 8 & 0xFF) + "." +
         std::to_string(Packed & 0xFF);
}

uint32_t ParsePackedVersion(std::string_view text) {
  uint32_t packed = 0;
  // "010203" gives 1, then 1 << 8 | 2 = 0x102, then 0x102 << 8 | 3 = 0x10203.
  for (int i = 0; i < 3; ++i) {
    uint32_t number = 0;
    if (!ScanUnsigned(text, 10, 2, number))
      return 0;
    number &= 0xFFFF; // stored in an unsigned short, as "%hu" does
    // Only a sign makes two characters exceed a byte; such a version is no version.
    if (number > 0xFF)
      return 0;
    packed = packed << 8 | number;
  }
  return packed;
}

uint16_t ParseObjectCode(std::string_view text) {
  std::string_view digits = text;
  int base = 10;
  // "$FF", "0xff" and "255" all give 255; "0x" alone, "-1" or "0x10000" throw.
  if (digits.starts_with("0x") || digits.starts_with("0X")) {
    digits.remove_prefix(2);
    base = 16;
  } else if (digits.starts_with("$")) {
    digits.remove_prefix(1);
    base = 16;
  }
  uint32_t value = 0;
  if (!ParseDigits(digits, base, 0xFFFF, value))
    throw FmtException("'%s' is not a valid object code", text);
  return static_cast<uint16_t>(value);
}

uint8_t ParsePartId(std::string_view text) {
  uint32_t value = 0;
  // "1A" gives 26; "100" exceeds 0xFF and gives 0, which cannot be told from "00".
  return ParseDigits(text, 16, 0xFF, value) ? static_cast<uint8_t>(value) : 0;
}

bool IsPlainEntryName(std::string_view name) {
  // "a..b" is refused too, since ".." is looked for anywhere in the name.
  return !name.empty() && name.find_first_of("/\\") == std::string_view::npos &&
         name.find("..") == std::string_view::npos;
}

std::vector<std::string> ListFwzPackages(const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> found; // file name, full path
  std::error_code error;
  // The error_code overloads keep an unreadable folder or a failed step from throwing; the walk
  // stops with what it found so far.
  fs::directory_iterator entry(folder.empty() ? fs::path(".") : fs::path(folder), error);
  for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
    std::string name = entry->path().filename().string();
    if (!IsListedPackageName(name))
      continue;
    std::error_code statusError;
    // symlink_status looks at the entry itself, so a link to a package is skipped.
    if (!fs::is_regular_file(entry->symlink_status(statusError)))
      continue;
    found.emplace_back(name, folder.empty() ? name : (fs::path(folder) / name).string());
  }
  // Pairs sort by file name compared byte by byte, so "B.fwz" comes before "a.fwz".
  std::sort(found.begin(), found.end());
  std::vector<std::string> paths;
  paths.reserve(found.size());
  for (auto& [name, path] : found)
    paths.push_back(std::move(path));
  return paths;
}
