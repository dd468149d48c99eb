// The firmware upgrade as the user runs it from the module list page. The program's forms
// with the sample resources (style sheet and texts) show the module list page with the result
// of reading the simulated installation that scripts/run serves (the demonstration
// installation: the interface and five sets, 12 devices), whose link is paced at 38400 baud as
// a wire would carry it (fieldsim --pace 38400). The input module's firmware box is checked
// (the preferences force the upgrade, so that every repeat finds it upgradable again).
// Each upgrade is one click on the page's FW upgrade button: the handler builds the list,
// sets the dialog up and shows it, the upgrader plug-in (loaded with dlopen) writes the sample
// package of the input module (6144 bytes, 48 blocks of 128), OK is pressed as soon as it
// shows, and the page reads the installation again and shows its tables. It runs on the X
// server of DISPLAY when one is set (xvfb-run -a build/bench/bench_firmware_upgrade), where
// painting costs what it costs the user, else offscreen; the first line of the output says
// which.
//
// FirmwareUpgradeFromClick: the clock starts at the click, before its handler runs, and stops
// when the dialog offers OK (its last progress drawn); counter wire_ratio is that time over the
// wire time of the bytes exchanged meanwhile (10 bits a byte) plus the waits the sequence
// mandates (the 1 ms upgrade timer before each firmware), for the repeats of the run;
// first_wire_ratio the same for the first upgrade of the run (the one that makes the dialog
// and loads the plug-in), which is not averaged with them. Goal: both at most 1.05.
// Where the time beyond the wire goes, per upgrade: "start_ms" from the click until the
// component is called (the handler, the set-up, the dialog's show, the tick, the worker, the
// extraction), "component_ms" the component's run (its exchanges on the link), "end_ms" from
// the component's last report until OK is offered; first_start_ms for the first upgrade.
//
// Both benchmarks watch the main thread over the whole route, from the click until the module
// list shows its tables again after OK: main_away_ms is the longest time the main thread spent
// without returning to an event loop, the largest gap between the ticks of a 1 ms timer less
// the time in that gap when the thread was ready to run and the system gave it no processor
// (its run delay, /proc/thread-self/schedstat), so that a busy machine does not count as the
// program's own absence; main_gap_ms is the largest gap as it was; refresh_ms the time from OK
// until the page is back. Goal: main_away_ms under 100 ms.
//
// FirmwareUpgradeDeviceStall: the same route with the device silent for 2 s half way through
// the write (the upgrade fails, the question after the failure is answered Yes).
//
// No message box is waited for: one that either benchmark does not expect (the re-read's error,
// say) is answered at once as Escape answers it, and the benchmark fails with its text.
//
// Measured 2026-12-14 on the shared 8-core machine, other builds running (load average 5 to
// 9), from the click: under Xvfb first_wire_ratio 1.005-1.012, wire_ratio 1.006-1.034,
// first_start_ms 3-4, start_ms 4-6, end_ms 1-10, main_away_ms 11-49 (stall 13-20), refresh_ms
// about 1000; offscreen first_wire_ratio 1.008, wire_ratio 1.030, main_away_ms 17 (stall 15).
// The same route before the dialog's window was made ahead and the list's icons drawn once:
// first_start_ms 3-9, main_away_ms 12-16 (stall 16), wire_ratio 1.007-1.011; on this machine
// the style found its icons quickly, and the gaps that remain are the table's rebuild and the
// X server's answers.
//
// Earlier, on the shared 8-core machine (load average 20-26), three upgrades each, under Xvfb,
// timed from the call of the dialog's page service (not the click): before the first tick was
// posted ahead of the first frame, start_ms 49-55 (the first upgrade of a run: 60 ms to create
// and show the dialog's window, 35 ms more until its first frame let the tick run), wire_ratio
// 1.06-1.10; after, start_ms 18-20, wire_ratio 1.03-1.06, component_ms 1.02-1.05 x the wire;
// end_ms about 1-2 ms.
#include "common/ProcessWide.h"
#include "field/comm/CommLog.h"
#include "field/fwupgrade/BootProtocol.h"
#include "field/ModuleModels.h"
#include "pages/commissioning/FwUpgrad.h"
#include "pages/commissioning/ModList.h"
#include "platform/KnownFolders.h"
#include "shell/top/AppForms.h"
#include "shell/top/Main.h"
#include "shell/top/Menu.h"
#include "shell/MessageBox.h"
#include "shell/Navigator.h"
#include "shell/ProcessObjects.h"
#include "shell/ProgramEnvironment.h"
#include "shellcore/GlobalRecords.h"
#include "tests/support/ForwardingUpgrader.h"
#include "tools/fieldsim/InstallationFile.h"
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
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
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

