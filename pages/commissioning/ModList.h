#pragma once
// The module list page: the installation as read from the link (empty so far).
#include "shell/PageForm.h"

#include "common/ProcessWide.h"

class TModuleListForm : public TPageForm {
public:
  TModuleListForm() : TPageForm("ModuleListForm") {}
};

inline TModuleListForm& ModuleListForm() { return TProcessWide<TModuleListForm>::Get(); }
