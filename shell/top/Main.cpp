#include "shell/top/Main.h"

#include "common/FmtException.h"
#include "field/ModuleSets.h"
#include "field/comm/CommLog.h"
#include "platform/Clock.h"
#include "platform/NoticeChannel.h"
#include "shell/BlockingJob.h"
#include "shell/ExceptionGuard.h"
#include "shell/HintWindow.h"
#include "shell/top/Menu.h"
#include "shell/NoticeReceiver.h"
#include "shell/PageForm.h"
#include "shell/QtTranslations.h"
#include "shell/Splash.h"
#include "shell/StartupRecords.h"
#include "shell/Widgets.h"
#include "shellcore/UiTextHandler.h"
#include "pages/updates/Settings.h"
#include "updates/UpdateNotices.h"

#include <QApplication>
#include <QCloseEvent>
#include <QTimer>

#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The splash stays at least this long.
constexpr uint32_t SplashMs = 2000;
// How long the splash loop rests between two rounds of pending events.
constexpr uint32_t SplashRestMs = 10;

// How often a close asked during work looks whether the work has ended.
constexpr int CloseAfterWorkPollMs = 50;

// The dialogs' filter until the first language change.
constexpr const char* DesignedFileFilter = "XML files (*.xml)|*.xml|Any file (*.*)|*.*";

TFileDialogSetup ProjectFileDialog(TFileDialogSetup::TKind kind) {
  TFileDialogSetup setup;
  setup.Kind = kind;
  setup.Filter = DesignedFileFilter;
  setup.DefaultExt = "xml";
  return setup;
}

// Gives a widget's own enabled flag back when the scope ends.
class TEnabledRestorer {
public:
  explicit TEnabledRestorer(QWidget* widget) : Widget(widget), WasEnabled(widget && IsOwnEnabled(widget)) {}
  ~TEnabledRestorer() {
    if (Widget)
      Widget->setEnabled(WasEnabled);
  }
  TEnabledRestorer(const TEnabledRestorer&) = delete;
  TEnabledRestorer& operator=(const TEnabledRestorer&) = delete;

private:
  QWidget* Widget;
  bool WasEnabled;
};

} // namespace

TMainForm::TMainForm(TProgramEnvironment environment)
    : TForm(this),
      Environment(std::move(environment)),
      OpenDialog(ProjectFileDialog(TFileDialogSetup::fdOpen)),
      SaveDialog(ProjectFileDialog(TFileDialogSetup::fdSave)),
      ProjectFiles(CreateProjectFileAccess()) {
  setObjectName("MainForm");
  setWindowTitle("Ovra Configurator");
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setFixedSize(ClientWidth, ClientHeight);
  CenterOnScreen(this);

  StartTimer = new QTimer(this);
  StartTimer->setObjectName("StartTimer");
  StartTimer->setInterval(100);
  connect(StartTimer, &QTimer::timeout, this, Guarded([this] { StartTimerTimer(); }));
  UpdateNotifyTimer = new QTimer(this);
  UpdateNotifyTimer->setObjectName("UpdateNotifyTimer");
  UpdateNotifyTimer->setInterval(1000);
  connect(UpdateNotifyTimer, &QTimer::timeout, this, Guarded([this] { UpdateNotifyTimerTimer(); }));
  // The work has ended when no job or busy action runs and no box it opened is still open: the
  // program is back in its main loop.
  CloseAfterWorkTimer = new QTimer(this);
  CloseAfterWorkTimer->setObjectName("CloseAfterWorkTimer");
  CloseAfterWorkTimer->setInterval(CloseAfterWorkPollMs);
  connect(CloseAfterWorkTimer, &QTimer::timeout, this, [this] {
    if (IsWorkRunning() || QApplication::activeModalWidget())
      return;
    CloseAfterWorkTimer->stop();
    close();
  });

  // Printf-style formatting and number parsing follow the user's locale only where the user
  // interface asks for it (common/UiFormat.h), so the process locale is left as Qt sets it.
  TFormattedHintWindow::InstallAsApplicationHint(this);

  Notices = new TNoticeReceiver(
      MainWindowClass, NoticeFolder(),
      [this](uint32_t kind, const std::vector<uint8_t>& data) { return HandleCopyData({kind, data.size(), data.data()}); },
      this);
  Notices->SetCaption(ToStdString(windowTitle()));
}

