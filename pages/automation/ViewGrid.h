#pragma once
// The supervision grid view (empty so far). Back leads to the list view.
#include "shell/PageForm.h"

#include "common/ProcessWide.h"

class TViewGridForm : public TPageForm {
public:
  TViewGridForm() : TPageForm("ViewGridForm") {}

protected:
  void BackButtonClick() override;
};

inline TViewGridForm& ViewGridForm() { return TProcessWide<TViewGridForm>::Get(); }
