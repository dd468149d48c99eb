// One pass of the variables loop over a full installation: 32 sets of meters, trip-unit
// breakers behind their adapters, air breakers and small modules, every group of every
// variable due (read-once mode with the marks reset, every view selected), against the
// simulated installation paced at 38400 baud.
//
// Counters: "wire_ms" is the time the pass's requests and replies take on the wire (8N1, 10
// bits a byte), "pauses_ms" the 10 ms the loop pauses after each read, "reads" the requests
// of the pass, and "ratio" the measured pass time over wire time plus pauses: the target is
// at most 1.05, i.e. the loop adds at most a twentieth to what the bus and the mandated
// pauses take. The pass runs on the loop's own communication thread, as it does in the program.
// "best_ratio" is the fastest of the passes.
//
// Measured 2026-12-14 on the shared 8-core build machine (taskset -c 2-7, other builds
// running, load average 8 to 25), nine runs: ratio min 1.031, median 1.065 (best_ratio 1.029
// / 1.051); the same runs without the simulator's on-time last byte: 1.047 / 1.070 (1.037 /
// 1.060).
//
// Measured again 2026-12-14 (taskset -c 2-7, load average 3.4 to 5.4), taking turns with the
// build from before communication threads ran on parked system threads (a change this pass,
// timed without its thread's start, does not see): ratio min / median 1.029 / 1.054
// (best_ratio 1.025 / 1.045) over four runs, before 1.026 / 1.037 (1.021 / 1.031) over three;
// the difference is the load's. Where the time beyond the wire and the pauses goes, from
// timestamps in a pass of 744 reads at load 7.5, microseconds a read, mean (median): the 10 ms
// pause lasts 211 (95) longer, the time the system takes to wake a thread at its deadline; the
// request reaches the simulator 270 (104) after it was written and the reply's last byte
// reaches the loop 220 (51) after the simulator wrote it, each through the pseudo-terminal's
// kernel worker and a wake-up; the loop's own work (log lines, decoding, the next request) 75.
// As for the structure read, the mean follows the few reads whose hand-overs wait
// milliseconds for a processor that another process holds.
#include "field/Module.h"
#include "field/ModuleSet.h"
#include "field/ModuleSets.h"
#include "field/ModuleModels.h"
#include "field/comm/CommLog.h"
#include "field/comm/CommThread.h"
#include "shellcore/UiTextHandler.h"
#include "tools/fieldsim/ModelMaps.h"
#include "tools/fieldsim/PtyFront.h"
#include "tools/fieldsim/SimInterface.h"

#include "bench/BenchInstallation.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

constexpr unsigned Baud = 38400;
constexpr int Sets = 32;
constexpr double PauseMs = 10.0;

struct TDevice {
  uint32_t ObjectCode;
  int Count; // consecutive ids: the channels of a multi-channel meter
};

// The sets take turns at four kinds of board.
const std::vector<TDevice> Boards[] = {
    {{0x5002, 1}, {0x4101, 1}},             // three-phase meter, input module
    {{0x5004, 3}, {0x410A, 1}},             // three-channel meter, output module
    {{0x7001, 1}, {0x4102, 1}, {0x410E, 1}}, // air breaker, breaker state, pulse counter
    {{0x4109, 1}, {0x1035, 1}},             // adapter and the moulded-case breaker behind it
};

class TFullInstallation : public TBenchInstallation {
public:
  TFullInstallation() {
    fieldsim::TSimInstallation installation;
    installation.Interface.ObjectCode = 0x4001;
    // The sets take the addresses after the interface's own.
    for (int s = 1; s <= Sets; ++s) {
      auto address = static_cast<uint8_t>(fieldsim::TSimInstallation::DefaultInterfaceAddress + s);
      auto set = std::make_unique<TModuleSet>();
      set->SetAddress(address);
      for (const TDevice& device : Boards[s % 4]) {
        const TModuleModel* model = Models.FindByObjectCode(static_cast<int32_t>(device.ObjectCode));
        for (int c = 0; c < device.Count; ++c) {
          uint64_t id = static_cast<uint64_t>(s) << 16 | ++NextId;
          installation.Modules.push_back(
              fieldsim::ModelModule(device.ObjectCode, model->Type, id, address));
          auto module = std::make_unique<TModule>();
          module->SetModel(model, false);
          module->Id = id;
          set->AddModule(std::move(module));
        }
      }
      Project.AddSet(std::move(set));
    }
    Project.SetViewMask(nullptr, viewbit::All);
    Serve(std::move(installation), Baud);
  }

private:
  uint16_t NextId = 0;
};

// One pass on a communication thread, timed from its first to its last exchange's end.
struct TPass {
  TModuleSets* Project;
  double Seconds = 0;
  bool Interrupted = false;
};

bool OnePass(TCommThread& thread, void* context) {
  auto& pass = *static_cast<TPass*>(context);
  auto start = std::chrono::steady_clock::now();
  pass.Interrupted = TModuleSets::VariablesLoopStep(thread, pass.Project);
  pass.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return true;
}

