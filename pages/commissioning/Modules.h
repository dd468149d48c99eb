#pragma once
// The modules page, which edits the modules of one module set (empty so far). Back leads to
// the module sets page.
#include "shell/PageForm.h"

#include "common/ProcessWide.h"

class TModuleSet;

class TModulesForm : public TPageForm {
public:
  TModulesForm() : TPageForm("ModulesForm") {}

  // Sets the page up for the modules of the set, on the live installation (online) or on the
  // project alone, before the caller shows it. So far it only remembers both.
  void Prepare(TModuleSet* set, bool online) {
    ModuleSet = set;
    Online = online;
  }

  TModuleSet* ModuleSet = nullptr;
  bool Online = false;

protected:
  void BackButtonClick() override;
};

inline TModulesForm& ModulesForm() { return TProcessWide<TModulesForm>::Get(); }
