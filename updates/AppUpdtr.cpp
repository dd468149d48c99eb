#include "updates/AppUpdtr.h"

#include "updates/UpdateNotices.h"

#include <memory>

void TSoftwareUpdater::BroadcastNotification(const TUpdateNotification& record, bool toOwnWindow,
                                             bool toOtherPrograms) const {
  BroadcastUpdateNotification(Route, NoticeKindSoftware, record, toOwnWindow, toOtherPrograms);
}

void TExtraCompUpdater::BroadcastNotification(const TUpdateNotification& record, bool toOwnWindow,
                                              bool toOtherPrograms) const {
  BroadcastUpdateNotification(Route, NoticeKindExtraComponents, record, toOwnWindow, toOtherPrograms);
}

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
