#include "shell/Main.h"

#include "common/FmtException.h"
#include "field/ModuleSets.h"
#include "shell/ExceptionGuard.h"
#include "shell/Menu.h"
#include "shell/PageForm.h"
#include "shell/StartupRecords.h"
#include "shell/Widgets.h"
#include "updates/AppUpdtr.h"
#include "updates/Settings.h"

#include <QApplication>
#include <QCloseEvent>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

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
}

TMainForm::~TMainForm() {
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
    return false;
  }
  qApp->setStyleSheet(ToQString(StyleSheet));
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

void TMainForm::ParseCommandLine() { global::CmdLineSwitches() = startup::ParseCommandLine(Environment.Arguments); }

bool TMainForm::SaveUserPreferences() { return PreferencesRead && startup::SaveUserPreferences(Environment); }

// The start-up sequence. Still missing: the splash (shown after the command line is parsed),
// the start timer (enabled next; its first tick shows a start-up error and ends the program,
// or starts the updater thread) and the project named by "xml" (opened before the home page).
void TMainForm::FormShow() {
  if (LoadResourceLibrary() && ReadMachineSettings())
    ReadUserPreferences();
  ParseCommandLine();
  ShowHomePage();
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
  if (global::Data().Restart && Environment.StartProgram)
    Environment.StartProgram(Environment.ProgramPath);
}

void TMainForm::ApplyUiTexts() {
  const global::TConfig& config = global::Config();
  setWindowTitle(ToQString(config.VendorName + " - " + config.ProductName));
  OpenDialog.Filter = GetUiText({"Procedures", "DialogsFileFilter", "XML files (*.xml)|*.XML|Any file (*.*)|*.*"});
  SaveDialog.Filter = OpenDialog.Filter;
}

void TMainForm::closeEvent(QCloseEvent* event) {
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
