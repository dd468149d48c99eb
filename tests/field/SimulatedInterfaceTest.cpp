// The interface requests end to end against the simulated interface and its modules on a
// pseudo-terminal: sessions and their access codes, paged tables, routed and by-id requests,
// the faults the interface and its modules can show, the log and the gaps between requests.
#include "tests/field/InterfaceLink.h"

#include "tests/support/FakeClock.h"
#include "tools/fieldsim/SimInterface.h"

#include <gmock/gmock.h>

using fieldsim::TBytes;
using fieldsim::TFault;
using fieldsim::TFaultKind;
using testsupport::TInterfaceLink;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

constexpr uint8_t Unit = TModbusClient::InterfaceUnit;
// The sample installation: two universal modules (state, command) in set 1, display in set 2.
constexpr uint16_t StateModule = 0x4201;
constexpr uint64_t StateModuleId = 0x10101;
constexpr uint16_t Universal = 0x420A;
constexpr uint64_t UniversalId = 0x10102;
constexpr uint16_t Display = 0x4003;

// Each test calls Start first, with the sample installation or a changed copy of it. Start puts
// the simulated interface on the link's Simulator and connects, and TearDown undoes this in the
// reverse order.
class SimulatedInterface : public TInterfaceLink {
protected:
  // The gaps after failures are slept on a fake clock, so they cost no time.
  void Start(fieldsim::TSimInstallation installation = fieldsim::SampleInstallation()) {
    Interface = std::make_unique<fieldsim::TSimInterface>(Simulator, std::move(installation));
    Connect();
    // The guard is installed only after Connect, so Clock records just the sleeps of the test's
    // own requests. PagesAfterAFailureWaitOnlyBeforeTheFirst counts those sleeps in full.
    Guard = std::make_unique<testsupport::TClockGuard>(Clock);
  }
  void TearDown() override {
    // The clock guard goes first. The simulated interface is destroyed only after the link's own
    // teardown has run.
    Guard.reset();
    TInterfaceLink::TearDown();
    Interface.reset();
  }
  // Reads or changes the model while the front may be answering.
  template <typename F> auto WithModel(F f) {
    // The lock lives until f returns. The auto return type copies f's result, so nothing that
    // points into the installation is used after the lock is released.
    auto lock = Simulator.Lock();
    return f(Interface->Installation());
  }
  std::vector<uint8_t> PagesAsked() const {
    std::vector<uint8_t> pages;
    // Only 4-byte requests with function 104 count as page requests. Their last byte is the page
    // asked for, which gives 1, 2, 3 for a three-page table.
    for (const TBytes& pdu : RequestPdus())
      if (pdu.size() == 4 && pdu[0] == 104)
        pages.push_back(pdu[3]);
    return pages;
  }
  // Enters service and then the given level of the interface.
  void EnterInterface(TCommResult (TModbusClient::*level)(uint8_t, bool)) {
    ASSERT_EQ(Client.ServiceSession(Unit, true), 0);
    ASSERT_EQ((Client.*level)(Unit, true), 0);
  }

  std::unique_ptr<fieldsim::TSimInterface> Interface;
  testsupport::TFakeClock Clock;
  std::unique_ptr<testsupport::TClockGuard> Guard;
};

TEST_F(SimulatedInterface, LevelsOpenOnTopOfServiceAndCloseWithIt) {
  Start();
  uint16_t code = 0;
  // Without the service level, diagnostic is refused with 0x0304. The object-code read gets the
  // same code at the end, because leaving service has closed diagnostic too.
  EXPECT_EQ(Client.DiagnosticSession(Unit, true), 0x0304);
  EXPECT_EQ(Client.ServiceSession(Unit, true), 0);
  // Entering a level that is already open has its own result, 0x0310.
  EXPECT_EQ(Client.ServiceSession(Unit, true), 0x0310);
  EXPECT_EQ(Client.DiagnosticSession(Unit, true), 0);
  EXPECT_EQ(Client.ReadInterfaceObjectCode(Unit, code), 0);
  EXPECT_EQ(code, 0x4001);
  EXPECT_EQ(Client.ServiceSession(Unit, false), 0);
  EXPECT_EQ(Client.ReadInterfaceObjectCode(Unit, code), 0x0304);
}

