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

#include <functional>
#include <optional>
#include <vector>

namespace {

// A form of the program entry that is made on its first use (through its accessor, e.g.
// ViewForm()) and then lives until the forms are freed.
template <class T>
class TDeferredForm {
public:
  // Appends the form's builder to `builders`, whose order is the program entry's.
  explicit TDeferredForm(std::vector<std::function<void()>>& builders) {
    // The main form, which is made at once, goes before all of them.
    const int entryRank = static_cast<int>(builders.size()) + 1;
    TProcessWide<T>::SetBuilder([this, entryRank] {
      Form.emplace();
      TFormRegistry::Admit(&Form->Get(), entryRank);
    });
    builders.push_back([] { TProcessWide<T>::Get(); });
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
  // Declared in the order of creation; the builders of the deferred forms in that order.
  std::vector<std::function<void()>> Builders;
  TProcessWideObject<TMainForm> Main;
  TDeferredForm<TSplashForm> Splash{Builders};
  TDeferredForm<TMenuForm> Menu{Builders};
  TDeferredForm<TSettingsForm> Settings{Builders};
  TDeferredForm<TModuleListForm> ModuleList{Builders};
  TDeferredForm<TUnivCommandModuleConfigForm> UnivCommandModuleConfig{Builders};
  TDeferredForm<TUnivStateModuleConfigForm> UnivStateModuleConfig{Builders};
  TDeferredForm<TUnivContactorModuleConfigForm> UnivContactorModuleConfig{Builders};
  TDeferredForm<TUnivModuleAboutForm> UnivModuleAbout{Builders};
  TDeferredForm<TFirmwareUpgradeForm> FirmwareUpgrade{Builders};
  TDeferredForm<TModuleSetsForm> ModuleSets{Builders};
  TDeferredForm<TModulesForm> Modules{Builders};
  TDeferredForm<TInterfaceAddressForm> InterfaceAddress{Builders};
  TDeferredForm<TProjectReportForm> ProjectReport{Builders};
  TDeferredForm<TLinksForm> Links{Builders};
  TDeferredForm<TLinkConfigForm> LinkConfig{Builders};
  TDeferredForm<TViewForm> View{Builders};
  TDeferredForm<TViewGridForm> ViewGrid{Builders};
  TDeferredForm<TAlarmsForm> Alarms{Builders};

  explicit TForms(TProgramEnvironment environment) : Main(std::move(environment)) {
    TFormRegistry::Admit(&Main.Get(), 0);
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
