// A resource library (a Windows PE file read as data): its strings, RCDATA resources, the
// catalogue text in UTF-16 and its version resource.
#include "common/PeVersionResource.h"
#include "common/ResourceLibrary.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = fuzzsupport::WriteScratchFile("library.dll", data, size);
  try {
    TResourceLibrary library(path);
    for (uint16_t id : {IDS_VENDOR_INFO, IDS_PRODUCT_INFO, IDS_REGISTRY_KEY, IDS_DOCUMENTS_FOLDER, uint16_t{1}})
      library.LoadString(id);
    library.FindRcDataText(IDR_MODULE_MODELS);
    library.FindRcData(IDR_UI_STYLE);
    library.FindRcData(IDR_UNIV_STATE_PICTURES);
  } catch (const PeFileException&) {
  }
  ReadPeVersionResource(path);
  return 0;
}
