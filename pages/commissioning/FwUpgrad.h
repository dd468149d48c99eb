#pragma once
// The firmware upgrade dialog (empty so far).
#include "shell/PageForm.h"

#include "common/ProcessWide.h"

class TFirmwareUpgradeForm : public TDialogForm {
public:
  TFirmwareUpgradeForm() : TDialogForm("FirmwareUpgradeForm") {}
};

inline TFirmwareUpgradeForm& FirmwareUpgradeForm() { return TProcessWide<TFirmwareUpgradeForm>::Get(); }
