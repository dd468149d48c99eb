#pragma once
// The firmware upgrade dialog: writes a list of firmware into the devices of the installation
// through the firmware-upgrade component (field/fwupgrade/FirmwareUpgrader.h), one firmware
// per tick of UpgradeTimer. Each tick starts a worker thread that reads the device's
// boot-loader version when it is not known, takes the firmware file out of its package into
// the dialog's temporary folder and hands it to the component; the component's events come
// back through the event queue, show the progress and end the firmware, after which the next
// tick starts the next one. The dialog estimates the time left, asks after a failure whether
// to go on, and lets the user abort.
//
// The main thread only waits in its event loop meanwhile: the window paints and Abort can be
// pressed at every moment, also while a device does not answer. The progress is drawn at most
// every DisplayIntervalMs. While one of the dialog's questions is open, the end of a firmware
// waits until it has been answered, as it would inside a component that calls back.
//
// Use: Prepare(list), then ShowModal(); or RunFirmwareUpgrade(list), which does both and
// reports a set-up error itself. The modal result is OK when every firmware was written,
// Cancel when some failed or were skipped, Abort when the user aborted. OK closes the dialog
// once the worker has ended, the component's run returned and its serial port closed, and the
// component is released before the dialog returns.
#include "field/fwupgrade/FirmwareUpgrader.h"
#include "field/FirmwareToUpgrade.h"
#include "shell/MainThreadQueue.h"
#include "shell/PageForm.h"

#include "common/ProcessWide.h"

#include <QElapsedTimer>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class TPageTimer;

class TFirmwareUpgradeForm : public TDialogForm {
public:
  // The list it writes (field/FirmwareToUpgrade.h).
  using TFirmwareToUpgrade = ::TFirmwareToUpgrade;
  using TFirmwareList = ::TFirmwareList;

  // Makes the component; the default loads the plug-in from the program's folder and throws
  // EFirmwareUpgraderMissing when there is none. Tests put a scripted component here.
  static std::function<std::unique_ptr<IFirmwareUpgrader>()> CreateUpgrader;

  // The largest firmware file taken out of a package.
  static constexpr size_t MaxFirmwareSize = 64u << 20;
  static constexpr uint8_t InterfaceAddress = 248;
  static constexpr uint8_t OwnPartId = 17;
  // The progress bars and the step line are drawn at most this often.
  static constexpr int DisplayIntervalMs = 50;

  TFirmwareUpgradeForm();
  // Stops a firmware still being written and waits for the worker.
  ~TFirmwareUpgradeForm() override;

  // What the module list calls to write a list of firmware and get the modal result:
  // RunFirmwareUpgrade on a copy of the list. Tests replace it.
  std::function<int(const TFirmwareList&)> Run;

  // Sets the dialog up for the list, which must stay alive until the dialog has closed.
  // Throws FmtException with the text of the set-up error.
  void Prepare(TFirmwareList& list);

  // State, for the tests and the module list.
  const std::string& TempFolder() const { return TempFolderName; }
  bool HasUpgrader() const { return Upgrader != nullptr; }
  // A firmware's start runs on the worker and has not been reported back.
  bool IsStarting() const { return StartPending; }
  int32_t Upgraded() const { return UpgradedCount; }
  int32_t Failed() const { return FailedCount; }
  int OkResult() const { return OkButtonResult; }

  QWidget* Background;
  QLabel* CaptionLabel;
  QPushButton* CloseButton;
  QLabel* DeviceLabel1;
  QLabel* DeviceLabel2;
  QProgressBar* DeviceProgressBar;
  QLabel* OverallLabel1;
  QLabel* OverallLabel2;
  QProgressBar* OverallProgressBar;
  QLabel* EtcLabel;
  QPushButton* AbortButton;
  QPushButton* OkButton;
  TPageTimer* UpgradeTimer;
  QTimer* DisplayTimer; // draws a progress held back by DisplayIntervalMs

  // The sequence's handlers, on the main thread.
  void UpgradeTimerTimer();
  void ProgressPackUpgrade(int32_t currentPack, int32_t totalPack);
  void TraceActivity(const std::string& description, int32_t result);

protected:
  void ApplyUiTexts() override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void reject() override;

private:
  // What the worker reports to the main thread, in the order it happened.
  struct TNotice {
    enum TKind { Progress, Trace, StartEnded };
    TNotice(TKind kind, uint32_t serial, int32_t value1 = 0, int32_t value2 = 0, std::string text = {})
        : Kind(kind), Serial(serial), Value1(value1), Value2(value2), Text(std::move(text)) {}
    TKind Kind;
    uint32_t Serial;   // of the firmware's start that reports it
    int32_t Value1;    // Progress: CurrentPack; Trace: Result; StartEnded: the code
    int32_t Value2;    // Progress: TotalPack; StartEnded: the component's result
    std::string Text;  // Trace: Description
    bool Ran = false;    // StartEnded: the component was called
    uint32_t Position = 0;     // StartEnded: the firmware's position in the list (1-based)
    uint32_t BootVersion = 0;  // StartEnded: as read from the device
  };
  // One firmware's start as the worker runs it: everything it needs, copied.
  struct TStartJob {
    TFirmwareToUpgrade Firmware;
    uint32_t Position = 0;
    std::string PortSetting; // the preferences' port, "auto" resolved on the worker
    std::string Folder;
    IFirmwareUpgrader* Upgrader = nullptr;
  };
  static constexpr int NotStarted = -2; // aborted before the component took the firmware

