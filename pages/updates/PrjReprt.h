#pragma once
// The project report dialog. Its modal result is OK when its Generate button has written the
// report workbook and Cancel when it was closed without writing one (the dialog's content and
// the workbook are not built yet).
#include "shell/PageForm.h"

#include "common/ProcessWide.h"

class TProjectReportForm : public TDialogForm {
public:
  TProjectReportForm() : TDialogForm("ProjectReportForm") {}
};

inline TProjectReportForm& ProjectReportForm() { return TProcessWide<TProjectReportForm>::Get(); }
