#pragma once
// The module list page: the installation as read from the link. Reading is not built yet: the
// operations that the menu page calls report that it is not available.
#include "shell/PageForm.h"

#include "common/ProcessWide.h"

class TModuleListForm : public TPageForm {
public:
  // Results of ReadFieldStructure.
  static constexpr int ReadDone = 0;      // read, with the interface's clock after it
  static constexpr int ReadFailed = 1;    // nothing usable read; the user was told
  static constexpr int ReadRecovered = 2; // a firmware recovery completed: read again
  // Modes of ShowResults.
  static constexpr int ModeImport = 0, ModeOnlineExport = 1, ModeOnlineNoExport = 2;

  TModuleListForm() : TPageForm("ModuleListForm") {}

  int ReadFieldStructure();
  void SelectFirstTab() {}
  // Keeps the mode when it is -1.
  void ShowResults(bool recompute, int mode, bool autoContinue);

  int Mode = ModeImport;
};

inline TModuleListForm& ModuleListForm() { return TProcessWide<TModuleListForm>::Get(); }