TEST_F(SimulatedInterface, PrivateLevelTakesOnlyItsAccessCode) {
  fieldsim::TSimInstallation installation = fieldsim::SampleInstallation();
  installation.PrivateAccessCode = "ZZ99";
  Start(installation);
  ASSERT_EQ(Client.ServiceSession(Unit, true), 0);
  // The client's default private access code is not ZZ99, so this gives 0x0303. After BuiltInKeys
  // is given the same code, the same request succeeds.
  EXPECT_EQ(Client.PrivateSession(Unit, true), 0x0303);
  BuiltInKeys().PrivateAccessCode = "ZZ99";
  EXPECT_EQ(Client.PrivateSession(Unit, true), 0);
}

TEST_F(SimulatedInterface, InterfaceAddressIsAssignedInThePrivateLevel) {
  Start();
  // Outside the private level the assignment is refused with 0x0304, and the address does not
  // change.
  EXPECT_EQ(Client.AssignInterfaceAddress(Unit, 12), 0x0304);
  EnterInterface(&TModbusClient::PrivateSession);
  EXPECT_EQ(Client.AssignInterfaceAddress(Unit, 12), 0);
  EXPECT_EQ(WithModel([](auto& m) { return m.Interface.Address; }), 12);
  // The alarm registers now answer at the new address.
  uint16_t alarms[100];
  EXPECT_EQ(Client.ReadRegisters(12, 4, 0x2500, 100, alarms), 0);
}

TEST_F(SimulatedInterface, ConfigurationTableIsReadPageByPage) {
  fieldsim::TSimInstallation installation = fieldsim::SampleInstallation();
  installation.Interface.PageWords = 15; // 4 records of 20 bytes: 3 pages
  // The table is encoded from the same installation the interface serves, so the bytes read must
  // equal it exactly.
  TBytes table = fieldsim::EncodeConfigurationTable(installation);
  Start(installation);
  EnterInterface(&TModbusClient::DiagnosticSession);
  // Clearing after entering the levels leaves only the table's requests for PagesAsked to find.
  Simulator.ClearRequests();
  uint8_t buffer[8192];
  size_t count = 0;
  ASSERT_EQ(Client.ReadConfigurationTable(Unit, buffer, sizeof buffer, count), 0);
  EXPECT_EQ(TBytes(buffer, buffer + count), table);
  EXPECT_THAT(PagesAsked(), ElementsAre(1, 2, 3));
}

TEST_F(SimulatedInterface, ALinkTableOfOnePageEndsAfterIt) {
  Start();
  EnterInterface(&TModbusClient::DiagnosticSession);
  Simulator.ClearRequests();
  uint8_t buffer[8192];
  size_t count = 0;
  ASSERT_EQ(Client.ReadLinkTable(Unit, buffer, sizeof buffer, count), 0);
  EXPECT_EQ(TBytes(buffer, buffer + count), fieldsim::EncodeLinkTable(fieldsim::SampleInstallation()));
  EXPECT_THAT(PagesAsked(), ElementsAre(1));
}

struct TPageFaultCase {
  const char* Name;
  TFault Fault;
  TCommResult Expected;
};

// gtest prints a parameter with this PrintTo, so a failing case shows its name instead of raw
// bytes.
void PrintTo(const TPageFaultCase& c, std::ostream* out) { *out << c.Name; }

class PagedReadFault : public SimulatedInterface, public ::testing::WithParamInterface<TPageFaultCase> {};

