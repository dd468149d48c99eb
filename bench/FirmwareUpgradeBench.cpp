// The firmware upgrade as the module list runs it: RunFirmwareUpgrade (the dialog's set-up,
// its modal run and the upgrader plug-in loaded with dlopen) writing the sample package of the
// input module (6144 bytes, 48 blocks of 128) into the simulated installation, whose link is
// paced at 38400 baud as a wire would carry it (fieldsim --pace 38400).
//
// FirmwareUpgradeThroughDialog: from the call until the dialog offers OK, against the wire
// time of the bytes exchanged meanwhile (10 bits a byte); counter wire_ratio. Target: at most
// 1.05. The main window has been painted before, as in the program.
//
// FirmwareUpgradeDeviceStall: the device stops answering for 2 s half way through the write;
// counter main_away_ms is the longest time the main thread spent without returning to its
// event loop: the largest gap between the ticks of a 1 ms timer, less the time in that gap
// when the thread was ready to run and the system gave it no processor (its run delay,
// /proc/thread-self/schedstat), so that a busy machine does not count as the program's own
// absence. main_gap_ms is the largest gap as it was. Target: main_away_ms at most 100 ms.
#include "common/ProcessWide.h"
#include "field/comm/CommLog.h"
#include "field/fwupgrade/BootProtocol.h"
#include "pages/commissioning/FwUpgrad.h"
#include "shell/AppForms.h"
#include "shell/MessageBox.h"
#include "shell/ProcessObjects.h"
#include "shell/ProgramEnvironment.h"
#include "shellcore/GlobalRecords.h"
#include "tools/fieldsim/PtyFront.h"
#include "tools/fieldsim/SimInterface.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The time the calling thread has spent ready to run but waiting for a processor.
std::chrono::nanoseconds RunDelay() {
  std::ifstream in("/proc/thread-self/schedstat");
  unsigned long long onCpu = 0, waiting = 0;
  in >> onCpu >> waiting;
  return std::chrono::nanoseconds(waiting);
}
constexpr unsigned Baud = 38400;
constexpr uint8_t InputSet = 2;
constexpr uint16_t InputModule = 0x4101;
constexpr int StallBlock = 24; // half of the 48 blocks
constexpr auto StallTime = std::chrono::seconds(2);

// The device answers as the simulated interface does, except that from the write of
// StallBlock on it is silent for StallTime.
class TStallingDevice final : public fieldsim::IUnitResponder {
public:
  explicit TStallingDevice(fieldsim::TSimInterface& device) : Device(device) {}
  // The next upgrade stalls (under the simulator's lock).
  void Arm() {
    Stalls = true;
    StallEnds.reset();
  }

  bool Answers(uint8_t unit) const override { return Device.Answers(unit); }
  std::optional<fieldsim::TBytes> AnswerPdu(uint8_t unit, const fieldsim::TBytes& pdu) override {
    const auto now = Clock::now();
    if (Stalls && !StallEnds && pdu.size() > 7 && pdu[0] == bootprotocol::BootFunction &&
        pdu[1] == bootprotocol::Write && fieldsim::GetWord(pdu, 6) == StallBlock)
      StallEnds = now + StallTime;
    if (StallEnds && now < *StallEnds)
      return std::nullopt;
    return Device.AnswerPdu(unit, pdu);
  }

private:
  fieldsim::TSimInterface& Device;
  bool Stalls = false; // the simulator's lock guards both
  std::optional<Clock::time_point> StallEnds;
};

// Presses OK once it shows (looking every 2 ms), and notes when it was seen.
class TOkPresser {
public:
  explicit TOkPresser(TFirmwareUpgradeForm& dialog) {
    Timer.setTimerType(Qt::PreciseTimer);
    Timer.setInterval(2);
    QObject::connect(&Timer, &QTimer::timeout, [this, &dialog] {
      if (Shown || !dialog.isVisible() || dialog.OkButton->isHidden())
        return;
      Shown = Clock::now();
      dialog.OkButton->click();
    });
    Timer.start();
  }
  std::optional<Clock::time_point> Shown;

private:
  QTimer Timer;
};

// A folder of the run, with the process objects, the program's forms and the simulated
// installation with the input module at its set.
class TUpgradeBench {
public:
  TUpgradeBench() {
    std::filesystem::create_directories(Folder);
    CommLogConfigure(Folder.string(), false);
    TProgramEnvironment environment;
    environment.ProgramDir = Folder.string();
    environment.MachineSettingsRoot = (Folder / "machine").string();
    environment.UserSettingsRoot = (Folder / "user").string();
    environment.DocumentsDir = (Folder / "documents").string();
    environment.LocalAppDataDir = (Folder / "data").string();
    environment.NoticeDir = (Folder / "notices").string();
    std::filesystem::create_directories(environment.NoticeDir);
    std::filesystem::permissions(environment.NoticeDir, std::filesystem::perms::owner_all);
    environment.StartProgram = [](const std::string&, const std::vector<std::string>&) {};
    Forms = std::make_unique<TAppForms>(environment);
    // The program has painted its window, and so loaded its fonts, before an upgrade starts.
    QLabel("Ovra configurator").grab();

    fieldsim::TSimModule module;
    module.ObjectCode = InputModule;
    module.Id = 0x120003;
    module.Address = InputSet;
    module.Versions = {{1, 0x010000, 0x010100, 0x010000}};
    fieldsim::TSimInstallation installation;
    installation.Modules.push_back(module);
    Device = std::make_unique<fieldsim::TSimInterface>(Simulator, std::move(installation));
    Stalling = std::make_unique<TStallingDevice>(*Device);
    Simulator.SetUnitResponder(Stalling.get());
    Front = std::make_unique<fieldsim::TPtyFront>(Simulator);
    Front->SetBaudPacing(Baud);

    global::Preferences().ComPort = Front->SlavePath();
    global::Config().AppDataDir = Folder.string();
    TFirmwareUpgradeForm::CreateUpgrader = [] { return LoadFirmwareUpgrader(OVRA_FWUPGRADE_PLUGIN); };
  }
  ~TUpgradeBench() {
    Front.reset();
    Simulator.SetUnitResponder(nullptr);
    Stalling.reset();
    Device.reset();
    Forms.reset();
    CommLogClose();
    CommLogReset();
    std::error_code ignored;
    std::filesystem::remove_all(Folder, ignored);
  }
  TUpgradeBench(const TUpgradeBench&) = delete;
  TUpgradeBench& operator=(const TUpgradeBench&) = delete;

