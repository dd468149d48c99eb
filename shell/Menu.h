#pragma once
// The menu page, home of the program: a main tab and a system-configuration tab, whose tabs
// are hidden and switched by the page's buttons. The buttons are not built yet; ShowMainTab
// is what the main window needs of the page so far.
#include "shell/PageForm.h"
#include "shell/Widgets.h"

#include "common/ProcessWide.h"

class TMenuForm : public TPageForm {
public:
  TMenuForm();

  // Selects the main tab (running the tab change).
  void ShowMainTab();

  TTabControl* TabControl;
  QWidget* MainTabItem;
  QWidget* SystemCfgTabItem;

private:
  void TabControlChange();
};

inline TMenuForm& MenuForm() { return TProcessWide<TMenuForm>::Get(); }
