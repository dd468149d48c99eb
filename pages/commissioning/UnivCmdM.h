#pragma once
// The configuration dialog of a universal command module (empty so far).
#include "shell/PageForm.h"

#include "common/ProcessWide.h"

class TUnivCommandModuleConfigForm : public TDialogForm {
public:
  TUnivCommandModuleConfigForm() : TDialogForm("UnivCommandModuleConfigForm") {}
};

inline TUnivCommandModuleConfigForm& UnivCommandModuleConfigForm() { return TProcessWide<TUnivCommandModuleConfigForm>::Get(); }
