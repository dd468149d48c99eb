#include "field/FieldJobs.h"

#include "field/ModuleSets.h"
#include "field/comm/CommLog.h"

#include <memory>

namespace {

// What a job gets when it cannot have the port: the result of a first step on a port that did
// not open.
constexpr TFieldJobResult PortBusy = MakeFieldJobResult(1, commresult::NotOpen);

void LogFieldJobResult(TFieldJobResult result) {
  CommLog("RESULT: 0x%02X-%04X\n", FieldJobStep(result), FieldJobCommResult(result));
}

} // namespace

TFieldJobResult RunFieldJob(TModuleSets& container, const char* name, TCommJobStep step, TFieldJobContext& context,
                            const std::string& port) {
  CommLog("%s (COM port: %s)", name, port.c_str());
  if (container.GetCommThread()) {
    LogFieldJobResult(PortBusy);
    return PortBusy;
  }
  context.Container = &container;
  context.Result = 0;
  auto thread = std::make_unique<TCommThread>(step, &context);
  container.SetCommThread(thread.get());
  thread->SetPort(port);
  thread->Start();
  thread->WaitFor();
  LogFieldJobResult(context.Result);
  thread.reset();
  container.SetCommThread(nullptr);
  return context.Result;
}

TFieldJobResult SwitchModuleDiagnosticLed(TModbusClient& client, uint8_t unit, uint8_t groupAddress,
                                          uint16_t objectCode, bool on) {
  TFieldJobResult result = TryJobStep(
      1, [&] { return client.ModuleServiceSession(unit, groupAddress, objectCode, true); }, fieldjob::ModuleLevelOpen);
  if (!result)
    result = TryJobStep(
        2, [&] { return client.ModuleDiagnosticSession(unit, groupAddress, objectCode, true); },
        fieldjob::ModuleLevelOpen);
  if (!result)
    result = TryJobStep(3, [&] { return client.SetModuleDiagnosticLed(unit, groupAddress, objectCode, on); });
  LeaveLevel([&] { return client.ModuleServiceSession(unit, groupAddress, objectCode, false); });
  return result;
}
