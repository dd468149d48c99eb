#pragma once
// The worker thread of every field job and of the variables loop: it owns a Modbus client,
// keeps its port open and calls the job's step function until the step reports the end.
#include "field/comm/ModbusClient.h"
#include "platform/Thread.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

class TCommThread;

// Called on the thread, 1 ms after the previous call; true ends the thread after the pause
// that follows every call.
using TCommJobStep = bool (*)(TCommThread& thread, void* context);

class TCommThread : public platform::TThread {
public:
  // A port that cannot be opened is tried again at most this often.
  static constexpr uint32_t OpenRetryIntervalMs = 1000;
  // The pause after every call of the step function, the last one included.
  static constexpr uint32_t PauseBetweenStepsMs = 1;

  // Created suspended; the context belongs to the creator. Opens the communication log.
  TCommThread(TCommJobStep step, void* context);
  // Waits for the thread, closes the port and the communication log.
  ~TCommThread() override;

  // Resolves "auto" through the client; called before Start.
  void SetPort(const std::string& name);
  const std::string& GetRequestedPort() const { return RequestedPort; }

  // Any thread: ends an idle wait of the step function at once (or makes the next one return
  // at once). Terminate does the same.
  void Wake();
  // Step function only: forgets the wake-ups seen so far; a step that may go idle calls it
  // before it looks for work, so a wake-up that comes while it looks is not lost.
  void ClearWake();
  // Step function only: waits until Wake or Terminate, or for at most maxMs. The pause between
  // steps follows as after any step.
  void IdleUntilWoken(uint32_t maxMs);

  TModbusClient Client;

protected:
  void Execute() override;
  void TerminateRequested() override { Wake(); }

private:
  TCommJobStep Step;
  void* Context;
  std::string RequestedPort;
  std::mutex WakeMutex;
  std::condition_variable WakeCondition;
  bool WakeRequested = false; // under WakeMutex
};
