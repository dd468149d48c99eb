// The model catalogue text of the resource library, and what the program asks of its models.
#include "common/ProcessWide.h"
#include "field/ModuleModels.h"
#include "fuzz/FuzzSupport.h"

#include <string_view>

// Installs the process-wide objects once per fuzzer process, before any input runs.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::InstallProcessObjects();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TModuleModels models;
  models.LoadFromText(std::string_view(reinterpret_cast<const char*>(data), size));
  TProcessWideGuard<TModuleModels> guard(models);
  // Every lookup is called on every model the input produced; results are discarded, so only
  // crashes and sanitizer reports count.
  for (int i = 0; i < models.Count(); ++i) {
    const TModuleModel& model = *models.GetModel(i);
    model.GetDisplayName();
    for (int word = 0; word < 5; ++word)
      model.GetCapability(word);
    model.GetFeatureFlags();
    model.GetChannelCount();
    model.IsAdapterFor(0);
    model.NeedsAdapter(0);
    model.CheckMinimumFirmware(1, 0x010000);
    models.FindByType(model.Type);
    models.FindByXmlModel(model.XmlModel);
    // GetModel(0) is reached only inside the loop, where Count is at least 1, so model 0 always
    // exists.
    AreModelsCompatible(model.ObjectCode, models.GetModel(0)->ObjectCode);
  }
  return 0;
}
