#pragma once
// The whole boundary of the library OvraCfgU (<program base name> + "U.so" beside the program):
// three functions with C linkage, each taking one pointer to a record that the caller owns,
// and returning a 32-bit status. The program includes this header to fill the records and
// call the functions it finds with dlsym; the library includes it to define them.
//
// Record rules: word 0 is the record's version, and the only version is 0. Strings are
// pointers to NUL-terminated UTF-16 text owned by the caller; a null pointer reads as an empty
// text. Nothing is allocated on one side and freed on the other. ExUpdate_Init keeps the
// pointers it is given (not the texts): the caller keeps the publisher name, the client name
// and the client version alive and unchanged until it stops calling the library.
//
// The fields are 32-bit numbers and pointers in their natural alignment, so on a 64-bit build
// a pointer takes 8 bytes and is aligned to 8; the offsets below are checked for both widths.
// No exception ever leaves one of the three functions.
#include <cstddef>
#include <cstdint>

extern "C" {

// ExUpdate_Init: who is calling. Results: 0 accepted; 3 record version not 0.
struct TExUpdateInitParams {
  int32_t Version;
  const char16_t* PublisherName; // sent to the update service
  const char16_t* ClientName;    // the product's name (user agent, log banner)
  const char16_t* ClientVersion; // the product's version text (user agent, log banner)
  const char16_t* LogFileName;   // log of this call's banner; null: no banner
};

// ExUpdate_IsSoftwareUpdated: whether the calling program is the newest version. Results: 0 it
// is; 1 a newer one exists; 2 no attempt succeeded; 3 no HTTP client; -1 record version not 0.
struct TExUpdateSwParams {
  int32_t Version;
  const char16_t* ProductName;  // "productName" at the update service
  const char16_t* VersionText;  // the running program's version text ("2.01.00.00")
  uint32_t Revision;            // its revision number
  uint32_t Flags;               // bit 0 pre-releases allowed, bit 1 internal releases allowed
  const char16_t* LogFileName;  // log of this call; null or empty: no log
};

// ExUpdate_UpdateFwzFiles: brings the firmware packages of the firmware folder up to date.
// Results: 0 at least one newer package copied into the firmware folder; 1 nothing newer
// offered, or nothing copied; 2 no successful check, an answer of the wrong form, or a folder
// that cannot be used (an empty or relative firmware or storage folder included); 3 record
// version not 0, unreadable or empty module list, or no HTTP client.
struct TExUpdateFwzParams {
  int32_t Version;
  const char16_t* ResourceLibraryPath; // the resource library with the model catalogue
  const char16_t* FirmwareDir;         // the installed packages; new ones are copied here
  int32_t Reserved;                    // not read; pass 0
  const char16_t* StorageDir;          // the library's own folder; downloads go to its "fwz"
  const char16_t* LogFileName;         // log of this call; null or empty: no log
};

typedef int32_t (*TExUpdateInitFunction)(const TExUpdateInitParams* params);
typedef int32_t (*TExUpdateIsSoftwareUpdatedFunction)(const TExUpdateSwParams* params);
typedef int32_t (*TExUpdateUpdateFwzFilesFunction)(const TExUpdateFwzParams* params);

} // extern "C"

// The names the program looks up.
inline constexpr const char* ExUpdateInitName = "ExUpdate_Init";
inline constexpr const char* ExUpdateIsSoftwareUpdatedName = "ExUpdate_IsSoftwareUpdated";
inline constexpr const char* ExUpdateUpdateFwzFilesName = "ExUpdate_UpdateFwzFiles";

namespace exupdate_layout {
// W is a word that holds a pointer: 4 bytes on a 32-bit build, 8 on a 64-bit one.
inline constexpr size_t W = sizeof(void*);
static_assert(W == 4 || W == 8);
static_assert(sizeof(char16_t) == 2);

static_assert(offsetof(TExUpdateInitParams, Version) == 0);
static_assert(offsetof(TExUpdateInitParams, PublisherName) == W);
static_assert(offsetof(TExUpdateInitParams, ClientName) == 2 * W);
static_assert(offsetof(TExUpdateInitParams, ClientVersion) == 3 * W);
static_assert(offsetof(TExUpdateInitParams, LogFileName) == 4 * W);
static_assert(sizeof(TExUpdateInitParams) == 5 * W);

static_assert(offsetof(TExUpdateSwParams, Version) == 0);
static_assert(offsetof(TExUpdateSwParams, ProductName) == W);
static_assert(offsetof(TExUpdateSwParams, VersionText) == 2 * W);
static_assert(offsetof(TExUpdateSwParams, Revision) == 3 * W);
static_assert(offsetof(TExUpdateSwParams, Flags) == 3 * W + 4);
static_assert(offsetof(TExUpdateSwParams, LogFileName) == (W == 4 ? 20 : 32));
static_assert(sizeof(TExUpdateSwParams) == (W == 4 ? 24 : 40));

static_assert(offsetof(TExUpdateFwzParams, Version) == 0);
static_assert(offsetof(TExUpdateFwzParams, ResourceLibraryPath) == W);
static_assert(offsetof(TExUpdateFwzParams, FirmwareDir) == 2 * W);
static_assert(offsetof(TExUpdateFwzParams, Reserved) == 3 * W);
static_assert(offsetof(TExUpdateFwzParams, StorageDir) == 4 * W);
static_assert(offsetof(TExUpdateFwzParams, LogFileName) == 5 * W);
static_assert(sizeof(TExUpdateFwzParams) == 6 * W);
} // namespace exupdate_layout
