#include "pages/automation/LinkCfg.h"

#include "pages/automation/Links.h"
#include "shell/Main.h"

void TLinkConfigForm::BackButtonClick() { MainForm().ShowPage(LinksForm().Scene()); }