TMainForm::~TMainForm() {
  // No notice is taken any more: a send of the updater thread to this window ends at once
  // instead of at its time-out while the thread is waited for.
  delete Notices;
  Notices = nullptr;
  if (AppUpdaterThread) {
    AppUpdaterThread->Terminate();
    AppUpdaterThread->WaitFor();
  }
  // The pages and dialogs shown inside belong to the program entry, which frees them.
  for (TForm* form : TFormRegistry::Forms())
    if (form->Window()->parentWidget() == this)
      form->Window()->setParent(nullptr);
}

bool TMainForm::LoadResourceLibrary() {
  if (!startup::LoadResourceLibrary(Environment, StyleSheet)) {
    StartupErrorText = ResourceLibraryError;
    // The style the forms were built with belongs to a library that did not load.
    ApplyUiStyleSheet(std::string());
    return false;
  }
  ApplyUiStyleSheet(StyleSheet);
  return true;
}

bool TMainForm::ReadMachineSettings() {
  startup::ReadMachineSettings(Environment);
  return true;
}

bool TMainForm::ReadUserPreferences() {
  startup::ReadUserPreferences(Environment);
  PreferencesRead = true;
  return true;
}

void TMainForm::ParseCommandLine() {
  global::CmdLineSwitches() = startup::ParseCommandLine(Environment.Arguments);
  // The communication log goes to the data folder, each line written at once with "nobuflog".
  CommLogConfigure(global::Config().AppDataDir, global::CmdLineSwitches().NoBufLog);
}

bool TMainForm::SaveUserPreferences() { return PreferencesRead && startup::SaveUserPreferences(Environment); }

std::string TMainForm::NoticeFolder() const {
  return Environment.NoticeDir.empty() ? platform::NoticeDir() : Environment.NoticeDir;
}

void TMainForm::FormShow() {
  if (LoadResourceLibrary() && ReadMachineSettings())
    ReadUserPreferences();
  ParseCommandLine();
  const global::TCmdLineSwitches& switches = global::CmdLineSwitches();
  if (!switches.NoSplash)
    ShowSplash();
  StartTimer->start();
  if (!switches.Xml.empty()) {
    try {
      LoadProjectFile(switches.Xml);
    } catch (const std::exception& error) {
      StartupErrorText = error.what();
    }
  }
  ShowHomePage();
}

void TMainForm::StartUpAndShow() {
  GuardEntry([this] { FormShow(); });
  show();
}

void TMainForm::ShowSplash() {
  const uint32_t shownAt = platform::TickMs();
  TSplashForm& splash = SplashForm();
  splash.FormShow();
  splash.show();
  while (platform::TickMs() - shownAt < SplashMs) {
    QCoreApplication::processEvents();
    platform::SleepMs(SplashRestMs);
  }
  splash.hide();
}

void TMainForm::StartTimerTimer() {
  StartTimer->stop();
  if (!StartupErrorText.empty()) {
    // The text is shown as it is, never used as a format.
    ShowMessageBox(mtError, mbOK, StartupErrorText);
    emit StartupFailed();
    return;
  }
  const global::TCmdLineSwitches& switches = global::CmdLineSwitches();
  TAppUpdaterThread& thread = GetAppUpdaterThread(!switches.NoSwUpdate, !switches.NoExUpdate);
  thread.NoticeRoute.Dir = NoticeFolder();
  thread.NoticeRoute.OwnMailbox = Notices && Notices->IsOpen() ? Notices->SocketPath() : std::string();
  thread.NoticeRoute.VendorName = global::Config().VendorName;
  thread.ExtraCompUpdater.ProgramPath = Environment.ProgramPath;
  thread.ExtraCompUpdater.MachineSettingsRoot = Environment.MachineSettingsRoot;
  AppUpdaterThread = &thread;
  thread.Start();
  UpdateNotifyTimer->start();
  MenuForm().PressStartButton(switches.Start);
}

