// The two short operations of the pages that run on the calling thread while no job holds the
// port: LIGHT DIAGNOSTIC LED and GET FIELD ALARMS.
#include "field/FieldJobs.h"
#include "field/ModuleSets.h"

#include <algorithm>

namespace {

constexpr uint8_t ReadInput = 4;
constexpr uint16_t AlarmRegister = 0x2500;

} // namespace

TFieldJobResult TModuleSets::LightDiagnosticLed(uint8_t groupAddress, uint16_t objectCode, bool on,
                                                const std::string& port) {
  return RunOnCallingThread(*this, "LIGHT DIAGNOSTIC LED", port, [&](TModbusClient& client) {
    return SwitchModuleDiagnosticLed(client, TModbusClient::InterfaceUnit, groupAddress, objectCode, on);
  });
}

TFieldJobResult TModuleSets::GetFieldAlarms(uint16_t* buffer, const std::string& port) {
  uint8_t address = InterfaceAddress.load();
  return RunOnCallingThread(*this, "GET FIELD ALARMS", port, [&](TModbusClient& client) {
    // Read apart so that the caller's buffer keeps its contents on failure.
    uint16_t registers[AlarmRegisterCount] = {};
    TCommResult result = client.ReadRegisters(address, ReadInput, AlarmRegister, AlarmRegisterCount, registers);
    if (result)
      return MakeFieldJobResult(1, result);
    std::copy(std::begin(registers), std::end(registers), buffer);
    return TFieldJobResult{0};
  });
}
