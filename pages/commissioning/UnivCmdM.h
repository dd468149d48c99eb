#pragma once
// The configuration dialog of a universal command module: default settings on the main tab,
// and the generic commands (relay options), breaker commands and contactor commands on their
// category tabs. Execute shows it with the module's code and returns the chosen code (255, 3,
// 4, 12 to 15 or a generic-command code), or -1 when it was closed without OK.
#include "pages/commissioning/UnivCfgBase.h"

#include "common/ProcessWide.h"

#include <array>

class TUnivCommandModuleConfigForm : public univ::TUnivConfigFormBase {
public:
  TUnivCommandModuleConfigForm();

  int Execute(int code);

  // The generic-command tab: the configurable panel, the option rows and their radio buttons
  // in pairs (relays relation, relay command, relay 1, relay 2; value 0 first).
  QFrame* GcConfigPanel;
  std::array<QFrame*, univ::RelayOptionCount> OptionLabels{};
  std::array<std::array<QRadioButton*, 2>, univ::RelayOptionCount> OptionButtons{};
  // Stands for "no panel chosen" while the generic-command tab shows.
  QRadioButton* GcRadioButton;

protected:
  void ApplyUiTexts() override;
  QString TabTitle(int tab) const override;
  void UpdateOkButton() override;
  void OkButtonClick() override;

private:
  // The code given to Execute, limited to 0 to 15 and 255.
  int PresetCode = univ::DefaultSettingsCode;

  void BuildMainTab();
  void BuildGenericCommandTab();
  void BuildConfigTabs();
  void RootApplyResource();
  // Without a sender the options are first set from the preset code.
  void GenericCommandRadioButtonChange(bool fromPreset);
};

inline TUnivCommandModuleConfigForm& UnivCommandModuleConfigForm() {
  return TProcessWide<TUnivCommandModuleConfigForm>::Get();
}
