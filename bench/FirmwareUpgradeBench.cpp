// The firmware upgrade as the module list runs it: the program's page service
// RunFirmwareUpgrade (the dialog's set-up, its modal run over the main window's
// backdrop, and the upgrader plug-in loaded with dlopen) writing the sample package of the
// input module (6144 bytes, 48 blocks of 128) into the simulated installation, whose link is
// paced at 38400 baud as a wire would carry it (fieldsim --pace 38400). The main window is on
// the screen with the menu page, as in the program. It runs on the X server of DISPLAY when
// one is set (xvfb-run -a build/bench/bench_firmware_upgrade), where painting costs what it
// costs the user, else offscreen; the first line of the output says which.
//
// FirmwareUpgradeThroughDialog: from the call until the dialog offers OK, against the wire
// time of the bytes exchanged meanwhile (10 bits a byte); counter wire_ratio. Target: at most
// 1.05 on a quiet machine.
//
// Where the time beyond the wire goes, per upgrade: "start_ms" from the call until the
// component is called (set-up, the dialog's first show, the tick, the worker, the extraction),
// "component_ms" the component's run (its exchanges on the link), "end_ms" from the
// component's last report until OK is offered (the hand-over to the main thread and the
// dialog's drawing of the end).
//
// FirmwareUpgradeDeviceStall: the device stops answering for 2 s half way through the write;
// counter main_away_ms is the longest time the main thread spent without returning to its
// event loop while the component runs (the dialog's set-up and first show come before and
// are in start_ms above): the largest gap between the ticks of a 1 ms timer, less the time in
// that gap when the thread was ready to run and the system gave it no processor (its run
// delay, /proc/thread-self/schedstat), so that a busy machine does not count as the program's
// own absence. main_gap_ms is the largest gap as it was. Target: main_away_ms at most 100 ms.
//
// Measured on the shared 8-core machine (load average 20-26), three upgrades each, under Xvfb:
// before the first tick was posted ahead of the first frame, start_ms 49-55 (the first
// upgrade of a run: 60 ms to create and show the dialog's window, 35 ms more until its first
// frame let the tick run), wire_ratio 1.06-1.10; after, start_ms 18-20, wire_ratio 1.03-1.06,
// component_ms 1.02-1.05 x the wire; end_ms about 1-2 ms. The rest beyond the wire is the
// component's exchanges through the pseudo-terminal on a loaded machine, and, at the first
// upgrade of a run, the creation of the dialog's window on the X server (36-134 ms).
#include "common/ProcessWide.h"
#include "field/comm/CommLog.h"
#include "field/fwupgrade/BootProtocol.h"
#include "pages/commissioning/FwUpgrad.h"
#include "shell/top/AppForms.h"
#include "shell/MessageBox.h"
#include "shell/Navigator.h"
#include "shell/ProcessObjects.h"
#include "shell/ProgramEnvironment.h"
#include "shellcore/GlobalRecords.h"
#include "tests/support/ForwardingUpgrader.h"
#include "tools/fieldsim/PtyFront.h"
#include "tools/fieldsim/SimInterface.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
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

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}
Clock::time_point FromNs(int64_t ns) { return Clock::time_point(std::chrono::nanoseconds(ns)); }

