// GET FIELD STRUCTURE of a one-module installation, of a six-module one, and of the largest
// installation the configuration table can describe (32 sets whose 408 modules fill the
// interface's 8 KiB table), read from the simulated installation paced at 38400 baud, the job
// running on its own communication thread as for the module list page. The argument is the
// number of modules.
//
// What it measures: the job as the user meets it, from the call to its result, the first job
// of a process included. Every job of the process is timed, the first one too (it also creates
// the log file and the system thread that later jobs reuse), and each size also runs its job
// once in FirstJobRuns fresh processes (this program again, see FirstJobMain): the user's first
// read after the program started.
//
// Counters: "wire_ms" is the time the job's requests and replies take on the wire (8N1, 10
// bits a byte), "waits_ms" the waits the protocol mandates (on a clean read only the
// communication thread's 1 ms pause after its one step: the client waits only after a failed
// exchange), "requests" the exchanges of the job, "entries" the devices read, and "ratio" the
// measured job time over wire time plus waits, over all jobs of this process; "first_ratio" the
// median of the same over the first jobs of fresh processes, "first_ratio_max" their largest.
// "best_ratio" is the fastest job's ratio, the one the rest of the machine disturbed least.
// Goal: ratio and first_ratio at most 1.05 for each size, so that neither the fixed cost of a
// job (thread, port, log) nor the cost per module adds more than a twentieth to what the wire
// and the waits take.
//
// Measured 2026-12-14 on the shared 8-core build machine (taskset -c 2-7, other builds
// running, load average 4.5 to 5.5), six runs each taking turns with the build before the
// parked system thread and the untimed first job, ratio min / median (best_ratio median):
// 1 module 1.018 / 1.038 (1.016), before 1.033 / 1.048 (1.019); 6 modules 1.020 / 1.033
// (1.014), before 1.021 / 1.031 (1.015); 408 modules 1.009 / 1.011 (1.008), before 1.011 /
// 1.012 (1.010). These figures left the first job of the process untimed and counted no wait.
// With the first job counted, the 1 ms pause after the job's step restored and counted as a
// wait, and five fresh processes a size for first_ratio (2026-12-14, the same machine, other
// builds running, load average 4 to 5): 1 module ratio 1.03 / 1.09, first_ratio 1.04 / 1.11
// (largest 1.04 / 1.36); 6 modules ratio 1.05 / 1.03, first_ratio 1.02 / 1.06; 408 modules
// ratio 1.013, first_ratio 1.010 (two runs each where two are given); at load average 13,
// 1 module ratio 1.04, first_ratio 1.13 (largest 1.27), 6 modules 1.03 and 1.05, 408 modules
// 1.04 and 1.02. A one-module read is 22 ms on the wire, so one hand-over that waits a
// scheduler slice (see below) moves it by 0.1; the first job of a process also waits for its
// new system thread's first turn, which a busy machine makes long.
//
// Where the time beyond the wire goes, from timestamps in 300 one-module jobs (4 exchanges)
// at load 4 to 5, microseconds a job, mean: the requests reach the simulator 310 after they
// were written and the replies' last bytes reach this thread 290 after the simulator wrote
// them (the pseudo-terminal hands every write to a kernel worker thread, which then wakes the
// reader: 50 to 80 each at the median); the job's system thread started 85 after its
// creation and was joined 90 after its end (now a parked thread: 25 to 40 and 25 to 60); the
// port opened and set up 57, closed 38; the log reopened 35 and closed 38; this thread's own
// work between exchanges 65. A real serial port hands received bytes to the same kind of
// kernel worker; only the request's delay is the simulator's own.
//
// The mean is decided by a few slow jobs, not by the typical one: at any load, now and then
// one hand-over waits 1 to 14 ms (often about 3 ms, a scheduler time slice) because the
// kernel worker, the simulator's thread or this one was placed on a processor that another
// process holds, and then a job takes 3 to 15 ms longer. Fifteen runs of the one-module read
// started when the processors were 81 to 98 % idle (before these changes) had means of 1.04 to
// 1.22 while their median jobs took 1.04 to 1.08. Nothing in the job can take such a wait back. The first job of a process took 1 to 3 ms
// more (once 16 ms). With every processor of the run taken by two busy
// processes, a new system thread waited 2.8 ms (median) for its first turn and a parked one
// 0.04 ms: the one-module mean went from 1.30 to 1.50 down to 1.14 to 1.22.
#include "field/FieldStructure.h"
#include "field/ModuleModels.h"
#include "field/ModuleSets.h"
#include "field/comm/CommLog.h"
#include "field/comm/CommThread.h"
#include "shellcore/UiTextHandler.h"
#include "tools/fieldsim/PtyFront.h"
#include "tools/fieldsim/SimInterface.h"

#include "bench/BenchInstallation.h"

#include "bench/BenchMain.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr unsigned Baud = 38400;
constexpr int Sets = 32;
// A record of the table: codes and addresses, one word of object code, two of text, four of id.
constexpr size_t RecordBytes = 4 + 2 + 1 + 4 + 1 + 8;
constexpr uint32_t ObjectCodes[] = {0x5002, 0x4101, 0x410A, 0x4102, 0x410E, 0x5001};

// Modules that fill the table after the interface's record.
constexpr size_t FullTableModules = ConfigurationTableCapacity / RecordBytes - 1;

