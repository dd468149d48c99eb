// The index "fwz.xml" of a firmware package and the numbers and names it holds.
#include "common/FmtException.h"
#include "common/FwzPackage.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFwzIndex index = ParseFwzIndex(std::string_view(reinterpret_cast<const char*>(data), size));
  try {
    ParseObjectCode(index.HardwareId);
  } catch (const FmtException&) {
  }
  for (const TFwzFirmwareEntry& entry : index.Firmware)
    IsPlainEntryName(entry.Name);
  return 0;
}
