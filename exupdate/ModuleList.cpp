/*
 * Builds the map of firmware packages in two passes: ReadModuleList creates an empty record for
 * each kept object code of the resource library's catalogue, then ScanInstalledPackages fills in
 * the installed version and path from the packages of the firmware folder. The order matters,
 * because a package only updates a record that is already in the map. Each of these routines
 * gathers its outcome, or the exception's text, into a single log line.
 */
#include "exupdate/ModuleList.h"

#include "exupdate/ExUpdate.h"

#include "common/FmtException.h"
#include "common/ResourceLibrary.h"
#include "common/TextFormat.h"
#include "common/TextRoutines.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

namespace exupdate {

namespace {

// Keeps empty parts and never returns an empty vector: "a;;b" gives "a", "", "b", and "" gives one
// empty part, which is why lines.front() below always exists.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    size_t end = text.find(separator);
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos)
      return parts;
    text.remove_prefix(end + 1);
  }
}

// Lines of a file with CR LF ends keep the CR after the split on '\n'; without this the last
// header column would never equal "objCode".
std::string_view WithoutCarriageReturn(std::string_view line) {
  if (line.ends_with('\r'))
    line.remove_suffix(1);
  return line;
}

} // namespace

uint16_t CatalogueObjectCode(const std::string& field) {
  // The C library's reading of base 16: white space, a sign and "0x" accepted, stops at the
  // first other character, no digit gives 0; too large a value gives the end of the range.
  errno = 0;
  const long value = std::strtol(field.c_str(), nullptr, 16);
  // The long is cut to its low 16 bits: "12345" reads 0x12345 and gives 0x2345, "-1" gives 0xFFFF,
  // and a field with no digit gives 0.
  return static_cast<uint16_t>(static_cast<unsigned long>(value) & 0xFFFF);
}

bool IsKeptObjectCode(uint16_t code) {
  // The top hexadecimal digit decides: 0x4A01 gives 4 and is kept, while 0x6000 gives 6 and a code
  // of 0 gives 0, so both are dropped.
  const unsigned top = (code & 0xF000u) >> 12;
  return top == 4 || top == 5 || top == 7;
}

void ReadModuleCatalogue(std::string_view catalogue, TFwzMap& map) {
  std::vector<std::string_view> lines = Split(catalogue, '\n');
  const std::vector<std::string_view> header = Split(WithoutCarriageReturn(lines.front()), ';');
  std::optional<size_t> column;
  for (size_t i = 0; i < header.size() && !column; ++i)
    if (header[i] == ObjectCodeColumn)
      column = i;
  if (!column)
    return;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string_view> fields = Split(WithoutCarriageReturn(lines[i]), ';');
    if (fields.size() <= *column)
      continue;
    const uint16_t code = CatalogueObjectCode(std::string(fields[*column]));
    if (IsKeptObjectCode(code))
      map[code] = TFwz(code);
  }
}

int32_t ReadModuleList(const TExUpdateFwzParams& params, TLogFile& log, TFwzMap& map) {
  std::string line = "Retrieving modules list: ";
  int32_t result = 0;
  try {
    TResourceLibrary library;
    try {
      library.Open(Text(params.ResourceLibraryPath));
    } catch (const std::exception&) {
      throw FmtException("Unable to open resource file");
    }
    const std::optional<std::string> catalogue = library.FindRcDataText(IDR_MODULE_MODELS);
    if (!catalogue)
      throw FmtException("The resource RCDATA %u was not found", unsigned{IDR_MODULE_MODELS});
    ReadModuleCatalogue(*catalogue, map);
    line += FormatText("OK, found %u modules", unsigned(map.size()));
  } catch (const std::exception& e) {
    line += FormatText("KO (%s)", OneLineText(e.what()));
    result = 3;
  }
  log.Write("%s", line);
  return result;
}

void ScanInstalledPackages(const TExUpdateFwzParams& params, TLogFile& log, TFwzMap& map) {
  const std::string folder = Text(params.FirmwareDir);
  log.Write("Start gathering version from installed files in %s", folder);
  for (const std::string& path : ListFwzPackages(folder))
    ReadInstalledPackage(path, log, map);
}

void ReadInstalledPackage(const std::string& path, TLogFile& log, TFwzMap& map) {
  std::string line = FormatText(". %s: ", std::filesystem::path(path).filename().string());
  try {
    TFwzPackage package(path);
    const TFwzIndex index = package.ReadIndex();
    if (!index.HasRoot)
      throw FmtException("<FWZ> node not found");
    if (!index.HasHardware)
      throw FmtException("<HW> node not found");
    const uint16_t code = ParseObjectCode(index.HardwareId);
    auto entry = map.find(code);
    if (entry == map.end())
      throw FmtException("Unknown object code 0x%04hx", code);
    entry->second.InstalledVersion = index.PacketVersion;
    entry->second.InstalledPath = path;
    line += FormatText("0x%04hx version %s", code, index.PacketVersion.Text());
  } catch (const std::exception& e) {
    line += e.what();
  }
  log.Write("%s", line);
}

} // namespace exupdate
