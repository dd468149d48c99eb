#include "updates/AppUpdtr.h"

#include <memory>

TAppUpdaterThread::~TAppUpdaterThread() {
  Terminate();
  WaitFor();
}

void TAppUpdaterThread::Execute() {
  NameThreadForDebugging("AppUpdater");
  // The updaters' passes are not built yet; until then the thread has no work.
}

TAppUpdaterThread& GetAppUpdaterThread(bool softwareUpdaterOn, bool extraCompUpdaterOn) {
  static const std::unique_ptr<TAppUpdaterThread> thread =
      std::make_unique<TAppUpdaterThread>(softwareUpdaterOn, extraCompUpdaterOn);
  return *thread;
}
