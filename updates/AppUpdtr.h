#pragma once
// The updater thread with its two updaters: once a second it gives each job one step, the
// software updater (updates/SoftwareUpdater.h) first, then the extra-component updater
// (updates/ExtraCompUpdater.h).
#include "platform/Thread.h"
#include "platform/ThreadStopMark.h"
#include "updates/ExtraCompUpdater.h"
#include "updates/SoftwareUpdater.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class TAppUpdaterThread : public platform::TThread {
public:
  TAppUpdaterThread(bool softwareUpdaterOn, bool extraCompUpdaterOn)
      : SoftwareUpdater(this, softwareUpdaterOn, NoticeRoute), ExtraCompUpdater(extraCompUpdaterOn, NoticeRoute) {}
  ~TAppUpdaterThread() override;

  // Set by the main window before it starts the thread; read-only while the thread runs.
  TNoticeRoute NoticeRoute;
  TSoftwareUpdater SoftwareUpdater;
  TExtraCompUpdater ExtraCompUpdater; // also when switched off: its state then stays 0

  // One pass: a step of each job. A job's step that ends on an exception is logged and ended
  // as a failed step; the thread goes on.
  void RunPass();

protected:
  void Execute() override;
  // Marks the thread too, so that a request under way, the program's or one that OvraCfgU makes
  // on this thread, ends at once (common/UpdateServiceClient.h).
  void TerminateRequested() override { StopMark.Raise(); }

private:
  platform::TThreadStopMark StopMark;
};

// Runs one step of a job; an exception that escapes it goes to onError with its message.
void RunJobStep(const std::function<void()>& step, const std::function<void(std::string_view)>& onError) noexcept;

// The one updater thread of the process, created by the first call with its flags (later
// calls ignore theirs), not started; the caller starts it. It is freed at program exit.
TAppUpdaterThread& GetAppUpdaterThread(bool softwareUpdaterOn, bool extraCompUpdaterOn);
