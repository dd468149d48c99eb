// GET FIELD STRUCTURE end to end: the job frame on a communication thread, its steps with
// their tries and result codes, and the structure it makes of the simulated installation.
#include "field/FieldJobs.h"
#include "field/FieldStructure.h"
#include "platform/Thread.h"
#include "tests/field/FieldFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <system_error>

namespace {

using fieldsim::TBytes;
using fieldsim::TFault;
using fieldsim::TFaultKind;
using fieldsim::TSimInstallation;
using fieldsim::TSimModule;
using namespace testsupport::models;
using testing::ElementsAre;
using testing::Contains;

TSimModule Device(uint32_t objectCode, uint64_t id, uint8_t address, const std::string& text = "") {
  TSimModule module;
  module.ObjectCode = objectCode;
  module.Id = id;
  module.Address = address;
  module.RotaryAddress = address;
  module.Text = text;
  return module;
}

// Devices of every kind the structure read treats apart, in no particular order on the bus.
TSimInstallation MixedInstallation() {
  TSimInstallation installation;
  installation.Interface.ObjectCode = Interface;
  installation.Interface.Id = 0x100;
  installation.Interface.Text = "IF01";
  installation.Interface.PageWords = 16; // several pages
  installation.Modules = {
      Device(ThreeChannelMeter, 0x305, 3), Device(ThreeChannelMeter, 0x303, 3), Device(ThreeChannelMeter, 0x304, 3),
      Device(Adapter, 0x401, 4),           Device(TripUnitBreaker, 0x402, 4),   Device(InputModule, 0x201, 2, "IN03"),
      Device(UniversalState, 0x202, 2),    Device(Unknown, 0x501, 5),
      Device(TripUnitBreaker, 0x601, 6), // its adapter is missing
  };
  return installation;
}

class GetFieldStructureTest : public testsupport::TFieldTest {
protected:
  TFieldStructure Structure;
};

TEST_F(GetFieldStructureTest, ReadsTheInstallationIntoEntries) {
  Serve(MixedInstallation());
  Structure.UpgradableCount = 5;
  Structure.UsableCount = 7;
  Structure.ClockOffset = 3;
  ASSERT_EQ(Project.GetFieldStructure(Structure, Port()), 0u);

  std::vector<uint64_t> ids;
  std::vector<int32_t> channels;
  for (const TFieldStructureEntry& entry : Structure.Entries) {
    ids.push_back(entry.Id);
    channels.push_back(entry.Channel);
  }
  // Sorted after the interface; the breaker without its adapter is gone.
  EXPECT_THAT(ids, ElementsAre(0x100, 0x201, 0x202, 0x303, 0x304, 0x305, 0x401, 0x402, 0x501));
  EXPECT_THAT(channels, ElementsAre(0, 0, 0, 1, 2, 3, 0, 0, 0));
  const std::vector<TFieldStructureEntry>& e = Structure.Entries;
  EXPECT_EQ(e[0].Model, Catalogue.Model(Interface));
  EXPECT_EQ(e[0].Text, "01-IF");
  EXPECT_EQ(e[1].Text, "03-IN");
  EXPECT_EQ(e[1].Address, 2);
  EXPECT_EQ(e[1].RotaryAddress, 2);
  EXPECT_EQ(e[2].Model, Catalogue.Model(UniversalState));
  EXPECT_EQ(e[2].ConfigCode, 255);
  EXPECT_EQ(e[6].PairNext, 7);
  EXPECT_EQ(e[7].PairPrev, 6);
  EXPECT_EQ(e[7].Model, Catalogue.Model(TripUnitBreaker));
  EXPECT_EQ(e[8].Model, nullptr);
  EXPECT_EQ(e[8].ObjectCode, Unknown);
  // The counts start again; the firmware check's count is the page's.
  EXPECT_EQ(Structure.ClockOffset, -1);
  EXPECT_EQ(Structure.UsableCount, 0u);
  EXPECT_EQ(Structure.UpgradableCount, 5);

  std::vector<std::string> log = LogLines();
  EXPECT_EQ(log.front(), "GET FIELD STRUCTURE (COM port: " + Port() + ")");
  EXPECT_THAT(log, Contains("RESULT: 0x00-0000"));
  // Enter service and diagnostic, the pages, leave service; the thread is gone.
  std::vector<TBytes> requests = InterfaceRequests();
  EXPECT_EQ(requests.front(), (TBytes{100, 0}));
  EXPECT_EQ(requests[1], (TBytes{104, 0}));
  EXPECT_GT(requests.size(), 5u);
  EXPECT_EQ(requests.back(), (TBytes{100, 1}));
  EXPECT_EQ(Project.GetCommThread(), nullptr);
}

// A device with wider fields than the others does not make the installation unreadable: its
// words are gathered into 32 and 64 bits.
TEST_F(GetFieldStructureTest, WideObjectCodeAndIdAreGatheredIntoTheirBits) {
  TSimInstallation installation = MixedInstallation();
  TSimModule wide = Device(InputModule, 0x0000'0000'0000'0701, 7, "IN07");
  wide.ObjectCodeWords = 3;
  wide.IdWords = 5;
  installation.Modules.push_back(wide);
  Serve(std::move(installation));

  ASSERT_EQ(Project.GetFieldStructure(Structure, Port()), 0u);

  const TFieldStructureEntry& entry = Structure.Entries.back();
  EXPECT_EQ(entry.Id, 0x701u);
  EXPECT_EQ(entry.ObjectCode, InputModule);
  EXPECT_EQ(entry.Model, Catalogue.Model(InputModule));
  EXPECT_EQ(entry.Text, "07-IN");
  EXPECT_EQ(entry.Address, 7);
}

// The steps' tries and result codes. The table is read in one page unless a case says so.
struct TStepCase {
  const char* Name;
  std::function<void(TSimInstallation&, fieldsim::TSimulator&)> Setup;
  TFieldJobResult Result;
  std::vector<TBytes> Requests; // to the interface, each cut to 4 bytes
};

void PrintTo(const TStepCase& c, std::ostream* out) { *out << c.Name; }

const TBytes EnterService{100, 0}, EnterDiagnostic{104, 0}, LeaveService{100, 1};
const TBytes Page1{104, 41, 0, 1}, Page2{104, 41, 0, 2};

class GetFieldStructureSteps : public GetFieldStructureTest, public testing::WithParamInterface<TStepCase> {};

TEST_P(GetFieldStructureSteps, TriesAndResult) {
  const TStepCase& c = GetParam();
  TSimInstallation installation = fieldsim::SampleInstallation();
  installation.Interface.PageWords = 123;
  c.Setup(installation, Simulator);
  Serve(std::move(installation));
  Structure.Entries.resize(1);
  Structure.Entries[0].Text = "before";
  Structure.ClockOffset = 3;

  EXPECT_EQ(Project.GetFieldStructure(Structure, Port()), c.Result);
  EXPECT_EQ(InterfaceRequests(4), c.Requests);
  char resultLine[32];
  std::snprintf(resultLine, sizeof resultLine, "RESULT: 0x%02X-%04X", c.Result >> 16, c.Result & 0xFFFF);
  EXPECT_THAT(LogLines(), Contains(std::string(resultLine)));
  if (c.Result != 0) { // a failure leaves the structure as it was
    ASSERT_EQ(Structure.Entries.size(), 1u);
    EXPECT_EQ(Structure.Entries[0].Text, "before");
    EXPECT_EQ(Structure.ClockOffset, 3);
  } else {
    EXPECT_EQ(Structure.Entries.size(), 4u);
  }
}

void NoChange(TSimInstallation&, fieldsim::TSimulator&) {}
// The next `count` requests that begin with these bytes get the fault.
auto Faults(TFault fault, int count) {
  return [fault, count](TSimInstallation&, fieldsim::TSimulator& simulator) {
    for (int i = 0; i < count; ++i)
      simulator.QueueFault(fault);
  };
}

// A table whose last record promises an id longer than the bytes that follow.
TBytes TruncatedTable() {
  TBytes table = fieldsim::EncodeConfigurationTable(fieldsim::SampleInstallation());
  table.resize(table.size() - 2);
  return table;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GetFieldStructureSteps,
    testing::Values(
        TStepCase{"Success", NoChange, 0, {EnterService, EnterDiagnostic, Page1, LeaveService}},
        // An interface whose levels are open already answers the enters with exception 16.
        TStepCase{"LevelsOpenAlready",
                  [](TSimInstallation& installation, fieldsim::TSimulator&) {
                    installation.Interface.OpenLevels = {100, 104};
                  },
                  0,
                  {EnterService, EnterDiagnostic, Page1, LeaveService}},
        TStepCase{"DiagnosticRefused",
                  Faults({TFaultKind::Exception, 1, {104, 0}}, 3),
                  0x00020301,
                  {EnterService, EnterDiagnostic, EnterDiagnostic, EnterDiagnostic, LeaveService}},
        TStepCase{"DiagnosticRefusedOnce",
                  Faults({TFaultKind::Exception, 1, {104, 0}}, 1),
                  0,
                  {EnterService, EnterDiagnostic, EnterDiagnostic, Page1, LeaveService}},
        // An older interface without the table: the page checks its firmware on 0x0301.
        TStepCase{"TableRefused",
                  [](TSimInstallation& installation, fieldsim::TSimulator&) {
                    installation.Interface.HasConfigurationTable = false;
                  },
                  0x00030301,
                  {EnterService, EnterDiagnostic, Page1, Page1, Page1, LeaveService}},
        // A failing page starts the table again from page 1.
        TStepCase{"SecondPageFailsOnce",
                  [](TSimInstallation& installation, fieldsim::TSimulator& simulator) {
                    installation.Interface.PageWords = 32;
                    simulator.QueueFault({TFaultKind::PageStatus, 0, {104, 41, 0, 2}});
                  },
                  0,
                  {EnterService, EnterDiagnostic, Page1, Page2, Page1, Page2, LeaveService}},
        TStepCase{"SecondPageEchoedWrong",
                  [](TSimInstallation& installation, fieldsim::TSimulator& simulator) {
                    installation.Interface.PageWords = 32;
                    for (int i = 0; i < 3; ++i)
                      simulator.QueueFault({TFaultKind::PageEcho, 7, {104, 41, 0, 2}});
                  },
                  0x00030404,
                  {EnterService, EnterDiagnostic, Page1, Page2, Page1, Page2, Page1, Page2, LeaveService}},
        // Device data is checked: the last record runs past the table.
        TStepCase{"TruncatedRecord",
                  [](TSimInstallation& installation, fieldsim::TSimulator&) {
                    installation.Interface.ConfigurationTableOverride = TruncatedTable();
                  },
                  0x00030405,
                  {EnterService, EnterDiagnostic, Page1, LeaveService}},
        // The read time-out of each try is real: 3 x 600 ms.
        TStepCase{"SilentInterface",
                  Faults({TFaultKind::Silence}, 3),
                  0x00010201,
                  {EnterService, EnterService, EnterService, LeaveService}}),
    [](const testing::TestParamInfo<TStepCase>& info) { return info.param.Name; });

TEST_F(GetFieldStructureTest, MissingPortFailsTheFirstStepAtOnce) {
  EXPECT_EQ(Project.GetFieldStructure(Structure, "ttyOvraNoSuchPort"), 0x00010101u);
  std::vector<std::string> log = LogLines();
  EXPECT_EQ(log.front(), "GET FIELD STRUCTURE (COM port: ttyOvraNoSuchPort)");
  EXPECT_THAT(log, Contains("RESULT: 0x01-0101"));
}

// One port, one thread: a job does not run beside the variables loop.
TEST_F(GetFieldStructureTest, RefusedWhileTheVariablesLoopRuns) {
  Serve(fieldsim::SampleInstallation());
  Project.SetVariablesLoop(true, true, true, Port());
  EXPECT_EQ(Project.GetFieldStructure(Structure, Port()), 0x00010101u);
  Project.SetVariablesLoop(false, false, false, "");
  EXPECT_TRUE(InterfaceRequests().empty());
  EXPECT_TRUE(Structure.Entries.empty());
}

// A job whose thread cannot start leaves the port free: the next job runs.
TEST_F(GetFieldStructureTest, AThreadThatCannotStartLeavesThePortToTheNextJob) {
  Serve(fieldsim::SampleInstallation());
  platform::TThread::FailNextStart();
  EXPECT_THROW(Project.GetFieldStructure(Structure, Port()), std::system_error);
  EXPECT_EQ(Project.GetCommThread(), nullptr);
  EXPECT_TRUE(InterfaceRequests().empty());

  EXPECT_EQ(Project.GetFieldStructure(Structure, Port()), 0u);
  EXPECT_EQ(Structure.Entries.size(), 4u);
  EXPECT_EQ(Project.GetCommThread(), nullptr);
}

} // namespace
