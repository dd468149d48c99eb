// ASSIGN ADDRESSES, ASSIGN DIP-SWITCHES and GET FIELD DIP-SWITCHES end to end on the simulated
// installation.
#include "field/FieldJobs.h"
#include "field/FieldStructure.h"
#include "tests/field/FieldFixture.h"
#include "tools/fieldsim/ModelMaps.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using fieldsim::TBytes;
using fieldsim::TFaultKind;
using fieldsim::TSimInstallation;
using fieldsim::TSimModule;
using namespace testsupport::models;
using testing::Contains;
using testing::ElementsAre;

// Builds a simulated module with only its object code, id and bus address set; every other field
// keeps its TSimModule default.
TSimModule Device(uint32_t objectCode, uint64_t id, uint8_t address) {
  TSimModule module;
  module.ObjectCode = objectCode;
  module.Id = id;
  module.Address = address;
  return module;
}

class AddressingJobsTest : public testsupport::TFieldTest {
protected:
  // Callers wrap this in ASSERT_NO_FATAL_FAILURE, so a failed structure read stops the test.
  // Clearing the simulator's record afterwards leaves only the requests of the job under test for
  // the checks that follow.
  void ReadStructure(TSimInstallation installation) {
    Serve(std::move(installation));
    ASSERT_EQ(Project.GetFieldStructure(Structure, Port()), 0u);
    Simulator.ClearRequests();
  }
  // Five modules of software-configurable universal modules at addresses 1 to 5.
  static TSimInstallation FiveModules() {
    // The sample installation supplies the interface; its modules are dropped and replaced below.
    TSimInstallation installation = fieldsim::SampleInstallation();
    installation.Modules.clear();
    // Module i gets id 0x100 + i and address i. After the structure read, Entries[i] is that
    // module (for example Entries[2] is id 0x102 at address 2), and Entries[0] is the interface.
    for (uint8_t i = 1; i <= 5; ++i)
      installation.Modules.push_back(Device(UniversalState, 0x100 + i, i));
    return installation;
  }
  // The found module is dereferenced without a check, so the id must exist in the simulated
  // installation.
  uint8_t SimAddress(uint64_t id) {
    return WithInstallation([&](TSimInstallation& installation) { return installation.FindModuleById(id)->Address; });
  }

  // Filled by ReadStructure. Tests then set the New* fields of its entries to say what the jobs
  // should change.
  TFieldStructure Structure;
};

// Only the interface entry differs, so the job talks only to the interface: exactly four requests,
// in this order.
TEST_F(AddressingJobsTest, OnlyTheInterfaceAddressChanges) {
  ASSERT_NO_FATAL_FAILURE(ReadStructure(fieldsim::SampleInstallation()));
  Structure.Entries[0].NewAddress = 20;
  EXPECT_EQ(Project.AssignAddresses(Structure, false, Port()), 0u);
  EXPECT_THAT(InterfaceRequests(), ElementsAre(TBytes{100, 0}, TBytes{105, 0}, TBytes{105, 16}, TBytes{100, 1}));
  EXPECT_EQ(Structure.Entries[0].Address, 20);
  EXPECT_EQ(WithInstallation([](TSimInstallation& i) { return i.Interface.Address; }), 20);
  EXPECT_THAT(LogLines(), Contains("ASSIGN ADDRESSES (COM port: " + Port() + ")"));
}

// Three queued exceptions use up all three tries on the interface. The low byte of the result
// carries the queued exception code 1, and the entry keeps the address the simulator started with.
TEST_F(AddressingJobsTest, InterfaceRefusedAtThePrivateLevel) {
  ASSERT_NO_FATAL_FAILURE(ReadStructure(fieldsim::SampleInstallation()));
  Structure.Entries[0].NewAddress = 20;
  for (int i = 0; i < 3; ++i)
    Simulator.QueueFault({TFaultKind::Exception, 1, {105, 0}});
  EXPECT_EQ(Project.AssignAddresses(Structure, false, Port()), 0x00020301u);
  EXPECT_EQ(Structure.Entries[0].Address, TSimInstallation::DefaultInterfaceAddress);
}

