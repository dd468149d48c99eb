#pragma once
// The worker thread of every field job and of the variables loop: it owns a Modbus client,
// keeps its port open and calls the job's step function until the step reports the end.
#include "field/comm/ModbusClient.h"
#include "platform/Thread.h"

#include <string>

class TCommThread;

// Called about every millisecond on the thread; true ends the thread.
using TCommJobStep = bool (*)(TCommThread& thread, void* context);

class TCommThread : public platform::TThread {
public:
  // A port that cannot be opened is tried again at most this often.
  static constexpr uint32_t OpenRetryIntervalMs = 1000;

  // Created suspended; the context belongs to the creator. Opens the communication log.
  TCommThread(TCommJobStep step, void* context);
  // Waits for the thread, closes the port and the communication log.
  ~TCommThread() override;

  // Resolves "auto" through the client; called before Start.
  void SetPort(const std::string& name);
  const std::string& GetRequestedPort() const { return RequestedPort; }

  TModbusClient Client;

protected:
  void Execute() override;

private:
  TCommJobStep Step;
  void* Context;
  std::string RequestedPort;
};