// Pages of 10 words: 80 bytes of table in 4 pages.
TEST_P(PagedReadFault, EndsTheReadAndARetryStartsFromPageOne) {
  fieldsim::TSimInstallation installation = fieldsim::SampleInstallation();
  installation.Interface.PageWords = 10;
  TBytes table = fieldsim::EncodeConfigurationTable(installation);
  Start(installation);
  EnterInterface(&TModbusClient::DiagnosticSession);
  Simulator.QueueFault(GetParam().Fault);
  Simulator.ClearRequests();
  uint8_t buffer[8192];
  size_t count = 0;
  EXPECT_EQ(Client.ReadConfigurationTable(Unit, buffer, sizeof buffer, count), GetParam().Expected);
  EXPECT_THAT(PagesAsked(), ElementsAre(1, 2, 3));
  Simulator.ClearRequests();
  ASSERT_EQ(Client.ReadConfigurationTable(Unit, buffer, sizeof buffer, count), 0);
  EXPECT_EQ(TBytes(buffer, buffer + count), table);
  EXPECT_THAT(PagesAsked(), ElementsAre(1, 2, 3, 4));
}

// An exception n from the interface comes back as 0x03nn, so exception 4 gives 0x0304. A status
// other than 1 gives 0x0403, a page that is not echoed gives 0x0404, and a bad CRC gives 0x0202.
const TPageFaultCase pageFaults[] = {
    {"StatusNot1", {TFaultKind::PageStatus, 0, {104, 41, 0, 3}}, 0x0403},
    {"PageNotEchoed", {TFaultKind::PageEcho, 2, {104, 41, 0, 3}}, 0x0404},
    {"Refused", {TFaultKind::Exception, 4, {104, 41, 0, 3}}, 0x0304},
    {"BadCrc", {TFaultKind::BadCrc, 0, {104, 41, 0, 3}}, 0x0202},
};

// The generator names each case after its Name, so results read like
// Cases/PagedReadFault.EndsTheReadAndARetryStartsFromPageOne/BadCrc.
INSTANTIATE_TEST_SUITE_P(Cases, PagedReadFault, ::testing::ValuesIn(pageFaults),
                         [](const auto& info) { return info.param.Name; });

TEST_F(SimulatedInterface, TableLargerThanTheBufferIsRefused) {
  fieldsim::TSimInstallation installation = fieldsim::SampleInstallation();
  installation.Interface.PageWords = 10;
  Start(installation);
  EnterInterface(&TModbusClient::DiagnosticSession);
  // Pages of 20 bytes: the fourth would not fit into 70.
  uint8_t buffer[80];
  // The 0xEE fill shows whether anything past the pages that fit was written.
  std::fill(std::begin(buffer), std::end(buffer), 0xEE);
  size_t count = 0;
  // Only 70 of the 80 bytes are offered: 60 bytes fit after three pages, and a fourth page would
  // need 80. The read fails with 0x0204, keeps count at 60, and leaves buffer[60] untouched.
  EXPECT_EQ(Client.ReadConfigurationTable(Unit, buffer, 70, count), 0x0204);
  EXPECT_EQ(count, 60u);
  EXPECT_EQ(buffer[60], 0xEE);
}

TEST_F(SimulatedInterface, ShortTableArrivesAsAWellFormedRead) {
  Start();
  EnterInterface(&TModbusClient::DiagnosticSession);
  Simulator.QueueFault({TFaultKind::ShortTable, 3, {104, 41}});
  uint8_t buffer[8192];
  size_t count = 0;
  ASSERT_EQ(Client.ReadConfigurationTable(Unit, buffer, sizeof buffer, count), 0);
  // The shortened table still ends with result 0, and only the count shows the 6 missing bytes.
  EXPECT_EQ(count, fieldsim::EncodeConfigurationTable(fieldsim::SampleInstallation()).size() - 6);
}

TEST_F(SimulatedInterface, InterfaceWithoutLinkTableRefusesIt) {
  fieldsim::TSimInstallation installation = fieldsim::SampleInstallation();
  installation.Interface.HasLinkTable = false;
  Start(installation);
  EnterInterface(&TModbusClient::DiagnosticSession);
  uint8_t buffer[8192];
  size_t count = 0;
  // An interface without a link table refuses the read with 0x0301.
  EXPECT_EQ(Client.ReadLinkTable(Unit, buffer, sizeof buffer, count), 0x0301);
}