  std::unique_ptr<IFirmwareUpgrader> Upgrader;
  TFirmwareList* List = nullptr;
  std::string TempFolderName;
  uint32_t Current = 0; // 1-based firmware being written; 0 before the first tick
  int32_t UpgradedCount = 0;
  int32_t FailedCount = 0;
  bool AbortFlag = false;
  std::thread Worker;
  uint32_t WorkerSerial = 0;          // the start the worker thread runs
  uint32_t StartSerial = 0;           // the start whose reports the dialog takes
  bool StartPending = false;          // its StartEnded has not been handled
  std::atomic<bool> CancelStart{false}; // do not hand the firmware to the component
  bool ReleaseAfterRun = false;       // the dialog was hidden while the worker ran
  // The worker's StartEnded report, its last word: written by the worker, read by the main
  // thread once it has joined it.
  std::optional<TNotice> WorkerEnded;
  std::deque<TNotice> Pending;        // reports not handled yet
  TMainThreadCalls& MainThread = MainThreadCalls(); // made here, on the main thread
  bool Draining = false;
  int BoxesOpen = 0;
  std::string LastStep;
  int OkButtonResult = 0;
  double DeviceProgress = 0;  // 0 to 1
  double OverallProgress = 0; // 0 to the list size
  std::string ProgressText;   // the step line with the percentage
  bool ProgressHeldBack = false;
  QElapsedTimer ProgressDrawn;
  // Weights in bytes (64 bits: a list of large files must not wrap), times in milliseconds.
  uint64_t ExpectedWeight = 0, FinishedWeight = 0, CurrentWeight = 0;
  uint32_t StartTick = 0, FinishedTime = 0, CurrentTime = 0;
  double PreviousEstimate = 0;
  uint32_t LastSecond = 0;

  void FormShow();
  void FormHide();
  void AbortButtonClick();
  void CloseButtonClick();
  void OkButtonClick();
  void SetDeviceProgress(double value);
  void SetOverallProgress(double value);
  // Draws the last progress now, or once DisplayIntervalMs have passed since the last drawing.
  void DrawProgress(bool now);
  void DrawHeldBackProgress();
  void WriteOverallCounts();
  void EndSequence();
  void UpdateEstimate(bool reset);

  // Starts the firmware at the current position on the worker.
  void StartFirmware(TFirmwareToUpgrade& firmware);
  // On the worker: the start of one firmware, reported back as StartEnded. Started when the
  // component took it, else the code of the upgrade error (0 is one of them) or NotStarted.
  static constexpr int Started = -1;
  void RunStart(const TStartJob& job, uint32_t serial);
  int StartOnWorker(const TStartJob& job, TNotice& ended);
  static void ReadBootVersion(TFirmwareToUpgrade& firmware, const std::string& portSetting);
  // Started with the path of the file written into the folder, else the code.
  static int ExtractFirmware(const TFirmwareToUpgrade& firmware, const std::string& folder, std::string& path);
  // Any thread: queues the report for the main thread.
  void Notify(TNotice notice);
  // Main thread: waits for the worker of that start to end, when it runs, and takes its
  // StartEnded report in; nothing when the report was taken already.
  void TakeWorkerEnd(uint32_t serial);
  // Main thread: takes a report in; handles the reports in order, those that end a firmware
  // only while no question of the dialog is open.
  void Receive(TNotice notice);
  void Drain();
  void Handle(const TNotice& notice);
  void StartEnded(const TNotice& notice);
  // Waits for a worker left running by a hidden dialog and releases the component.
  void FinishHiddenStart();

  void RemoveTempFolder();
  void ReleaseUpgrader();
  int ShowBox(int type, uint32_t buttons, const std::string& text);
};

inline TFirmwareUpgradeForm& FirmwareUpgradeForm() { return TProcessWide<TFirmwareUpgradeForm>::Get(); }

// Prepares the dialog for the list and shows it modally: the dialog's modal result, or mrNone
// after a set-up error, which has been shown in the box "InitError". What the module list
// calls.
int RunFirmwareUpgrade(TFirmwareUpgradeForm::TFirmwareList& list);

// The set-up error text of a code (Init's result minus 1; 6: no temporary folder).
std::string FirmwareSetupErrorText(int code);
// The upgrade error text of a code (the component's result minus 1, 4 to 7 for the package).
std::string FirmwareUpgradeErrorText(int code);
// The port number the component is given: the digits after the first three characters of the
// port name ("COM7" gives 7), 1 when they are not a decimal number.
int32_t FirmwareCommPortNumber(const std::string& portName);
// The time-estimate value text after "Etc" for a number of seconds (" 1 min, 15 s", " < 10 s").
std::string FirmwareEstimateText(uint32_t seconds);
