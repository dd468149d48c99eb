#include "field/comm/CommThread.h"

#include "field/comm/CommLog.h"
#include "platform/Clock.h"

TCommThread::TCommThread(TCommJobStep step, void* context) : Step(step), Context(context) { CommLogOpen(); }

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

void TCommThread::Execute() {
  NameThreadForDebugging("CommThread");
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
    platform::SleepMs(1);
  }
  Client.Close();
}