void TMainForm::UpdateNotifyTimerTimer() {
  if (!AppUpdaterThread)
    return;
  const int32_t extraCompState = AppUpdaterThread->ExtraCompUpdater.State.load();
  const bool updateAvailable =
      AppUpdaterThread->SoftwareUpdater.State.load() == SwStateInstallerReady || extraCompState == ExStateNewFirmware;
  // Sent once and never withdrawn.
  if (updateAvailable && LastUpdateIndicator != 1) {
    LastUpdateIndicator = 1;
    TFormRegistry::Broadcast(WM_UPDATE_STATE_CHANGED, 1, 1);
  }
  if (extraCompState != LastExtraCompState) {
    LastExtraCompState = extraCompState;
    TFormRegistry::Broadcast(WM_UPDATE_STATE_CHANGED, 2, extraCompState);
  }
}

int TMainForm::HandleCopyData(const TCopyData& copyData) {
  if (copyData.Size != sizeof(TUpdateNotification))
    return 0;
  TUpdateNotification record;
  std::memcpy(&record, copyData.Data, sizeof record);
  if (copyData.Kind == NoticeKindSoftware)
    HandleSoftwareNotification(record);
  else if (copyData.Kind == NoticeKindExtraComponents && record.SoftwareState == 0)
    HandleExtraCompNotification(record);
  return 0;
}

// Notices that arrive before the updater thread exists (during the start-up, or after a
// start-up error, when it is never created) find nothing to update and are dropped.
int TMainForm::HandleSoftwareNotification(const TUpdateNotification& record) {
  const int32_t productNumber = global::Config().ProductNumber;
  if (!AppUpdaterThread || record.SenderProductNumber == productNumber || record.ProductNumber != productNumber ||
      (record.SoftwareState != SwStateCheckDone && record.SoftwareState != SwStateInstallerReady))
    return 0;
  // A re-scan of the local installer repository that notifies nobody.
  AppUpdaterThread->SoftwareUpdater.RequestCycle(SwRequestRescan, 0);
  return 0;
}

int TMainForm::HandleExtraCompNotification(const TUpdateNotification& record) {
  if (!AppUpdaterThread || record.ProductNumber != global::Config().ProductNumber)
    return 0;
  TExtraCompUpdater& updater = AppUpdaterThread->ExtraCompUpdater;
  const bool acted = record.Value == ExStateNewFirmware ||
                     (record.Value == ExStateUpToDate && updater.State.load() != ExStateNewFirmware);
  if (acted && updater.Enabled)
    updater.State = record.Value;
  return 0;
}

void TMainForm::ShowPage(QWidget* scene) {
  auto* page = dynamic_cast<TPageForm*>(scene->parentWidget());
  if (!page || page->Scene() != scene)
    throw FmtException("ShowPage: not the scene of a page");
  if (page == CurrentPageForm)
    return;
  page->setParent(this);
  page->move(0, 0);
  page->show();
  try {
    page->FormShow();
  } catch (...) {
    page->hide();
    throw;
  }
  scene->setFocus();
  if (CurrentPageForm) {
    CurrentPageForm->hide();
    CurrentPageForm->FormHide();
  }
  CurrentSceneWidget = scene;
  CurrentPageForm = page;
}

void TMainForm::ShowHomePage() {
  MenuForm().ShowMainTab();
  ShowPage(MenuForm().Scene());
}

void TMainForm::ShowSoftwareCfgPage() {
  SettingsForm().SelectTab(TSettingsForm::SoftwareTab, false);
  ShowPage(SettingsForm().Scene());
}

int TMainForm::ShowMessageBox(int type, uint32_t buttons, const std::string& text) {
  const TEnabledRestorer restorer(CurrentPageForm ? CurrentPageForm->Root() : nullptr);
  if (CurrentPageForm)
    CurrentPageForm->Root()->setEnabled(false);
  // Above an open modal dialog, else over the window.
  QWidget* parent = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : this;
  return TMessageBox::Show(parent, type, buttons, global::Config().ProductName, text);
}

TFileDialogSetup TMainForm::Preset(const TFileDialogSetup& dialog) const {
  TFileDialogSetup setup = dialog;
  const fs::path projectFile(global::Data().ProjectFile);
  if (!projectFile.empty()) {
    setup.InitialDir = projectFile.parent_path().string();
    setup.FileName = projectFile.filename().string();
  } else {
    setup.InitialDir = global::Preferences().DataDir;
  }
  return setup;
}

