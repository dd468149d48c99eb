#pragma once
// The configuration dialog of a universal contactor module (empty so far).
#include "shell/PageForm.h"

#include "common/ProcessWide.h"

class TUnivContactorModuleConfigForm : public TDialogForm {
public:
  TUnivContactorModuleConfigForm() : TDialogForm("UnivContactorModuleConfigForm") {}
};

inline TUnivContactorModuleConfigForm& UnivContactorModuleConfigForm() { return TProcessWide<TUnivContactorModuleConfigForm>::Get(); }
