// Field links: GET FIELD LINKS reads the interface's link table, ImportFieldLinks rebuilds the
// project's links from it, LINK MODULES programs the field, TEST LINK fires a link.
#include "field/FieldJobs.h"
#include "field/FieldLinks.h"
#include "field/LinkOwners.h"
#include "field/ModelTypes.h"
#include "field/Module.h"
#include "field/ModuleSet.h"
#include "field/ModuleSets.h"
#include "field/ModulesLink.h"
#include "field/Variable.h"
#include "platform/Clock.h"

#include <string>

namespace {

constexpr uint8_t Interface = TModbusClient::InterfaceUnit;
constexpr uint16_t ReadTableStep = 3;
// An interface without link support refuses the table: no use trying again.
constexpr TCommResult TableRefused = commresult::Exception | 1;
// What the interface answers for a module that is not there; a test without an action module
// fails with it at the action's first step, before anything is sent to it.
constexpr TCommResult NoSuchModule = commresult::Exception | 11;
// The modules store the new link before the levels may be left.
constexpr uint32_t LinkSettleMs = 1000;
// The trigger is ready for the test only a moment after both were prepared.
constexpr uint32_t TestSettleMs = 150;

uint64_t GetId(const uint8_t* bytes) {
  uint64_t id = 0;
  for (int i = 0; i < 8; ++i)
    id = id << 8 | bytes[i];
  return id;
}

// ---- GET FIELD LINKS ----

TFieldJobResult ReadFieldLinks(TModbusClient& client, TFieldLinkTable& table) {
  std::vector<uint8_t> bytes(LinkTableCapacity);
  size_t count = 0;
  TFieldJobResult result = EnterInterfaceLevels(client, &TModbusClient::DiagnosticSession);
  if (!result) {
    TCommResult read = commresult::Success;
    // A refusal ends the tries as a success would; the result still tells it.
    SendWithRetries([&] {
      read = client.ReadLinkTable(Interface, bytes.data(), bytes.size(), count);
      return read == TableRefused ? commresult::Success : read;
    });
    result = read ? MakeFieldJobResult(ReadTableStep, read) : 0;
  }
  LeaveInterfaceService(client);
  if (!result)
    table.Records = DecodeLinkTable(bytes.data(), count);
  return result;
}

bool GetFieldLinksStep(TCommThread& thread, void* context) {
  auto& job = *static_cast<TFieldJobContext*>(context);
  job.Result = ReadFieldLinks(thread.Client, *static_cast<TFieldLinkTable*>(job.Arguments));
  return true;
}

// ---- Resolving a link's endpoints ----

// A variable the module has and whose value is valid or edited offline; null otherwise.
const TVariable* CountingVariable(const TModule& module, const std::string& name) {
  const TVariable* variable = module.FindVariable(name);
  return variable && variable->CountsAsValid() ? variable : nullptr;
}

void ResolveTriggerSide(TModulesLink& link);

// Whether a trigger index is one of the events of the trigger's type; true for a type whose
// events the read-back does not count.
bool IsTriggerEvent(int32_t type, int32_t index) {
  auto within = [index](int32_t low, int32_t high) { return index >= low && index <= high; };
  switch (type) {
  case 22: case 23: case 24: case 25: case 29: return within(1, 3);
  case 33: case 37: return within(1, 4);
  case 1000: case 1001: case 1010: return within(20, 30);
  case 1002: case 1003: return within(20, 33);
  case 1011: return index == 1 || within(20, 30);
  default: return !IsMeterModelType(type) || index == 1;
  }
}

// Whether the register that a map position holds is one of the trigger's own events.
bool HoldsTriggerEvent(const TModulesLink& link, uint16_t address) {
  if (!link.Trigger)
    return false;
  TModulesLink probe = link;
  probe.TriggerAddress = address;
  probe.TriggerIndex = 0;
  ResolveTriggerSide(probe);
  return IsTriggerEvent(link.Trigger->GetModelType(), probe.TriggerIndex);
}

// The map position of the action module that holds the link: among the readable ones, the
// first that holds one of the trigger's own events and that neither another link of the
// project holds nor another meter's load shedding seems to; failing that, the first that holds
// the trigger's event, then the first that holds a register no other link holds, then the first
// readable one. Its value is the trigger address, its number the action index.
void FindMapPosition(TModulesLink& link, const std::vector<std::string>& names) {
  int bestRank = -1;
  for (size_t i = 0; i < names.size(); ++i) {
    const TVariable* position = CountingVariable(*link.Action, names[i]);
    if (!position)
      continue;
    const auto address = static_cast<uint16_t>(position->GetUnsigned(~0u));
    // A position holding 0 holds no register.
    const bool free = address != 0 && !linkowners::LinkOnMapPosition(*link.Action, names[i], &link);
    const bool own = free && HoldsTriggerEvent(link, address);
    // Every meter's first event is one register, so the values alone do not tell another
    // meter's load shedding from a link of this trigger: such a position comes after.
    const int rank = own ? (linkowners::SeemsLoadShedding(*link.Action, names[i], link.Trigger) ? 2 : 3) : free ? 1 : 0;
    if (rank > bestRank) {
      bestRank = rank;
      link.TriggerAddress = address;
      link.ActionIndex = static_cast<int32_t>(i + 1);
    }
  }
}

void ResolveActionSide(TModulesLink& link) {
  const TModule& action = *link.Action;
  switch (action.GetModelType()) {
  case 22:
    FindMapPosition(link, {"Map position 1", "Map position 2", "Map position 3"});
    break;
  case 30:
    FindMapPosition(link, {"Map position 1", "Map position 2"});
    break;
  case 31:
  case 32:
  case 33:
    FindMapPosition(link, {"Map position Open", "Map position Close"});
    if (link.TriggerAddress == 0)
      break;
    // An automation switched to 0 names the command the link drives; Close wins.
    if (const TVariable* open = CountingVariable(action, "Automation Open"); open && open->GetUnsigned(~0u) == 0)
      link.ActionIndex = 4;
    if (const TVariable* close = CountingVariable(action, "Automation Close"); close && close->GetUnsigned(~0u) == 0)
      link.ActionIndex = 3;
    break;
  default:
    break;
  }
}

// The trigger index of the trigger address counted from a named variable's register; left
// as it is when the module lacks the variable.
void IndexFrom(TModulesLink& link, const char* name, int32_t base) {
  if (const TVariable* variable = link.Trigger->FindVariable(name))
    link.TriggerIndex = static_cast<int32_t>(link.TriggerAddress) -
                        static_cast<int32_t>(variable->GetDefinition().Register) + base;
}

bool Within(int32_t value, int32_t low, int32_t high) { return value >= low && value <= high; }

void EventRule(TModulesLink& link) { IndexFrom(link, "Event 1", 1); }

void BreakerRule(TModulesLink& link) {
  if (Within(link.TriggerIndex, 1, 11))
    return;
  IndexFrom(link, "Opened", 20);
  if (!Within(link.TriggerIndex, 20, 22))
    IndexFrom(link, "pAlarm OvLoad", 23);
  if (!Within(link.TriggerIndex, 20, 24))
    IndexFrom(link, "Alarm OvTemp", 25);
  if (!Within(link.TriggerIndex, 20, 25))
    IndexFrom(link, "Tripped OvLoad", 26);
}

void EarthLeakageRule(TModulesLink& link) {
  if (Within(link.TriggerIndex, 1, 30))
    return;
  IndexFrom(link, "pAlarm EaLk", 31);
  if (!Within(link.TriggerIndex, 31, 32))
    IndexFrom(link, "Tripped EaLk", 33);
}

void ResolveTriggerSide(TModulesLink& link) {
  switch (link.Trigger->GetModelType()) {
  case 22:
    IndexFrom(link, "Input 1", 1);
    break;
  case 23:
  case 29:
    IndexFrom(link, "Opened", 1);
    break;
  case 24:
    IndexFrom(link, "Draw-out", 1);
    break;
  case 25:
    IndexFrom(link, "Discharged", 1);
    break;
  case 33:
  case 37:
    IndexFrom(link, "Contact 1", 1);
    break;
  case 35:
  case 36:
  case 44:
  case 49:
  case 50:
  case 51:
  case 52:
  case 53:
  case 54:
    EventRule(link);
    break;
  case 1000:
  case 1001:
  case 1010:
    BreakerRule(link);
    break;
  case 1002:
  case 1003:
    BreakerRule(link);
    EarthLeakageRule(link);
    break;
  case 1011:
    EventRule(link);
    BreakerRule(link);
    break;
  default:
    break;
  }
}

// ---- LINK MODULES and TEST LINK ----

// How a module is addressed in the field; a missing one by nothing and an id of all ones.
struct TLinkSide {
  uint8_t GroupAddress = 0;
  uint16_t ObjectCode = 0;
  uint64_t Id = TFieldLinkRecord::EmptyId;
};

TLinkSide LinkSideOf(const TModule* module) {
  TLinkSide side;
  if (!module)
    return side;
  side.GroupAddress = module->RotaryAddress ? module->RotaryAddress : module->GetSetAddress();
  side.ObjectCode = static_cast<uint16_t>(module->GetObjectCode());
  side.Id = module->Id;
  return side;
}

TFieldJobResult ProgramLink(TModbusClient& client, const TLinkSide& trigger, const TLinkSide& action, int32_t mode) {
  TFieldJobResult result = 0;
  if (mode != TModuleSets::lmEndProgramming) {
    result = EnterModuleLevels(client, &TModbusClient::ModuleConfigurationSession);
    // Programming that runs already answers as an open level does; its failure counts as
    // the configuration level's.
    if (!result)
      result = TryJobStep(2, [&] { return client.StartLinkProgramming(Interface); }, fieldjob::ModuleLevelOpen);
    if (!result && (mode == TModuleSets::lmLink || mode == TModuleSets::lmUnlink))
      result = TryJobStep(3, [&] {
        return client.LinkModulesRequest(Interface, trigger.GroupAddress, trigger.ObjectCode, trigger.Id,
                                         action.GroupAddress, action.ObjectCode, action.Id,
                                         mode == TModuleSets::lmLink);
      });
  }
  // Push-and-link programming stays started, with its levels open, until the call that ends it.
  if (mode != TModuleSets::lmStartProgramming) {
    platform::SleepMs(LinkSettleMs);
    LeaveModuleService(client);
  }
  return result;
}

// Steps `firstStep` to `firstStep` + 2 on one module: its service and factory levels, then
// the preparation for the test.
TFieldJobResult PrepareLinkTest(TModbusClient& client, const TModule& module, uint16_t firstStep) {
  uint8_t group = module.GetSetAddress();
  auto objectCode = static_cast<uint16_t>(module.GetObjectCode());
  TFieldJobResult result =
      EnterModuleLevels(client, &TModbusClient::ModuleFactorySession, group, objectCode, firstStep);
  if (!result)
    result = TryJobStep(firstStep + 2, [&] { return client.LinkTest(Interface, group, objectCode, 0); });
  return result;
}

} // namespace

