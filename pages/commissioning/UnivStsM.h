#pragma once
// The configuration dialog of a universal state module: default settings and general tripped
// on the main tab, and the generic-input, breaker-state, contactor-state, breaker-position and
// spring-state configurations (each with its replica) on their category tabs, with the legend
// of the local LEDs. Execute shows it with the module's code and returns the chosen code, or
// -1 when it was closed without OK.
#include "pages/commissioning/UnivCfgBase.h"

#include "common/ProcessWide.h"

class TUnivStateModuleConfigForm : public univ::TUnivConfigFormBase {
public:
  TUnivStateModuleConfigForm();

  int Execute(int code);

  QWidget* LedLegendLayout;

protected:
  void ApplyUiTexts() override;
  QString TabTitle(int tab) const override;
  void TabShown(int tab) override;

private:
  void BuildMainTab();
  void BuildConfigTabs();
  void BuildLedLegend();
  void RootApplyResource();
};

inline TUnivStateModuleConfigForm& UnivStateModuleConfigForm() { return TProcessWide<TUnivStateModuleConfigForm>::Get(); }
