// The update service's answers (the program's offer, the firmware packages on offer) and the
// catalogue text the library OvraCfgU reads its module list from. The first byte chooses the
// parser; offers that parse go through the checks the program and the library make of them.
#include "common/UpdateMessages.h"
#include "exupdate/FwzFromService.h"
#include "exupdate/ModuleList.h"

#include <string>

#include <string_view>

namespace {

// Packages are on offer for the object codes of a small catalogue, two of them installed.
TFwzMap InstalledPackages() {
  TFwzMap map;
  exupdate::ReadModuleCatalogue("type;model;name;objCode\n22;10;In;4101\n47;2;Meter;5002\n1;1;Trip;7001\n", map);
  return map;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
  case 0:
    if (auto update = ParseProgramCheckAnswer(text)) {
      IsPlainFileName(update->FileName);
      NormalizedMd5Text(update->Hash);
    }
    break;
  case 1:
    if (auto offers = ParseFirmwareCheckAnswer(text)) {
      for (const TFirmwareOffer& offer : *offers) {
        if (offer.FileName)
          IsPlainFileName(*offer.FileName);
        if (offer.Hash)
          NormalizedMd5Text(*offer.Hash);
        if (offer.FileSize)
          ParseInt32Text(*offer.FileSize);
        if (offer.Id)
          PercentEncodePathSegment(*offer.Id);
      }
      TFwzMap map = InstalledPackages();
      std::string logText;
      exupdate::TakeOffers(*offers, map, logText);
    }
    break;
  default: {
    TFwzMap map;
    exupdate::ReadModuleCatalogue(text, map);
    break;
  }
  }
  return 0;
}
