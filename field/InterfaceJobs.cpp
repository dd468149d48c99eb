// GET INTERFACE INFO and the interface's clock: GET INTERFACE RTC as a field job, SET
// INTERFACE RTC on the calling thread.
#include "field/FieldJobs.h"
#include "field/FieldStructure.h"
#include "field/InterfaceClock.h"
#include "field/ModuleModels.h"
#include "field/ModuleSets.h"

namespace {

constexpr uint8_t Interface = TModbusClient::InterfaceUnit;
// Modbus function codes: 3 reads holding registers and 16 writes multiple registers.
constexpr uint8_t ReadHolding = 3;
constexpr uint8_t WriteMultiple = 16;

TFieldJobResult ReadInterfaceInfo(TModbusClient& client, TFieldStructure& structure) {
  uint16_t objectCode = 0;
  uint32_t values[3] = {};
  size_t count = std::size(values);
  // Steps 1 and 2 are the interface levels. The object code read is step 3 and the versions read
  // is step 4.
  TFieldJobResult result = EnterInterfaceLevels(client, &TModbusClient::DiagnosticSession);
  if (!result)
    result = TryJobStep(3, [&] { return client.ReadInterfaceObjectCode(Interface, objectCode); });
  if (!result)
    result = TryJobStep(4, [&] {
      // `count` carries the array's capacity in and the number of values read out, so it is set
      // again just before the call.
      count = std::size(values);
      return client.ReadInterfaceVersions(Interface, values, count);
    });
  // The service level is left even after a failed step, before that failure is returned.
  LeaveInterfaceService(client);
  if (result)
    return result;

  TFieldStructureEntry entry;
  entry.Address = Interface;
  entry.ObjectCode = objectCode;
  entry.Model = ModuleModels().FindByObjectCode(objectCode);
  // Versions come three values per record: the full three values read give one record.
  SetEntryVersions(entry, values, count);
  // The structure is left holding only the interface, and any entries from an earlier GET FIELD
  // STRUCTURE are dropped.
  structure.Entries.assign(1, entry);
  return 0;
}

bool GetInterfaceInfoStep(TCommThread& thread, void* context) {
  auto& job = *static_cast<TFieldJobContext*>(context);
  job.Result = ReadInterfaceInfo(thread.Client, *static_cast<TFieldStructure*>(job.Arguments));
  return true;
}

TFieldJobResult ReadInterfaceRtc(TModbusClient& client, TFieldStructure& structure) {
  // Cleared first, so a failed read, or registers that form no valid date, leave NoClockOffset
  // behind.
  structure.ClockOffset = TFieldStructure::NoClockOffset;
  TClockRegisters registers{};
  TFieldJobResult result = TryJobStep(1, [&] {
    return client.ReadRegisters(Interface, ReadHolding, InterfaceClockRegister, registers.size(), registers.data());
  });
  if (result)
    return result;
  platform::TLocalTime clock;
  // An invalid clock is not a job failure: the result is still 0, only the offset stays unset.
  if (DecodeInterfaceClock(registers, clock))
    structure.ClockOffset = MinutesBetween(clock, platform::LocalTime());
  return 0;
}

bool GetInterfaceRtcStep(TCommThread& thread, void* context) {
  auto& job = *static_cast<TFieldJobContext*>(context);
  job.Result = ReadInterfaceRtc(thread.Client, *static_cast<TFieldStructure*>(job.Arguments));
  return true;
}

} // namespace

TFieldJobResult TModuleSets::GetInterfaceInfo(TFieldStructure& structure, const std::string& port) {
  return RunFieldJob(*this, "GET INTERFACE INFO", GetInterfaceInfoStep, &structure, port);
}

TFieldJobResult TModuleSets::GetInterfaceRtc(TFieldStructure& structure, const std::string& port) {
  TFieldJobResult result = RunFieldJob(*this, "GET INTERFACE RTC", GetInterfaceRtcStep, &structure, port);
  if (result) // also when the job could not start
    structure.ClockOffset = TFieldStructure::NoClockOffset;
  return result;
}

TCommResult TModuleSets::SetInterfaceRtc(const platform::TLocalTime& time, const std::string& port) {
  TClockRegisters registers = EncodeInterfaceClock(time);
  // The write runs on the caller's thread, not as a queued field job. All three registers go in
  // one write starting at register 144.
  TFieldJobResult result = RunOnCallingThread(*this, "SET INTERFACE RTC", port, [&](TModbusClient& client) {
    TCommResult written =
        client.WriteRegisters(Interface, WriteMultiple, InterfaceClockRegister, registers.size(), registers.data());
    // A failed write is reported as step 1.
    return written ? MakeFieldJobResult(1, written) : 0;
  });
  // The job result is turned back into the plain communication result that this method returns.
  return FieldJobCommResult(result);
}
