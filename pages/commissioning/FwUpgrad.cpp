#include "pages/commissioning/FwUpgrad.h"

#include "common/BuiltInKeys.h"
#include "common/FmtException.h"
#include "common/FwzPackage.h"
#include "common/ZipArchive.h"
#include "field/FieldStructure.h"
#include "field/ModuleSets.h"
#include "field/comm/CommLog.h"
#include "field/comm/ComPorts.h"
#include "field/fwupgrade/FwUpgradeApi.h"
#include "platform/Clock.h"
#include "platform/KnownFolders.h"
#include "platform/SerialPort.h"
#include "shell/BlockingJob.h"
#include "shell/ExceptionGuard.h"
#include "shellcore/GlobalRecords.h"
#include "shell/Navigator.h"
#include "shell/MessageBox.h"
#include "shell/Widgets.h"

#include <QCloseEvent>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>

namespace {

constexpr const char* Section = "FW upgrade";
constexpr int BarSteps = 1000; // a progress bar's unit (one firmware) in steps
constexpr size_t CopyBlockSize = 4096;

QProgressBar* AddBar(QWidget* parent, const char* name, QRect geometry) {
  auto* bar = AddControl<QProgressBar>(parent, name, geometry);
  bar->setTextVisible(false);
  bar->setRange(0, BarSteps);
  return bar;
}

std::string VersionText(uint32_t version) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u", version >> 16 & 0xFF, version >> 8 & 0xFF, version & 0xFF);
  return text;
}

// The port a setting names: the interface's port found when it is "auto".
std::string InterfacePort(const std::string& port) {
  if (port.size() == 4 && (port[0] | 0x20) == 'a' && (port[1] | 0x20) == 'u' && (port[2] | 0x20) == 't' &&
      (port[3] | 0x20) == 'o')
    return FindInterfacePort();
  return port;
}

// Writes the bytes into the file made anew (a file or link of that name goes first), opened
// by us alone; false on any failure.
bool WriteNewFile(const std::string& path, const std::string& bytes) {
  ::unlink(path.c_str());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    return false;
  bool ok = true;
  for (size_t at = 0; ok && at < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + at, std::min(CopyBlockSize, bytes.size() - at));
    ok = n > 0;
    at += ok ? static_cast<size_t>(n) : 0;
  }
  return ::close(fd) == 0 && ok;
}

} // namespace

std::function<std::unique_ptr<IFirmwareUpgrader>()> TFirmwareUpgradeForm::CreateUpgrader = [] {
  return LoadFirmwareUpgrader(FirmwareUpgraderPath());
};

std::string FirmwareSetupErrorText(int code) {
  static const char* const texts[] = {"Invalid COM port",
                                      "Log directory does not exist",
                                      "Working directory does not exist",
                                      "XML file does not exist",
                                      "Error reading XML file",
                                      "Invalid IP address",
                                      "Unable to create temporary directory"};
  return code >= 0 && code < 7 ? texts[code] : "Unknow error";
}

std::string FirmwareUpgradeErrorText(int code) {
  static const char* const texts[] = {"Device Part Id not found",      "Unable to open COM port",
                                      "Mismatched firmware version",   "Wrong device Part Id",
                                      "Unable to open archive file",   "Unable to locate firmware file",
                                      "Error opening firmware file",   "Error reading firmware file"};
  return code >= 0 && code < 8 ? texts[code] : "Unknown error";
}

int32_t FirmwareCommPortNumber(const std::string& portName) {
  if (portName.size() <= 3)
    return 1;
  const std::string digits = portName.substr(3);
  if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
    return 1;
  return std::stoi(digits);
}

std::string FirmwareEstimateText(uint32_t seconds) {
  char text[64];
  if (seconds >= 60)
    std::snprintf(text, sizeof text, " %u min, %u s", seconds / 60, seconds % 60);
  else if (seconds >= 10)
    std::snprintf(text, sizeof text, " %u s", seconds);
  else
    return " < 10 s";
  return text;
}

