#pragma once
// The main window: the program's one top-level window. It fills the process-wide records at
// start-up, shows one page at a time inside itself, owns the message box, chooses project
// files for import and export, and decides what happens when the user closes it.
#include "shell/FormRegistry.h"
#include "shell/FileDialog.h"
#include "shell/MessageBox.h"
#include "shell/MessageBoxForms.h"
#include "shell/ProgramEnvironment.h"
#include "shell/ProjectFileAccess.h"
#include "shellcore/UiText.h"

#include "common/ProcessWide.h"
#include "updates/AppUpdtr.h"

#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class QTimer;
class TNoticeReceiver;
class TPageForm;

// The start-up error of a resource library that cannot be read.
inline constexpr const char* ResourceLibraryError =
    "An error occured reading resource DLL.\nPlease retry or reinstall the software";

// A notice as the main window receives it: its kind, its size and its bytes.
struct TCopyData {
  uint32_t Kind;
  size_t Size;
  const void* Data;
};

// What the close handler decides.
enum TCloseAction { caNone, caFree };

// How an export ended.
enum class TExportResult { Cancelled, Saved, Failed };

class TMainForm : public QWidget, public TForm, public TMessageBoxForms<TMainForm> {
  Q_OBJECT

public:
  static constexpr int ClientWidth = 890;
  static constexpr int ClientHeight = 640;

  explicit TMainForm(TProgramEnvironment environment);
  ~TMainForm() override;

  // --- Start-up records (run on the main thread while the window is first shown).
  // Reads the resource library; false (with the start-up error set) when it cannot be read.
  bool LoadResourceLibrary();
  // Always true when it returns; a settings value of another type throws.
  bool ReadMachineSettings();
  bool ReadUserPreferences();
  // The switches, and the communication log's folder and buffering that follow from them.
  void ParseCommandLine();
  // Writes the preferences to the user settings; false when they were not written. Only
  // preferences that were read completely are written, so that a start-up stopped half way
  // never overwrites the user's stored ones with defaults.
  bool SaveUserPreferences();
  // The start-up sequence, run once when the window is first shown: the records (an error
  // reading the settings escapes and stops the sequence), the splash, the start timer, the
  // project named by "xml" and the home page.
  void FormShow();
  // What the program entry does with its window: the start-up sequence first, then the window
  // is shown, so that the splash stands alone and the window appears with the menu page in
  // it. An error that stops the sequence goes to the application's exception display; the
  // window is shown all the same.
  void StartUpAndShow();
  // The first tick of the start timer: shows the start-up error and ends the program, or
  // starts the updater thread, the update timer and the button named by "start".
  void StartTimerTimer();
  // Every second: tells every form when an update became available or the extra-component
  // state changed.
  void UpdateNotifyTimerTimer();

  // --- Notices from the updater threads of this and other running programs; each returns 0.
  int HandleCopyData(const TCopyData& copyData);
  int HandleSoftwareNotification(const TUpdateNotification& record);
  int HandleExtraCompNotification(const TUpdateNotification& record);
  // The window's mailbox (null when it could not be opened).
  const TNoticeReceiver* NoticeReceiver() const { return Notices; }

  const std::string& StartupError() const { return StartupErrorText; }
  // The user-interface style read from the resource library (a Qt style sheet).
  const std::string& StyleResources() const { return StyleSheet; }

  // --- Pages.
  // Shows the page whose scene this is inside the window, gives the scene the focus and hides
  // the page shown before. Nothing happens for the page already shown.
  void ShowPage(QWidget* scene);
  void ShowHomePage();
  // The settings page on its first tab, with an immediate update check.
  void ShowSoftwareCfgPage();
  TPageForm* CurrentPage() const { return CurrentPageForm; }
  QWidget* CurrentScene() const { return CurrentSceneWidget; }

  // --- Message box (shell/MessageBox.h): modal over the current page, or over the modal
  // dialog open at the time; returns the result of the button pressed. ErrorBox, InfoBox and
  // AskConfirmation (shell/MessageBoxForms.h) are its printf-style forms.
  int ShowMessageBox(int type, uint32_t buttons, const std::string& text);

  // --- Project files.
  // False when the open dialog was cancelled; an import that failed was reported.
  bool ImportProject();
  // Reads the project file into the project container; errors are raised to the caller.
  void LoadProjectFile(const std::string& path);
  // Chooses a file and writes the project to it; a failure is reported and leaves the
  // project's modified flag and file name as they were.
  TExportResult ExportProject();
  // The close handler: the save question, the preferences, the restart. A close asked while
  // the user's work runs (a field job and the result it shows) waits for that work's end and
  // then runs it.
  void FormClose(TCloseAction& action);

  // The updater thread, null until the start-up creates it.
  TAppUpdaterThread* AppUpdaterThread = nullptr;

  QTimer* StartTimer;        // 100 ms, enabled by the start-up sequence, runs once
  QTimer* UpdateNotifyTimer; // 1000 ms, enabled by the start timer's tick

  // Tests replace the project file access (shell/ProjectFileAccess.h).
  void SetProjectFileAccess(std::unique_ptr<IProjectFileAccess> access) { ProjectFiles = std::move(access); }

signals:
  // The window closed (the close handler let it); the program entry ends the loop on it.
  void Closed();
  // The start-up error was shown: the program entry ends the loop without closing the
  // window, so that the close handler does not run.
  void StartupFailed();

protected:
  void ApplyUiTexts() override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  TProgramEnvironment Environment;
  std::string StartupErrorText;
  std::string StyleSheet;
  bool PreferencesRead = false;
  TPageForm* CurrentPageForm = nullptr;
  QWidget* CurrentSceneWidget = nullptr;
  TFileDialogSetup OpenDialog;
  TFileDialogSetup SaveDialog;
  std::unique_ptr<IProjectFileAccess> ProjectFiles;
  TNoticeReceiver* Notices = nullptr;
  // Runs while a close asked during work waits for that work's end.
  QTimer* CloseAfterWorkTimer;
  // What UpdateNotifyTimerTimer sent last; -1 before the first tick.
  int32_t LastUpdateIndicator = -1;
  int32_t LastExtraCompState = -1;

  // Shows the splash until at least 2000 ms have passed since it was shown.
  void ShowSplash();
  std::string NoticeFolder() const;

  // The dialog preset with the current project file, or the data folder.
  TFileDialogSetup Preset(const TFileDialogSetup& dialog) const;
};

// The main window of the program, installed by the program entry.
inline TMainForm& MainForm() { return TProcessWide<TMainForm>::Get(); }