bool TMainForm::ImportProject() {
  std::optional<std::string> path = TFileDialog::Execute(this, Preset(OpenDialog));
  if (!path)
    return false;
  try {
    LoadProjectFile(*path);
  } catch (const std::exception& error) {
    ErrorBox({"Procedures", "ImportError", "An error occurred importing XML file.\n%s"}, error.what());
  }
  return true;
}

void TMainForm::LoadProjectFile(const std::string& path) {
  // A failed load leaves the project in memory as it was, so it also keeps its file: the save
  // question at close must never write the old project over the file that failed to load.
  ProjectFiles->LoadProject(path);
  global::Data().ProjectFile = path;
}

TExportResult TMainForm::ExportProject() {
  std::optional<std::string> chosen = TFileDialog::Execute(this, Preset(SaveDialog));
  if (!chosen)
    return TExportResult::Cancelled;
  std::string path = *chosen;
  if (fs::path(path).extension().empty())
    path += ".xml";
  TModuleSets& project = ModuleSets();
  const bool wasModified = project.Modified;
  try {
    ProjectFiles->SaveProject(path);
  } catch (const std::exception& error) {
    // Writing clears the modified flag before the file is written: a failed export must not
    // pass for a saved project, or the project would be lost at close.
    project.Modified = wasModified;
    ErrorBox({"Procedures", "ExportError", "An error occurred exporting XML file.\n%s"}, error.what());
    return TExportResult::Failed;
  }
  global::Data().ProjectFile = path;
  return TExportResult::Saved;
}

void TMainForm::FormClose(TCloseAction& action) {
  action = caFree;
  const TModuleSets& project = ModuleSets();
  if (project.Modified && !global::CmdLineSwitches().NoExitQuestion) {
    const std::string& projectFile = global::Data().ProjectFile;
    const uint32_t buttons = mbYes | mbNo | mbCancel;
    const int answer =
        project.LoadedFromFile
            ? AskConfirmation(buttons, {"Procedures", "AskSaveProject", "Do you want to save project to\n%s?"},
                              projectFile)
            : AskConfirmation(buttons, {"Procedures", "AskExportProject", "Do you want to export project to a file?"},
                              projectFile);
    if (answer == mrCancel) {
      action = caNone;
      return;
    }
    // A cancelled save dialog closes all the same; a failed export keeps the project open.
    if (answer == mrYes && ExportProject() == TExportResult::Failed) {
      action = caNone;
      return;
    }
  }
  SaveUserPreferences();
  // The program starts again with no parameters: its command line would open the project of
  // "-xml" again and press the "-start:" button again.
  if (global::Data().Restart && Environment.StartProgram)
    Environment.StartProgram(Environment.ProgramPath, {});
}

void TMainForm::ApplyUiTexts() {
  const global::TConfig& config = global::Config();
  setWindowTitle(ToQString(config.VendorName + " - " + config.ProductName));
  // The main window hears of the change first, so the other forms already find Qt's own
  // texts in the new language.
  LoadQtTranslations(UiTextHandler().GetLanguageId());
  OpenDialog.Filter = GetUiText({"Procedures", "DialogsFileFilter", "XML files (*.xml)|*.XML|Any file (*.*)|*.*"});
  SaveDialog.Filter = OpenDialog.Filter;
}

void TMainForm::changeEvent(QEvent* event) {
  // Other programs choose the receivers of their notices by caption.
  if (event->type() == QEvent::WindowTitleChange && Notices)
    Notices->SetCaption(ToStdString(windowTitle()));
  QWidget::changeEvent(event);
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // The window paints and takes the window system's events while a field job runs, so the
  // close button works then too: the job would end unseen, and the save question would open in
  // the middle of it. The window stays as it is (dimmed, saying what runs) until the job's
  // result has been shown.
  if (IsWorkRunning()) {
    event->ignore();
    CloseAfterWorkTimer->start();
    return;
  }
  TCloseAction action = caNone;
  bool handled = false;
  GuardEntry([&] {
    FormClose(action);
    handled = true;
  });
  // An error inside the handler keeps the window open: nothing is lost that way.
  if (!handled || action == caNone) {
    event->ignore();
    return;
  }
  event->accept();
  emit Closed();
}