TFirmwareUpgradeForm::TFirmwareUpgradeForm() : TDialogForm("FirmwareUpgradeForm") {
  Run = [](const TFirmwareList& list) {
    TFirmwareList kept = list;
    return RunFirmwareUpgrade(kept);
  };
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setFixedSize(500, 290);
  const TDialogFrame frame = AddDialogFrame(Scene(), {0, 0, 500, 290});
  Background = frame.Background;
  CaptionLabel = frame.Caption;
  CloseButton = frame.CloseButton;

  DeviceLabel1 = AddLabel<TDataLabel>(Background, "DeviceLabel1", {20, 48, 460, 22});
  DeviceLabel2 = AddLabel<TDataLabel>(Background, "DeviceLabel2", {20, 72, 460, 22});
  DeviceProgressBar = AddBar(Background, "DeviceProgressBar", {20, 98, 460, 16});
  OverallLabel1 = AddLabel(Background, "OverallLabel1", {20, 130, 460, 22});
  OverallLabel2 = AddLabel<TDataLabel>(Background, "OverallLabel2", {20, 154, 460, 22});
  OverallProgressBar = AddBar(Background, "OverallProgressBar", {20, 180, 460, 16});
  EtcLabel = AddLabel<TDataLabel>(Background, "EtcLabel", {20, 204, 460, 22});
  AbortButton = AddPushButton(Background, "AbortButton", {200, 240, 100, 34});
  // Enter on the focused Abort button must not press it (see keyPressEvent); Space still does.
  AbortButton->setAutoDefault(false);
  OkButton = AddPushButton(Background, "OkButton", {200, 240, 100, 34});
  OkButton->hide();

  UpgradeTimer = new TPageTimer(this, 1, [this] { UpgradeTimerTimer(); });
  UpgradeTimer->setObjectName("UpgradeTimer");
  DisplayTimer = new QTimer(this);
  DisplayTimer->setSingleShot(true);
  connect(DisplayTimer, &QTimer::timeout, this, Guarded([this] { DrawHeldBackProgress(); }));

  connect(CloseButton, &QPushButton::clicked, this, Guarded([this] { CloseButtonClick(); }));
  connect(AbortButton, &QPushButton::clicked, this, Guarded([this] { AbortButtonClick(); }));
  connect(OkButton, &QPushButton::clicked, this, Guarded([this] { OkButtonClick(); }));
  ApplyUiTexts();
}

TFirmwareUpgradeForm::~TFirmwareUpgradeForm() {
  FinishHiddenStart();
  // Reports of the worker that have not run yet would run on this dialog gone.
  MainThread.Forget(this);
}

void TFirmwareUpgradeForm::ApplyUiTexts() {
  const QString caption = UiQString({Section, "Title", "Firmware upgrade"});
  setWindowTitle(caption);
  CaptionLabel->setText(caption);
  OverallLabel1->setText(UiQString({Section, "OverallProgress1", "Overall progress"}));
  OkButton->setText(UiQString({Section, "OkButton", "OK"}));
  AbortButton->setText(UiQString({Section, "AbortButton", "Abort"}));
}

