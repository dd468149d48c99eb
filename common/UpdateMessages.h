#pragma once
// What the update clients send to the update service and how they read its answers: the
// check bodies, the "token" of a check, the program's and the firmware packages' answers, and
// the checks on what the service names (file names, ids in paths). No network here; the
// client that carries them is common/UpdateServiceClient.h.
#include "common/SwVersion.h"
#include "platform/Clock.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The request paths below the service's base address.
inline constexpr std::string_view ProgramCheckPath = "update/check";
inline constexpr std::string_view ProgramDownloadPath = "update/download";
inline constexpr std::string_view FirmwareCheckPath = "v1/update/check";
// "v1/update/download/" and the package's id as one percent-encoded path segment.
std::string FirmwareDownloadPath(std::string_view id);

// ---- the "token" of a check

// The time text the token starts with: the UTC time cut to the whole hour,
// "2025-04-25T07:00:00.000Z" (24 characters).
std::string UpdateTokenTimeText(const platform::TLocalTime& utc);
// The MD5 (32 lower-case hexadecimal digits) of the time text followed by the body bytes.
std::string MakeUpdateToken(const platform::TLocalTime& utc, std::string_view body);
// The same at the clock's current UTC time: computed once per check, before its attempts.
std::string MakeUpdateToken(std::string_view body);

// ---- check bodies (compact JSON, UTF-8, members in this order)

// What the program tells the service about itself.
struct TProgramCheckRequest {
  std::string PublisherName;
  std::string ProductName;   // the product's name at the service
  std::string LatestVersion; // display text of the newest version at hand ("2.01.00.00")
  uint32_t Revision = 0;
  int32_t UpdateFlags = 0;   // bit 0 pre-releases allowed, bit 1 internal releases allowed
};

// {"publisherName","productName","latestVersion","revision"[,"preRelease":true][,"internal":true]}
std::string ProgramCheckBody(const TProgramCheckRequest& request);
// {"brand":…,"products":["4A1F",…]}: each object code as four upper-case hexadecimal digits,
// in ascending order.
std::string FirmwareCheckBody(std::string_view brand, std::vector<uint16_t> objectCodes);

// ---- answers

// How deep arrays and objects may nest in an answer. The deepest answer, the firmware offers,
// needs 3 (an array of arrays of offers); members the clients do not read may hold arrays and
// objects of their own and are ignored. The limit lies well above any real answer; a deeper
// one is refused before it is parsed, by a scan that allocates nothing.
inline constexpr size_t MaxAnswerDepth = 64;

// The program's offer, from a check answered with a status other than 204.
struct TAvailableUpdate {
  TSwVersion Version;       // "availableVersion" with "revision" (0 when absent or not decimal)
  std::string FileName;     // a plain file name
  std::string Hash;         // MD5 of the installer, lower case
  int64_t FileSize = 0;     // a 32-bit integer in the answer
  std::string ReleaseNotes; // HTML; "" when absent
};

// The offer, or nothing when the text nests deeper than MaxAnswerDepth or is not a JSON object
// with a text "availableVersion", a plain "filename", a "hash" of 32 hexadecimal digits and a
// "filesize" that is a decimal 32-bit integer ("-> Invalid response format").
std::optional<TAvailableUpdate> ParseProgramCheckAnswer(std::string_view text);

// One package on offer, its members as the texts of their values: a string's content or a
// number's digits; nothing when a member is absent or holds another kind of value.
struct TFirmwareOffer {
  std::optional<std::string> Product, Version, Id, FileName, Hash, FileSize;
  bool PreRelease = false; // the member is the literal true
  bool Internal = false;
};

// The objects of the answer's inner arrays in order (other elements of the inner arrays are
// skipped), or nothing when the text nests deeper than MaxAnswerDepth or is not a JSON array
// of arrays ("-> Invalid response format"). The members are not checked here: an offer with an
// unusable one is skipped when the offers are taken, the others stay.
std::optional<std::vector<TFirmwareOffer>> ParseFirmwareCheckAnswer(std::string_view text);

// ---- checks and conversions

// The longest file name the file systems take (NAME_MAX), in bytes.
inline constexpr size_t MaxFileNameBytes = 255;
// A name the service gives a file is used only as a plain name: UTF-8, not empty, at most
// MaxFileNameBytes, not hidden (no leading "."), no blank of any script at either end, no "/"
// or "\", no control or format characters (bidirectional overrides, zero-width characters),
// no other character drawn as nothing that is no space (Hangul fillers, the grapheme joiner,
// the blank braille pattern) and no line or paragraph separators.
bool IsPlainFileName(std::string_view name);
// A plain name that the scan of installed packages also takes (common/FwzPackage.h), so that
// a package, once copied, is seen as installed.
bool IsFirmwarePackageFileName(std::string_view name);
// An MD5 in either case as 32 lower-case hexadecimal digits, or nothing.
std::optional<std::string> NormalizedMd5Text(std::string_view text);
// A decimal 32-bit signed integer (optional sign, digits only), or nothing.
std::optional<int32_t> ParseInt32Text(std::string_view text);
// The text as one path segment: every byte but letters, digits, "-", "_" and "~" as %XX.
std::string PercentEncodePathSegment(std::string_view text);

// The updater's state during a download: 100 + 100 × bytes ÷ announced length, kept within
// 100 to 200; nothing when the answer is chunked or announced no length above 0.
std::optional<int32_t> DownloadProgressState(int64_t bytesSoFar, int64_t contentLength, bool chunked);
