#pragma once
// The interface address dialog (empty so far).
#include "shell/PageForm.h"

#include "common/ProcessWide.h"

class TInterfaceAddressForm : public TDialogForm {
public:
  TInterfaceAddressForm() : TDialogForm("InterfaceAddressForm") {}
};

inline TInterfaceAddressForm& InterfaceAddressForm() { return TProcessWide<TInterfaceAddressForm>::Get(); }
