#pragma once
// The settings page (language, serial port, software updates). The page's own work is not
// built yet; SelectTab is what the main window and the menu page use of it.
#include "shell/PageForm.h"
#include "shell/Widgets.h"

#include "common/ProcessWide.h"

class QTimer;

class TSettingsForm : public TPageForm {
public:
  static constexpr int SoftwareTab = 0;

  TSettingsForm();

  // Remembers whether to check for updates on entry (not noCheck), selects the tab and
  // applies the tab change: the header shows the tab's text, the update timer runs while the
  // software tab is active, and a remembered check on that tab is requested at once.
  void SelectTab(int tab, bool noCheck);

  TTabControl* TabControl;
  QWidget* SoftwareTabItem;
  QTimer* UpdateTimer;

private:
  bool CheckOnEntry = false;

  void TabControlChange();
  void ApplyUiTexts() override;
};

inline TSettingsForm& SettingsForm() { return TProcessWide<TSettingsForm>::Get(); }
