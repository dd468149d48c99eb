// A version resource (VS_VERSIONINFO) as a PE file holds it, and the values the program
// reads of it.
#include "common/PeResources.h"
#include "common/PeVersionResource.h"
#include "fuzz/FuzzSupport.h"

#include <span>

namespace {

// Gives the resource of the current input for any file name.
class TInputProvider : public IVersionInfoProvider {
public:
  std::optional<TVersionResource> ReadVersionResource(const std::string&) override { return Resource; }
  std::optional<TVersionResource> Resource;
};

TInputProvider Provider;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetVersionInfoProvider(&Provider);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    Provider.Resource = ParseVersionResource(std::span<const uint8_t>(data, size));
  } catch (const PeFileException&) {
    return 0;
  }
  for (const char* name : {"FixedFileVersion", "FixedProductVersion", "ProductRevision", "CompanyName"})
    for (int format : {vfText, vfDotted, vfDigits})
      GetVersionInfoValue("installer.exe", name, format);
  return 0;
}