void TFirmwareUpgradeForm::Prepare(TFirmwareList& list) {
  auto setupError = [this](int code) {
    Upgrader.reset();
    throw FmtException("%s", FirmwareSetupErrorText(code));
  };
  FinishHiddenStart();
  RemoveTempFolder(); // one left by a set-up whose dialog was never shown
  if (!Upgrader) {
    try {
      Upgrader = CreateUpgrader();
    } catch (const EFirmwareUpgraderMissing& missing) {
      CommLog("FIRMWARE UPGRADE LIBRARY NOT FOUND: %s\n", missing.what());
      throw FmtException("%s", GetUiText({Section, "NoLibrary",
                                          "No firmware upgrade library is installed.\nThe program needs the "
                                          "file " OVRA_FWUPGRADE_LIBRARY_NAME " in its folder."}));
    }
  }
  TFwUpgradeProperties& properties = Upgrader->Properties;
  properties = TFwUpgradeProperties{};
  const std::string port = InterfacePort(global::Preferences().ComPort);
  properties.CommPort = FirmwareCommPortNumber(port);
  properties.CommPortPath = port.empty() ? std::string() : platform::TSerialPort::DevicePath(port);
  properties.FileXMLConf = platform::ProgramDir() + "/PARDEL/DeviceDescription.xml";
  properties.PathLogging = global::Config().AppDataDir;
  properties.Logging = true;
  properties.PathCommonApplicationData = platform::CommonAppDataDir();
  properties.UICulture = UiTextHandler().GetLanguageId();
  // Each start connects the events anew (StartFirmware).
  Upgrader->OnProgressPackUpgrade = nullptr;
  Upgrader->OnTraceActivity = nullptr;

  CommLog("INIT FIRMWARE UPGRADE LIBRARY");
  const int32_t result = Upgrader->Init();
  CommLog("RESULT: %d\n", result);
  if (result != 0)
    setupError(result - 1);

  List = &list;
  std::error_code ec;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  const std::string guid = QUuid::createUuid().toString(QUuid::Id128).toUpper().toStdString();
  TempFolderName = (temp / guid).string();
  std::filesystem::create_directories(temp, ec);
  if (::mkdir(TempFolderName.c_str(), 0700) != 0 || !std::filesystem::is_directory(TempFolderName, ec))
    setupError(6);
}

void TFirmwareUpgradeForm::showEvent(QShowEvent* event) {
  TDialogForm::showEvent(event);
  if (!event->spontaneous())
    GuardEntry([this] { FormShow(); });
}

void TFirmwareUpgradeForm::hideEvent(QHideEvent* event) {
  TDialogForm::hideEvent(event);
  if (!event->spontaneous())
    GuardEntry([this] { FormHide(); });
}

void TFirmwareUpgradeForm::closeEvent(QCloseEvent* event) {
  // The window is closed by OK only; a request to close goes the way of the close button.
  event->ignore();
  GuardEntry([this] { CloseButtonClick(); });
}

void TFirmwareUpgradeForm::reject() { GuardEntry([this] { CloseButtonClick(); }); }

void TFirmwareUpgradeForm::keyPressEvent(QKeyEvent* event) {
  // Escape (reject) goes the way of the close button: the abort question while the sequence
  // runs, OK once it has ended. Enter presses OK once the sequence has ended and does nothing
  // while it runs: the abort question's default answer is Yes, so Enter, Enter would abort.
  const bool plain = (event->modifiers() | Qt::KeypadModifier) == Qt::KeypadModifier;
  if (!plain || (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)) {
    TDialogForm::keyPressEvent(event);
    return;
  }
  if (!IsShown(AbortButton))
    GuardEntry([this] { OkButtonClick(); });
}

void TFirmwareUpgradeForm::FormShow() {
  Pending.clear();
  ProgressHeldBack = false;
  DisplayTimer->stop();
  ProgressDrawn.invalidate();
  DeviceLabel1->clear();
  DeviceLabel2->clear();
  OverallLabel2->clear();
  LastStep.clear();
  SetDeviceProgress(0);
  OverallProgressBar->setRange(0, BarSteps);
  SetOverallProgress(0);
  EtcLabel->clear();
  AbortButton->show();
  OkButton->hide();
  AbortButton->setFocus();
  Current = 0;
  AbortFlag = false;
  OkButtonResult = mrNone;
  UpgradeTimer->Start();
  // The first tick is also posted, so that it comes before the window's first frame: painting
  // a dialog shown for the first time takes tens of milliseconds on an X server, which the
  // first firmware would otherwise wait for; the worker runs while the window paints. Of the
  // two, the one that comes first starts the sequence and stops the timer.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (UpgradeTimer->IsActive() && Current == 0)
          GuardEntry([this] { UpgradeTimerTimer(); });
      },
      Qt::QueuedConnection);
}

void TFirmwareUpgradeForm::RemoveTempFolder() {
  if (TempFolderName.empty())
    return;
  // remove_all takes symbolic links away without following them.
  std::error_code ec;
  std::filesystem::remove_all(TempFolderName, ec);
  TempFolderName.clear();
}

