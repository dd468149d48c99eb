#pragma once
// The link configuration page, which sets up one push-and-link automation (empty so far).
// Back leads to the links page.
#include "shell/PageForm.h"

#include "common/ProcessWide.h"

class TLinkConfigForm : public TPageForm {
public:
  TLinkConfigForm() : TPageForm("LinkConfigForm") {}

protected:
  void BackButtonClick() override;
};

inline TLinkConfigForm& LinkConfigForm() { return TProcessWide<TLinkConfigForm>::Get(); }
