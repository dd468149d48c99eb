// Replies on the serial line: every request of the Modbus client, each answered with a frame
// of the fuzzer's choosing, with the client's checks, the interface's paged tables, routed
// replies, version records and group names. The paged tables read are decoded as the field
// jobs decode them.
#include "field/FieldLinks.h"
#include "field/FieldStructure.h"
#include "field/comm/CommLog.h"
#include "field/comm/ModbusClient.h"
#include "fuzz/FakeSerialPort.h"
#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <filesystem>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>
#include <vector>

namespace {

// One request of the client, its parameters taken from the input.
void RunRequest(TModbusClient& client, FuzzedDataProvider& in) {
  // Every request goes to the interface's own unit; group, objectCode and id vary.
  constexpr uint8_t interface = TModbusClient::InterfaceUnit;
  // The parameters are consumed even in cases that don't use them. The fake port draws replies
  // from the same provider at each write, so request parameters and replies interleave in the
  // input.
  const uint8_t group = in.ConsumeIntegral<uint8_t>();
  const uint16_t objectCode = in.ConsumeIntegral<uint16_t>();
  const uint64_t id = in.ConsumeIntegral<uint64_t>();
  const bool flag = in.ConsumeBool();
  uint8_t bits[32] = {};
  // Sized for the largest counts drawn below: 256 bits fit in 32 bytes, up to 125 registers, up to
  // 9 version numbers.
  uint16_t words[125] = {};
  uint32_t versions[9] = {};
  size_t versionCount = in.ConsumeIntegralInRange<size_t>(0, 9);
  std::string name;
  uint8_t state = 0, second = 0;
  // 28 choices: cases 0 to 26, and 27 falls to the default.
  switch (in.ConsumeIntegralInRange<int>(0, 27)) {
  case 0: client.ReadBits(group, flag ? 1 : 2, objectCode, in.ConsumeIntegralInRange<uint16_t>(1, 256), bits); break;
  case 1: client.ReadRegisters(group, flag ? 3 : 4, objectCode, in.ConsumeIntegralInRange<uint16_t>(1, 125), words); break;
  case 2: client.ReadExceptionStatus(group, state); break;
  case 3: client.WriteCoils(group, flag ? 5 : 15, objectCode, in.ConsumeIntegralInRange<uint16_t>(1, 256), bits); break;
  case 4: client.WriteRegisters(group, flag ? 6 : 16, objectCode, in.ConsumeIntegralInRange<uint16_t>(1, 123), words); break;
  case 5: client.ServiceSession(interface, flag); break;
  case 6: client.PrivateSession(interface, flag); break;
  case 7: {
    // The buffer has the table's full capacity and count tells how much was filled. Only a
    // successful read is decoded, as the field jobs do it.
    std::vector<uint8_t> table(ConfigurationTableCapacity);
    size_t count = 0;
    if (client.ReadConfigurationTable(interface, table.data(), table.size(), count) == commresult::Success) {
      std::vector<TFieldStructureEntry> entries;
      if (DecodeConfigurationTable(table.data(), count, entries) == commresult::Success)
        ArrangeFieldEntries(entries);
    }
    break;
  }
  case 8: {
    std::vector<uint8_t> table(LinkTableCapacity);
    size_t count = 0;
    if (client.ReadLinkTable(interface, table.data(), table.size(), count) == commresult::Success)
      DecodeLinkTable(table.data(), count);
    break;
  }
  case 9: {
    uint16_t code = 0;
    client.ReadInterfaceObjectCode(interface, code);
    break;
  }
  case 10:
  case 11: {
    // The parity of versionCount picks the read: 3 reads the interface's versions and 4 the
    // module's, so cases 10 and 11 behave the same.
    TCommResult result = versionCount % 2 ? client.ReadInterfaceVersions(interface, versions, versionCount)
                                          : client.ReadModuleVersions(interface, group, objectCode, versions, versionCount);
    if (result == commresult::Success) {
      TFieldStructureEntry entry;
      SetEntryVersions(entry, versions, versionCount);
    }
    break;
  }
  case 12: client.AssignInterfaceAddress(interface, group); break;
  case 13: client.ReadInterfaceGroupName(interface, group, name, TModbusClient::MaxGroupNameUnits + 1); break;
  case 14: client.WriteInterfaceGroupName(interface, group, in.ConsumeRandomLengthString(40)); break;
  case 15: client.ReadDisplayGroupName(interface, group, objectCode, in.ConsumeIntegral<uint8_t>(), name,
                                       TModbusClient::MaxGroupNameUnits + 1); break;
  case 16: client.WriteDisplayGroupName(interface, group, objectCode, in.ConsumeIntegral<uint8_t>(),
                                        in.ConsumeRandomLengthString(40)); break;
  case 17: {
    // A routed request always carries at least its inner function code.
    std::vector<uint8_t> inner = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(1, 260));
    // ConsumeBytes can return nothing once the input is used up, even though at least 1 byte was
    // asked for, so the size is raised to one.
    inner.resize(std::max<size_t>(inner.size(), 1));
    uint8_t reply[TModbusClient::ReceiveBufferSize];
    int replyLength = in.ConsumeIntegralInRange<int>(-1, 255);
    // With flag set, group and objectCode go out as zero; otherwise the drawn values are used.
    client.RoutedRequest(interface, flag ? 0 : group, flag ? 0 : objectCode, inner.data(), inner.size(), reply,
                         sizeof reply, replyLength);
    break;
  }
  case 18: client.ModuleServiceSession(interface, group, objectCode, flag); break;
  case 19: client.ModuleFactorySession(interface, group, objectCode, flag); break;
  case 20: client.ModuleConfigurationSession(interface, flag ? 0 : group, flag ? 0 : objectCode, true); break;
  case 21: client.SetModuleDiagnosticLed(interface, group, objectCode, flag); break;
  case 22: client.AssignModuleAddress(interface, id, group); break;
  case 23: client.AssignModuleConfiguration(interface, id, group); break;
  case 24: client.LinkTest(interface, group, objectCode, in.ConsumeIntegral<uint16_t>()); break;
  case 25: client.StartLinkProgramming(interface); break;
  case 26: client.LinkModulesRequest(interface, group, objectCode, id, in.ConsumeIntegral<uint8_t>(),
                                     in.ConsumeIntegral<uint16_t>(), in.ConsumeIntegral<uint64_t>(), flag); break;
  default: client.ReadConfigSwitchState(interface, group, objectCode, id, state, second); break;
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Static so that it outlives every input. It is installed before anything reads ticks, so every
  // sleep and time-out advances Tick at once.
  static fuzzsupport::TInstantClock clock;
  platform::SetClock(&clock);
  fuzzsupport::InstallProcessObjects();
  // Every line is still formatted, but the log file of this clock's fixed time is the null
  // device, so a long run fills no disk.
  CommLogConfigure(fuzzsupport::ScratchDir(), true);
  // The link carries the log file name this fixed clock produces, so the comm log writes into
  // /dev/null. It is made once, since the scratch folder is new for each process.
  std::filesystem::create_symlink("/dev/null", std::filesystem::path(fuzzsupport::ScratchDir()) /
                                                   "OvraCfg_comm_20250425-0931.log");
  return 0;
}

// Each input gets a fresh client on the fake port.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  fakeport::SetReplySource(&in);
  TModbusClient client;
  client.SetPort("fuzz");
  client.Open();
  // At most 16 requests per input, stopping early once the input is used up.
  for (int i = 0; i < 16 && in.remaining_bytes() > 0; ++i)
    RunRequest(client, in);
  // Reset before the provider goes out of scope, so the port keeps no pointer to it.
  fakeport::SetReplySource(nullptr);
  return 0;
}
