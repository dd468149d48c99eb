#pragma once
// The version values of an installer file. A Windows installer carries them in its PE version
// resource; a Linux installer carries the same values in a trailer record at the very end of
// the file, so that an ELF program or a self-extracting shell script runs unchanged:
//
//   <file content> <values> <length: 4 bytes, little-endian> "OVRAVINF"
//
// <values> are UTF-8 lines "Name=Value\n" (at most 65536 bytes in all); the names read are
// "FixedProductVersion" and "FixedFileVersion" (dotted "a.b.c.d", each part 0 to 255) and any
// string value such as "InternalName" and "ProductRevision".
#include "common/VersionInfo.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

inline constexpr char InstallerTrailerMagic[] = "OVRAVINF";

// The values of a Linux installer's trailer as a version resource (one string table,
// "040904B0"); nothing when the file has no valid trailer or cannot be read.
std::optional<TVersionResource> ReadInstallerVersionTrailer(const std::string& path);

// Appends a trailer with the values to the file; false when the file cannot be written or
// the values do not fit (a name or value with a line feed, a name with "=").
bool AppendInstallerVersionTrailer(const std::string& path,
                                   const std::vector<std::pair<std::string, std::string>>& values);

// Reads the version values of installers: the PE version resource, else the Linux trailer.
class TInstallerVersionInfoProvider : public IVersionInfoProvider {
public:
  std::optional<TVersionResource> ReadVersionResource(const std::string& path) override;
};
