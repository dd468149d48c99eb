// Saving and loading the largest project the pages build: 32 sets of 6 meters, every meter
// with all its settings valid and all its tags. Both go through the real file (the save
// through its temporary file, flushed to disk so that a saved project survives a power cut,
// and the rename). "bytes" is the size of the file.
//
// The save's targets: "cpu_ms", the program's own work (building the document, writing it),
// under 10 ms; "wall_ms", which adds the wait for the disk and depends on the disk and on
// what else writes to it, is reported beside it. The load (reading and parsing the file,
// building every module with its variables and tags, and freeing the project it replaces)
// has the same target: its CPU time, the "CPU" column, under 10 ms. Loading a project of one
// meter shows what a load costs beyond its file's size. On a shared machine the instruction
// counts of `valgrind --tool=callgrind build/bench/bench_project_file
// --benchmark_filter=LoadLargest --benchmark_min_time=1x` are the repeatable figure.
#include "field/Module.h"
#include "field/ModuleModels.h"
#include "field/ModuleSet.h"
#include "field/ModuleSets.h"
#include "field/ProjectFile.h"
#include "shellcore/UiTextHandler.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <unistd.h>

namespace {

constexpr int SetCount = 32;
constexpr int ModulesPerSet = 6;
constexpr int32_t MeterTypes[] = {35, 36, 44, 49, 50, 51, 52, 53, 54};

const char Catalogue[] = "type;model;name;objCode;selectable\n"
                         "35;30;Meter 1P;5001;0\n"
                         "36;31;Meter 3P;5002;0\n"
                         "44;32;Meter CT;5003;0\n"
                         "49;33;Meter 3x1;5004;0\n"
                         "50;34;Meter 63 A;5005;0\n"
                         "51;35;Meter 80 A;5006;0\n"
                         "52;36;Meter 125 A;5007;0\n"
                         "53;37;Meter 1P 40 A;5008;0\n"
                         "54;38;Meter 1P 63 A;5009;0\n";

// The process-wide objects a project needs, installed for the benchmark's run, and a project
// of that many sets of that many meters.
struct TMeterProject {
  explicit TMeterProject(int setCount = SetCount, int modulesPerSet = ModulesPerSet) {
    Models.LoadFromText(Catalogue);
    TModuleSets& project = ModuleSets();
    project.AdvancedAddressing = true;
    int meter = 0;
    for (int s = 0; s < setCount; ++s) {
      auto set = std::make_unique<TModuleSet>();
      set->SetAddress(static_cast<uint8_t>(11 + s));
      set->SetName("Distribution " + std::to_string(s + 1));
      for (int m = 0; m < modulesPerSet; ++m) {
        auto module = std::make_unique<TModule>();
        module->SetModel(Models.FindByType(MeterTypes[meter++ % std::size(MeterTypes)]), true);
        for (const auto& variable : module->GetVariables())
          if (variable->GetDefinition().Flags & varflag::Export) variable->SetValid(true);
        set->AddModule(std::move(module));
      }
      project.AddSet(std::move(set));
    }
  }
  ~TMeterProject() { std::filesystem::remove(Path); }

  TModuleModels Models;
  TProcessWideGuard<TModuleModels> ModelsInstalled{Models};
  // The default texts of the tags.
  TUiTextHandler Texts;
  TProcessWideGuard<TUiTextHandler> TextsInstalled{Texts};
  TModuleSets Project;
  TProcessWideGuard<TModuleSets> ProjectInstalled{Project};
  std::string Path =
      (std::filesystem::temp_directory_path() / ("ovra-bench-project-" + std::to_string(getpid()) + ".xml")).string();
};

double ProcessCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

void SaveLargestProject(benchmark::State& state) {
  TMeterProject largest;
  double cpuMs = 0, wallMs = 0;
  for (auto _ : state) {
    const double cpuBefore = ProcessCpuMs();
    const auto wallBefore = std::chrono::steady_clock::now();
    SaveProjectFile(largest.Path);
    wallMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallBefore).count();
    cpuMs += ProcessCpuMs() - cpuBefore;
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(largest.Path));
  state.counters["cpu_ms"] = cpuMs / iterations;
  state.counters["wall_ms"] = wallMs / iterations;
}
BENCHMARK(SaveLargestProject)->Unit(benchmark::kMillisecond);

void LoadLargestProject(benchmark::State& state) {
  TMeterProject largest;
  SaveProjectFile(largest.Path);
  for (auto _ : state) LoadProjectFile(largest.Path);
  if (largest.Project.GetSets().size() != SetCount) state.SkipWithError("the project did not load whole");
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(largest.Path));
}
BENCHMARK(LoadLargestProject)->Unit(benchmark::kMillisecond);

void LoadOneMeterProject(benchmark::State& state) {
  TMeterProject small(1, 1);
  SaveProjectFile(small.Path);
  for (auto _ : state) LoadProjectFile(small.Path);
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(small.Path));
}
BENCHMARK(LoadOneMeterProject)->Unit(benchmark::kMicrosecond);

} // namespace