TEST_F(SimulatedInterface, ModuleRequestsNeedTheModulesLevels) {
  Start();
  uint32_t values[9];
  size_t count = 9;
  // Module requests made before that module's service level is open come back as 0x0504.
  EXPECT_EQ(Client.ReadModuleVersions(Unit, 1, StateModule, values, count), 0x0504);
  // Where a longer reply is due, the module's 2-byte exception is a reply of the wrong length.
  EXPECT_EQ(Client.SetModuleDiagnosticLed(Unit, 1, StateModule, true), 0x0401);
  EXPECT_EQ(Client.ModuleServiceSession(Unit, 1, StateModule, true), 0);
  EXPECT_EQ(Client.ModuleDiagnosticSession(Unit, 1, StateModule, true), 0);
  // Entering a module level that is already open gives 0x0510.
  EXPECT_EQ(Client.ModuleDiagnosticSession(Unit, 1, StateModule, true), 0x0510);
  EXPECT_EQ(Client.SetModuleDiagnosticLed(Unit, 1, StateModule, true), 0);
  // Modules[0] of the sample installation is the state module, the one whose LED was set.
  EXPECT_TRUE(WithModel([](auto& m) { return m.Modules[0].LedOn; }));
  // The other module of the set has its own levels.
  EXPECT_EQ(Client.ReadModuleVersions(Unit, 1, Universal, values, count), 0x0504);
}

TEST_F(SimulatedInterface, ModuleVersionsAreRoutedByGroupAndObjectCode) {
  Start();
  ASSERT_EQ(Client.ModuleServiceSession(Unit, 2, Display, true), 0);
  ASSERT_EQ(Client.ModuleDiagnosticSession(Unit, 2, Display, true), 0);
  uint32_t values[9] = {};
  size_t count = 9;
  ASSERT_EQ(Client.ReadModuleVersions(Unit, 2, Display, values, count), 0);
  // count goes in as the capacity of values (9) and comes back as the number filled (6).
  EXPECT_EQ(count, 6u);
  EXPECT_EQ(values[0], 0x01010000u);
  EXPECT_EQ(values[1], 0x030001u);
  EXPECT_EQ(values[3] >> 24, 2u);
}

TEST_F(SimulatedInterface, AbsentModuleIsRefusedByTheInterface) {
  Start();
  // Set 3 has no module, so the interface itself refuses with 0x030B.
  EXPECT_EQ(Client.ModuleServiceSession(Unit, 3, StateModule, true), 0x030B);
}

TEST_F(SimulatedInterface, ModuleExceptionsComeBackAs05xx) {
  Start();
  // Two faults are queued, each waiting for a request that matches its bytes.
  Simulator.QueueFault({TFaultKind::ModuleException, 16, {100, 0}});
  Simulator.QueueFault({TFaultKind::ModuleException, 2, {104, 5}, 2});
  EXPECT_EQ(Client.ModuleServiceSession(Unit, 0, 0, true), 0); // by id: the fault waits
  EXPECT_EQ(Client.ModuleServiceSession(Unit, 1, StateModule, true), 0x0510);
  ASSERT_EQ(Client.ModuleServiceSession(Unit, 2, Display, true), 0x0510); // the enter by id opened it
  ASSERT_EQ(Client.ModuleDiagnosticSession(Unit, 2, Display, true), 0);
  uint32_t values[9];
  size_t count = 9;
  // A module exception n comes back as 0x05nn, so the queued exception 2 gives 0x0502 on the
  // version read.
  EXPECT_EQ(Client.ReadModuleVersions(Unit, 2, Display, values, count), 0x0502);
}