std::vector<TFieldLinkRecord> DecodeLinkTable(const uint8_t* table, size_t count) {
  std::vector<TFieldLinkRecord> records;
  for (size_t at = 0; at + LinkRecordSize <= count; at += LinkRecordSize) {
    TFieldLinkRecord record;
    record.Id1 = GetId(table + at);
    record.Id2 = GetId(table + at + 8);
    record.EmptySlot = record.Id1 == TFieldLinkRecord::EmptyId || record.Id2 == TFieldLinkRecord::EmptyId;
    records.push_back(record);
  }
  return records;
}

void ResolveLinkEndpoints(TModulesLink& link) {
  link.TriggerIndex = 0;
  link.ActionIndex = 0;
  link.TriggerAddress = 0;
  if (link.Action)
    ResolveActionSide(link);
  if (link.Trigger && link.TriggerAddress != 0)
    ResolveTriggerSide(link);
}

TFieldJobResult TModuleSets::GetFieldLinks(TFieldLinkTable& table, const std::string& port) {
  TFieldJobResult result = RunFieldJob(*this, "GET FIELD LINKS", GetFieldLinksStep, &table, port);
  FieldLinksReadable.store(result == 0);
  return result;
}

uint32_t TModuleSets::ImportFieldLinks(const TFieldLinkTable& table) {
  ClearLinks();
  for (const TFieldLinkRecord& record : table.Records) {
    if (record.EmptySlot)
      continue;
    TModule* first = FindModuleById(record.Id1);
    TModule* second = FindModuleById(record.Id2);
    auto link = std::make_unique<TModulesLink>();
    bool firstTriggers = first && first->CanBeTrigger(second, false);
    link->Trigger = firstTriggers ? first : second;
    link->Action = firstTriggers ? second : first;
    TModulesLink* added = AddLink(std::move(link));
    ResolveLinkEndpoints(*added);
    added->DrivesAction = true;
  }
  // A table that could not be read leaves the project without the installation's links.
  LinksKnown = FieldLinksReadable.load();
  Modified = true;
  return table.Count();
}

