/*
 * Holds the helpers the fuzz targets share. The first ScratchDir call lazily creates a per-process
 * scratch folder, and a static destructor removes it at normal exit. WriteScratchFile puts files
 * there. InstallProcessObjects builds the process-wide objects once, in declaration order, and
 * then loads the sample catalogue. The text handler is given the scratch folder, so ScratchDir
 * always exists before the handler is built.
 */
#include "fuzz/FuzzSupport.h"

#include "field/ModuleModels.h"
#include "field/ModuleSets.h"
#include "shellcore/GlobalRecords.h"
#include "shellcore/UiTextHandler.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace fuzzsupport {

namespace {

struct TScratch {
  TScratch() {
    // Memory first: the targets write a file per input, which a disk makes ten times slower.
    const char* tmp = std::getenv("TMPDIR");
    // /dev/shm when writable, else a non-empty TMPDIR, else /tmp; the process id in the name keeps
    // parallel fuzzer processes apart.
    fs::path base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : tmp && *tmp ? tmp : "/tmp";
    Path = (base / ("ovra-fuzz-" + std::to_string(getpid()))).string();
    fs::create_directories(Path);
  }
  ~TScratch() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal at exit from throwing out of a destructor.
    fs::remove_all(Path, ignored);
  }
  std::string Path;
};

} // namespace

const std::string& ScratchDir() {
  static TScratch scratch;
  return scratch.Path;
}

std::string WriteScratchFile(const std::string& name, const uint8_t* data, size_t size) {
  std::string path = (fs::path(ScratchDir()) / name).string();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  // The stream state is checked after the write, so this catches both a failed open and a failed
  // write.
  if (!out)
    throw std::runtime_error("cannot write " + path);
  return path;
}

void InstallProcessObjects() {
  static TProcessWideObject<global::TConfig> config;
  static TProcessWideObject<global::TPreferences> preferences;
  // The scratch folder has no "Language" folder: every text stays English.
  static TProcessWideObject<TUiTextHandler> texts(ScratchDir());
  static TProcessWideObject<TModuleModels> models;
  static TProcessWideObject<TModuleSets> project;
  // The statics are built once, and the Count check keeps a second call from loading the catalogue
  // again.
  if (models.Get().Count() == 0)
    models.Get().LoadFromText(SampleCatalogueText());
}

const std::string& SampleCatalogueText() {
  // A missing or empty file throws from the static initialiser, so that call fails and the next
  // call tries to read the file again.
  static const std::string text = [] {
    std::ifstream in(OVRA_SAMPLE_CATALOGUE);
    std::stringstream bytes;
    bytes << in.rdbuf();
    if (!in || bytes.str().empty())
      throw std::runtime_error("cannot read " OVRA_SAMPLE_CATALOGUE);
    return bytes.str();
  }();
  return text;
}

} // namespace fuzzsupport
