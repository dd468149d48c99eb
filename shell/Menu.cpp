/*
 * Builds the menu page's hidden tab control with a main and a system-configuration tab, and keeps
 * the header in step with the tab shown.
 */
#include "shell/Menu.h"

#include <QLabel>
#include <QPushButton>

TMenuForm::TMenuForm() : TPageForm("MenuForm") {
  TabControl = AddHiddenTabControl({20, 100, 850, 500});
  MainTabItem = AddTabItem(TabControl, "MainTabItem");
  SystemCfgTabItem = AddTabItem(TabControl, "SystemCfgTabItem");
  TabControl->OnChange = [this] { TabControlChange(); };
}

void TMenuForm::ShowMainTab() { TabControl->SetItemIndex(0); }

void TMenuForm::TabControlChange() {
  // The main tab, added first, is index 0: back and home show only on the other tab.
  const bool mainTab = TabControl->ItemIndex() == 0;
  BackButton->setVisible(!mainTab);
  HomeButton->setVisible(!mainTab);
  HeaderTitleLabel->setText(TabControl->tabText(TabControl->ItemIndex()));
}
