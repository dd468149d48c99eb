// ASSIGN ADDRESSES, ASSIGN DIP-SWITCHES and GET FIELD DIP-SWITCHES: the addressing and the
// configuration switches of the devices of a read structure.
#include "field/FieldJobs.h"
#include "field/FieldStructure.h"
#include "field/ModelTypes.h"
#include "field/ModuleModels.h"
#include "field/ModuleSets.h"
#include "platform/Clock.h"

#include <algorithm>

namespace {

constexpr uint8_t Interface = TModbusClient::InterfaceUnit;
// Every per-entry failure carries this step, whatever the entry.
constexpr uint16_t EntryStep = 3;
// A universal module takes its new configuration before it answers the next request.
constexpr uint32_t ConfigurationSettleMs = 500;

// The job's arguments, on the stack of TModuleSets::AssignAddresses, which outlives the job
// because RunFieldJob waits for the thread to end.
struct TAssignAddressesArguments {
  TFieldStructure* Structure;
  bool Preprogramming;
};

// Runs only after the device took its new address. The preprogrammed count only grows here; an
// assignment without preprogramming removes the id from the set but leaves the count as it is.
void RecordAssignedAddress(TModuleSets& container, TFieldStructure& structure, TFieldStructureEntry& entry,
                           bool preprogramming) {
  entry.Address = entry.NewAddress;
  entry.Preprogrammed = preprogramming;
  if (preprogramming) {
    container.PreprogrammedIds.insert(entry.Id);
    ++structure.PreprogrammedCount;
  } else {
    container.PreprogrammedIds.erase(entry.Id);
  }
}

// Entry 0 is the interface. An unchanged address needs no session at all; otherwise steps 1 and 2
// open the levels, step 3 assigns, and the service level is left whatever happened.
TFieldJobResult AssignInterfaceAddress(TModbusClient& client, TModuleSets& container, TFieldStructure& structure,
                                       bool preprogramming) {
  TFieldStructureEntry& entry = structure.Entries[0];
  if (entry.NewAddress == entry.Address)
    return 0;
  TFieldJobResult result = EnterInterfaceLevels(client, &TModbusClient::PrivateSession);
  if (!result)
    result = TryJobStep(3, [&] { return client.AssignInterfaceAddress(Interface, entry.NewAddress); });
  if (!result)
    RecordAssignedAddress(container, structure, entry, preprogramming);
  LeaveInterfaceService(client);
  return result;
}

// The modules are entries 1 on; when none changes, or there are none, no session is opened. The
// first failing entry ends the loop: those before it keep their recorded new addresses, those
// after it are not tried.
TFieldJobResult AssignModuleAddresses(TModbusClient& client, TModuleSets& container, TFieldStructure& structure,
                                      bool preprogramming) {
  auto& entries = structure.Entries;
  if (std::all_of(entries.begin() + 1, entries.end(),
                  [](const TFieldStructureEntry& e) { return e.NewAddress == e.Address; }))
    return 0;
  TFieldJobResult result = EnterModuleLevels(client, &TModbusClient::ModuleConfigurationSession);
  for (size_t i = 1; !result && i < entries.size(); ++i) {
    TFieldStructureEntry& entry = entries[i];
    if (entry.NewAddress == entry.Address)
      continue;
    result = TryJobStep(EntryStep, [&] { return client.AssignModuleAddress(Interface, entry.Id, entry.NewAddress); });
    if (!result)
      RecordAssignedAddress(container, structure, entry, preprogramming);
  }
  LeaveModuleService(client);
  return result;
}

// An empty structure leaves the result 0. The modules are assigned even after the interface
// failed, but the interface's failure is the one reported: with both failing, the modules' result
// is dropped.
bool AssignAddressesStep(TCommThread& thread, void* context) {
  auto& job = *static_cast<TFieldJobContext*>(context);
  auto& arguments = *static_cast<TAssignAddressesArguments*>(job.Arguments);
  TFieldStructure& structure = *arguments.Structure;
  if (structure.Entries.empty())
    return true;
  TFieldJobResult interfaceResult =
      AssignInterfaceAddress(thread.Client, *job.Container, structure, arguments.Preprogramming);
  TFieldJobResult modulesResult =
      AssignModuleAddresses(thread.Client, *job.Container, structure, arguments.Preprogramming);
  job.Result = interfaceResult ? interfaceResult : modulesResult;
  return true;
}

bool AssignDipSwitchesStep(TCommThread& thread, void* context) {
  auto& job = *static_cast<TFieldJobContext*>(context);
  auto& entries = static_cast<TFieldStructure*>(job.Arguments)->Entries;
  if (entries.size() < 2 || std::all_of(entries.begin() + 1, entries.end(), [](const TFieldStructureEntry& e) {
        return e.NewConfigCode == e.ConfigCode;
      }))
    return true;
  TModbusClient& client = thread.Client;
  TFieldJobResult result = EnterModuleLevels(client, &TModbusClient::ModuleConfigurationSession);
  for (size_t i = 1; !result && i < entries.size(); ++i) {
    TFieldStructureEntry& entry = entries[i];
    // An entry whose code is unchanged sends nothing yet still copies its new object code and
    // model and waits the 500 ms; a failing entry keeps its old values and ends the loop.
    if (entry.NewConfigCode != entry.ConfigCode)
      result = TryJobStep(EntryStep,
                          [&] { return client.AssignModuleConfiguration(Interface, entry.Id, entry.NewConfigCode); });
    if (result)
      break;
    entry.ConfigCode = entry.NewConfigCode;
    entry.ObjectCode = entry.NewObjectCode;
    entry.Model = entry.NewModel;
    platform::SleepMs(ConfigurationSettleMs);
  }
  LeaveModuleService(client);
  job.Result = result;
  return true;
}

bool HasConfigSwitches(const TFieldStructureEntry& entry) {
  // An entry without a model counts as having no switches.
  return entry.Model && (entry.Model->GetFeatureFlags() & feature::ConfigSwitchesOnBus);
}

bool GetFieldDipSwitchesStep(TCommThread& thread, void* context) {
  auto& job = *static_cast<TFieldJobContext*>(context);
  auto& entries = static_cast<TFieldStructure*>(job.Arguments)->Entries;
  TModbusClient& client = thread.Client;
  job.Result = EnterModuleLevels(client, &TModbusClient::ModulePowerbusSession);
  // The loop runs only when both levels opened, and stops at the first port failure; a module
  // without switches on the bus, or one that is not selectable, is not asked.
  for (size_t i = 1; !job.Result && i < entries.size(); ++i) {
    TFieldStructureEntry& entry = entries[i];
    if (!HasConfigSwitches(entry) || !entry.Selectable)
      continue;
    uint8_t state = 0, second = 0;
    TFieldJobResult entryResult = TryJobStep(EntryStep, [&] {
      return client.ReadConfigSwitchState(Interface, entry.Address, static_cast<uint16_t>(entry.ObjectCode),
                                          entry.Id, state, second);
    });
    if (!entryResult)
      entry.SwitchFlag = state == 0;
    // A module that does not answer is skipped: it keeps its flag.
    job.Result = UnforgivenResult(entryResult);
  }
  LeaveModuleService(client);
  return true;
}

} // namespace

TFieldJobResult TModuleSets::AssignAddresses(TFieldStructure& structure, bool preprogramming,
                                             const std::string& port) {
  TAssignAddressesArguments arguments{&structure, preprogramming};
  return RunFieldJob(*this, "ASSIGN ADDRESSES", AssignAddressesStep, &arguments, port);
}

TFieldJobResult TModuleSets::AssignDipSwitches(TFieldStructure& structure, const std::string& port) {
  return RunFieldJob(*this, "ASSIGN DIP-SWITCHES", AssignDipSwitchesStep, &structure, port);
}

TFieldJobResult TModuleSets::GetFieldDipSwitches(TFieldStructure& structure, const std::string& port) {
  // With no module that has switches on the bus the job does not run: 0 is returned without
  // touching the port, writing the log or telling the container about the link.
  if (structure.Entries.size() < 2 || std::none_of(structure.Entries.begin() + 1, structure.Entries.end(), HasConfigSwitches))
    return 0;
  return RunFieldJob(*this, "GET FIELD DIP-SWITCHES", GetFieldDipSwitchesStep, &structure, port);
}
