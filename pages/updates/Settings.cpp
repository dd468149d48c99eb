#include "pages/updates/Settings.h"

#include "shell/Main.h"
#include "updates/AppUpdtr.h"

#include <QTimer>

TSettingsForm::TSettingsForm() : TPageForm("SettingsForm") {
  TabControl = AddHiddenTabControl({20, 60, 850, 560});
  SoftwareTabItem = AddTabItem(TabControl, "SoftwareTabItem");
  TabControl->OnChange = [this] { TabControlChange(); };

  UpdateTimer = new QTimer(this);
  UpdateTimer->setObjectName("UpdateTimer");
  UpdateTimer->setInterval(1000);
  ApplyUiTexts();
}

void TSettingsForm::ApplyUiTexts() {
  TPageForm::ApplyUiTexts();
  TabControl->setTabText(SoftwareTab, UiQString({"Main menu", "SoftwareCfgButton", "Software configuration"}));
}

void TSettingsForm::SelectTab(int tab, bool noCheck) {
  CheckOnEntry = !noCheck;
  TabControl->SetItemIndex(tab);
}

void TSettingsForm::TabControlChange() {
  const bool softwareTab = TabControl->ItemIndex() == SoftwareTab;
  HeaderTitleLabel->setText(TabControl->tabText(TabControl->ItemIndex()));
  if (softwareTab)
    UpdateTimer->start();
  else
    UpdateTimer->stop();
  TAppUpdaterThread* thread = MainForm().AppUpdaterThread;
  if (CheckOnEntry && softwareTab && thread && thread->SoftwareUpdater.Enabled) {
    TSoftwareUpdater& updater = thread->SoftwareUpdater;
    updater.RequestMode = 2;
    updater.NotifyOptions = 2;
    updater.State = 3;
  }
}