class TTableInstallation : public TBenchInstallation {
public:
  explicit TTableInstallation(size_t modules) {
    fieldsim::TSimInstallation installation;
    installation.Interface.ObjectCode = 0x4001;
    installation.Interface.Text = "CI01";
    for (size_t m = 0; m < modules; ++m) {
      fieldsim::TSimModule module;
      module.ObjectCode = ObjectCodes[m % std::size(ObjectCodes)];
      module.Address = static_cast<uint8_t>(1 + m % Sets);
      module.RotaryAddress = module.Address;
      module.Id = 0x10000 + m;
      module.Text = "MD01";
      installation.Modules.push_back(module);
    }
    TableBytes = fieldsim::EncodeConfigurationTable(installation).size();
    Serve(std::move(installation), Baud);
  }

  size_t TableBytes = 0;
};

constexpr int FirstJobRuns = 5;
constexpr const char* FirstJobVariable = "OVRA_BENCH_FIRST_JOB";

double WireMs(uint64_t bytes) { return static_cast<double>(bytes) * 10.0 * 1000.0 / Baud; }
// The mandated waits of one structure read: the pause after its communication thread's one step.
constexpr double JobWaitsMs = TCommThread::PauseBetweenStepsMs;

// One timed job: its milliseconds and the wire's, or nothing when the read failed.
struct TTimedJob {
  double JobMs = 0, WireMs = 0;
  size_t Requests = 0, Entries = 0;
  double Ratio() const { return JobMs / (WireMs + JobWaitsMs); }
};
std::optional<TTimedJob> TimeJob(TTableInstallation& installation) {
  installation.Simulator.ClearRequests();
  const uint64_t bytesBefore = installation.Front->WireBytes();
  TFieldStructure structure;
  const auto start = std::chrono::steady_clock::now();
  const TFieldJobResult result = installation.Project.GetFieldStructure(structure, installation.Front->SlavePath());
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (result != 0 || structure.Count() < 2)
    return std::nullopt;
  return TTimedJob{ms, WireMs(installation.Front->WireBytes() - bytesBefore), installation.Simulator.Requests().size(),
                   structure.Count()};
}

// In a fresh process: the first job of the process for the modules of the variable, printed
// as "first-job RATIO". Exit code 1 when the read failed.
int FirstJobMain(const char* modules) {
  TBenchCommLog log;
  if (!log.Ready())
    return 1;
  TTableInstallation installation(static_cast<size_t>(std::strtoul(modules, nullptr, 10)));
  const std::optional<TTimedJob> job = TimeJob(installation);
  if (!job)
    return 1;
  std::printf("first-job %.6f\n", job->Ratio());
  return 0;
}

// The ratios of the first jobs of fresh processes; empty when one of them failed.
std::vector<double> FirstJobRatios(int64_t modules) {
  char self[4096];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0)
    return {};
  self[length] = 0;
  const std::string command = std::string(FirstJobVariable) + "=" + std::to_string(modules) + " '" + self + "'";
  std::vector<double> ratios;
  for (int run = 0; run < FirstJobRuns; ++run) {
    FILE* child = ::popen(command.c_str(), "r");
    if (!child)
      return {};
    double ratio = 0;
    const bool read = std::fscanf(child, "first-job %lf", &ratio) == 1;
    if (::pclose(child) != 0 || !read)
      return {};
    ratios.push_back(ratio);
  }
  return ratios;
}

void GetFieldStructure(benchmark::State& state) {
  std::vector<double> firstRatios = FirstJobRatios(state.range(0));
  if (firstRatios.empty()) {
    state.SkipWithError("the first job of a fresh process failed");
    return;
  }
  TBenchCommLog log;
  if (!log.Ready()) {
    state.SkipWithError("cannot make a folder for the communication log");
    return;
  }
  TTableInstallation full(static_cast<size_t>(state.range(0)));
  double wireMs = 0, jobMs = 0, bestRatio = 0;
  size_t requests = 0, entries = 0;
  for (auto _ : state) {
    const std::optional<TTimedJob> job = TimeJob(full);
    if (!job) {
      state.SkipWithError("the read failed");
      break;
    }
    state.SetIterationTime(job->JobMs / 1000.0);
    bestRatio = bestRatio == 0 ? job->Ratio() : std::min(bestRatio, job->Ratio());
    wireMs += job->WireMs;
    jobMs += job->JobMs;
    requests += job->Requests;
    entries += job->Entries;
  }
  const double iterations = static_cast<double>(state.iterations());
  if (iterations > 0) {
    std::sort(firstRatios.begin(), firstRatios.end());
    state.counters["table_bytes"] = static_cast<double>(full.TableBytes);
    state.counters["entries"] = static_cast<double>(entries) / iterations;
    state.counters["requests"] = static_cast<double>(requests) / iterations;
    state.counters["wire_ms"] = wireMs / iterations;
    state.counters["waits_ms"] = JobWaitsMs;
    state.counters["ratio"] = jobMs / (wireMs + JobWaitsMs * iterations);
    state.counters["best_ratio"] = bestRatio;
    state.counters["first_ratio"] = firstRatios[firstRatios.size() / 2];
    state.counters["first_ratio_max"] = firstRatios.back();
  }
}

} // namespace

BENCHMARK(GetFieldStructure)->Arg(1)->Arg(6)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(GetFieldStructure)->Arg(FullTableModules)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
  if (const char* modules = std::getenv(FirstJobVariable))
    return FirstJobMain(modules);
  return RunRegisteredBenchmarks(argc, argv);
}
