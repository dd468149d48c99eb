#include "shell/AppForms.h"

#include "pages/automation/Alarms.h"
#include "pages/automation/LinkCfg.h"
#include "pages/automation/Links.h"
#include "pages/automation/View.h"
#include "pages/automation/ViewGrid.h"
#include "pages/commissioning/FwUpgrad.h"
#include "pages/commissioning/IntfAddr.h"
#include "pages/commissioning/ModList.h"
#include "pages/commissioning/ModSets.h"
#include "pages/commissioning/Modules.h"
#include "pages/commissioning/UnivAbt.h"
#include "pages/commissioning/UnivCmdM.h"
#include "pages/commissioning/UnivCntM.h"
#include "pages/commissioning/UnivConfig.h"
#include "pages/commissioning/UnivStsM.h"
#include "shell/FormRegistry.h"
#include "shell/Main.h"
#include "shell/Menu.h"
#include "shell/Navigator.h"
#include "shell/Splash.h"
#include "shell/StartupRecords.h"
#include "shell/Widgets.h"
#include "pages/updates/PrjReprt.h"
#include "pages/updates/Settings.h"

namespace {

// The pages' navigator: the main window's operations.
class TMainWindowNavigator : public INavigator {
public:
  using INavigator::ShowPage;
  void ShowPage(QWidget* scene) override { MainForm().ShowPage(scene); }
  void ShowHomePage() override { MainForm().ShowHomePage(); }
  void ShowSoftwareCfgPage() override { MainForm().ShowSoftwareCfgPage(); }
  const QWidget* CurrentPage() override { return MainForm().CurrentPage(); }
  int ShowMessageBox(int type, uint32_t buttons, const std::string& text) override {
    return MainForm().ShowMessageBox(type, buttons, text);
  }
  QWidget& MainWindow() override { return MainForm(); }
  bool SaveUserPreferences() override { return MainForm().SaveUserPreferences(); }
  TAppUpdaterThread* AppUpdaterThread() override { return MainForm().AppUpdaterThread; }
};

// What pages call on other pages and dialogs before or instead of showing them.
void AddPageOperations(INavigator& navigator) {
  navigator.AddOperation<void, TModuleSet*, bool>(
      "ModulesForm.Prepare", [](TModuleSet* set, bool online) { ModulesForm().Prepare(set, online); });
  navigator.AddOperation<void, bool>("ModuleSetsForm.Prepare", [](bool online) { ModuleSetsForm().Prepare(online); });
  navigator.AddOperation<void>("ViewForm.Prepare", [] { ViewForm().Prepare(); });
  navigator.AddOperation<void, bool>("LinksForm.SetOnline", [](bool online) { LinksForm().SetOnline(online); });
  navigator.AddOperation<void, TModulesLink*, bool>(
      "LinkConfigForm.Prepare", [](TModulesLink* link, bool online) { LinkConfigForm().Prepare(link, online); });
  navigator.AddOperation<TFieldJobResult, TModulesLink*, bool>("RemoveModulesLink", RemoveModulesLink);
  navigator.AddOperation<int>("InterfaceAddressForm.ShowModal", [] { return InterfaceAddressForm().ShowModal(); });
  navigator.AddOperation<bool>("InterfaceAddressForm.MustReassignAddresses",
                               [] { return InterfaceAddressForm().MustReassignAddresses(); });
  navigator.AddOperation<bool, uint8_t>("ReassignSetAddresses", ReassignSetAddresses);
  navigator.AddOperation<bool, TFieldStructureEntry&>(
      "ConfigureUniversalModule", [](TFieldStructureEntry& entry) { return ConfigureUniversalModule(entry); });
  navigator.AddOperation<int, const TFirmwareList&>(
      "FirmwareUpgradeForm.Run", [](const TFirmwareList& list) { return FirmwareUpgradeForm().Run(list); });
  navigator.AddOperation<int>("ProjectReportForm.ShowModal", [] { return ProjectReportForm().ShowModal(); });
}

} // namespace

struct TAppForms::TForms {
  // The navigator lives longer than the forms that reach each other through it.
  TMainWindowNavigator Navigation;
  TProcessWideGuard<INavigator> NavigationGuard{Navigation};
  // Declared in the order of creation.
  TProcessWideObject<TMainForm> Main;
  TProcessWideObject<TSplashForm> Splash;
  TProcessWideObject<TMenuForm> Menu;
  TProcessWideObject<TSettingsForm> Settings;
  TProcessWideObject<TModuleListForm> ModuleList;
  TProcessWideObject<TUnivCommandModuleConfigForm> UnivCommandModuleConfig;
  TProcessWideObject<TUnivStateModuleConfigForm> UnivStateModuleConfig;
  TProcessWideObject<TUnivContactorModuleConfigForm> UnivContactorModuleConfig;
  TProcessWideObject<TUnivModuleAboutForm> UnivModuleAbout;
  TProcessWideObject<TFirmwareUpgradeForm> FirmwareUpgrade;
  TProcessWideObject<TModuleSetsForm> ModuleSets;
  TProcessWideObject<TModulesForm> Modules;
  TProcessWideObject<TInterfaceAddressForm> InterfaceAddress;
  TProcessWideObject<TProjectReportForm> ProjectReport;
  TProcessWideObject<TLinksForm> Links;
  TProcessWideObject<TLinkConfigForm> LinkConfig;
  TProcessWideObject<TViewForm> View;
  TProcessWideObject<TViewGridForm> ViewGrid;
  TProcessWideObject<TAlarmsForm> Alarms;

  explicit TForms(TProgramEnvironment environment) : Main(std::move(environment)) { AddPageOperations(Navigation); }
};

TAppForms::TAppForms(TProgramEnvironment environment) {
  // A style sheet set after the forms exist re-polishes every widget they hold: set it first.
  // Step (1) of the start-up reads it again with the rest of the resource library.
  ApplyUiStyleSheet(startup::ReadUiStyle(environment).value_or(std::string()));
  Forms = std::make_unique<TForms>(std::move(environment));
  UiTextHandler().SetLanguageChangedHandler([] { TFormRegistry::Broadcast(WM_LANGUAGE_CHANGED, 0, 0); });
}

TAppForms::~TAppForms() {
  UiTextHandler().SetLanguageChangedHandler({});
  Forms.reset();
}
