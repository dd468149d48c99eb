#pragma once
// The menu page, home of the program. Its main tab has the four large buttons (software
// configuration, system configuration, supervision view, errors); the system-configuration
// tab the six that start the commissioning work (read the installation, edit it online, push
// and link, edit offline, import and export a project file). The tabs are hidden and switched
// by the page's buttons. At start the page presses the button that the command line names.
#include "shell/PageForm.h"
#include "shell/Widgets.h"

#include "common/ProcessWide.h"

#include <functional>
#include <string>

class QLabel;
class QPushButton;

class TMenuForm : public TPageForm {
public:
  TMenuForm();

  // Makes the software-configuration button the scene's active control and selects the main
  // tab (running the tab change).
  void ShowMainTab();
  // Presses the enabled menu button whose name is the value followed by "button" (letter case
  // ignored), by calling its click handler; nothing when there is none or it is disabled.
  void PressStartButton(const std::string& value);
  // The enabling rules: the buttons that need a project with module sets, and the links
  // button that also needs the field's link table to have been read.
  void UpdateButtons();
  void FormShow() override { UpdateButtons(); }

  // The module list page's operations that the read buttons run, and the state of the left
  // Shift key that chooses the mode of the online edit; tests replace them.
  struct TModuleListCalls {
    // 0 read, 1 nothing usable read (reported), 2 a firmware recovery succeeded: read again.
    std::function<int()> ReadFieldStructure;
    std::function<void()> SelectFirstTab;
    std::function<void(bool recompute, int mode, bool autoContinue)> ShowResults;
  };
  TModuleListCalls ModuleList;
  std::function<bool()> LeftShiftHeld;

  TTabControl* TabControl;
  QWidget* MainTabItem;
  QWidget* MainLayout;
  QWidget* SystemCfgTabItem;
  QWidget* SystemCfgLayout;
  QPushButton* SoftwareCfgButton;
  QPushButton* SystemCfgButton;
  QPushButton* ViewButton;
  QPushButton* AlarmsButton;
  QLabel* OnlineTitleLabel;
  QPushButton* UsbImportButton;
  QPushButton* EditOnlineButton;
  QPushButton* LinksConfigButton;
  QLabel* OfflineTitleLabel;
  QPushButton* FileImportButton;
  QPushButton* EditOfflineButton;
  QPushButton* FileExportButton;

protected:
  void ApplyUiTexts() override;
  void ShowBackPage() override;

private:
  void TabControlChange();
  void MenuButtonClick(QPushButton* sender);
  void MainMenuButtonClick(QPushButton* sender);
  void SystemCfgMenuButtonClick(QPushButton* sender);
  // Reads the installation until no recovery asks for another read; on success the module
  // list page shows the result in the mode.
  void ReadInstallation(int mode, bool autoContinue);

  QPushButton* AddMenuButton(QWidget* layout, const char* name, int y, int tag = 0);
  QLabel* AddTitleLabel(QWidget* layout, const char* name, int y);
};

inline TMenuForm& MenuForm() { return TProcessWide<TMenuForm>::Get(); }
