// EXPORT TO FIELD: binds the project's modules to the devices of a read structure and writes
// the group names and the modules' settings into the field.
#include "field/FieldJobs.h"
#include "field/FieldStructure.h"
#include "field/Module.h"
#include "field/ModuleSet.h"
#include "field/ModuleSets.h"

namespace {

// Failures of the module settings come after the group names' steps 1 to 3.
constexpr uint16_t ModuleSettingsStep = 4;

const TFieldStructureEntry* FindEntry(const TFieldStructure& structure, uint8_t address, int32_t objectCode) {
  for (const TFieldStructureEntry& entry : structure.Entries)
    if (entry.Address == address && static_cast<int32_t>(entry.ObjectCode) == objectCode)
      return &entry;
  return nullptr;
}

bool ExportToFieldStep(TCommThread& thread, void* context) {
  auto& job = *static_cast<TFieldJobContext*>(context);
  TModuleSets& project = *job.Container;
  const TFieldStructure& structure = *static_cast<const TFieldStructure*>(job.Arguments);
  if (!structure.Entries.empty())
    project.SetInterfaceModel(static_cast<int32_t>(structure.Entries[0].ObjectCode));

  // Everything is written whatever fails; the first failure is the job's result.
  TFieldJobResult result = 0;
  if (project.FindGroupNamesHolder())
    result = project.WriteGroupNames(nullptr);

  TReadLock lock(project.GetLock());
  for (const auto& set : project.GetSets()) {
    TReadLock setLock(set->GetLock());
    for (const auto& module : set->GetModules()) {
      const TFieldStructureEntry* entry = FindEntry(structure, set->GetAddress(), module->GetObjectCode());
      if (!entry)
        continue;
      module->Id = entry->Id;
      module->ConfigurationCode = entry->ConfigCode;
      TCommResult error = commresult::Success;
      if (module->ExportVariables(thread, &error))
        continue;
      // The module's pages show that it did not take its settings.
      module->SetCommStatus(commstate::Failed);
      if (!result)
        result = MakeFieldJobResult(ModuleSettingsStep, error);
    }
  }
  job.Result = result;
  return true;
}

} // namespace

TFieldJobResult TModuleSets::ExportToField(TFieldStructure& structure, const std::string& port) {
  return RunFieldJob(*this, "EXPORT TO FIELD", ExportToFieldStep, &structure, port);
}
