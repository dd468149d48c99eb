#pragma once
// The settings page "Software configuration": the program's version, the user-interface
// language and the serial port (both saved in the user preferences), the software updater's
// state with its actions (install the ready installer, read its release notes) and the
// extra-component state with the restart. Its second tab shows the release notes.
//
// The page only reads the updaters' state words (a 250 ms timer while the first tab is shown)
// and writes the software updater's request when the shell opens it for an immediate check.
// Without an updater thread (before the start timer created it, or after a start-up error)
// it shows the update state as unavailable.
#include "shell/BlockingJob.h"
#include "shell/PageForm.h"
#include "shell/Widgets.h"

#include "common/ProcessWide.h"

#include <QLabel>
#include <QTextBrowser>

#include <cstdint>
#include <functional>
#include <string>

class QPushButton;
class TAppUpdaterThread;

// A label that reports a click on itself (the "What's new" link).
class TClickLabel : public QLabel {
public:
  using QLabel::QLabel;
  std::function<void()> OnClick;

protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

// The release notes' browser: it runs no script (a text browser has none) and loads nothing
// but files of the notes' own folder; links are not followed.
class TNotesBrowser : public QTextBrowser {
public:
  explicit TNotesBrowser(QWidget* parent = nullptr);

  // Shows the notes file (UTF-8, a byte-order mark allowed), with Verdana as the default font
  // of the document after its own style sheets; false when the file cannot be read.
  bool ShowNotesFile(const std::string& path);
  // The document's HTML as shown, for the notes' style.
  static QString WithDefaultFont(const QString& html);

protected:
  QVariant loadResource(int type, const QUrl& name) override;

private:
  std::string Folder; // canonical folder of the notes shown
};

class TSettingsForm : public TPageForm {
public:
  static constexpr int SoftwareTab = 0;
  static constexpr int NotesTab = 1;
  static constexpr int UpdateIntervalMs = 250;

  TSettingsForm();
  ~TSettingsForm() override;

  // Remembers whether to check for updates on entry (not noCheck), selects the tab and runs
  // the tab change.
  void SelectTab(int tab, bool noCheck);
  void FormShow() override;
  void FormHide() override;

  // The software-update display: the check-now mode (entry with a check), the on-change mode
  // (timer ticks: only a change of the software state is drawn) and the forced mode (Save).
  enum class TRedrawMode { CheckNow, OnChange, Forced };
  void DrawUpdateState(TRedrawMode mode);

  TTabControl* TabControl;
  QWidget* SwInfoTabItem;
  QWidget* SwInfoLayout;
  QLabel* VersionTagLabel;
  QLabel* VersionLabel;
  QWidget* SwUpdate1Layout;
  QWidget* SwUpdateIconCheckingPanel;
  QWidget* SwUpdateIconResultOkPanel;
  QWidget* SwUpdateIconResultKoPanel;
  QLabel* SwUpdateStateLabel;
  QWidget* SwUpdate2Layout;
  QPushButton* SwUpdateInstallButton;
  TClickLabel* SwUpdateNotesLabel;
  QWidget* FwUpdateLayout;
  QWidget* FwUpdateStateIconPanel;
  QLabel* FwUpdateStateLabel;
  QPushButton* RestartButton;
  QWidget* SwInfoBottomLayout;
  QLabel* LanguageLabel;
  TComboBox* LanguageComboBox;
  QLabel* ComPortLabel;
  TComboBox* ComPortComboBox;
  QWidget* UnavailableComPortPanel;
  QPushButton* SwInfoSaveButton;
  QWidget* SwUpdateNotesTabItem;
  QWidget* SwUpdateNotesLayout;
  QWidget* SwUpdateNotesNonVGLayout;
  TNotesBrowser* SwUpdateNotesWebBrowser;
  TPageTimer* UpdateTimer;

  // Item data role of ComPortComboBox: true for the remembered port that is not present.
  static constexpr int AbsentPortRole = Qt::UserRole + 1;

protected:
  void ApplyUiTexts() override;
  void ShowBackPage() override;
  // The button only shows its hint on this page.
  void AppUpdateButtonClick() override;

private:
  bool CheckNow = false;
  int32_t LastShownState = -1; // the software state drawn last
  int FwUpdateLayoutY = 0;     // design positions of the rows that move up over hidden rows
  int SwInfoBottomLayoutY = 0;
  std::string InterfacePort;   // the interface's port found at the last show, "" when none

  void TabControlChange();
  void FillLanguages();
  void FillComPorts();
  QString AutoPortText() const;
  void ComPortComboBoxChange();
  void SwInfoEditControlsChange();
  void SwInfoSaveButtonClick();
  void SwUpdateNotesLabelClick();
  void SwUpdateInstallButtonClick();
  void RestartButtonClick();
  void DrawUnavailable();
  void DrawSoftwareState(TAppUpdaterThread& thread, int32_t state);
  void MoveRows();
};

inline TSettingsForm& SettingsForm() { return TProcessWide<TSettingsForm>::Get(); }
