#pragma once
// The module list page: where the installation on the serial link is read and taken over.
//
// The menu page opens it in one of three modes: import (the installation becomes the
// project), online with export (the project is compared with the installation and written to
// it) and online without export (compared, then only its live values are read). The page reads
// the field structure, offers a firmware recovery when the interface or a display answers the
// configuration read with a broken firmware, checks the structure in the basic (rotary
// switches) or the advanced (addresses assigned by software) scheme and shows the outcome:
// the import tab holds the error table and the basic table, the addressing tab the advanced
// table with its address spin boxes. Continue imports, exports or reads the live values, as
// the mode says, and goes on to the module sets page.
//
// Before either table the page checks the firmware of every device against the packages of
// the firmware folder; the firmware column shows the outcome, and the checked devices are
// upgraded with the firmware upgrade dialog. The rows offer the diagnostic LED, the interface
// clock and the configuration of a universal module; the help icons open the addressing
// procedure in a callout.
//
// Every field job runs through RunBlocking (shell/BlockingJob.h): the page waits for it while
// the window keeps painting.
#include "field/FieldJobResult.h"
#include "field/FieldLinks.h"
#include "field/FieldStructure.h"
#include "field/ModuleModels.h"
#include "field/FirmwareToUpgrade.h"
#include "shell/HintLine.h"
#include "shell/PageForm.h"
#include "shell/Widgets.h"

#include "common/ProcessWide.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

class QFrame;
class QLabel;
class QPushButton;
class QTextBrowser;
class QScrollArea;
class QSpinBox;
class TCalloutPanel;
class TModule;

class TModuleListForm : public TPageForm {
public:
  // Results of ReadFieldStructure.
  static constexpr int ReadDone = 0;      // read, with the interface's clock after it
  static constexpr int ReadFailed = 1;    // nothing usable read; the user was told
  static constexpr int ReadRecovered = 2; // a firmware recovery completed: read again
  static constexpr int ReadKept = 3;      // read again, but the user kept the structure read before
  // Modes of ShowResults.
  static constexpr int ModeImport = 0, ModeOnlineExport = 1, ModeOnlineNoExport = 2;
  // Results of ShowBasicTable, ShowAdvancedTable and UpdateAdvancedResults.
  static constexpr int TableContinued = 0; // the table continued by itself
  static constexpr int TableOk = 1;        // Continue allowed
  static constexpr int TableErrors = 2;    // errors shown
  // PreaddressFreshModules found no fresh device (or no free address for one): nothing written.
  static constexpr int NothingPreaddressed = -1;
  // The page's own results of the recovery check after a broken configuration read.
  static constexpr TFieldJobResult BrokenConfigurationRead = 0x00030301;
  static constexpr TFieldJobResult RecoveryWithoutModel = 0x00050001;
  static constexpr TFieldJobResult RecoveryNotOneFirmware = 0x00050003;
  static constexpr TFieldJobResult RecoveryNotBroken = 0x00050004;
  // The interface's part id: its own processor.
  static constexpr uint8_t OwnProcessorPart = 17;
  // The address a fresh device answers at, and the one a fresh interface is given.
  static constexpr uint8_t FreshAddress = 254, FreshInterfaceAddress = 247;
  static constexpr int TableColumns = 7;

  TModuleListForm();

  // Reads the installation and the interface clock (ReadDone), or tells the user why not
  // (ReadFailed); after a broken configuration read it offers the recovery, whose success asks
  // the caller to read again (ReadRecovered).
  int ReadFieldStructure();
  // Selects the import tab and runs the tab change.
  void SelectFirstTab();
  // Keeps the mode when it is -1; with recompute chooses the addressing scheme afresh; then
  // EvaluateStructure.
  void ShowResults(bool recompute, int mode, bool autoContinue);
  // Checks the structure in the page's scheme and shows the right table (the page too, unless
  // the table continued by itself).
  void EvaluateStructure(bool autoContinue);

  // The tables.
  int ShowBasicTable(bool autoContinue);
  int ShowAdvancedTable(bool autoContinue);
  // The advanced table's results after every address change.
  int UpdateAdvancedResults(bool autoContinue);
  // A read of several modules whose check came out as outcome continues without the user: when
  // everything matched, or (online, without export) when only the project had modules more.
  bool ContinuesOnItsOwn(int outcome, bool autoContinue) const;
  // Fills a result cell with the icon, text and hint of the code.
  void SetResultCell(QLabel* cell, int code);
  // The result and model-name cells of the tables shown again in the current language.
  void ReapplyTableTexts();

  // Reads the firmware versions and the configuration switches and marks the firmware that a
  // package could replace; decides which entry answers for a device in the light column.
  void CheckFirmware();
  // Fills the firmware cell of a device with the versions of entry `index`, their markup hint,
  // its state icon and, when it can be upgraded from here, a checked firmware box. An entry
  // without version records leaves the cell as it is ("-").
  void SetFirmwareCell(int index, QLabel* cell);

