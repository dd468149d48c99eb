// GET FIELD STRUCTURE: reads the interface's configuration table and turns it into the
// caller's TFieldStructure.
#include "field/FieldJobs.h"
#include "field/FieldStructure.h"
#include "field/ModuleSets.h"

#include <vector>

namespace {

constexpr uint8_t Interface = TModbusClient::InterfaceUnit;
// A table that fails to decode is reported under this same step number, so the caller sees it as a
// failure of the read.
constexpr uint16_t ReadTableStep = 3;

// The structure is replaced only by a whole, decoded table; on any failure it stays as it was.
TFieldJobResult ReadFieldStructure(TModbusClient& client, TFieldStructure& structure) {
  std::vector<uint8_t> table(ConfigurationTableCapacity);
  size_t count = 0;
  // Result 0 means success. Each later step runs only while the earlier ones succeeded: service,
  // then diagnostic session, then the read.
  TFieldJobResult result =
      TryJobStep(1, [&] { return client.ServiceSession(Interface, true); }, fieldjob::InterfaceLevelOpen);
  if (!result)
    result = TryJobStep(2, [&] { return client.DiagnosticSession(Interface, true); }, fieldjob::InterfaceLevelOpen);
  if (!result)
    result = TryJobStep(ReadTableStep,
                        [&] { return client.ReadConfigurationTable(Interface, table.data(), table.size(), count); });
  // The service session is left whether or not a step failed, before any failure is returned.
  LeaveLevel([&] { return client.ServiceSession(Interface, false); });
  if (result)
    return result;

  std::vector<TFieldStructureEntry> entries;
  // On a decode failure `entries` stays empty and the structure keeps its previous contents.
  if (TCommResult decoded = DecodeConfigurationTable(table.data(), count, entries))
    return MakeFieldJobResult(ReadTableStep, decoded);
  ArrangeFieldEntries(entries);
  structure.Entries = std::move(entries);
  // The clock offset and the counts describe the entries that were just replaced, so they start
  // over. A new clock offset needs GET INTERFACE RTC.
  structure.ClockOffset = TFieldStructure::NoClockOffset;
  structure.UsableCount = 0;
  structure.SetCount = 0;
  structure.PreprogrammedCount = 0;
  return 0;
}

// Always returns true. The outcome travels in job.Result, and Arguments is the structure
// GetFieldStructure passed in.
bool GetFieldStructureStep(TCommThread& thread, void* context) {
  auto& job = *static_cast<TFieldJobContext*>(context);
  job.Result = ReadFieldStructure(thread.Client, *static_cast<TFieldStructure*>(job.Arguments));
  return true;
}

} // namespace

TFieldJobResult TModuleSets::GetFieldStructure(TFieldStructure& structure, const std::string& port) {
  return RunFieldJob(*this, "GET FIELD STRUCTURE", GetFieldStructureStep, &structure, port);
}
