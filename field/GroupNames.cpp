// The sets' names as group names in the device that keeps them: the interface itself, or a
// module (a display) reached through it. Finding that device, reading the names into the
// project and writing them.
#include "field/FieldJobs.h"
#include "field/Module.h"
#include "field/ModelTypes.h"
#include "field/ModuleModels.h"
#include "field/ModuleSet.h"
#include "field/ModuleSets.h"
#include "shellcore/GlobalRecords.h"

namespace {

constexpr uint8_t Interface = TModbusClient::InterfaceUnit;
constexpr uint16_t WriteNameStep = 3;
constexpr uint16_t ReadNameStep = 3;

// The holder's session levels and name writes, directly at the interface or routed to the
// holding module.
class THolderLink {
public:
  THolderLink(TModbusClient& client, uint8_t holder, uint16_t objectCode)
      : Client(client), Holder(holder), ObjectCode(objectCode) {}

  bool IsInterface() const { return Holder == 0; }
  TCommResult AcceptedEnter() const { return IsInterface() ? fieldjob::InterfaceLevelOpen : fieldjob::ModuleLevelOpen; }
  TCommResult Service(bool enter) {
    return IsInterface() ? Client.ServiceSession(Interface, enter)
                         : Client.ModuleServiceSession(Interface, Holder, ObjectCode, enter);
  }
  TCommResult Configuration(bool enter) {
    return IsInterface() ? Client.ConfigurationSession(Interface, enter)
                         : Client.ModuleConfigurationSession(Interface, Holder, ObjectCode, enter);
  }
  TCommResult WriteName(const TModuleSet& set) {
    std::string name = CutSetName(set.GetName());
    return IsInterface() ? Client.WriteInterfaceGroupName(Interface, set.GetAddress(), name)
                         : Client.WriteDisplayGroupName(Interface, Holder, ObjectCode, set.GetAddress(), name);
  }
  TCommResult ReadName(uint8_t groupAddress, std::string& name) {
    constexpr size_t capacity = TModbusClient::MaxGroupNameUnits + 1;
    return IsInterface() ? Client.ReadInterfaceGroupName(Interface, groupAddress, name, capacity)
                         : Client.ReadDisplayGroupName(Interface, Holder, ObjectCode, groupAddress, name, capacity);
  }

private:
  TModbusClient& Client;
  uint8_t Holder;
  uint16_t ObjectCode;
};

// Reads the name the holder keeps for the set's address: empty when it keeps none.
TFieldJobResult ReadFieldName(THolderLink& holder, const TModuleSet& set, std::string& name) {
  return TryJobStep(ReadNameStep, [&] { return holder.ReadName(set.GetAddress(), name); });
}

// Reads the set's name from the holder into the set: a name that is empty or cannot be read is
// skipped (what is left of the result, UnforgivenResult), and the set keeps its own.
TFieldJobResult TakeFieldName(THolderLink& holder, TModuleSet& set) {
  std::string name;
  const TFieldJobResult result = ReadFieldName(holder, set, name);
  if (!result && !name.empty())
    set.SetName(name);
  return UnforgivenResult(result);
}

// Writes the project's own name. A stand-in is never written over a name the holder keeps:
// the holder's name, read first, becomes the set's; only where it reads back empty (the holder
// keeps no name for the set) is the stand-in written, and it is the set's own from then on. A
// name that cannot be read is left as the holder keeps it.
TFieldJobResult WriteOrTakeName(THolderLink& holder, TModuleSet& set) {
  const auto writeName = [&] { return TryJobStep(WriteNameStep, [&] { return holder.WriteName(set); }); };
  if (set.IsNameKnown())
    return writeName();
  std::string fieldName;
  const TFieldJobResult read = ReadFieldName(holder, set, fieldName);
  if (read)
    return UnforgivenResult(read);
  if (!fieldName.empty()) {
    set.SetName(fieldName);
    return 0;
  }
  if (set.GetName().empty())
    return 0;
  const TFieldJobResult written = writeName();
  if (!written)
    set.MarkNameKnown();
  return written;
}

bool GetFieldGroupNamesStep(TCommThread& thread, void* context) {
  auto& job = *static_cast<TFieldJobContext*>(context);
  TModuleSets& project = *job.Container;
  THolderLink holder(thread.Client, project.GroupNamesHolder, static_cast<uint16_t>(project.GroupNamesObjectCode));
  job.Result = TryJobStep(1, [&] { return holder.Service(true); }, holder.AcceptedEnter());
  if (!job.Result)
    job.Result = TryJobStep(2, [&] { return holder.Configuration(true); }, holder.AcceptedEnter());
  if (!job.Result) {
    TReadLock lock(project.GetLock());
    for (const auto& set : project.GetSets()) {
      job.Result = TakeFieldName(holder, *set);
      if (job.Result)
        break;
    }
  }
  LeaveLevel([&] { return holder.Service(false); });
  return true;
}

} // namespace

bool TModuleSets::FindGroupNamesHolder() {
  GroupNamesHolder = NoGroupNamesHolder;
  GroupNamesObjectCode = 0;
  if (InterfaceModel && (InterfaceModel->GetFeatureFlags() & feature::GroupNamesHolder)) {
    GroupNamesHolder = 0;
    return true;
  }
  TReadLock lock(GetLock());
  for (const auto& set : GetSets()) {
    TReadLock setLock(set->GetLock());
    for (const auto& module : set->GetModules())
      if (module->GetFeatureFlags() & feature::GroupNamesHolder) {
        GroupNamesHolder = set->GetAddress();
        GroupNamesObjectCode = static_cast<uint32_t>(module->GetObjectCode());
        return true;
      }
  }
  return false;
}

TFieldJobResult TModuleSets::ReadGroupNames() {
  if (GroupNamesHolder == NoGroupNamesHolder)
    return 0;
  return GetFieldGroupNames(global::Preferences().ComPort);
}

TFieldJobResult TModuleSets::GetFieldGroupNames(const std::string& port) {
  return RunFieldJob(*this, "GET FIELD GROUP NAMES", GetFieldGroupNamesStep, nullptr, port);
}

TFieldJobResult TModuleSets::WriteGroupNames(TModuleSet* set) {
  if (GroupNamesHolder == NoGroupNamesHolder)
    return 0;
  TCommThread* thread = GetCommThread();
  if (!thread)
    return MakeFieldJobResult(1, commresult::NotOpen);
  THolderLink holder(thread->Client, GroupNamesHolder, static_cast<uint16_t>(GroupNamesObjectCode));
  TFieldJobResult result = TryJobStep(1, [&] { return holder.Service(true); }, holder.AcceptedEnter());
  if (!result)
    result = TryJobStep(2, [&] { return holder.Configuration(true); }, holder.AcceptedEnter());
  if (!result && set) {
    result = WriteOrTakeName(holder, *set);
  } else if (!result) {
    TReadLock lock(GetLock());
    for (const auto& each : GetSets()) {
      result = WriteOrTakeName(holder, *each);
      if (result)
        break;
    }
  }
  LeaveLevel([&] { return holder.Service(false); });
  return result;
}