// Id 0x101 is already in the preprogrammed set before the job. The job marks and counts only the
// entries it actually assigns (2 and 4), so the count is 2 and entry 1 stays unmarked.
TEST_F(AddressingJobsTest, ModulesByIdInPreprogrammingMode) {
  ASSERT_NO_FATAL_FAILURE(ReadStructure(FiveModules()));
  Structure.Entries[2].NewAddress = 12;
  Structure.Entries[4].NewAddress = 14;
  Project.PreprogrammedIds.insert(0x101);
  EXPECT_EQ(Project.AssignAddresses(Structure, true, Port()), 0u);
  EXPECT_EQ(SimAddress(0x102), 12);
  EXPECT_EQ(SimAddress(0x104), 14);
  EXPECT_EQ(Structure.Entries[2].Address, 12);
  EXPECT_TRUE(Structure.Entries[2].Preprogrammed);
  EXPECT_FALSE(Structure.Entries[1].Preprogrammed); // unchanged: not assigned
  EXPECT_EQ(Structure.PreprogrammedCount, 2u);
  EXPECT_TRUE(Project.IsPreprogrammed(0x102));
  EXPECT_TRUE(Project.IsPreprogrammed(0x104));
  // Enter service and configuration by id, two writes, leave: nothing directly to the interface.
  std::vector<TBytes> requests = InterfaceRequests(10);
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0], (TBytes{66, 0, 7, 0, 0, 0, 0, 0, 100, 0}));
  EXPECT_EQ(requests[1], (TBytes{66, 0, 7, 0, 0, 0, 0, 0, 103, 0}));
  EXPECT_EQ(requests[4], (TBytes{66, 0, 7, 0, 0, 0, 0, 0, 100, 1}));

  // Assigned again in normal mode, the id leaves the set.
  Structure.Entries[2].NewAddress = 22;
  EXPECT_EQ(Project.AssignAddresses(Structure, false, Port()), 0u);
  EXPECT_FALSE(Project.IsPreprogrammed(0x102));
  EXPECT_TRUE(Project.IsPreprogrammed(0x104));
}

// Entries 1 to 5 ask for addresses 21 to 25. The module at address 4 refuses three times, so the
// job stops there. Entry 5 is never tried and both keep their old addresses.
TEST_F(AddressingJobsTest, FourthModuleFailsAfterThreeTries) {
  ASSERT_NO_FATAL_FAILURE(ReadStructure(FiveModules()));
  for (size_t i = 1; i <= 5; ++i)
    Structure.Entries[i].NewAddress = static_cast<uint8_t>(20 + i);
  for (int i = 0; i < 3; ++i)
    Simulator.QueueFault({TFaultKind::Exception, 4, {103, 36, 5, 0, 24}});
  TFieldJobResult result = Project.AssignAddresses(Structure, false, Port());
  // The upper 16 bits are 3, the same as the number of entries that were changed before the
  // failure.
  EXPECT_EQ(result >> 16, 3u);
  EXPECT_EQ(result, 0x00030304u);
  for (size_t i = 1; i <= 3; ++i)
    EXPECT_EQ(Structure.Entries[i].Address, 20 + i);
  EXPECT_EQ(Structure.Entries[4].Address, 4);
  EXPECT_EQ(Structure.Entries[5].Address, 5);

  // A second run sends only what is still different.
  Simulator.ClearRequests();
  EXPECT_EQ(Project.AssignAddresses(Structure, false, Port()), 0u);
  EXPECT_EQ(InterfaceRequests().size(), 5u);
}