void TFirmwareUpgradeForm::FormHide() {
  UpgradeTimer->Stop();
  DisplayTimer->stop();
  ProgressHeldBack = false;
  RemoveTempFolder();
  Current = 0;
  // The list lives only until the dialog has closed (Prepare).
  List = nullptr;
  Pending.clear();
  ++StartSerial; // what the worker still reports is not for this dialog any more
  StartPending = false;
  if (Worker.joinable()) {
    // Hidden from outside while the worker writes (the program ends): the component is told to
    // stop and released once the worker has ended.
    ReleaseAfterRun = true;
    CancelStart = true;
    if (Upgrader)
      Upgrader->StopUpgrade();
    return;
  }
  ReleaseUpgrader();
}

void TFirmwareUpgradeForm::FinishHiddenStart() {
  if (!Worker.joinable())
    return;
  CancelStart = true;
  if (Upgrader)
    Upgrader->StopUpgrade();
  Worker.join();
  WorkerEnded.reset();
  ++StartSerial;
  StartPending = false;
  ReleaseUpgrader();
}

void TFirmwareUpgradeForm::ReleaseUpgrader() {
  ReleaseAfterRun = false;
  if (Upgrader) {
    CommLog("CLEANUP FIRMWARE UPGRADE LIBRARY");
    try {
      Upgrader->CleanUp();
      CommLog("DONE\n");
    } catch (...) {
      CommLog("EXCEPTION ERROR\n");
    }
  }
  Upgrader.reset();
}

int TFirmwareUpgradeForm::ShowBox(int type, uint32_t buttons, const std::string& text) {
  struct TOpenBox {
    TFirmwareUpgradeForm& Form;
    bool WasEnabled;
    explicit TOpenBox(TFirmwareUpgradeForm& form) : Form(form), WasEnabled(IsOwnEnabled(form.Scene())) {
      Form.Scene()->setEnabled(false);
      ++Form.BoxesOpen;
    }
    ~TOpenBox() {
      --Form.BoxesOpen;
      Form.Scene()->setEnabled(WasEnabled);
      // The reports held back meanwhile are handled once the caller has returned.
      if (Form.BoxesOpen == 0 && !Form.Pending.empty())
        QMetaObject::invokeMethod(
            &Form, [form = &Form] { GuardEntry([form] { form->Drain(); }); }, Qt::QueuedConnection);
    }
  } open(*this);
  return Navigator().ShowMessageBox(type, buttons, text);
}

void TFirmwareUpgradeForm::AbortButtonClick() {
  if (AbortFlag || !IsShown(AbortButton))
    return;
  if (ShowBox(mtWarning, mbYes | mbNo,
              GetUiText({Section, "ConfirmAbort",
                         "Aborting firmware upgrading procedure may cause module failure.\nAre you sure you want to "
                         "abort upgrading procedure?"})) != mrYes)
    return;
  AbortFlag = true;
  CommLog("- !Stop upgrade");
  CancelStart = true;
  if (Upgrader)
    Upgrader->StopUpgrade();
}

void TFirmwareUpgradeForm::CloseButtonClick() {
  if (IsShown(AbortButton))
    AbortButtonClick();
  else
    OkButtonClick();
}

void TFirmwareUpgradeForm::OkButtonClick() {
  // The component reports a firmware's end from inside its run, which returns a moment later
  // on the worker, closing the serial port on its way out. OK waits for that (the worker ends
  // within the component's own time-outs) and takes the worker's report, so that the component
  // is released and the port free for whatever follows the dialog: the module list reads the
  // installation again.
  TakeWorkerEnd(WorkerSerial);
  done(OkButtonResult);
}

void TFirmwareUpgradeForm::SetDeviceProgress(double value) {
  DeviceProgress = value;
  DeviceProgressBar->setValue(static_cast<int>(std::lround(value * BarSteps)));
}