// Presses OK once it shows (looking every 2 ms), and notes when it was seen. A dialog that has
// not offered OK within OkDeadline (far past the few seconds a stalled upgrade takes) is closed as
// the program's end closes it, which tells the component to stop and releases it once its call
// has returned: the route ends, and the run fails, rather than waiting for ever.
class TOkPresser {
public:
  static constexpr auto OkDeadline = std::chrono::seconds(300);

  explicit TOkPresser(TFirmwareUpgradeForm& dialog) {
    Timer.setTimerType(Qt::PreciseTimer);
    Timer.setInterval(2);
    QObject::connect(&Timer, &QTimer::timeout, [this, &dialog, deadline = Clock::now() + OkDeadline] {
      if (Shown || TimedOut || !dialog.isVisible())
        return;
      if (dialog.OkButton->isHidden()) {
        if (Clock::now() > deadline) {
          TimedOut = true;
          dialog.done(mrAbort);
        }
        return;
      }
      Shown = Clock::now();
      if (OnShown)
        OnShown();
      dialog.OkButton->click();
    });
    Timer.start();
  }
  std::optional<Clock::time_point> Shown;
  bool TimedOut = false;
  std::function<void()> OnShown;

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

// Watches the main thread with a 1 ms timer while it runs: the longest gap between its ticks,
// as it was and less the run delay in it.
class TMainThreadWatch {
public:
  TMainThreadWatch() {
    Heartbeat.setTimerType(Qt::PreciseTimer);
    Heartbeat.setInterval(1);
    QObject::connect(&Heartbeat, &QTimer::timeout, [this] { Tick(); });
    Tick();
    Heartbeat.start();
  }
  double LongestGapMs = 0, LongestAwayMs = 0;

private:
  void Tick() {
    const auto now = Clock::now();
    const auto delay = RunDelay();
    if (LastTick) {
      const std::chrono::duration<double, std::milli> gap = now - *LastTick;
      LongestGapMs = std::max(LongestGapMs, gap.count());
      LongestAwayMs =
          std::max(LongestAwayMs, std::chrono::duration<double, std::milli>(gap - (delay - LastDelay)).count());
    }
    LastTick = now;
    LastDelay = delay;
  }
  QTimer Heartbeat;
  std::optional<Clock::time_point> LastTick;
  std::chrono::nanoseconds LastDelay{};
};

// A folder of the run, with the process objects, the program's forms with the sample
// resources, the simulated demonstration installation, and the module list page showing what
// it read there.
class TUpgradeBench {
public:
  TUpgradeBench() {
    std::filesystem::create_directories(Folder);
    CommLogConfigure(Folder.string(), false);
    std::filesystem::copy_file(OVRA_SAMPLE_RESOURCE_LIBRARY, Folder / (platform::ProgramFileName() + "R.dll"),
                               std::filesystem::copy_options::overwrite_existing);
    TProgramEnvironment environment;
    environment.ProgramPath = (Folder / platform::ProgramFileName()).string();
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
    Ready = MainForm().LoadResourceLibrary() && MainForm().ReadMachineSettings() && MainForm().ReadUserPreferences();
    // The program's window is on the screen before an upgrade starts.
    Navigator().Pages().ReturnToMenuPage();
    Navigator().MainWindow().show();
    WaitUntilExposed(Navigator().MainWindow());

    std::ifstream demo(OVRA_SOURCE_DIR "/tools/fieldsim/demo-installation.txt");
    fieldsim::TSimInstallation installation = fieldsim::ReadInstallation(demo);
    Device = std::make_unique<fieldsim::TSimInterface>(Simulator, std::move(installation));
    Stalling = std::make_unique<TStallingDevice>(*Device);
    Simulator.SetUnitResponder(Stalling.get());
    Front = std::make_unique<fieldsim::TPtyFront>(Simulator);
    Front->SetBaudPacing(Baud);

    global::Preferences().ComPort = Front->SlavePath();
    global::Preferences().ForceFwUpgrade = true;
    global::Config().AppDataDir = Folder.string();
    ModuleModels().ReadFirmwarePackage(OVRA_SAMPLE_FIRMWARE);
    TFirmwareUpgradeForm::CreateUpgrader = [this]() -> std::unique_ptr<IFirmwareUpgrader> {
      return std::make_unique<TTimedUpgrader>(LoadFirmwareUpgrader(OVRA_FWUPGRADE_PLUGIN), Times);
    };
    // The user opens the module list from the menu; the page reads the installation.
    MenuForm().UsbImportButton->click();
    Ready = Ready && MainForm().CurrentPage() == &ModuleListForm() &&
            ModuleListForm().UsbImportFirmwareButton->isEnabled();
    WaitUntilExposed(Navigator().MainWindow());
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

  // The module list shows the input module's firmware box checked and FW upgrade enabled.
  bool Ready = false;

  void StallHalfWay() {
    auto lock = Simulator.Lock();
    Stalling->Arm();
  }

  // One upgrade from the click on FW upgrade until the module list is back, OK pressed as soon
  // as it shows; when the upgrade is to fail, the question after the failure is answered Yes.
  // Any other message box is not waited for: it is answered at once as Escape answers it, and
  // its text is kept for the benchmark to fail with.
  struct TRun {
    int Result = 0;
    double Seconds = 0, WireSeconds = 0, LongestGapMs = 0, LongestAwayMs = 0;
    double StartMs = 0, ComponentMs = 0, EndMs = 0, RefreshMs = 0;
    bool PageBack = false;
    bool TimedOut = false; // the dialog did not offer OK within TOkPresser::OkDeadline
    std::vector<std::string> OtherBoxes;
  };
  TRun Upgrade(bool fails = false) {
    TRun run;
    TMessageBox::ResetScript();
    if (fails)
      TMessageBox::SetNextAnswer(mrYes);
    TMessageBox::SetUnattendedRecorder([&run](const TShownMessage& box) { run.OtherBoxes.push_back(box.Text); });
    UpgradeAnswered(run);
    TMessageBox::ResetScript();
    return run;
  }

private:
  void UpgradeAnswered(TRun& run) {
    TFirmwareUpgradeForm& dialog = FirmwareUpgradeForm();
    TOkPresser presser(dialog);
    QPushButton* button = ModuleListForm().UsbImportFirmwareButton;
    if (!button->isEnabled())
      return;
    Times.Reset();
    const uint64_t bytes = Front->WireBytes();
    std::optional<uint64_t> bytesAtOk;
    presser.OnShown = [&] { bytesAtOk = Front->WireBytes(); };
    TMainThreadWatch watch;
    const auto start = Clock::now();
    button->click();
    const auto end = Clock::now();
    run.LongestGapMs = watch.LongestGapMs;
    run.LongestAwayMs = watch.LongestAwayMs;
    run.TimedOut = presser.TimedOut;
    run.Result = dialog.OkResult();
    run.PageBack = MainForm().CurrentPage() == &ModuleListForm();
    if (!presser.Shown || !bytesAtOk)
      return;
    run.Seconds = std::chrono::duration<double>(*presser.Shown - start).count();
    run.WireSeconds = static_cast<double>(*bytesAtOk - bytes) * 10.0 / Baud;
    run.RefreshMs = std::chrono::duration<double, std::milli>(end - *presser.Shown).count();
    if (Times.RunStartedNs && Times.LastReportNs) {
      const Clock::time_point runStarted = FromNs(Times.RunStartedNs), lastReport = FromNs(Times.LastReportNs);
      run.StartMs = std::chrono::duration<double, std::milli>(runStarted - start).count();
      run.ComponentMs = std::chrono::duration<double, std::milli>(lastReport - runStarted).count();
      run.EndMs = std::chrono::duration<double, std::milli>(*presser.Shown - lastReport).count();
    }
  }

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

// A run whose dialog never offered OK fails so; one that met a message box it did not expect
// fails with the box's text.
bool RunWentAstray(benchmark::State& state, const TUpgradeBench::TRun& run) {
  if (run.TimedOut) {
    state.SkipWithError("the dialog did not offer OK within the deadline");
    return true;
  }
  if (run.OtherBoxes.empty())
    return false;
  state.SkipWithError(("a message box: " + run.OtherBoxes.front()).c_str());
  return true;
}

// The waits the sequence mandates for one firmware: the upgrade timer's interval.
constexpr double WaitsSeconds = 0.001;

void FirmwareUpgradeFromClick(benchmark::State& state) {
  TUpgradeBench bench;
  if (!bench.Ready) {
    state.SkipWithError("the module list does not offer the upgrade");
    return;
  }
  double seconds = 0, due = 0, startMs = 0, componentMs = 0, endMs = 0, refreshMs = 0, away = 0, gap = 0;
  int runs = 0, repeats = 0;
  for (auto _ : state) {
    const TUpgradeBench::TRun run = bench.Upgrade();
    if (RunWentAstray(state, run))
      return;
    if (run.Result != mrOk || !run.PageBack || run.Seconds <= 0) {
      state.SkipWithError("the upgrade did not end with OK and the module list shown again");
      return;
    }
    state.SetIterationTime(run.Seconds);
    away = std::max(away, run.LongestAwayMs);
    gap = std::max(gap, run.LongestGapMs);
    refreshMs = std::max(refreshMs, run.RefreshMs);
    if (runs++ == 0) {
      // The first upgrade of the run stands apart: it makes the dialog and loads the plug-in.
      state.counters["first_wire_ratio"] = run.Seconds / (run.WireSeconds + WaitsSeconds);
      state.counters["first_start_ms"] = run.StartMs;
      continue;
    }
    ++repeats;
    seconds += run.Seconds;
    due += run.WireSeconds + WaitsSeconds;
    startMs += run.StartMs;
    componentMs += run.ComponentMs;
    endMs += run.EndMs;
  }
  if (repeats > 0) {
    state.counters["wire_ratio"] = seconds / due;
    state.counters["start_ms"] = startMs / repeats;
    state.counters["component_ms"] = componentMs / repeats;
    state.counters["end_ms"] = endMs / repeats;
  }
  state.counters["main_away_ms"] = away;
  state.counters["main_gap_ms"] = gap;
  state.counters["refresh_ms"] = refreshMs;
}
BENCHMARK(FirmwareUpgradeFromClick)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);

void FirmwareUpgradeDeviceStall(benchmark::State& state) {
  TUpgradeBench bench;
  if (!bench.Ready) {
    state.SkipWithError("the module list does not offer the upgrade");
    return;
  }
  double away = 0, gap = 0;
  for (auto _ : state) {
    bench.StallHalfWay();
    const TUpgradeBench::TRun run = bench.Upgrade(true);
    if (RunWentAstray(state, run))
      return;
    if (run.Result != mrCancel || !run.PageBack) {
      state.SkipWithError("the stalled upgrade did not end with Cancel and the module list shown again");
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
