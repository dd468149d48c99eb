#include "pages/commissioning/ModList.h"

#include "shell/Main.h"

int TModuleListForm::ReadFieldStructure() {
  MainForm().InfoBox({"Module list", "ReadNotAvailable", "Reading the installation is not available yet."});
  return ReadFailed;
}

void TModuleListForm::ShowResults(bool /*recompute*/, int mode, bool /*autoContinue*/) {
  if (mode >= 0)
    Mode = mode;
  MainForm().ShowPage(Scene());
}