void TFirmwareUpgradeForm::SetOverallProgress(double value) {
  OverallProgress = value;
  OverallProgressBar->setValue(static_cast<int>(std::lround(value * BarSteps)));
}

void TFirmwareUpgradeForm::DrawProgress(bool now) {
  ProgressHeldBack = true;
  const qint64 since = ProgressDrawn.isValid() ? ProgressDrawn.elapsed() : DisplayIntervalMs;
  if (now || since >= DisplayIntervalMs)
    DrawHeldBackProgress();
  else if (!DisplayTimer->isActive())
    DisplayTimer->start(static_cast<int>(DisplayIntervalMs - since));
}

void TFirmwareUpgradeForm::DrawHeldBackProgress() {
  if (!ProgressHeldBack)
    return;
  ProgressHeldBack = false;
  DisplayTimer->stop();
  SetDeviceProgress(DeviceProgress);
  SetOverallProgress(OverallProgress);
  SetDataText(DeviceLabel2, ProgressText);
  ProgressDrawn.start();
}

void TFirmwareUpgradeForm::WriteOverallCounts() {
  const int64_t remaining = static_cast<int64_t>(List->size()) - std::min<int64_t>(Current, List->size());
  SetDataText(OverallLabel2,
              FormatUiText({Section, "OverallProgress2", "Upgraded firmware: %d, failed: %d, remaining: %d"},
                           UpgradedCount, FailedCount, static_cast<int>(remaining)));
}

void TFirmwareUpgradeForm::UpgradeTimerTimer() {
  // The firmware before has not been reported back yet, or a question is open: the timer
  // ticks again.
  if (StartPending || BoxesOpen > 0)
    return;
  UpgradeTimer->Stop();
  if (!List)
    return;
  const uint32_t n = static_cast<uint32_t>(List->size());
  if (Current == 0) {
    UpgradedCount = FailedCount = 0;
    WriteOverallCounts();
    Current = 1;
    OverallProgressBar->setRange(0, static_cast<int>(std::max<uint32_t>(n, 1) * BarSteps));
    SetOverallProgress(0);
    FinishedWeight = 0;
    ExpectedWeight = 0;
    for (const TFirmwareToUpgrade& f : *List)
      ExpectedWeight += f.Weight;
    FinishedTime = CurrentTime = 0;
    UpdateEstimate(true);
  }
  if (AbortFlag && Current >= 1 && Current <= n) {
    EndSequence(); // aborted between two firmware: the next one is not started
    return;
  }
  if (Current > n) {
    if (n == 0)
      EndSequence(); // nothing to write: done at once
    return;
  }
  TFirmwareToUpgrade& f = (*List)[Current - 1];
  if (f.Count > 1)
    SetDataText(DeviceLabel1, FormatUiText({Section, "DeviceProgress", "Upgrading %s at address %d (firmware %d/%d)"},
                                           f.Description, int{f.Address}, f.Index + 1, f.Count));
  else
    SetDataText(DeviceLabel1,
                FormatUiText({Section, "DeviceProgress1Fw", "Upgrading %s at address %d"}, f.Description, int{f.Address}));
  DeviceLabel2->setText(UiQString({Section, "Preparing", "Preparing..."}));
  SetDeviceProgress(0);
  CurrentWeight = 0;
  // The labels are drawn as soon as the tick has returned to the event loop; the rest of the
  // start runs on the worker.
  StartFirmware(f);
}

void TFirmwareUpgradeForm::StartFirmware(TFirmwareToUpgrade& f) {
  if (!Upgrader) {
    TraceActivity(FirmwareUpgradeErrorText(8), enResultAction_msgError);
    return;
  }
  const uint32_t serial = ++StartSerial;
  // The component calls its events on the worker; they come back through the event queue.
  Upgrader->OnProgressPackUpgrade = [this, serial](int32_t current, int32_t total) {
    Notify(TNotice(TNotice::Progress, serial, current, total));
  };
  Upgrader->OnTraceActivity = [this, serial](const std::string& description, int32_t result) {
    Notify(TNotice(TNotice::Trace, serial, result, 0, description));
  };
  TStartJob job{f, Current, global::Preferences().ComPort, TempFolderName, Upgrader.get()};
  CancelStart = false;
  StartPending = true;
  WorkerSerial = serial;
  try {
    Worker = std::thread([this, job = std::move(job), serial] { RunStart(job, serial); });
  } catch (const std::system_error&) {
    StartPending = false;
    TraceActivity(FirmwareUpgradeErrorText(8), enResultAction_msgError);
  }
}

