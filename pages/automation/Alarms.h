#pragma once
// The alarms page (empty so far).
#include "shell/PageForm.h"

#include "common/ProcessWide.h"

class TAlarmsForm : public TPageForm {
public:
  TAlarmsForm() : TPageForm("AlarmsForm") {}
};

inline TAlarmsForm& AlarmsForm() { return TProcessWide<TAlarmsForm>::Get(); }
