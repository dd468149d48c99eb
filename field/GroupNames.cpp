// Writing the sets' names as group names into the device that keeps them: the interface
// itself, or a module (a display) reached through it.
#include "field/FieldJobs.h"
#include "field/ModuleSet.h"
#include "field/ModuleSets.h"

namespace {

constexpr uint8_t Interface = TModbusClient::InterfaceUnit;
constexpr uint16_t WriteNameStep = 3;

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

private:
  TModbusClient& Client;
  uint8_t Holder;
  uint16_t ObjectCode;
};

} // namespace

TFieldJobResult TModuleSets::WriteGroupNames(const TModuleSet* set) {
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
    result = TryJobStep(WriteNameStep, [&] { return holder.WriteName(*set); });
  } else if (!result) {
    TReadLock lock(GetLock());
    for (const auto& each : GetSets()) {
      result = TryJobStep(WriteNameStep, [&] { return holder.WriteName(*each); });
      if (result)
        break;
    }
  }
  LeaveLevel([&] { return holder.Service(false); });
  return result;
}
