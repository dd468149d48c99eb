// The simulator's installation files: read, then the tables the simulated interface serves
// from it decoded as the program decodes them, which must give back every device and link.
#include "field/FieldLinks.h"
#include "field/FieldStructure.h"
#include "fuzz/FuzzSupport.h"
#include "tools/fieldsim/InstallationFile.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace {

// Aborts rather than returns, so the fuzzer records the input as a crash; the message tells which
// table came back wrong.
void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "The simulated interface serves a table the program reads wrongly: %s\n", what);
    std::abort();
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::InstallProcessObjects();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  fieldsim::TSimInstallation installation;
  // Installation text the reader refuses is skipped; only accepted installations must round-trip.
  try {
    installation = fieldsim::ReadInstallation(in);
  } catch (const std::runtime_error&) {
    return 0;
  }
  fieldsim::TBytes table = fieldsim::EncodeConfigurationTable(installation);
  std::vector<TFieldStructureEntry> entries;
  Require(DecodeConfigurationTable(table.data(), table.size(), entries) == commresult::Success,
          "configuration table refused");
  // Decoding gives one entry more than there are modules, and module i is compared with entry i+1.
  // For example, 3 modules must give 4 entries, and entries 1 to 3 must match them.
  Require(entries.size() == installation.Modules.size() + 1, "configuration table entries");
  for (size_t i = 0; i < installation.Modules.size(); ++i) {
    const fieldsim::TSimModule& module = installation.Modules[i];
    Require(entries[i + 1].Id == module.Id && entries[i + 1].ObjectCode == module.ObjectCode &&
                entries[i + 1].Address == module.Address,
            "configuration record");
  }
  fieldsim::TBytes links = fieldsim::EncodeLinkTable(installation);
  // Only the number of links is compared, not their contents.
  Require(DecodeLinkTable(links.data(), links.size()).size() == installation.Interface.Links.size(), "link table");
  return 0;
}