void VariablesLoopPass(benchmark::State& state) {
  TBenchCommLog log;
  if (!log.Ready()) {
    state.SkipWithError("cannot make a folder for the communication log");
    return;
  }
  TFullInstallation full;
  double wireMs = 0, pausesMs = 0, passMs = 0, bestRatio = 0;
  size_t reads = 0;
  for (auto _ : state) {
    full.Project.SetVariablesLoopMode(true, true);
    full.Simulator.ClearRequests();
    uint64_t bytesBefore = full.Front->WireBytes();
    TPass pass{&full.Project};
    TCommThread thread(OnePass, &pass);
    thread.SetPort(full.Front->SlavePath());
    thread.Start();
    thread.WaitFor();
    size_t requests = full.Simulator.Requests().size();
    if (pass.Interrupted || requests == 0) {
      state.SkipWithError("the pass did not run");
      break;
    }
    state.SetIterationTime(pass.Seconds);
    const double passWireMs = static_cast<double>(full.Front->WireBytes() - bytesBefore) * 10.0 * 1000.0 / Baud;
    const double passPausesMs = static_cast<double>(requests) * PauseMs;
    const double ratio = pass.Seconds * 1000.0 / (passWireMs + passPausesMs);
    bestRatio = bestRatio == 0 ? ratio : std::min(bestRatio, ratio);
    wireMs += passWireMs;
    pausesMs += passPausesMs;
    passMs += pass.Seconds * 1000.0;
    reads += requests;
  }
  double iterations = static_cast<double>(state.iterations());
  if (iterations > 0) {
    state.counters["reads"] = static_cast<double>(reads) / iterations;
    state.counters["wire_ms"] = wireMs / iterations;
    state.counters["pauses_ms"] = pausesMs / iterations;
    state.counters["ratio"] = passMs / (wireMs + pausesMs);
    state.counters["best_ratio"] = bestRatio;
  }
}

// Waits until the condition holds, looking every `step`; false once `bound` has passed, so that
// a benchmark whose loop stops answering ends with an error instead of waiting for ever.
template <typename TCondition, typename TStep>
bool WaitUntil(TCondition condition, TStep step, std::chrono::seconds bound = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    std::this_thread::sleep_for(step);
  }
  return true;
}

// An idle loop takes a request at once: the loop runs in read-once mode over one set whose
// variables have all been read, so it waits; a diagnostic-LED request is queued and the time
// until the simulated interface (answering at once, no pacing) has the first request of the
// LED sequence is "taken_ms" (target: within 1 ms).
class TOneSet : public TBenchInstallation {
public:
  TOneSet() {
    fieldsim::TSimInstallation installation;
    installation.Interface.ObjectCode = 0x4001;
    const uint8_t address = fieldsim::TSimInstallation::DefaultInterfaceAddress + 1;
    const TModuleModel* model = Models.FindByObjectCode(0x4101);
    auto set = std::make_unique<TModuleSet>();
    set->SetAddress(address);
    auto module = std::make_unique<TModule>();
    module->SetModel(model, false);
    module->Id = 0x10001;
    installation.Modules.push_back(fieldsim::ModelModule(0x4101, model->Type, module->Id, address));
    Input = module.get();
    set->AddModule(std::move(module));
    Project.AddSet(std::move(set));
    Serve(std::move(installation), 0);
  }
  TModule* Input = nullptr;
};

void IdleLoopTakesARequest(benchmark::State& state) {
  TBenchCommLog log;
  if (!log.Ready()) {
    state.SkipWithError("cannot make a folder for the communication log");
    return;
  }
  TOneSet one;
  one.Project.SetVariablesLoop(true, true, true, one.Front->SlavePath());
  if (!WaitUntil([&] { return !one.Project.IsFirstPass(); }, std::chrono::milliseconds(1))) {
    state.SkipWithError("the loop's first pass did not end");
    return;
  }
  double takenMs = 0;
  bool on = false;
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the loop goes idle again
    one.Simulator.ClearRequests();
    on = !on;
    const auto queued = std::chrono::steady_clock::now();
    one.Input->QueueRequest(on ? ecrLedOn : ecrLedOff);
    // Looked at every 50 us: asking all the time would hold the simulator's lock against it.
    if (!WaitUntil([&] { return !one.Simulator.Requests().empty(); }, std::chrono::microseconds(50))) {
      state.SkipWithError("the loop did not send the LED request");
      break;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - queued).count();
    state.SetIterationTime(seconds);
    takenMs += seconds * 1000.0;
    if (!WaitUntil([&] { return one.Input->GetLedState() == on; }, std::chrono::milliseconds(1))) {
      state.SkipWithError("the module did not take the LED request");
      break;
    }
  }
  one.Project.SetVariablesLoop(false, false, false, "");
  state.counters["taken_ms"] = takenMs / static_cast<double>(state.iterations());
}

} // namespace

BENCHMARK(IdleLoopTakesARequest)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

BENCHMARK(VariablesLoopPass)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
