#pragma once
// The configuration dialog of a universal contactor state-and-command module: the code is a
// mask of four bits, each chosen on its own panel between two values; only the supported masks
// can be confirmed. The panel of bit 2 (contactor for peak-hours tariff) shows only for the
// publisher "solvane". Execute shows it with the module's code (255 read as 0) and returns the
// mask, or -1 when it was closed without OK.
#include "pages/commissioning/UnivWidgets.h"

#include "pages/commissioning/UnivTables.h"

#include "common/ProcessWide.h"

#include <array>

class TUnivContactorModuleConfigForm : public univ::TUnivFormBase {
public:
  TUnivContactorModuleConfigForm();

  int Execute(int code);

  std::array<QFrame*, univ::ContactorBitCount> BitPanels{};
  QPushButton* OkButton;
  QLabel* HintLabel;

  // The mask as chosen so far.
  int32_t Mask() const { return MaskValue; }

protected:
  void ApplyUiTexts() override;

private:
  int32_t MaskValue = 0;

  void RootApplyResource();
  void SetUpBitPanel(QFrame* panel, std::string_view colour, int bit, const univ::TUnivPathObject* icon0,
                     const univ::TUnivPathObject* icon1);
  // Applies the choice of a radio button (tag: bit * 16 + value) and returns the new mask.
  int32_t ApplyBitChoice(QRadioButton* button);
};

inline TUnivContactorModuleConfigForm& UnivContactorModuleConfigForm() {
  return TProcessWide<TUnivContactorModuleConfigForm>::Get();
}
