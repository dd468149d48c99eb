// GET FIELD VERSIONS and GET MODULE VERSION: the components the devices report.
#include "field/FieldJobs.h"
#include "field/FieldStructure.h"
#include "field/ModuleSets.h"

#include <algorithm>

namespace {

// Every version request goes to the interface's unit; a module is reached only through the group
// address and object code passed along with it.
constexpr uint8_t Interface = TModbusClient::InterfaceUnit;
// Three components of three values each.
constexpr size_t VersionValueCapacity = 3 * TFieldStructureEntry::MaxVersions;
// The step that TryJobStep is given for every version read, of the interface or of a module.
constexpr uint16_t ReadVersionsStep = 3;

// A module's version read; its third failed try does not fail the job (the module keeps what
// it had, UnforgivenResult) unless the port failed.
TFieldJobResult ReadModuleVersions(TModbusClient& client, uint8_t groupAddress, uint16_t objectCode,
                                   const std::function<void(const uint32_t*, size_t)>& store) {
  uint32_t values[VersionValueCapacity] = {};
  size_t count = 0;
  // count is set back to the full capacity before each try, so a retry again offers the whole
  // buffer.
  TFieldJobResult result = TryJobStep(ReadVersionsStep, [&] {
    count = VersionValueCapacity;
    return client.ReadModuleVersions(Interface, groupAddress, objectCode, values, count);
  });
  // The values are stored only when the read succeeded (0). A failed read leaves the module's
  // earlier versions as they were.
  if (!result)
    store(values, count);
  return result;
}

// Entry 0 is the interface and the others are modules. An empty structure returns 0 without any
// exchange. The interface is read first and its service is always left. The modules are read even
// when the interface failed, but the interface's error is the one returned.
TFieldJobResult ReadFieldVersions(TModbusClient& client, TFieldStructure& structure) {
  if (structure.Entries.empty())
    return 0;
  uint32_t values[VersionValueCapacity] = {};
  size_t count = 0;
  TFieldJobResult interfaceResult = EnterInterfaceLevels(client, &TModbusClient::DiagnosticSession);
  if (!interfaceResult)
    interfaceResult = TryJobStep(ReadVersionsStep, [&] {
      count = VersionValueCapacity;
      return client.ReadInterfaceVersions(Interface, values, count);
    });
  if (!interfaceResult)
    SetEntryVersions(structure.Entries[0], values, count);
  LeaveInterfaceService(client);

  TFieldJobResult modulesResult = 0;
  if (structure.Entries.size() > 1) {
    modulesResult = EnterModuleLevels(client, &TModbusClient::ModuleDiagnosticSession);
    // The loop stops at the first failure that UnforgivenResult keeps. Entries that are not
    // selectable are skipped and keep their versions.
    for (size_t i = 1; !modulesResult && i < structure.Entries.size(); ++i) {
      TFieldStructureEntry& entry = structure.Entries[i];
      if (!entry.Selectable)
        continue;
      const TFieldJobResult result = ReadModuleVersions(
          client, entry.Address, static_cast<uint16_t>(entry.ObjectCode),
          [&](const uint32_t* read, size_t readCount) { SetEntryVersions(entry, read, readCount); });
      const TCommResult commResult = FieldJobCommResult(result);
      // This is set again on each read, so a module that answers now loses an earlier NotAnswering
      // mark.
      entry.NotAnswering = commResult == commresult::ReplyTooShort || commResult == commresult::RoutedTargetSilent;
      // A third failed try that is forgiven becomes 0 here, so the loop goes on to the next
      // module.
      modulesResult = UnforgivenResult(result);
    }
    LeaveModuleService(client);
  }
  return interfaceResult ? interfaceResult : modulesResult;
}

// The whole job runs in one step; returning true ends it.
bool GetFieldVersionsStep(TCommThread& thread, void* context) {
  auto& job = *static_cast<TFieldJobContext*>(context);
  job.Result = ReadFieldVersions(thread.Client, *static_cast<TFieldStructure*>(job.Arguments));
  return true;
}

// Versions points to the caller's array of MaxVersions records.
struct TModuleVersionArguments {
  uint8_t GroupAddress;
  uint16_t ObjectCode;
  TFieldVersionRecord* Versions;
};

bool GetModuleVersionStep(TCommThread& thread, void* context) {
  auto& job = *static_cast<TFieldJobContext*>(context);
  auto& arguments = *static_cast<TModuleVersionArguments*>(job.Arguments);
  TModbusClient& client = thread.Client;
  // The module service is left even when entering its levels failed.
  job.Result = EnterModuleLevels(client, &TModbusClient::ModuleDiagnosticSession);
  if (!job.Result)
    job.Result = UnforgivenResult(ReadModuleVersions(client, arguments.GroupAddress, arguments.ObjectCode,
                                                     [&](const uint32_t* values, size_t count) {
                                                       UnpackVersionRecords(values, count, arguments.Versions,
                                                                            TFieldStructureEntry::MaxVersions);
                                                     }));
  LeaveModuleService(client);
  return true;
}

} // namespace

// Each component takes three values, and a trailing incomplete triple is ignored. For example, a
// count of 8 with a capacity of 3 fills 2 records. The first value splits into its top 8 bits and
// its low 24 bits: 0x01000005 gives PartId 1 and FirstVersion 5.
size_t UnpackVersionRecords(const uint32_t* values, size_t count, TFieldVersionRecord* records, size_t capacity) {
  size_t filled = std::min(count / 3, capacity);
  for (size_t i = 0; i < filled; ++i) {
    const uint32_t* component = values + 3 * i;
    records[i].PartId = component[0] >> 24;
    records[i].FirstVersion = component[0] & 0xFFFFFF;
    records[i].FirmwareVersion = component[1] & 0xFFFFFF;
    records[i].BootVersion = component[2] & 0xFFFFFF;
  }
  return filled;
}

void SetEntryVersions(TFieldStructureEntry& entry, const uint32_t* values, size_t count) {
  // The count says how many records are valid; records past it keep whatever they held before.
  entry.VersionCount =
      static_cast<uint32_t>(UnpackVersionRecords(values, count, entry.Versions.data(), entry.Versions.size()));
}

TFieldJobResult TModuleSets::GetFieldVersions(TFieldStructure& structure, const std::string& port) {
  return RunFieldJob(*this, "GET FIELD VERSIONS", GetFieldVersionsStep, &structure, port);
}

TFieldJobResult TModuleSets::GetModuleVersion(uint8_t groupAddress, uint16_t objectCode,
                                              TFieldVersionRecord* versions, const std::string& port) {
  // The records are cleared first, so a failed job hands back zeroed records; versions must hold
  // MaxVersions records.
  for (size_t i = 0; i < TFieldStructureEntry::MaxVersions; ++i)
    versions[i] = TFieldVersionRecord{};
  TModuleVersionArguments arguments{groupAddress, objectCode, versions};
  return RunFieldJob(*this, "GET MODULE VERSION", GetModuleVersionStep, &arguments, port);
}