  void StallHalfWay() {
    auto lock = Simulator.Lock();
    Stalling->Arm();
  }

  // One upgrade through the dialog, OK pressed as soon as it shows. Gives the seconds until
  // then and the wire's seconds for the bytes exchanged; while watching the main thread, also
  // the longest gap between the ticks of a 1 ms timer of it.
  struct TRun {
    int Result = 0;
    double Seconds = 0, WireSeconds = 0, LongestGapMs = 0, LongestAwayMs = 0;
  };
  TRun Upgrade(bool watchMainThread) {
    TFirmwareUpgradeForm::TFirmwareList list{{InputModule, "Input module IN-3", InputSet, 1, 0x010000, 0x010100, 0x010200,
                                              0, 1, OVRA_SAMPLE_FIRMWARE, "FW_4101_01_010200.bin", 6144}};
    TFirmwareUpgradeForm& dialog = FirmwareUpgradeForm();
    TRun run;
    TOkPresser presser(dialog);
    std::optional<Clock::time_point> lastTick;
    std::chrono::nanoseconds lastDelay{};
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
      const auto now = Clock::now();
      const auto delay = RunDelay();
      if (lastTick) {
        const std::chrono::duration<double, std::milli> gap = now - *lastTick;
        run.LongestGapMs = std::max(run.LongestGapMs, gap.count());
        run.LongestAwayMs =
            std::max(run.LongestAwayMs, std::chrono::duration<double, std::milli>(gap - (delay - lastDelay)).count());
      }
      lastTick = now;
      lastDelay = delay;
    });
    TMessageBox::ResetScript();
    TMessageBox::SetNextAnswer(mrYes); // the question after a failure: go on
    const uint64_t bytes = Front->WireBytes();
    if (watchMainThread)
      heartbeat.start();
    const auto start = Clock::now();
    run.Result = RunFirmwareUpgrade(list);
    heartbeat.stop();
    run.Seconds = std::chrono::duration<double>(presser.Shown.value_or(Clock::now()) - start).count();
    run.WireSeconds = static_cast<double>(Front->WireBytes() - bytes) * 10.0 / Baud;
    return run;
  }

private:
  const std::filesystem::path Folder =
      std::filesystem::temp_directory_path() / ("ovra-bench-fwupgrade-" + std::to_string(::getpid()));
  TProcessObjects Objects{Folder.string()};
  std::unique_ptr<TAppForms> Forms;
  fieldsim::TSimulator Simulator;
  std::unique_ptr<fieldsim::TSimInterface> Device;
  std::unique_ptr<TStallingDevice> Stalling;
  std::unique_ptr<fieldsim::TPtyFront> Front;
};

void FirmwareUpgradeThroughDialog(benchmark::State& state) {
  TUpgradeBench bench;
  double seconds = 0, wire = 0;
  for (auto _ : state) {
    const TUpgradeBench::TRun run = bench.Upgrade(false);
    if (run.Result != mrOk) {
      state.SkipWithError("the upgrade did not end with OK");
      return;
    }
    state.SetIterationTime(run.Seconds);
    seconds += run.Seconds;
    wire += run.WireSeconds;
  }
  state.counters["wire_ratio"] = wire > 0 ? seconds / wire : 0;
  state.counters["wire_s"] = wire / static_cast<double>(std::max<int64_t>(1, state.iterations()));
}
BENCHMARK(FirmwareUpgradeThroughDialog)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void FirmwareUpgradeDeviceStall(benchmark::State& state) {
  TUpgradeBench bench;
  double away = 0, gap = 0;
  for (auto _ : state) {
    bench.StallHalfWay();
    const TUpgradeBench::TRun run = bench.Upgrade(true);
    if (run.Result != mrCancel) {
      state.SkipWithError("the stalled upgrade did not end with Cancel");
      return;
    }
    state.SetIterationTime(run.Seconds);
    away = std::max(away, run.LongestAwayMs);
    gap = std::max(gap, run.LongestGapMs);
  }
  state.counters["main_away_ms"] = away;
  state.counters["main_gap_ms"] = gap;
}
BENCHMARK(FirmwareUpgradeDeviceStall)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

// Qt's application object lives inside main, so that it is gone before Qt's own teardown.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  {
    QApplication application(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
  }
  benchmark::Shutdown();
  return 0;
}
