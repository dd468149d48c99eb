// The interface's configuration and link tables as the field jobs get them: the records
// decoded, the entries arranged, checked against a project and imported into it.
#include "field/FieldLinks.h"
#include "field/FieldStructure.h"
#include "field/ModuleSets.h"
#include "fuzz/FuzzSupport.h"

#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::InstallProcessObjects();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > ConfigurationTableCapacity)
    return 0;
  DecodeLinkTable(data, size);

  std::vector<TFieldStructureEntry> entries;
  if (DecodeConfigurationTable(data, size, entries) != commresult::Success)
    return 0;
  ArrangeFieldEntries(entries);
  TFieldStructure structure;
  structure.Entries = std::move(entries);
  TModuleSets& project = ModuleSets();
  std::vector<TModule*> unmatched;
  project.PrecheckStructureBasic(structure);
  project.CheckStructureBasic(structure, &unmatched);
  project.PrecheckStructureAdvanced(structure);
  project.CheckStructureAdvanced(structure, &unmatched);
  project.ImportFieldStructure(structure, size % 2 == 0);
  // Once more against the project the table made.
  unmatched.clear();
  project.CheckStructureBasic(structure, &unmatched);
  project.DeleteAllSets();
  return 0;
}
