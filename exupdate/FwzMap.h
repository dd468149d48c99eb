#pragma once
// The state of the firmware packages during one ExUpdate_UpdateFwzFiles call: one record per
// object code of the catalogue, with the installed package's version and the offer taken from
// the update service.
#include "common/FwzPackage.h"

#include <cstdint>
#include <map>
#include <string>

struct TFwz {
  TFwz() = default;
  explicit TFwz(uint16_t objectCode) : ObjectCode(objectCode) {}

  uint16_t ObjectCode = 0;
  TFwzVersion InstalledVersion; // none when no package was read or its version was unreadable
  std::string InstalledPath;    // the package that gave InstalledVersion
  TFwzVersion RemoteVersion;    // none until an offer is taken
  std::string RemoteFileName;   // a plain file name
  int64_t RemoteSize = 0;
  std::string RemoteId;         // goes into the download path
  std::string RemoteHash;       // MD5, 32 lower-case hexadecimal digits
};

// Ascending by object code: the order of the check's list and of the downloads.
using TFwzMap = std::map<uint16_t, TFwz>;
