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

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// The pages' navigator: the main window's operations, and the forms not made yet.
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

  void AddFormMaker(const std::string& name, std::function<void()> make) { Makers[name] = std::move(make); }

protected:
  void MakeForm(const std::string& name) override {
    if (const auto found = Makers.find(name); found != Makers.end())
      found->second();
  }

private:
  std::map<std::string, std::function<void()>> Makers;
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

// A form of the program entry that is made on its first use (through its accessor, e.g.
// ViewForm(), or the navigator by its name) and then lives until the forms are freed.
template <class T>
class TDeferredForm {
public:
  // Appends the form's builder to `builders`, whose order is the program entry's.
  TDeferredForm(std::vector<std::function<void()>>& builders, TMainWindowNavigator& navigator, const char* name) {
    // The main form, which is made at once, goes before all of them.
    const int entryRank = static_cast<int>(builders.size()) + 1;
    TProcessWide<T>::SetBuilder([this, entryRank] {
      Form.emplace();
      TFormRegistry::Admit(&Form->Get(), entryRank);
    });
    builders.push_back([] { TProcessWide<T>::Get(); });
    navigator.AddFormMaker(name, [] { TProcessWide<T>::Get(); });
  }
  ~TDeferredForm() { TProcessWide<T>::SetBuilder({}); }
  TDeferredForm(const TDeferredForm&) = delete;
  TDeferredForm& operator=(const TDeferredForm&) = delete;

private:
  std::optional<TProcessWideObject<T>> Form;
};

} // namespace

// Building a form's widgets costs start-up time (and their first polish more): only the main
// form is made at once; every other form is made when it is first used, in the language and
// with the update state of that moment, and takes its place in the entry's order among the
// forms (shell/FormRegistry.h). The menu page is the first page shown, so it is made during
// the start-up sequence; the splash only when it is shown.
struct TAppForms::TForms {
  // The navigator lives longer than the forms that reach each other through it.
  TMainWindowNavigator Navigation;
  TProcessWideGuard<INavigator> NavigationGuard{Navigation};
  // Declared in the order of creation; the builders of the deferred forms in that order.
  std::vector<std::function<void()>> Builders;
  TProcessWideObject<TMainForm> Main;
  TDeferredForm<TSplashForm> Splash{Builders, Navigation, "SplashForm"};
  TDeferredForm<TMenuForm> Menu{Builders, Navigation, "MenuForm"};
  TDeferredForm<TSettingsForm> Settings{Builders, Navigation, "SettingsForm"};
  TDeferredForm<TModuleListForm> ModuleList{Builders, Navigation, "ModuleListForm"};
  TDeferredForm<TUnivCommandModuleConfigForm> UnivCommandModuleConfig{Builders, Navigation, "UnivCommandModuleConfigForm"};
  TDeferredForm<TUnivStateModuleConfigForm> UnivStateModuleConfig{Builders, Navigation, "UnivStateModuleConfigForm"};
  TDeferredForm<TUnivContactorModuleConfigForm> UnivContactorModuleConfig{Builders, Navigation, "UnivContactorModuleConfigForm"};
  TDeferredForm<TUnivModuleAboutForm> UnivModuleAbout{Builders, Navigation, "UnivModuleAboutForm"};
  TDeferredForm<TFirmwareUpgradeForm> FirmwareUpgrade{Builders, Navigation, "FirmwareUpgradeForm"};
  TDeferredForm<TModuleSetsForm> ModuleSets{Builders, Navigation, "ModuleSetsForm"};
  TDeferredForm<TModulesForm> Modules{Builders, Navigation, "ModulesForm"};
  TDeferredForm<TInterfaceAddressForm> InterfaceAddress{Builders, Navigation, "InterfaceAddressForm"};
  TDeferredForm<TProjectReportForm> ProjectReport{Builders, Navigation, "ProjectReportForm"};
  TDeferredForm<TLinksForm> Links{Builders, Navigation, "LinksForm"};
  TDeferredForm<TLinkConfigForm> LinkConfig{Builders, Navigation, "LinkConfigForm"};
  TDeferredForm<TViewForm> View{Builders, Navigation, "ViewForm"};
  TDeferredForm<TViewGridForm> ViewGrid{Builders, Navigation, "ViewGridForm"};
  TDeferredForm<TAlarmsForm> Alarms{Builders, Navigation, "AlarmsForm"};

  explicit TForms(TProgramEnvironment environment) : Main(std::move(environment)) {
    TFormRegistry::Admit(&Main.Get(), 0);
    AddPageOperations(Navigation);
  }
};

TAppForms::TAppForms(TProgramEnvironment environment) {
  // A style sheet set after the forms exist re-polishes every widget they hold: set it first.
  // Step (1) of the start-up reads it again with the rest of the resource library.
  ApplyUiStyleSheet(startup::ReadUiStyle(environment).value_or(std::string()));
  TFormRegistry::ForgetUpdateStates();
  Forms = std::make_unique<TForms>(std::move(environment));
  UiTextHandler().SetLanguageChangedHandler([] { TFormRegistry::Broadcast(WM_LANGUAGE_CHANGED, 0, 0); });
}

void TAppForms::BuildAll() {
  for (const auto& build : Forms->Builders)
    build();
}

TAppForms::~TAppForms() {
  UiTextHandler().SetLanguageChangedHandler({});
  Forms.reset();
}