  // Gives every fresh device (at address 254) a free address in preprogramming mode; the
  // job's result, or NothingPreaddressed.
  int PreaddressFreshModules();
  TFieldJobResult ReadFieldLinks();
  // What a read-once pass of the variables loop came to.
  struct TPassOutcome {
    bool Ended = false;
    int FailedModules = 0;
  };

  // Event handlers; the page calls the Continue handlers itself with no sender.
  void UsbImportContinueButtonClick(QObject* sender);
  void UsbAddressingContinueButtonClick(QObject* sender);
  void UsbImportAddressingRefreshButtonClick();
  void UsbImportAddressingAdvancedBasicButtonClick(QObject* sender);
  void TabControlChange();
  // The firmware selection and the upgrade of the selected devices.
  void UsbImportAddressingAllFirmwareCheckBoxChange(TCheckBox* allBox);
  void UsbImportAddressingFirmwareCheckBoxChange();
  void UsbImportAddressingFirmwareButtonClick();
  // The row actions: the diagnostic LED, the interface clock, a universal module's
  // configuration; and the help callout of both help icons (and its close button).
  void UsbImportAddressingLightCheckBoxClick(TCheckBox* box);
  void SyncRtcButtonClick();
  void UnivConfigButtonClick(QPushButton* button);
  void PanelGroupsHelpClick(QObject* sender);

  // Chooses the configuration of a universal module: its kind's dialog, then the new
  // configuration code, object code and model of the entry; true when the entry changed.
  // By default the universal-module dialogs; empty: the configuration buttons are disabled.
  std::function<bool(TFieldStructureEntry&)> ConfigureUniversal;
  // The program whose help topics the callout shows: "<folder>/<name>" looks for a topic in
  // "<folder>/<name>.<help language suffix>.help/", else in the English one.
  std::string HelpProgramPath;
  static constexpr const char* HelpTopic = "addressingprocedure.htm";
  // The topic file the callout shows for the current help language; "" when there is none.
  std::string HelpTopicPath() const;

  // State.
  TFieldStructure FieldStructure;
  TFieldLinkTable FieldLinks;
  int BasicAddressing = 1;
  std::string TabPrefix;
  int Mode = ModeImport;
  std::vector<TCheckBox*> FirmwareCheckBoxes;

  // Components.
  TTabControl* TabControl;
  QWidget* UsbImportTabItem;
  QWidget* UsbImportLayout;
  QWidget* UsbAddressingTabItem;
  QWidget* UsbAddressingLayout;
  QLabel* UsbImportResultLabel1;
  QLabel* UsbImportResultLabel2;
  QLabel* UsbAddressingResultLabel1;
  QLabel* UsbAddressingResultLabel2;
  QScrollArea* UsbImportScrollBox;
  QWidget* UsbImportTablePanel;
  QScrollArea* UsbAddressingScrollBox;
  QWidget* UsbAddressingTablePanel;
  QLabel* UsbImportTitleLabel;
  QLabel* UsbAddressingTitleLabel;
  QPushButton* UsbImportBasicButton;
  QPushButton* UsbImportAdvancedButton;
  QPushButton* UsbImportRefreshButton;
  QPushButton* UsbImportFirmwareButton;
  QPushButton* UsbImportContinueButton;
  QPushButton* UsbAddressingBasicButton;
  QPushButton* UsbAddressingRefreshButton;
  QPushButton* UsbAddressingFirmwareButton;
  QPushButton* UsbAddressingContinueButton;
  TCheckBox* UsbImportAllFirmwareCheckBox;
  TCheckBox* UsbAddressingAllFirmwareCheckBox;
  QLabel* UsbImportHelpPanel;
  QLabel* UsbAddressingHelpPanel;
  TCalloutPanel* HelpCalloutPanel;
  QWidget* HelpNonVGLayout;
  QTextBrowser* HelpWebBrowser;
  QPushButton* HelpCloseButton;
  // The column titles and the hidden template cells of each tab, by column.
  QLabel* UsbImportTitleLabels[TableColumns];
  QLabel* UsbAddressingTitleLabels[TableColumns];
  QLabel* UsbImportTemplateCells[TableColumns];
  QLabel* UsbAddressingTemplateCells[TableColumns];
  TCheckBox* UsbImportLightTemplateCheckBox;
  TCheckBox* UsbAddressingLightTemplateCheckBox;
  TCheckBox* UsbImportFirmwareTemplateCheckBox;
  TCheckBox* UsbAddressingFirmwareTemplateCheckBox;
  QSpinBox* UsbAddressingTemplateSpinBox;
  QWidget* UsbAddressingTableLayout;
  // The addressing tab's line of what an address box refused or limited, in the page's warning
  // colour; it stays while the box is marked.
  QLabel* HintLabel;

protected:
  void ApplyUiTexts() override;
  void UpdateStateChanged(intptr_t wParam, intptr_t lParam) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void ShowBackPage() override;
  // Escape closes the help callout.
  bool CloseOnEscape() override;

private:
  // ReadFieldStructure again, keeping the addresses the user typed in the advanced table for the
  // devices still read (same id); when some of them are gone, the user is asked before their
  // addresses are dropped, and No keeps the structure read before (ReadKept).
  int RereadFieldStructure();
  // The recovery offer after a configuration read answered with exception 1.
  int RecoverBrokenFirmware(const std::string& port);
  void ShowReadError(TFieldJobResult result);
  void ShowSetAddressError(TFieldJobResult result);

