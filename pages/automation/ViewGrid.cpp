#include "pages/automation/ViewGrid.h"

#include "pages/automation/View.h"
#include "shell/Main.h"

void TViewGridForm::BackButtonClick() { MainForm().ShowPage(ViewForm().Scene()); }
