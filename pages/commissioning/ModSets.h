#pragma once
// The module sets page (empty so far).
#include "shell/PageForm.h"

#include "common/ProcessWide.h"

class TModuleSetsForm : public TPageForm {
public:
  TModuleSetsForm() : TPageForm("ModuleSetsForm") {}
};

inline TModuleSetsForm& ModuleSetsForm() { return TProcessWide<TModuleSetsForm>::Get(); }