// Entry 2 also takes a new object code and model; entry 4 changes only its code.
TEST_F(AddressingJobsTest, ConfigurationCodesHalfASecondApart) {
  ASSERT_NO_FATAL_FAILURE(ReadStructure(FiveModules()));
  Structure.Entries[2].NewConfigCode = 3;
  Structure.Entries[2].NewObjectCode = UniversalCommand;
  Structure.Entries[2].NewModel = Catalogue.Model(UniversalCommand);
  Structure.Entries[4].NewConfigCode = 7;
  // The fake clock must move forward by at least 5 × 500 = 2500 ms during the job.
  uint32_t before = Clock.TickMs();
  EXPECT_EQ(Project.AssignDipSwitches(Structure, Port()), 0u);
  EXPECT_GE(Clock.TickMs() - before, 5 * 500u);
  EXPECT_EQ(WithInstallation([](TSimInstallation& i) { return i.FindModuleById(0x102)->ConfigCode; }), 3);
  EXPECT_EQ(WithInstallation([](TSimInstallation& i) { return i.FindModuleById(0x104)->ConfigCode; }), 7);
  EXPECT_EQ(Structure.Entries[2].ConfigCode, 3);
  EXPECT_EQ(Structure.Entries[2].ObjectCode, UniversalCommand);
  EXPECT_EQ(Structure.Entries[2].Model, Catalogue.Model(UniversalCommand));
  EXPECT_EQ(InterfaceRequests().size(), 5u); // two enters, two writes, leave
  EXPECT_THAT(LogLines(), Contains("ASSIGN DIP-SWITCHES (COM port: " + Port() + ")"));
}

// With no New* changes nothing is sent, yet the job header is still logged.
TEST_F(AddressingJobsTest, UnchangedConfigurationCodesSendNothing) {
  ASSERT_NO_FATAL_FAILURE(ReadStructure(FiveModules()));
  EXPECT_EQ(Project.AssignDipSwitches(Structure, Port()), 0u);
  EXPECT_TRUE(InterfaceRequests().empty());
  EXPECT_THAT(LogLines(), Contains("ASSIGN DIP-SWITCHES (COM port: " + Port() + ")"));
}

TEST_F(AddressingJobsTest, SwitchStatesOfTheConfigurableModules) {
  TSimInstallation installation = fieldsim::SampleInstallation();
  // Added module with id 0x10103 at address 3, reporting switch state 0.
  installation.Modules.push_back(Device(UniversalState, 0x10103, 3));
  installation.Modules.back().SwitchState = 0;
  ASSERT_NO_FATAL_FAILURE(ReadStructure(installation));
  // Entry 4 is made unselectable, so the job must not ask it. Entry 1's flag is preset to show
  // that a refused read leaves it as it was.
  Structure.Entries[4].Selectable = false;
  Structure.Entries[1].SwitchFlag = true;
  // The first module refuses the read three times: skipped, the job still succeeds.
  for (int i = 0; i < 3; ++i)
    Simulator.QueueFault({TFaultKind::ModuleException, 2, {107, 34}});
  EXPECT_EQ(Project.GetFieldDipSwitches(Structure, Port()), 0u);
  EXPECT_TRUE(Structure.Entries[1].SwitchFlag);  // kept
  EXPECT_TRUE(Structure.Entries[2].SwitchFlag);  // state 0
  EXPECT_FALSE(Structure.Entries[4].SwitchFlag); // not selectable: not asked
  EXPECT_THAT(LogLines(), Contains("GET FIELD DIP-SWITCHES (COM port: " + Port() + ")"));
}

// A meter alone gives the job nothing to ask. It returns 0, adds no log line and sends no request.
TEST_F(AddressingJobsTest, NoConfigurableModuleNoJob) {
  TSimInstallation installation = fieldsim::SampleInstallation();
  installation.Modules = {Device(Meter, 0x501, 5)};
  ASSERT_NO_FATAL_FAILURE(ReadStructure(installation));
  // Flushes buffered log lines so the snapshot already holds everything logged so far.
  CommLogClose();
  std::vector<std::string> before = LogLines();
  EXPECT_EQ(Project.GetFieldDipSwitches(Structure, Port()), 0u);
  EXPECT_EQ(LogLines(), before);
  EXPECT_TRUE(InterfaceRequests().empty());
}

} // namespace
