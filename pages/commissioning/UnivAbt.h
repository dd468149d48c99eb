#pragma once
// The description box of a universal-module configuration (empty so far).
#include "shell/PageForm.h"

#include "common/ProcessWide.h"

class TUnivModuleAboutForm : public TDialogForm {
public:
  TUnivModuleAboutForm() : TDialogForm("UnivModuleAboutForm") {}
};

inline TUnivModuleAboutForm& UnivModuleAboutForm() { return TProcessWide<TUnivModuleAboutForm>::Get(); }
