// A firmware package (.fwz, a zip archive) read into a catalogue as the program reads the
// packages of its firmware folder: the index found and read (also encrypted), the firmware
// entries looked up and their sizes taken.
#include "common/FmtException.h"
#include "common/ProcessWide.h"
#include "field/ModuleModels.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::InstallProcessObjects();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = fuzzsupport::WriteScratchFile("package.fwz", data, size);
  // A catalogue of its own, so that no firmware of an earlier input stays.
  TModuleModels models;
  models.LoadFromText(fuzzsupport::SampleCatalogueText());
  TProcessWideGuard<TModuleModels> guard(models);
  try {
    models.ReadFirmwarePackage(path);
  } catch (const FmtException&) {
  }
  return 0;
}
