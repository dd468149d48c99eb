#pragma once
// The modules page, which edits the modules of one module set (empty so far). Back leads to
// the module sets page.
#include "shell/PageForm.h"

#include "common/ProcessWide.h"

class TModulesForm : public TPageForm {
public:
  TModulesForm() : TPageForm("ModulesForm") {}

protected:
  void BackButtonClick() override;
};

inline TModulesForm& ModulesForm() { return TProcessWide<TModulesForm>::Get(); }
