// The supervision list view, off screen.
//
// ViewMeasureRefresh: one refresh of its busiest panel, the harmonics sub tab with its three
// charts, for a trip unit with harmonics whose every value changed since the last refresh; with
// the changed controls painted after it ("paint", as the event loop paints them) and without. Target: under 5 ms, so that the page never
// stutters at its once-a-second refresh.
//
// ViewValueLatency: from a register change in the simulated installation to the new value on
// the page, with the variables loop polling in periodic mode on a pseudo-terminal and the page
// refreshing on its own timer, as in the program. The bound of the model is the fast period
// (1 s) plus one loop pass; the page adds up to one refresh interval (1 s) on top.
#include "field/Module.h"
#include "field/ModuleModels.h"
#include "field/ModuleSet.h"
#include "field/ModuleSets.h"
#include "field/Variable.h"
#include "field/comm/CommLog.h"
#include "pages/automation/View.h"
#include "shellcore/GlobalRecords.h"
#include "shell/ProcessObjects.h"
#include "tools/fieldsim/ModelMaps.h"
#include "tools/fieldsim/PtyFront.h"
#include "tools/fieldsim/SimInterface.h"

#include "bench/BenchMain.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLabel>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

constexpr uint32_t TripUnitWithHarmonics = 0x7002; // type 1011
constexpr uint32_t Meter = 0x5002;                 // type 36

// The process objects with the sample catalogue and a project of one set of the model.
struct TProject {
  explicit TProject(uint32_t objectCode) {
    std::ifstream in(OVRA_SOURCE_DIR "/resources/ModuleModels.txt");
    std::stringstream text;
    text << in.rdbuf();
    ModuleModels().LoadFromText(text.str());
    auto set = std::make_unique<TModuleSet>();
    set->SetAddress(1);
    set->SetName("Incomer");
    auto module = std::make_unique<TModule>();
    module->SetModel(ModuleModels().FindByObjectCode(static_cast<int32_t>(objectCode)), true);
    set->AddModule(std::move(module));
    Set = ModuleSets().AddSet(std::move(set));
  }
  TProcessObjects Objects;
  TModuleSet* Set = nullptr;
};

void ViewMeasureRefresh(benchmark::State& state) {
  const bool paint = state.range(0) != 0;
  TProject project(TripUnitWithHarmonics);
  TViewForm form;
  form.show();
  form.Prepare();
  ModuleSets().SetVariablesLoop(false, false, false, "auto");
  form.SelectTabItem(form.MeasureHarmonicsTabItem);
  QApplication::processEvents();
  TModuleSet& set = *project.Set;
  std::vector<TVariable*> harmonics;
  for (const auto& variable : set.GetModules()[0]->GetVariables())
    if (variable->GetName().substr(0, 2) == "H ")
      harmonics.push_back(variable.get());
  int step = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ++step;
    for (size_t i = 0; i < harmonics.size(); ++i) {
      harmonics[i]->SetReal(1.0 + static_cast<double>((i * 7 + static_cast<size_t>(step)) % 40) / 4.0);
      harmonics[i]->SetValid(true);
      harmonics[i]->SetReadResult(0);
    }
    state.ResumeTiming();
    form.UpdateTimerTimer();
    if (paint)
      QApplication::processEvents(); // the charts and labels that changed are painted
  }
  form.hide();
}
BENCHMARK(ViewMeasureRefresh)->Arg(0)->Arg(1)->ArgName("paint")->Unit(benchmark::kMillisecond);

void ViewValueLatency(benchmark::State& state) {
  char logDir[] = "/tmp/ovra-bench-XXXXXX";
  if (!mkdtemp(logDir)) {
    state.SkipWithError("cannot make a folder for the communication log");
    return;
  }
  CommLogConfigure(logDir, false);
  {
    TProject project(Meter);
    fieldsim::TSimulator simulator;
    fieldsim::TSimInstallation installation;
    installation.Modules.push_back(fieldsim::ModelModule(Meter, 36, 0x100, 1));
    fieldsim::TSimInterface interface(simulator, std::move(installation));
    fieldsim::TPtyFront front(simulator);
    front.SetBaudPacing(38400);
    global::Preferences().ComPort = front.SlavePath();

    TViewForm form;
    form.show();
    form.Prepare();
    form.SelectTabItem(form.MeasureVifTabItem);
    auto* label = form.findChild<QLabel*>("I1InstLabel");
    uint16_t value = 100;
    double total = 0;
    for (auto _ : state) {
      value = static_cast<uint16_t>(value + 7);
      {
        auto lock = simulator.Lock();
        interface.Installation().Modules[0].Map.InputRegisters[0x5000] = value;
      }
      const QString expected = QString::number(value) + ".000";
      const auto start = std::chrono::steady_clock::now();
      while (label->text() != expected) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(10)) {
          state.SkipWithError("the value never reached the page");
          break;
        }
      }
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      state.SetIterationTime(seconds);
      total += seconds;
    }
    state.counters["latency_ms"] = total * 1000.0 / static_cast<double>(std::max<int64_t>(1, state.iterations()));
    ModuleSets().SetVariablesLoop(false, false, false, "auto");
  }
  CommLogClose();
  std::error_code ignored;
  std::filesystem::remove_all(logDir, ignored);
}
BENCHMARK(ViewValueLatency)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

// The application lives in main's frame, so that it is gone before Qt's own teardown at exit.
int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  return RunRegisteredBenchmarks(argc, argv);
}