void TFirmwareUpgradeForm::RunStart(const TStartJob& job, uint32_t serial) {
  TNotice ended(TNotice::StartEnded, serial);
  ended.Position = job.Position;
  ended.BootVersion = job.Firmware.BootVersion;
  try {
    ended.Value1 = StartOnWorker(job, ended);
  } catch (...) {
    ended.Value1 = 8;
  }
  // Its last word: the main thread joins it on this call and then takes the report.
  WorkerEnded = std::move(ended);
  MainThread.Post(this, [this, serial] { GuardEntry([this, serial] { TakeWorkerEnd(serial); }); });
}

int TFirmwareUpgradeForm::StartOnWorker(const TStartJob& job, TNotice& ended) {
  TFirmwareToUpgrade f = job.Firmware;
  ReadBootVersion(f, job.PortSetting);
  ended.BootVersion = f.BootVersion;
  std::string path;
  if (const int code = ExtractFirmware(f, job.Folder, path); code != Started)
    return code;
  if (CancelStart)
    return NotStarted;
  const std::string bootVersion = VersionText(f.BootVersion), currentVersion = VersionText(f.CurrentVersion);
  CommLog("START FIRMWARE UPGRADE (address: %u, object code: %04x, part ID: %#02x, boot version: %s, FW version: %s)",
          unsigned{f.Address}, unsigned{f.ObjectCode}, unsigned{f.PartId}, bootVersion.c_str(), currentVersion.c_str());
  const int32_t result = job.Upgrader->RunActionWithBooloaderVersion(f.PartId, currentVersion, bootVersion, path,
                                                                     f.ObjectCode, InterfaceAddress, f.Address);
  ended.Ran = true;
  ended.Value2 = result;
  return result == 0 ? Started : result - 1;
}

void TFirmwareUpgradeForm::ReadBootVersion(TFirmwareToUpgrade& f, const std::string& portSetting) {
  if (f.BootVersion != 0 || f.PartId == OwnPartId)
    return;
  const std::string port = InterfacePort(portSetting);
  TFieldVersionRecord records[TFieldStructureEntry::MaxVersions];
  if (ModuleSets().GetModuleVersion(f.Address, f.ObjectCode, records, port) != 0)
    return;
  for (const TFieldVersionRecord& record : records)
    if (f.BootVersion == 0 && record.PartId == f.PartId)
      f.BootVersion = record.BootVersion;
}

int TFirmwareUpgradeForm::ExtractFirmware(const TFirmwareToUpgrade& f, const std::string& folder, std::string& path) {
  std::unique_ptr<TZipArchive> zip = TZipArchive::Open(f.PackagePath);
  if (!zip)
    return 4;
  // The name comes from a package: only a plain file name may be joined to our folder.
  if (!IsPlainEntryName(f.EntryName))
    return 8;
  if (!zip->Locate(f.EntryName))
    return 5;
  TZipArchive::TEntryInfo info;
  const bool encrypted = zip->CurrentInfo(info) && info.Encrypted();
  std::string bytes;
  switch (zip->ReadCurrent(bytes, encrypted ? BuiltInKeys().PackagePassword : std::string(), MaxFirmwareSize)) {
  case TZipArchive::TReadResult::Ok:
    break;
  case TZipArchive::TReadResult::OpenFailed:
    return 6;
  default: // damaged, cut, failing its CRC or too large
    return 7;
  }
  path = folder + "/" + f.EntryName;
  return WriteNewFile(path, bytes) ? Started : 8;
}

