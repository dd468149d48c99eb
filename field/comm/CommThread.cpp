#include "field/comm/CommThread.h"

#include "field/comm/CommLog.h"
#include "platform/Clock.h"

#include <sys/prctl.h>

// A field job starts a thread of its own and waits for it, so its system thread is a parked one.
TCommThread::TCommThread(TCommJobStep step, void* context)
    : TThread(TReuseParkedWorker{}), Step(step), Context(context) {
  CommLogOpen();
}

TCommThread::~TCommThread() {
  Terminate();
  WaitFor();
  Client.Close();
  CommLogClose();
}

void TCommThread::SetPort(const std::string& name) {
  Client.SetPort(name);
  RequestedPort = Client.GetPortName();
}

void TCommThread::Wake() {
  {
    std::lock_guard lock(WakeMutex);
    WakeRequested = true;
  }
  WakeCondition.notify_one();
}

void TCommThread::ClearWake() {
  std::lock_guard lock(WakeMutex);
  WakeRequested = false;
}

void TCommThread::IdleUntilWoken(uint32_t maxMs) {
  std::unique_lock lock(WakeMutex);
  platform::WaitMs(WakeCondition, lock, maxMs, [this] { return WakeRequested || Terminated(); });
  WakeRequested = false;
}

void TCommThread::Execute() {
  NameThreadForDebugging("CommThread");
  // The pauses between exchanges are what the bus needs, not a lower bound the kernel may
  // stretch: the default slack of 50 us lengthens every one of them.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  bool triedOpen = false;
  uint32_t lastOpenTick = 0;
  while (!Terminated()) {
    if (!Client.IsOpen() || Client.GetPortName() != RequestedPort) {
      // A missing port would otherwise be retried, and logged, before every step.
      uint32_t now = platform::TickMs();
      if (!triedOpen || now - lastOpenTick >= OpenRetryIntervalMs) {
        triedOpen = true;
        lastOpenTick = now;
        Client.SetPort(RequestedPort);
        Client.Open();
      }
    }
    if (Step(*this, Context))
      Terminate();
    // After every step: the last one of a job, and one that waited idle, too.
    platform::SleepMs(PauseBetweenStepsMs);
  }
  Client.Close();
}
