#pragma once
// The last step of ExUpdate_UpdateFwzFiles: one check with the update service for newer
// packages of the map's object codes, the choice of the newest acceptable offer per object
// code, then the download of each chosen package into the package folder ("fwz" in the
// storage folder), its size and MD5 checks and its copy into the firmware folder.
#include "exupdate/ExUpdateApi.h"
#include "exupdate/FwzMap.h"

#include "common/LogFile.h"
#include "common/UpdateMessages.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TUpdateServiceClient;

namespace exupdate {

// The largest package the library takes.
inline constexpr int64_t MaxPackageSize = 2097152;
// The package folder inside the storage folder.
inline constexpr std::string_view PackageFolderName = "fwz";

// 0 at least one package copied; 1 nothing newer offered (a 204 answer included) or nothing
// copied; 2 no successful check, an answer of the wrong form, or a package folder that cannot
// be prepared; 3 no HTTP client.
int32_t UpdateFwzFromService(const TExUpdateFwzParams& params, TLogFile& log, TFwzMap& map);

// An offer's "product": hexadecimal digits only (anything else counts as 0), cut to 16 bits.
uint16_t OfferObjectCode(std::string_view text);
// An offer's "version" read as "%u.%u.%u" (what follows is ignored): the three numbers, or
// nothing when the text does not yield three.
std::optional<std::array<uint32_t, 3>> OfferVersion(std::string_view text);

// Takes, per object code of the map, the newest offer above the installed version and above
// the offer taken so far (of two equal versions the first stays); an offer missing a member or
// with an unusable one (a "filename" that is no firmware package's file name among them) is
// skipped, the others stay. Returns how many offers were taken (a later, higher one
// counts too) and appends each one's lines to the log text.
int TakeOffers(const std::vector<TFirmwareOffer>& offers, TFwzMap& map, std::string& logText);

// Empties the package folder without following links (a link is removed, never what it names)
// and creates it again: "OK", "OK, it is not empty", or nothing when it does not exist after.
std::optional<std::string> PreparePackageFolder(const std::string& folder);

// Why the file at the path is not the package of the object code: the package of another
// object code, a package without one, or no readable package. Nothing when it is.
std::optional<std::string> NotThePackageOf(const std::string& path, uint16_t objectCode);

// Why a package of the object code must not be copied to the target path: something stands
// there that is not the package of that object code (another product's package, a file that
// is no readable package). Nothing when the path is free or holds a package of the same object
// code (also through a link, which the copy then replaces).
std::optional<std::string> CollisionAtTarget(const std::string& target, uint16_t objectCode);

// Copies the file into the folder under the name through a temporary file in the folder that
// is renamed over the target, so a link standing at the target is replaced, never written
// through. The copy's permissions follow the umask. "" on success, else the system's message.
std::string CopyIntoFolder(const std::string& source, const std::string& folder, const std::string& name);

// The download stage over a client whose check succeeded; "token" from the check's answer.
int32_t DownloadPackages(const TExUpdateFwzParams& params, TLogFile& log, TFwzMap& map, TUpdateServiceClient& client,
                         const std::string& token);

} // namespace exupdate