  // Tables (ModListTables.cpp).
  void ShowErrorTable(int errorCount);
  QWidget* TablePanel(int tab) const;
  void RemoveTable(int tab);
  // A copy of the column's template cell at the row's y, rows high; "-" for an empty text.
  QLabel* PlaceCell(int tab, int column, int y, int rows, const QString& text);
  void PlaceEntryRow(int tab, size_t index, int y);
  void PlaceProjectModuleRow(const TModule& module, int y);
  void PlaceSpareRows(int y);
  void SizeTable(int tab, int y);
  void ShowUnmatchedModules(const std::vector<TModule*>& unmatched);
  // What a read found, as its result lines tell it.
  struct TFoundCounts {
    size_t Devices = 0; // the interface included
    int Sets = 0;
    bool Upgradable = false;
    bool Import = false;
  };
  TFoundCounts FoundCounts() const;
  static QString FoundModulesText(const TFoundCounts& found);
  static QString FirmwareSentence(const TFoundCounts& found);
  // The result lines and table title of a tab, each written from the outcome it shows.
  void WriteErrorTexts(int errorCount, bool basic, bool import);
  void WriteBasicTexts(int outcome, const TFoundCounts& found);
  void WriteAdvancedTexts(int outcome, const TFoundCounts& found);
  // Writes a tab's result texts now, and keeps the writer so that a language change writes
  // them again in the new language for the outcome still shown.
  void ShowResultTexts(int tab, std::function<void()> write);
  // Runs the tab's writer kept, if any, and fits the instruction area to what it wrote.
  void WriteResultTexts(int tab);
  std::function<void()> ResultTexts[2];
  // Gives the tab's instruction text the lines it wraps to, and starts the table below it.
  void FitInstructionArea(int tab);
  // The page title: the text of the tab shown.
  void ShowTabTitle();
  // The control of the active tab named by the tab's prefix and `name`.
  QWidget* ActiveTabControl(const char* name) const;
  // One firmware of the upgrade list: a version record of an entry and its package firmware.
  static TFirmwareToUpgrade FirmwareToUpgrade(const TFieldStructureEntry& entry,
                                              const TFieldVersionRecord& record,
                                              const TModuleModel::TFirmware& package);
  TCheckBox* AddLightCheckBox(int tab, QLabel* cell, int tag);
  // The ids of the devices whose diagnostic LED this page lit, so that every rebuild of a
  // table shows their boxes checked.
  std::set<uint64_t> LitLeds;
  TCheckBox* AddFirmwareCheckBox(QLabel* cell, int tag, const QString& hint);
  // The action button of a row's model-name cell: the clock of the interface or the
  // configuration of a universal module.
  QPushButton* AddActionButton(int tab, QLabel* cell, int row, bool clock);
  // An action button's hint in the current language: the clock's (property ClockButtonProperty
  // true) or the universal module's.
  static constexpr char ClockButtonProperty[] = "ClockButton";
  static void ApplyActionButtonHint(QPushButton* button);
  // Enables the tab's firmware controls after a table was built.
  void SetFirmwareControls(int tab);
  // Rebuilds what the table shows after a clock or configuration change, without continuing.
  void RefreshTableWithoutContinue();
  void BuildHelpCallout();
  QSpinBox* AddAddressSpinBox(QLabel* cell, size_t index);
  // Whether the address boxes let Continue write: none is marked as not a number. The hint line
  // says the reason of the first marked box, a limit not yet confirmed included.
  bool AddressBoxesAllowContinue();
  THintLine Hint;
  void UsbAddressingSpinBoxesChangeTracking(QSpinBox* spinBox);
  void UsbAddressingSpinBoxApplyResource(QSpinBox* spinBox);
  // The status line of the tab shown: the instruction line ("Press “Continue” …"), where a
  // long job says what runs instead while it runs.
  QLabel* StatusLine() const;
  // One read-once pass of the variables loop over every module: whether it ended within its
  // bound, and how many modules' last read failed.
  TPassOutcome RunOneLoopPass(const std::string& port);

  QPushButton* AddPathButton(QWidget* layout, const char* name, int x, int width);
  void BuildTab(QWidget* layout, const char* prefix, QLabel* (&titles)[TableColumns],
                QLabel* (&templates)[TableColumns], QLabel*& resultLabel1, QLabel*& resultLabel2,
                QScrollArea*& scrollBox, QWidget*& panel, QLabel*& tableTitle);
};

inline TModuleListForm& ModuleListForm() { return TProcessWide<TModuleListForm>::Get(); }
