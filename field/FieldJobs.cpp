#include "field/FieldJobs.h"

#include "field/FieldStructure.h"
#include "field/ModuleSets.h"
#include "field/comm/CommLog.h"

#include <iterator>

namespace {

// What a job gets when it cannot have the port: the result of a first step on a port that did
// not open.
constexpr TFieldJobResult PortBusy = MakeFieldJobResult(1, commresult::NotOpen);

void LogFieldJobResult(TFieldJobResult result) {
  CommLog("RESULT: 0x%02X-%04X\n", FieldJobStep(result), FieldJobCommResult(result));
}

// Makes a job's thread the container's current communication thread for as long as this
// lives: the slot is cleared on every way out of the job, a thread that could not start
// included, and before the thread is freed, so it never names a freed thread.
class TCurrentCommThread {
public:
  TCurrentCommThread(TModuleSets& container, TCommThread& thread) : Container(container) {
    Container.SetCommThread(&thread);
  }
  ~TCurrentCommThread() { Container.SetCommThread(nullptr); }
  TCurrentCommThread(const TCurrentCommThread&) = delete;
  TCurrentCommThread& operator=(const TCurrentCommThread&) = delete;

private:
  TModuleSets& Container;
};

} // namespace

TFieldJobResult RunFieldJob(TModuleSets& container, const char* name, TCommJobStep step, void* arguments,
                            const std::string& port) {
  CommLog("%s (COM port: %s)", name, port.c_str());
  if (container.GetCommThread()) {
    LogFieldJobResult(PortBusy);
    return PortBusy;
  }
  TFieldJobContext context;
  context.Container = &container;
  context.Arguments = arguments;
  bool heardAnswer = false;
  {
    TCommThread thread(step, &context);
    const TCurrentCommThread current(container, thread);
    thread.SetPort(port);
    thread.Start();
    thread.WaitFor();
    LogFieldJobResult(context.Result);
    heardAnswer = thread.Client.HasHeardAnswer();
  }
  container.NoteLinkResult(context.Result, heardAnswer);
  return context.Result;
}

TFieldJobResult RunOnCallingThread(TModuleSets& container, const char* name, const std::string& port,
                                   const std::function<TFieldJobResult(TModbusClient&)>& operation) {
  CommLog("%s (COM port: %s)", name, port.c_str());
  TFieldJobResult result = 0;
  bool heardAnswer = false;
  {
    TModbusClient client;
    client.SetPort(port);
    client.Open(); // a failure is logged by the client and shows in the first request
    result = operation(client);
    heardAnswer = client.HasHeardAnswer();
    client.Close();
  }
  LogFieldJobResult(result);
  CommLogClose();
  container.NoteLinkResult(result, heardAnswer);
  return result;
}

namespace {
constexpr uint8_t Interface = TModbusClient::InterfaceUnit;
}

TFieldJobResult EnterInterfaceLevels(TModbusClient& client, TInterfaceLevel level) {
  TFieldJobResult result =
      TryJobStep(1, [&] { return client.ServiceSession(Interface, true); }, fieldjob::InterfaceLevelOpen);
  if (!result)
    result = TryJobStep(2, [&] { return (client.*level)(Interface, true); }, fieldjob::InterfaceLevelOpen);
  return result;
}

void LeaveInterfaceService(TModbusClient& client) {
  LeaveLevel([&] { return client.ServiceSession(Interface, false); });
}

namespace {
TFieldJobResult EnterModuleLevelsAt(TModbusClient& client, uint8_t unit, TModuleLevel level, uint8_t groupAddress,
                                    uint16_t objectCode, uint16_t firstStep) {
  TFieldJobResult result = TryJobStep(
      firstStep, [&] { return client.ModuleServiceSession(unit, groupAddress, objectCode, true); },
      fieldjob::ModuleLevelOpen);
  if (!result)
    result = TryJobStep(
        firstStep + 1, [&] { return (client.*level)(unit, groupAddress, objectCode, true); },
        fieldjob::ModuleLevelOpen);
  return result;
}
} // namespace

TFieldJobResult EnterModuleLevels(TModbusClient& client, TModuleLevel level, uint8_t groupAddress,
                                  uint16_t objectCode, uint16_t firstStep) {
  return EnterModuleLevelsAt(client, Interface, level, groupAddress, objectCode, firstStep);
}

void LeaveModuleService(TModbusClient& client, uint8_t groupAddress, uint16_t objectCode) {
  LeaveLevel([&] { return client.ModuleServiceSession(Interface, groupAddress, objectCode, false); });
}

namespace {
// Steps 1 and 2: the module's service and diagnostic levels; step 3: the request; then the
// service level is left.
template <class TRequest>
TFieldJobResult InModuleDiagnosticLevel(TModbusClient& client, uint8_t unit, uint8_t groupAddress,
                                        uint16_t objectCode, TRequest&& request) {
  TFieldJobResult result =
      EnterModuleLevelsAt(client, unit, &TModbusClient::ModuleDiagnosticSession, groupAddress, objectCode, 1);
  if (!result)
    result = TryJobStep(3, request);
  LeaveLevel([&] { return client.ModuleServiceSession(unit, groupAddress, objectCode, false); });
  return result;
}
} // namespace

TFieldJobResult SwitchModuleDiagnosticLed(TModbusClient& client, uint8_t unit, uint8_t groupAddress,
                                          uint16_t objectCode, bool on) {
  return InModuleDiagnosticLevel(client, unit, groupAddress, objectCode,
                                 [&] { return client.SetModuleDiagnosticLed(unit, groupAddress, objectCode, on); });
}

TFieldJobResult AskModuleVersions(TModbusClient& client, uint8_t unit, uint8_t groupAddress, uint16_t objectCode) {
  return InModuleDiagnosticLevel(client, unit, groupAddress, objectCode, [&] {
    uint32_t values[3 * TFieldStructureEntry::MaxVersions] = {};
    size_t count = std::size(values);
    return client.ReadModuleVersions(unit, groupAddress, objectCode, values, count);
  });
}
