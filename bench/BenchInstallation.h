#pragma once
// What the benchmarks against the simulated installation share: the sample catalogue, a text
// handler without translations and a project installed as the process-wide objects, and the
// installation served on a pseudo-terminal paced at a baud rate.
#include "field/ModuleModels.h"
#include "field/comm/CommLog.h"
#include "field/ModuleSets.h"
#include "shellcore/UiTextHandler.h"
#include "tools/fieldsim/PtyFront.h"
#include "tools/fieldsim/SimInterface.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <utility>

// The communication log in a folder of its own for one benchmark, removed afterwards.
class TBenchCommLog {
public:
  TBenchCommLog() {
    if (mkdtemp(Dir))
      CommLogConfigure(Dir, false);
    else
      Dir[0] = 0;
  }
  ~TBenchCommLog() {
    CommLogClose();
    if (Dir[0]) {
      std::error_code ignored;
      std::filesystem::remove_all(Dir, ignored);
    }
  }
  TBenchCommLog(const TBenchCommLog&) = delete;
  TBenchCommLog& operator=(const TBenchCommLog&) = delete;

  // False when the folder could not be made.
  bool Ready() const { return Dir[0] != 0; }

private:
  char Dir[32] = "/tmp/ovra-bench-XXXXXX";
};

class TBenchInstallation {
public:
  TBenchInstallation() {
    std::ifstream in(OVRA_SOURCE_DIR "/resources/ModuleModels.txt");
    std::stringstream text;
    text << in.rdbuf();
    Models.LoadFromText(text.str());
    TProcessWide<TModuleModels>::Install(&Models);
    TProcessWide<TUiTextHandler>::Install(&Texts);
    TProcessWide<TModuleSets>::Install(&Project);
  }
  ~TBenchInstallation() {
    Front.reset();
    TProcessWide<TModuleSets>::Install(nullptr);
    TProcessWide<TUiTextHandler>::Install(nullptr);
    TProcessWide<TModuleModels>::Install(nullptr);
  }
  TBenchInstallation(const TBenchInstallation&) = delete;
  TBenchInstallation& operator=(const TBenchInstallation&) = delete;

  // Serves the installation, every byte paced at the baud rate.
  void Serve(fieldsim::TSimInstallation installation, unsigned baud) {
    Interface = std::make_unique<fieldsim::TSimInterface>(Simulator, std::move(installation));
    Front = std::make_unique<fieldsim::TPtyFront>(Simulator);
    Front->SetBaudPacing(baud);
  }

  TModuleModels Models;
  TUiTextHandler Texts{"/nonexistent"};
  TModuleSets Project;
  fieldsim::TSimulator Simulator;
  std::unique_ptr<fieldsim::TSimInterface> Interface;
  std::unique_ptr<fieldsim::TPtyFront> Front;
};
