#pragma once
// The module sets page (empty so far).
#include "shell/PageForm.h"

#include "common/ProcessWide.h"

class TModuleSetsForm : public TPageForm {
public:
  TModuleSetsForm() : TPageForm("ModuleSetsForm") {}

  // Sets the page up before it is shown, working on the live installation (online) or on the
  // project alone. So far it only remembers the mode.
  void Prepare(bool online) { Online = online; }
  bool IsOnline() const { return Online; }

private:
  bool Online = false;
};

inline TModuleSetsForm& ModuleSetsForm() { return TProcessWide<TModuleSetsForm>::Get(); }