void TFirmwareUpgradeForm::Notify(TNotice notice) {
  MainThread.Post(this, [this, notice = std::move(notice)] { GuardEntry([&] { Receive(notice); }); });
}

void TFirmwareUpgradeForm::TakeWorkerEnd(uint32_t serial) {
  if (serial != WorkerSerial || !Worker.joinable())
    return;
  Worker.join();
  std::optional<TNotice> ended = std::exchange(WorkerEnded, std::nullopt);
  if (ended)
    Receive(std::move(*ended));
}

void TFirmwareUpgradeForm::Receive(TNotice notice) {
  if (notice.Serial != StartSerial) {
    // A start of a dialog hidden meanwhile: its component is released once its worker ended.
    if (notice.Kind == TNotice::StartEnded && ReleaseAfterRun && !Worker.joinable())
      ReleaseUpgrader();
    return;
  }
  Pending.push_back(std::move(notice));
  Drain();
}

void TFirmwareUpgradeForm::Drain() {
  if (Draining)
    return; // the handler below it takes the rest in order
  struct TDraining {
    bool& Flag;
    explicit TDraining(bool& flag) : Flag(flag) { Flag = true; }
    ~TDraining() { Flag = false; }
  } draining(Draining);
  auto endsFirmware = [](const TNotice& notice) {
    return notice.Kind == TNotice::StartEnded || (notice.Kind == TNotice::Trace && notice.Value1 != enResultAction_msgInfo);
  };
  while (!Pending.empty() && (BoxesOpen == 0 || !endsFirmware(Pending.front()))) {
    const TNotice notice = std::move(Pending.front());
    Pending.pop_front();
    Handle(notice);
  }
}

void TFirmwareUpgradeForm::Handle(const TNotice& notice) {
  switch (notice.Kind) {
  case TNotice::Progress:
    ProgressPackUpgrade(notice.Value1, notice.Value2);
    break;
  case TNotice::Trace:
    TraceActivity(notice.Text, notice.Value1);
    break;
  case TNotice::StartEnded:
    StartEnded(notice);
    break;
  }
}

void TFirmwareUpgradeForm::StartEnded(const TNotice& notice) {
  StartPending = false;
  if (notice.Ran)
    CommLog("- RunAction result: %d", notice.Value2);
  if (List && notice.Position >= 1 && notice.Position <= List->size())
    (*List)[notice.Position - 1].BootVersion = notice.BootVersion;
  if (notice.Value1 == Started)
    return; // the component's events have ended the firmware
  if (notice.Value1 == NotStarted)
    EndSequence(); // aborted before the component took it: as between two firmware
  else
    TraceActivity(FirmwareUpgradeErrorText(notice.Value1), enResultAction_msgError);
}

void TFirmwareUpgradeForm::ProgressPackUpgrade(int32_t currentPack, int32_t totalPack) {
  if (currentPack < 1 || currentPack > totalPack || !List || Current == 0 || Current > List->size())
    return;
  DeviceProgress = static_cast<double>(currentPack) / totalPack;
  char percent[32];
  std::snprintf(percent, sizeof percent, " (%.0f %%)", DeviceProgress * 100);
  ProgressText = LastStep + percent;
  OverallProgress = std::floor(OverallProgress) + DeviceProgress;
  CurrentWeight = static_cast<uint64_t>((*List)[Current - 1].Weight) * static_cast<uint64_t>(currentPack) /
                  static_cast<uint64_t>(totalPack);
  if (currentPack == 1)
    StartTick = platform::TickMs();
  else
    CurrentTime = platform::TickMs() - StartTick;
  UpdateEstimate(false);
  DrawProgress(false);
}

