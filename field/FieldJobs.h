#pragma once
// What every field job shares: its result code, the context its step function gets, the
// rules by which its steps are tried, and the frame that runs it on a communication thread
// while the calling thread waits.
//
// A job's steps are numbered from 1. A step's request is tried up to three times; a port
// failure ends it at once (another try cannot mend the port), and so does any step that
// failed; steps that forgive a device's own failures still end the job on a port failure.
// Entering a session level that is open already is answered with exception 16, which
// counts as success. The service level a job entered is always left afterwards, also after a
// failure, so that no device stays in a session.
#include "field/FieldJobResult.h"
#include "field/comm/CommRetry.h"
#include "field/comm/CommThread.h"

#include <cstdint>
#include <functional>
#include <string>

class TModuleSets;

namespace fieldjob {
// The answer to entering a level that is open already, from the interface itself and from a
// module behind it.
constexpr TCommResult InterfaceLevelOpen = 0x0310;
constexpr TCommResult ModuleLevelOpen = 0x0510;
} // namespace fieldjob

constexpr TFieldJobResult MakeFieldJobResult(uint16_t step, TCommResult result) {
  return static_cast<TFieldJobResult>(step) << 16 | result;
}
constexpr uint16_t FieldJobStep(TFieldJobResult result) { return static_cast<uint16_t>(result >> 16); }
constexpr TCommResult FieldJobCommResult(TFieldJobResult result) { return static_cast<TCommResult>(result); }

// The record a job's step function gets, on the calling thread's stack: the step function
// writes the result and whatever the arguments point at; the caller reads them after the
// thread has ended.
struct TFieldJobContext {
  TModuleSets* Container = nullptr;
  void* Arguments = nullptr; // the job's own (GET FIELD STRUCTURE: the caller's TFieldStructure)
  TFieldJobResult Result = 0;
};

// Tries one step up to three times; `accepted` is a result that counts as success besides 0
// (an enter answered with exception 16). 0, or the step with the last try's result.
template <class TRequest>
TFieldJobResult TryJobStep(uint16_t step, TRequest&& request, TCommResult accepted = commresult::Success) {
  TCommResult result = SendWithRetries([&] {
    TCommResult tried = request();
    return tried == accepted ? commresult::Success : tried;
  });
  return result == commresult::Success ? 0 : MakeFieldJobResult(step, result);
}

// A step of a job that forgives a device its own failures (after the third failed try it goes
// on with the next device): what remains of the step's result. A port failure remains, so it
// ends the job all the same: the link is gone for every device after it.
constexpr TFieldJobResult UnforgivenResult(TFieldJobResult stepResult) {
  return commresult::IsPortFailure(FieldJobCommResult(stepResult)) ? stepResult : 0;
}

// Leaves the level a job entered: up to three tries; its outcome does not change the job's.
template <class TRequest>
void LeaveLevel(TRequest&& request) {
  SendWithRetries(request);
}

// Runs a job on a communication thread of its own while the calling thread waits: logs
// "<name> (COM port: <port>)", starts the thread on the port (as the caller gave it, "auto"
// allowed) with the step function and a context on this function's stack whose Arguments
// are `arguments` (the job's own, or none), waits for its end, logs the result as
// "RESULT: 0x%02X-%04X" and frees the thread. The thread is the container's current
// communication thread meanwhile. While the container already has one (the variables loop),
// the job does not start: it fails at once as if the port could not be opened. The result of
// a job that ran tells the container about the link (TModuleSets::NoteLinkResult).
TFieldJobResult RunFieldJob(TModuleSets& container, const char* name, TCommJobStep step, void* arguments,
                            const std::string& port);

// Runs a short operation on the calling thread with a client of its own: logs
// "<name> (COM port: <port>)", opens the port (exclusively: while another client of the
// program holds it the open fails and the operation's requests fail with 0x0101), runs the
// operation, closes the port, logs the result and closes the communication log. The result
// tells the container about the link (TModuleSets::NoteLinkResult).
TFieldJobResult RunOnCallingThread(TModuleSets& container, const char* name, const std::string& port,
                                   const std::function<TFieldJobResult(TModbusClient&)>& operation);

// A session level of the interface, and one of a module behind it.
using TInterfaceLevel = TCommResult (TModbusClient::*)(uint8_t unit, bool enter);
using TModuleLevel = TCommResult (TModbusClient::*)(uint8_t unit, uint8_t groupAddress, uint16_t objectCode,
                                                   bool enter);

// Steps 1 and 2 directly at the interface: enter service, then the level.
TFieldJobResult EnterInterfaceLevels(TModbusClient& client, TInterfaceLevel level);
void LeaveInterfaceService(TModbusClient& client);
// Steps `firstStep` and `firstStep` + 1 at a module behind the interface (by id when group
// address and object code are 0): enter service, then the level.
TFieldJobResult EnterModuleLevels(TModbusClient& client, TModuleLevel level, uint8_t groupAddress = 0,
                                  uint16_t objectCode = 0, uint16_t firstStep = 1);
void LeaveModuleService(TModbusClient& client, uint8_t groupAddress = 0, uint16_t objectCode = 0);

// The diagnostic-LED sequence on a module behind the interface at `unit`: enter the module's
// service and diagnostic levels (steps 1 and 2), switch the LED (step 3), then leave service.
TFieldJobResult SwitchModuleDiagnosticLed(TModbusClient& client, uint8_t unit, uint8_t groupAddress,
                                          uint16_t objectCode, bool on);
// The same levels around a read of the module's versions, which are not kept: a question that
// changes nothing in the module, for one that has no variable to read.
TFieldJobResult AskModuleVersions(TModbusClient& client, uint8_t unit, uint8_t groupAddress, uint16_t objectCode);
