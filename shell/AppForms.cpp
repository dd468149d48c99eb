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
#include "pages/commissioning/UnivStsM.h"
#include "shell/FormRegistry.h"
#include "shell/Main.h"
#include "shell/Menu.h"
#include "shell/Splash.h"
#include "shell/StartupRecords.h"
#include "shell/Widgets.h"
#include "pages/updates/PrjReprt.h"
#include "pages/updates/Settings.h"

struct TAppForms::TForms {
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

  explicit TForms(TProgramEnvironment environment) : Main(std::move(environment)) {}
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