TEST_F(SimulatedInterface, AddressesAndConfigurationsAreAssignedById) {
  Start();
  // Outside the configuration level the interface acknowledges but the module ignores it.
  ASSERT_EQ(Client.ModuleServiceSession(Unit, 0, 0, true), 0);
  ASSERT_EQ(Client.AssignModuleAddress(Unit, StateModuleId, 7), 0);
  // The acknowledged assignment has left the state module at its old address, 1.
  EXPECT_EQ(WithModel([](auto& m) { return m.Modules[0].Address; }), 1);
  ASSERT_EQ(Client.ModuleConfigurationSession(Unit, 0, 0, true), 0);
  ASSERT_EQ(Client.AssignModuleAddress(Unit, StateModuleId, 7), 0);
  ASSERT_EQ(Client.AssignModuleConfiguration(Unit, UniversalId, 5), 0);
  EXPECT_EQ(WithModel([](auto& m) { return m.Modules[0].Address; }), 7);
  EXPECT_EQ(WithModel([](auto& m) { return m.Modules[1].ConfigCode; }), 5);
  // The module now answers at its new address.
  uint16_t value = 0;
  // This read succeeds at address 7 only because the state module was moved there.
  EXPECT_EQ(Client.ReadRegisters(7, 3, 0x1003, 1, &value), 0);
  EXPECT_EQ(value, 3);
}

TEST_F(SimulatedInterface, ModulesOfASetShareItsAddress) {
  Start();
  uint16_t state = 9, command = 9;
  // Both modules of set 1 answer at address 1: the state module's registers and the command
  // module's are told apart by register address.
  EXPECT_EQ(Client.ReadRegisters(1, 3, 0x1001, 1, &state), 0);
  EXPECT_EQ(Client.ReadRegisters(1, 3, 0x1101, 1, &command), 0);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(command, 0);
  // No module of the set holds register 0x1200, so the read gets exception 2 as 0x0302.
  EXPECT_EQ(Client.ReadRegisters(1, 3, 0x1200, 1, &command), 0x0302);
}

TEST_F(SimulatedInterface, LinksAreProgrammedByIdAndReadFromTheTable) {
  Start();
  ASSERT_EQ(Client.ModuleServiceSession(Unit, 0, 0, true), 0);
  ASSERT_EQ(Client.ModuleConfigurationSession(Unit, 0, 0, true), 0);
  ASSERT_EQ(Client.StartLinkProgramming(Unit), 0);
  ASSERT_EQ(Client.LinkModulesRequest(Unit, 1, StateModule, StateModuleId, 1, Universal, UniversalId, false), 0);
  // 0x20101 is the id these requests give the display.
  ASSERT_EQ(Client.LinkModulesRequest(Unit, 1, Universal, UniversalId, 2, Display, 0x20101, true), 0);
  ASSERT_EQ(Client.ModuleServiceSession(Unit, 0, 0, false), 0);
  // Programming ended with the service level: this link is not taken.
  ASSERT_EQ(Client.LinkModulesRequest(Unit, 1, StateModule, StateModuleId, 2, Display, 0x20101, true), 0);

  EnterInterface(&TModbusClient::DiagnosticSession);
  uint8_t buffer[8192];
  size_t count = 0;
  ASSERT_EQ(Client.ReadLinkTable(Unit, buffer, sizeof buffer, count), 0);
  // The table is expected to hold only these two ids. The link requested after leaving service
  // adds nothing.
  TBytes expected;
  fieldsim::AppendId(expected, UniversalId);
  fieldsim::AppendId(expected, 0x20101);
  EXPECT_EQ(TBytes(buffer, buffer + count), expected);
}

TEST_F(SimulatedInterface, LinkTestNeedsTheFactoryLevel) {
  Start();
  ASSERT_EQ(Client.ModuleServiceSession(Unit, 1, StateModule, true), 0);
  EXPECT_EQ(Client.LinkTest(Unit, 1, StateModule, 0), 0x0401); // a 2-byte exception where 7 bytes were due
  ASSERT_EQ(Client.ModuleFactorySession(Unit, 1, StateModule, true), 0);
  EXPECT_EQ(Client.LinkTest(Unit, 1, StateModule, 0), 0);
  EXPECT_EQ(Client.LinkTest(Unit, 1, StateModule, 0x0103), 0);
  // The module keeps every link-test code it received, in the order they arrived.
  EXPECT_EQ(WithModel([](auto& m) { return m.Modules[0].LinkTests; }), (std::vector<uint16_t>{0, 0x0103}));
}

