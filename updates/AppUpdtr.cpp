#include "updates/AppUpdtr.h"

#include "updates/UpdateNotices.h"

#include "platform/Clock.h"

#include <exception>
#include <memory>

TAppUpdaterThread::~TAppUpdaterThread() {
  Terminate();
  WaitFor();
}

void RunJobStep(const std::function<void()>& step, const std::function<void(std::string_view)>& onError) noexcept {
  try {
    step();
  } catch (const std::exception& e) {
    onError(e.what());
  } catch (...) {
    onError("unknown exception");
  }
}

void TAppUpdaterThread::RunPass() {
  RunJobStep([this] { SoftwareUpdater.Run(); },
             [this](std::string_view message) { SoftwareUpdater.EndStepOnError(message); });
  RunJobStep([this] { ExtraCompUpdater.Run(); },
             [this](std::string_view message) { ExtraCompUpdater.EndStepOnError(message); });
}

void TAppUpdaterThread::Execute() {
  NameThreadForDebugging("Updater");
  StopMark.Arm();
  // The flag is tested only before a pass, so a pass that has begun is completed; a request in
  // progress sees the thread's stop mark and ends at once.
  while (!Terminated()) {
    platform::SleepMs(1000);
    RunPass();
  }
  StopMark.Disarm();
}

TAppUpdaterThread& GetAppUpdaterThread(bool softwareUpdaterOn, bool extraCompUpdaterOn) {
  static const std::unique_ptr<TAppUpdaterThread> thread =
      std::make_unique<TAppUpdaterThread>(softwareUpdaterOn, extraCompUpdaterOn);
  return *thread;
}
