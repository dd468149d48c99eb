#include "pages/commissioning/Modules.h"

#include "pages/commissioning/ModSets.h"
#include "shell/Main.h"

void TModulesForm::BackButtonClick() { MainForm().ShowPage(ModuleSetsForm().Scene()); }