TEST_F(SimulatedInterface, SwitchStateIsReadInThePowerbusLevel) {
  Start();
  ASSERT_EQ(Client.ModuleServiceSession(Unit, 0, 0, true), 0);
  ASSERT_EQ(Client.ModulePowerbusSession(Unit, 0, 0, true), 0);
  uint8_t state = 9, second = 9;
  // The universal command module's switch reads 0 and the state module's reads 1. second is not
  // checked.
  ASSERT_EQ(Client.ReadConfigSwitchState(Unit, 1, Universal, UniversalId, state, second), 0);
  EXPECT_EQ(state, 0);
  ASSERT_EQ(Client.ReadConfigSwitchState(Unit, 1, StateModule, StateModuleId, state, second), 0);
  EXPECT_EQ(state, 1);
}

TEST_F(SimulatedInterface, GroupNamesAreKeptByTheInterface) {
  Start();
  EnterInterface(&TModbusClient::ConfigurationSession);
  std::string name;
  // The group name is read with 17 as its limit.
  ASSERT_EQ(Client.ReadInterfaceGroupName(Unit, 1, name, 17), 0);
  EXPECT_EQ(name, "Main board");
  // A name with non-ASCII letters must be read back exactly as it was written.
  ASSERT_EQ(Client.WriteInterfaceGroupName(Unit, 3, "Küche"), 0);
  ASSERT_EQ(Client.ReadInterfaceGroupName(Unit, 3, name, 17), 0);
  EXPECT_EQ(name, "Küche");
  // A group that has never been named reads back as an empty string.
  ASSERT_EQ(Client.ReadInterfaceGroupName(Unit, 4, name, 17), 0);
  EXPECT_EQ(name, "");
}

TEST_F(SimulatedInterface, GroupNamesAreKeptByADisplay) {
  fieldsim::TSimInstallation installation = fieldsim::SampleInstallation();
  installation.Interface.StoresGroupNames = false;
  // Modules[2] of the sample installation is the display.
  installation.Modules[2].StoresGroupNames = true;
  Start(installation);
  EnterInterface(&TModbusClient::ConfigurationSession);
  // When the interface keeps no group names it refuses the write with 0x0301, and the names go
  // through the display instead.
  EXPECT_EQ(Client.WriteInterfaceGroupName(Unit, 1, "Hall"), 0x0301);
  ASSERT_EQ(Client.ModuleServiceSession(Unit, 2, Display, true), 0);
  ASSERT_EQ(Client.ModuleConfigurationSession(Unit, 2, Display, true), 0);
  ASSERT_EQ(Client.WriteDisplayGroupName(Unit, 2, Display, 1, "Hall"), 0);
  std::string name;
  ASSERT_EQ(Client.ReadDisplayGroupName(Unit, 2, Display, 1, name, 17), 0);
  EXPECT_EQ(name, "Hall");
}

TEST_F(SimulatedInterface, LogShowsRequestsButNeverTheAccessCodes) {
  Start();
  EnterInterface(&TModbusClient::PrivateSession);
  ASSERT_EQ(Client.ModuleServiceSession(Unit, 1, StateModule, true), 0);
  ASSERT_EQ(Client.ModuleFactorySession(Unit, 1, StateModule, true), 0);
  ASSERT_EQ(Client.ModuleFactorySession(Unit, 1, StateModule, false), 0);
  std::vector<std::string> lines = LogLines();
  std::string log;
  for (const std::string& line : lines)
    log += line + "\n";
  // The access-code bytes of a request are logged as "**", while the rest of the frame is shown in
  // hex.
  EXPECT_THAT(log, HasSubstr("- Enter private session\n   -> F8 69 00 ** ** ** ** ** **\n   <- F8 69 00"));
  EXPECT_THAT(log, HasSubstr("- Enter factory module session\n   -> F8 42 00 0B 00 01 42 01 00 66 00 ** ** ** ** ** **\n"));
  EXPECT_THAT(log, HasSubstr("- Exit factory module session\n   -> F8 42 00 07 00 01 42 01 00 66 01 "));
  EXPECT_THAT(log, HasSubstr("  Result: 0x0000\n"));
  // Neither of these two byte sequences may appear anywhere in the log.
  EXPECT_THAT(log, ::testing::Not(HasSubstr("4B 4D 34 37")));
  EXPECT_THAT(log, ::testing::Not(HasSubstr("54 42 36 33")));
}