void TFirmwareUpgradeForm::TraceActivity(const std::string& description, int32_t result) {
  if (List && Current > List->size() && Current != 0)
    return; // names no firmware of the list
  DrawHeldBackProgress();
  CommLog("- %s%s%s", description.c_str(), AbortFlag ? " [aborting]" : "",
          result != enResultAction_msgInfo ? "\n" : "");
  LastStep = description;
  SetDataText(DeviceLabel2, description);
  if (result == enResultAction_msgInfo || Current == 0 || !List)
    return;
  const uint32_t n = static_cast<uint32_t>(List->size());
  if (!AbortFlag) {
    if (result == enResultAction_msgSuccess)
      ++UpgradedCount;
    else
      ++FailedCount;
    WriteOverallCounts();
    SetOverallProgress(Current);
    const TFirmwareToUpgrade& f = (*List)[Current - 1];
    if (result == enResultAction_msgError) {
      const std::string question =
          f.Count > 1 ? FormatUiText({Section, "UpgradeError",
                                      "An error occurred upgrading firmware %d/%d of %s at address %d.\nError: "
                                      "%s\n\nWould you like to continue to upgrade other firmware?"},
                                     f.Index + 1, f.Count, f.Description, int{f.Address}, description)
                      : FormatUiText({Section, "UpgradeError1Fw",
                                      "An error occurred upgrading firmware of %s at address %d.\nError: %s\n\nWould "
                                      "you like to continue to upgrade other firmware?"},
                                     f.Description, int{f.Address}, description);
      const int answer = ShowBox(mtError, mbYes | mbNo, question);
      ExpectedWeight -= std::min<uint64_t>(ExpectedWeight, f.Weight - std::min<uint64_t>(f.Weight, CurrentWeight));
      FinishedWeight += CurrentWeight;
      if (answer != mrYes)
        Current = n;
    } else {
      FinishedWeight += f.Weight;
    }
    CurrentWeight = 0;
    FinishedTime += CurrentTime;
    CurrentTime = 0;
    ++Current;
    if (!AbortFlag && Current <= n) {
      UpgradeTimer->Start();
      UpdateEstimate(false);
      return;
    }
  } else {
    Current = n + 1;
  }
  EndSequence();
}

void TFirmwareUpgradeForm::EndSequence() {
  DrawHeldBackProgress();
  if (List)
    Current = static_cast<uint32_t>(List->size()) + 1;
  AbortButton->hide();
  OkButton->show();
  OkButton->setFocus(); // Enter and Space now press OK, not the hidden Abort
  OkButtonResult = AbortFlag                                                          ? mrAbort
                   : List && UpgradedCount == static_cast<int32_t>(List->size()) ? mrOk
                                                                                      : mrCancel;
  UpdateEstimate(true);
}

void TFirmwareUpgradeForm::UpdateEstimate(bool reset) {
  if (reset) {
    PreviousEstimate = std::numeric_limits<double>::quiet_NaN();
    LastSecond = 0;
    EtcLabel->clear();
    return;
  }
  const uint64_t done = FinishedWeight + CurrentWeight;
  const uint64_t left = ExpectedWeight > done ? ExpectedWeight - done : 0;
  const uint32_t seconds = static_cast<uint32_t>((uint64_t{FinishedTime} + CurrentTime) / 1000);
  if (left == 0 || done == 0 || seconds == LastSecond)
    return;
  LastSecond = seconds;
  const double estimate = static_cast<double>(left) * seconds / static_cast<double>(done);
  std::string value;
  if (!std::isnan(PreviousEstimate) && std::abs(std::trunc(estimate - PreviousEstimate)) < 5)
    value = FirmwareEstimateText(static_cast<uint32_t>(estimate));
  else
    value = " " + GetUiText({Section, "EtcCalculating", "calculating..."});
  PreviousEstimate = estimate;
  EtcLabel->setText(UiQString({Section, "Etc", "Estimated time of completion:"}) + " " + ToQString(value));
}

int RunFirmwareUpgrade(TFirmwareUpgradeForm::TFirmwareList& list) {
  TFirmwareUpgradeForm& dialog = FirmwareUpgradeForm();
  try {
    dialog.Prepare(list);
    return dialog.ShowModal();
  } catch (const std::exception& error) {
    Navigator().ShowMessageBox(
        mtError, mbOK,
        FormatUiText({Section, "InitError", "An error occurred initializing upgrade procedure.\nError: %s"},
                     std::string(error.what())));
    return mrNone;
  }
}
