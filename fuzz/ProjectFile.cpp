// Project files: a file of the fuzzer's bytes loaded into the project. A project that loads
// must save to a file that loads back to the same project: saving it again gives the same
// bytes.
#include "common/FmtException.h"
#include "field/ModuleSets.h"
#include "field/ProjectFile.h"
#include "fuzz/FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string SaveAndRead(const std::string& path) {
  SaveProjectFile(path);
  return ReadFile(path);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::InstallProcessObjects();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ModuleSets().DeleteAllSets();
  std::string input = fuzzsupport::WriteScratchFile("input.xml", data, size);
  try {
    LoadProjectFile(input);
  } catch (const FmtException&) {
    return 0;
  }
  std::string saved = fuzzsupport::ScratchDir() + "/saved.xml";
  std::string first = SaveAndRead(saved);
  LoadProjectFile(saved);
  std::string second = SaveAndRead(saved);
  if (first != second) {
    std::fprintf(stderr, "A loaded project does not save to what loads back the same.\n--- saved:\n%s\n"
                         "--- saved again after loading that:\n%s\n", first.c_str(), second.c_str());
    std::abort();
  }
  return 0;
}
