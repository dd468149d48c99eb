// The firmware upgrade as the module list runs it: RunFirmwareUpgrade (the dialog's set-up,
// its modal run and the upgrader plug-in loaded with dlopen) writing the sample package of the
// input module (6144 bytes, 48 blocks of 128) into the simulated installation, whose link is
// paced at 38400 baud as a wire would carry it (fieldsim --pace 38400).
//
// FirmwareUpgradeThroughDialog: from the call until the dialog offers OK, against the wire
// time of the bytes exchanged meanwhile (10 bits a byte); counter wire_ratio. Target: at most
// 1.05.
//
// FirmwareUpgradeDeviceStall: the device stops answering for 2 s half way through the write;
// counter main_away_ms is the longest time the main thread spent without returning to its
// event loop (the largest gap between the ticks of a 1 ms timer). Target: at most 100 ms.
#include "common/ProcessWide.h"
#include "field/comm/CommLog.h"
#include "field/fwupgrade/BootProtocol.h"
#include "pages/commissioning/FwUpgrad.h"
#include "shell/AppForms.h"
#include "shell/MessageBox.h"
#include "shell/ProcessObjects.h"
#include "shell/ProgramEnvironment.h"
#include "shell/Widgets.h"
#include "shellcore/GlobalRecords.h"
#include "tools/fieldsim/PtyFront.h"
#include "tools/fieldsim/SimInterface.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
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
  bool Stalls = false;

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
  std::optional<Clock::time_point> StallEnds; // the simulator's lock guards it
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
    environment.StartProgram = [](const std::string&) {};
    Forms = std::make_unique<TAppForms>(environment);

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
    Stalling->Stalls = true;
  }

  // One upgrade through the dialog, OK pressed as soon as it shows. Gives the seconds until
  // then, the wire's seconds for the bytes exchanged, and the longest gap between the ticks
  // of a 1 ms timer of the main thread.
  struct TRun {
    int Result = 0;
    double Seconds = 0, WireSeconds = 0, LongestGapMs = 0;
  };
  TRun Upgrade() {
    TFirmwareUpgradeForm::TFirmwareList list{{InputModule, "Input module IN-3", InputSet, 1, 0x010000, 0x010100, 0x010200,
                                              0, 1, OVRA_SAMPLE_FIRMWARE, "FW_4101_01_010200.bin", 6144}};
    TFirmwareUpgradeForm& dialog = FirmwareUpgradeForm();
    TRun run;
    std::optional<Clock::time_point> lastTick, okShown;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
      const auto now = Clock::now();
      if (lastTick)
        run.LongestGapMs = std::max(run.LongestGapMs, std::chrono::duration<double, std::milli>(now - *lastTick).count());
      lastTick = now;
      if (!okShown && dialog.isVisible() && IsShown(dialog.OkButton)) {
        okShown = now;
        dialog.OkButton->click();
      }
    });
    TMessageBox::ResetScript();
    TMessageBox::SetNextAnswer(mrYes); // the question after a failure: go on
    const uint64_t bytes = Front->WireBytes();
    heartbeat.start();
    const auto start = Clock::now();
    run.Result = RunFirmwareUpgrade(list);
    heartbeat.stop();
    run.Seconds = std::chrono::duration<double>((okShown ? *okShown : Clock::now()) - start).count();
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
    const TUpgradeBench::TRun run = bench.Upgrade();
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
  double longest = 0;
  for (auto _ : state) {
    bench.StallHalfWay();
    const TUpgradeBench::TRun run = bench.Upgrade();
    if (run.Result != mrCancel) {
      state.SkipWithError("the stalled upgrade did not end with Cancel");
      return;
    }
    state.SetIterationTime(run.Seconds);
    longest = std::max(longest, run.LongestGapMs);
  }
  state.counters["main_away_ms"] = longest;
}
BENCHMARK(FirmwareUpgradeDeviceStall)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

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