TFieldJobResult TModuleSets::LinkModules(const TModule* trigger, const TModule* action, int32_t mode,
                                         const std::string& port) {
  TLinkSide triggerSide = LinkSideOf(trigger), actionSide = LinkSideOf(action);
  return RunOnCallingThread(*this, "LINK MODULES", port, [&](TModbusClient& client) {
    return ProgramLink(client, triggerSide, actionSide, mode);
  });
}

TFieldJobResult TModuleSets::TestLink(const TModule* trigger, const TModule* action, uint16_t triggerAddress,
                                      const std::string& port) {
  return RunOnCallingThread(*this, "TEST LINK", port, [&](TModbusClient& client) {
    if (!trigger)
      return MakeFieldJobResult(1, NoSuchModule);
    TFieldJobResult result = PrepareLinkTest(client, *trigger, 1);
    if (!result)
      result = action ? PrepareLinkTest(client, *action, 4) : MakeFieldJobResult(4, NoSuchModule);
    if (!result) {
      platform::SleepMs(TestSettleMs);
      result = TryJobStep(7, [&] {
        return client.LinkTest(Interface, trigger->GetSetAddress(), static_cast<uint16_t>(trigger->GetObjectCode()),
                               triggerAddress);
      });
    }
    LeaveModuleService(client);
    return result;
  });
}
