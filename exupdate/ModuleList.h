#pragma once
// What OvraCfgU knows before it asks the update service: the object codes of the product
// line, from the resource library's model catalogue, and the version of the package installed
// for each, from the firmware folder (read with the package reader the program uses,
// common/FwzPackage.h). Each routine writes its outcome as one log line.
#include "exupdate/ExUpdateApi.h"
#include "exupdate/FwzMap.h"

#include "common/LogFile.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace exupdate {

// The column of the catalogue's header line that holds the object codes, compared exactly.
inline constexpr std::string_view ObjectCodeColumn = "objCode";

// Fills the map with a fresh record for every object code of the catalogue whose top
// hexadecimal digit is 4, 5 or 7. 0 when the catalogue was read (also when it kept nothing,
// or its header has no "objCode" column), 3 when it could not be read. A line too short for
// the column is skipped.
int32_t ReadModuleList(const TExUpdateFwzParams& params, TLogFile& log, TFwzMap& map);
// The same over a catalogue text (the header line first).
void ReadModuleCatalogue(std::string_view catalogue, TFwzMap& map);
// A catalogue field read as wcstol reads base 16, cut to 16 bits.
uint16_t CatalogueObjectCode(const std::string& field);
// Whether the catalogue's object code is one whose packages the library keeps current.
bool IsKeptObjectCode(uint16_t code);

// Reads every package of the firmware folder in name order (ReadInstalledPackage each).
void ScanInstalledPackages(const TExUpdateFwzParams& params, TLogFile& log, TFwzMap& map);
// Sets the installed version and path of the package's object code; the package read last
// wins. A package that cannot be read, or whose object code is not in the map, changes nothing.
void ReadInstalledPackage(const std::string& path, TLogFile& log, TFwzMap& map);

} // namespace exupdate
