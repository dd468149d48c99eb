#pragma once
// The configuration dialog of a universal state module (empty so far).
#include "shell/PageForm.h"

#include "common/ProcessWide.h"

class TUnivStateModuleConfigForm : public TDialogForm {
public:
  TUnivStateModuleConfigForm() : TDialogForm("UnivStateModuleConfigForm") {}
};

inline TUnivStateModuleConfigForm& UnivStateModuleConfigForm() { return TProcessWide<TUnivStateModuleConfigForm>::Get(); }