// The plug-in's upgrader, with the times of its run noted.
class TTimedUpgrader final : public testsupport::TForwardingUpgrader {
public:
  // Written on the worker, read on the main thread; 0 until then.
  struct TTimes {
    std::atomic<int64_t> RunStartedNs{0}, LastReportNs{0};
    void Reset() {
      RunStartedNs = 0;
      LastReportNs = 0;
    }
  };
  TTimedUpgrader(std::unique_ptr<IFirmwareUpgrader> inner, TTimes& times)
      : TForwardingUpgrader(std::move(inner)), Times(times) {}
  int32_t RunActionWithBooloaderVersion(uint8_t idFrw, const std::string& currentAppVersion,
                                        const std::string& currentBootLoaderVersion, const std::string& pathHex,
                                        uint16_t objectCode, uint8_t interfaceAddress, uint8_t deviceAddress) override {
    Times.RunStartedNs = NowNs();
    return TForwardingUpgrader::RunActionWithBooloaderVersion(idFrw, currentAppVersion, currentBootLoaderVersion,
                                                              pathHex, objectCode, interfaceAddress, deviceAddress);
  }

protected:
  void Progress(int32_t current, int32_t total) override {
    Times.LastReportNs = NowNs();
    TForwardingUpgrader::Progress(current, total);
  }
  void Trace(const std::string& description, int32_t result) override {
    Times.LastReportNs = NowNs();
    TForwardingUpgrader::Trace(description, result);
  }

private:
  TTimes& Times;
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

// Lets the event loop run until the window has been painted on the screen.
void WaitUntilExposed(QWidget& window) {
  const auto until = Clock::now() + std::chrono::seconds(5);
  while (!window.isVisible() || !window.windowHandle() || !window.windowHandle()->isExposed()) {
    if (Clock::now() > until)
      break;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  for (int i = 0; i < 10; ++i)
    QApplication::processEvents();
}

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
    // The program's window is on the screen before an upgrade starts.
    Navigator().Pages().ReturnToMenuPage();
    Navigator().MainWindow().show();
    WaitUntilExposed(Navigator().MainWindow());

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
    TFirmwareUpgradeForm::CreateUpgrader = [this]() -> std::unique_ptr<IFirmwareUpgrader> {
      return std::make_unique<TTimedUpgrader>(LoadFirmwareUpgrader(OVRA_FWUPGRADE_PLUGIN), Times);
    };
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
    double StartMs = 0, ComponentMs = 0, EndMs = 0;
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
      if (!Times.RunStartedNs)
        return; // the dialog's set-up and first show are not the wait for a device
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
    Times.Reset();
    if (watchMainThread)
      heartbeat.start();
    const auto start = Clock::now();
    run.Result = Navigator().Pages().RunFirmwareUpgrade(list);
    heartbeat.stop();
    run.Seconds = std::chrono::duration<double>(presser.Shown.value_or(Clock::now()) - start).count();
    run.WireSeconds = static_cast<double>(Front->WireBytes() - bytes) * 10.0 / Baud;
    if (presser.Shown && Times.RunStartedNs && Times.LastReportNs) {
      const Clock::time_point runStarted = FromNs(Times.RunStartedNs), lastReport = FromNs(Times.LastReportNs);
      run.StartMs = std::chrono::duration<double, std::milli>(runStarted - start).count();
      run.ComponentMs = std::chrono::duration<double, std::milli>(lastReport - runStarted).count();
      run.EndMs = std::chrono::duration<double, std::milli>(*presser.Shown - lastReport).count();
    }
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
  TTimedUpgrader::TTimes Times;
};

void FirmwareUpgradeThroughDialog(benchmark::State& state) {
  TUpgradeBench bench;
  double seconds = 0, wire = 0, startMs = 0, componentMs = 0, endMs = 0;
  for (auto _ : state) {
    const TUpgradeBench::TRun run = bench.Upgrade(false);
    startMs += run.StartMs;
    componentMs += run.ComponentMs;
    endMs += run.EndMs;
    if (run.Result != mrOk) {
      state.SkipWithError("the upgrade did not end with OK");
      return;
    }
    state.SetIterationTime(run.Seconds);
    seconds += run.Seconds;
    wire += run.WireSeconds;
  }
  state.counters["wire_ratio"] = wire > 0 ? seconds / wire : 0;
  const double iterations = static_cast<double>(std::max<int64_t>(1, state.iterations()));
  state.counters["wire_s"] = wire / iterations;
  state.counters["start_ms"] = startMs / iterations;
  state.counters["component_ms"] = componentMs / iterations;
  state.counters["end_ms"] = endMs / iterations;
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
  if (qEnvironmentVariableIsEmpty("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  {
    QApplication application(argc, argv);
    std::printf("display: %s\n", qPrintable(QGuiApplication::platformName()));
    benchmark::RunSpecifiedBenchmarks();
  }
  benchmark::Shutdown();
  return 0;
}