// The pause before the next request after each kind of request, on a fake clock (elapsed
// time 0, so the whole gap is slept).
struct TGapCase {
  const char* Name;
  std::function<TCommResult(TModbusClient&)> Call;
  // Gap is the one sleep expected before the next request, in milliseconds. 0 means no sleep at
  // all.
  uint32_t Gap;
};

void PrintTo(const TGapCase& c, std::ostream* out) { *out << c.Name; }

class GapAfterRequest : public SimulatedInterface, public ::testing::WithParamInterface<TGapCase> {};

TEST_P(GapAfterRequest, DelaysTheNextRequest) {
  Start();
  // The result of the case's own request is ignored. Only the sleep taken before the following
  // ServiceSession(false) is measured.
  GetParam().Call(Client);
  std::vector<uint32_t> before = Clock.Sleeps();
  Client.ServiceSession(Unit, false);
  std::vector<uint32_t> after = Clock.Sleeps();
  if (GetParam().Gap == 0)
    EXPECT_EQ(after.size(), before.size());
  else
    EXPECT_THAT(std::vector<uint32_t>(after.begin() + static_cast<long>(before.size()), after.end()),
                ElementsAre(GetParam().Gap));
}

// A failure, whether direct, routed or refused by the interface, costs 600. A successful request
// by id costs 150. Any other success costs nothing.
const TGapCase gapCases[] = {
    {"DirectSuccess", [](TModbusClient& c) { return c.ServiceSession(Unit, true); }, 0},
    {"DirectFailure", [](TModbusClient& c) { return c.DiagnosticSession(Unit, true); }, 600},
    {"RoutedToModuleSuccess", [](TModbusClient& c) { return c.ModuleServiceSession(Unit, 1, StateModule, true); }, 0},
    {"RoutedToModuleFailure",
     [](TModbusClient& c) { return c.ModuleDiagnosticSession(Unit, 1, StateModule, true); }, 600},
    {"RoutedByIdSuccess", [](TModbusClient& c) { return c.ModuleServiceSession(Unit, 0, 0, true); }, 150},
    {"InterfaceRefusesRouted", [](TModbusClient& c) { return c.ModuleServiceSession(Unit, 9, StateModule, true); },
     600},
};

INSTANTIATE_TEST_SUITE_P(Cases, GapAfterRequest, ::testing::ValuesIn(gapCases),
                         [](const auto& info) { return info.param.Name; });

TEST_F(SimulatedInterface, PagesAfterAFailureWaitOnlyBeforeTheFirst) {
  fieldsim::TSimInstallation installation = fieldsim::SampleInstallation();
  installation.Interface.PageWords = 10;
  Start(installation);
  EnterInterface(&TModbusClient::DiagnosticSession);
  ASSERT_EQ(Client.ServiceSession(Unit, true), 0x0310); // a failure: 600 ms before the next request
  uint8_t buffer[8192];
  size_t count = 0;
  ASSERT_EQ(Client.ReadConfigurationTable(Unit, buffer, sizeof buffer, count), 0);
  // The four page requests after the failure add no sleep of their own, and the successful entries
  // before it add none either.
  EXPECT_THAT(Clock.Sleeps(), ElementsAre(600));
}

} // namespace
