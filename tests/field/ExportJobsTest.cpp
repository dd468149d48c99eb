// The group-names holder, GET FIELD GROUP NAMES and EXPORT TO FIELD end to end on the
// simulated installation.
#include "field/FieldJobs.h"
#include "field/FieldStructure.h"
#include "field/ModuleSet.h"
#include "tests/field/FieldFixture.h"
#include "tests/support/WaitFor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>

namespace {

using fieldsim::TBytes;
using fieldsim::TFaultKind;
using fieldsim::TSimInstallation;
using namespace testsupport::models;
using testing::Contains;
using testing::ElementsAre;

constexpr uint32_t DisplayWithNames = 0x4002; // type 47, keeps group names

class ExportJobsTest : public testsupport::TFieldProjectTest {
protected:
  // Set 1 with an output module, set 2 with the display that keeps the group names, set 3
  // with a second output module.
  void BuildProject() {
    Output = Add(1, OutputModule, 0x101);
    Add(2, Display, 0x201);
    Installation.Modules.back().StoresGroupNames = true;
    SecondOutput = Add(3, OutputModule, 0x301);
    // A project that holds every setting of its outputs modules.
    for (TModule* module : {Output, SecondOutput}) {
      for (const auto& variable : module->GetVariables())
        variable->SetValid(true);
      Variable(module, "Options 1").SetInteger(0);
      Variable(module, "Time 1").SetReal(1.5);
      Variable(module, "Options 2").SetInteger(2);
    }
    Variable(SecondOutput, "Time 1").SetReal(2.5);
  }
  void ReadStructure() {
    ServeInstallation();
    ASSERT_EQ(Project.GetFieldStructure(Structure, Port()), 0u);
    Simulator.ClearRequests();
  }
  uint16_t SimRegister(size_t module, uint16_t address) {
    return WithInstallation([&](TSimInstallation& i) { return i.Modules[module].Map.HoldingRegisters[address]; });
  }

  TModule* Output = nullptr;
  TModule* SecondOutput = nullptr;
  TFieldStructure Structure;
};

TEST_F(ExportJobsTest, HolderIsTheInterfaceWhenItsModelKeepsTheNames) {
  BuildProject();
  Project.SetInterfaceModel(DisplayWithNames);
  EXPECT_TRUE(Project.FindGroupNamesHolder());
  EXPECT_EQ(Project.GroupNamesHolder, 0);

  Project.SetInterfaceModel(Interface);
  EXPECT_TRUE(Project.FindGroupNamesHolder());
  EXPECT_EQ(Project.GroupNamesHolder, 2);
  EXPECT_EQ(Project.GroupNamesObjectCode, Display);

  Project.DeleteSet(Project.FindSetByAddress(2));
  Project.InterfaceModel = nullptr;
  EXPECT_FALSE(Project.FindGroupNamesHolder());
  EXPECT_EQ(Project.GroupNamesHolder, TModuleSets::NoGroupNamesHolder);
  EXPECT_EQ(Project.ReadGroupNames(), 0u);
}

TEST_F(ExportJobsTest, GroupNamesReadRoutedToTheDisplay) {
  BuildProject();
  Installation.Modules[1].GroupNames = {{1, u"Ünïcode 名前 16ch"}, {2, u""}};
  ServeInstallation();
  Project.SetInterfaceModel(Interface);
  ASSERT_TRUE(Project.FindGroupNamesHolder());
  EXPECT_EQ(Project.GetFieldGroupNames(Port()), 0u);
  EXPECT_EQ(Project.FindSetByAddress(1)->GetName(), "Ünïcode 名前 16ch");
  EXPECT_EQ(Project.FindSetByAddress(2)->GetName(), "Set 2"); // an empty name changes nothing
  EXPECT_EQ(Project.FindSetByAddress(3)->GetName(), "Set 3"); // none stored
  EXPECT_THAT(LogLines(), Contains("GET FIELD GROUP NAMES (COM port: " + Port() + ")"));
  // Every request went routed to the display at 2.
  for (const TBytes& pdu : InterfaceRequests(8))
    EXPECT_EQ(pdu, (TBytes{66, 0, pdu[2], 0, 2, 0x40, 0x03, 0}));
}

TEST_F(ExportJobsTest, UnreadableNameIsSkipped) {
  BuildProject();
  Installation.Interface.StoresGroupNames = true;
  Installation.Interface.GroupNames = {{1, u"First"}, {3, u"Third"}};
  ServeInstallation();
  Project.SetInterfaceModel(DisplayWithNames);
  ASSERT_TRUE(Project.FindGroupNamesHolder());
  for (int i = 0; i < 3; ++i)
    Simulator.QueueFault({TFaultKind::Exception, 2, {103, 8, 0, 1}});
  EXPECT_EQ(Project.GetFieldGroupNames(Port()), 0u);
  EXPECT_EQ(Project.FindSetByAddress(1)->GetName(), "Set 1");
  EXPECT_EQ(Project.FindSetByAddress(3)->GetName(), "Third");
}

TEST_F(ExportJobsTest, ExportWritesTheNamesAndEveryModulesSettings) {
  BuildProject();
  Project.FindSetByAddress(1)->SetName("Ärger über 16 ch");
  ASSERT_NO_FATAL_FAILURE(ReadStructure());
  Output->Id = 0;
  Output->ConfigurationCode = 9;
  EXPECT_EQ(Project.ExportToField(Structure, Port()), 0u);
  EXPECT_EQ(Output->Id, 0x101u);
  EXPECT_EQ(Output->ConfigurationCode, 255);
  EXPECT_EQ(Project.InterfaceModel, Catalogue.Model(Interface));
  // The simulator's registers hold the project's settings: the integers as they are, the
  // times in tenths of a second.
  for (auto [index, module] : {std::pair<size_t, TModule*>{0, Output}, {2, SecondOutput}}) {
    for (const auto& variable : module->GetVariables()) {
      const TVariableDefinition& definition = variable->GetDefinition();
      if (!(definition.Flags & varflag::Export) || !module->IsSettingRelevant(*variable) ||
          variable->GetName() == "Time 1")
        continue;
      EXPECT_EQ(SimRegister(index, definition.Register), variable->GetUnsigned(0xFFFF)) << variable->GetName();
    }
  }
  EXPECT_EQ(SimRegister(0, 0x1102), 15);
  EXPECT_EQ(SimRegister(2, 0x1102), 25);
  EXPECT_EQ(WithInstallation([](TSimInstallation& i) { return i.Modules[1].GroupNames[1]; }), u"Ärger über 16 ch");
  EXPECT_THAT(LogLines(), Contains("EXPORT TO FIELD (COM port: " + Port() + ")"));
}

// A stand-in never goes over a name the field keeps, and goes where it keeps none.
TEST_F(ExportJobsTest, ExportWritesAStandInOnlyWhereTheFieldKeepsNoName) {
  BuildProject();
  // Set 1 has the import's stand-in (its name could not be read) and the field keeps one; the
  // field keeps no name for set 2, whose stand-in came from a project file without one.
  Installation.Modules[1].GroupNames = {{1, u"Main switchboard"}, {3, u"Old"}};
  Project.FindSetByAddress(1)->SetStandInName("Group 1");
  Project.FindSetByAddress(2)->SetStandInName("Group 2");
  Project.FindSetByAddress(3)->SetName("Pumps");
  ASSERT_NO_FATAL_FAILURE(ReadStructure());
  EXPECT_EQ(Project.ExportToField(Structure, Port()), 0u);
  const auto names = WithInstallation([](TSimInstallation& i) { return i.Modules[1].GroupNames; });
  EXPECT_EQ(names, (std::map<uint8_t, std::u16string>{{1, u"Main switchboard"}, {2, u"Group 2"}, {3, u"Pumps"}}));
  // What the field keeps is the project's own from now on, the stand-in written included.
  for (const auto& [address, name] : {std::pair<uint8_t, std::string>{1, "Main switchboard"}, {2, "Group 2"}}) {
    EXPECT_EQ(Project.FindSetByAddress(address)->GetName(), name);
    EXPECT_TRUE(Project.FindSetByAddress(address)->IsNameKnown()) << name;
  }
}

// A stand-in whose name in the field cannot be read says nothing of what the field keeps: it is
// neither written nor replaced, and the names after it are written all the same.
TEST_F(ExportJobsTest, AStandInWhoseFieldNameCannotBeReadIsLeftAlone) {
  BuildProject();
  Installation.Modules[1].GroupNames = {{1, u"Main switchboard"}};
  Project.FindSetByAddress(1)->SetStandInName("Group 1");
  Project.FindSetByAddress(3)->SetName("Pumps");
  ASSERT_NO_FATAL_FAILURE(ReadStructure());
  for (int i = 0; i < 3; ++i)
    Simulator.QueueFault({TFaultKind::Exception, 2, {103, 8, 0, 1}});
  EXPECT_EQ(Project.ExportToField(Structure, Port()), 0u);
  const auto names = WithInstallation([](TSimInstallation& i) { return i.Modules[1].GroupNames; });
  EXPECT_EQ(names.at(1), u"Main switchboard");
  EXPECT_EQ(names.at(3), u"Pumps");
  EXPECT_EQ(Project.FindSetByAddress(1)->GetName(), "Group 1");
  EXPECT_FALSE(Project.FindSetByAddress(1)->IsNameKnown());
}

TEST_F(ExportJobsTest, ExportReturnsTheFirstFailureAndWritesTheRest) {
  BuildProject();
  Installation.Modules[0].Map.HoldingRegisters.erase(0x1108);
  ASSERT_NO_FATAL_FAILURE(ReadStructure());
  EXPECT_EQ(Project.ExportToField(Structure, Port()), 0x00040302u);
  EXPECT_EQ(SimRegister(2, 0x1102), 25); // the next module was still written
  EXPECT_THAT(LogLines(), Contains("RESULT: 0x04-0302"));
}

TEST_F(ExportJobsTest, ExportReportsAFailedGroupNameWrite) {
  BuildProject();
  ASSERT_NO_FATAL_FAILURE(ReadStructure());
  for (int i = 0; i < 3; ++i)
    Simulator.QueueFault({TFaultKind::ModuleException, 4, {103, 7}});
  EXPECT_EQ(Project.ExportToField(Structure, Port()), 0x00030504u);
  EXPECT_EQ(SimRegister(0, 0x1102), 15);
}

TEST_F(ExportJobsTest, ModuleWithoutDeviceIsLeftAlone) {
  BuildProject();
  TModule* absent = Add(4, OutputModule, 0x401, false);
  absent->ConfigurationCode = 7;
  ASSERT_NO_FATAL_FAILURE(ReadStructure());
  Project.FindGroupNamesHolder();
  EXPECT_EQ(Project.ExportToField(Structure, Port()), 0u);
  EXPECT_EQ(absent->Id, 0x401u);
  EXPECT_EQ(absent->ConfigurationCode, 7);
  EXPECT_TRUE(RequestPdus(4).empty());
}

// ---- The short operations on the calling thread ----

class ShortOperationsTest : public testsupport::TFieldProjectTest {};

TEST_F(ShortOperationsTest, AlarmsReadIntoTheBuffer) {
  for (uint16_t r = 0; r < 10; ++r)
    Installation.Interface.Map.InputRegisters[static_cast<uint16_t>(0x2500 + r)] = static_cast<uint16_t>(0x1100 + r);
  Installation.Interface.Address = 20;
  ServeInstallation();
  Project.InterfaceAddress = 20;
  uint16_t buffer[TModuleSets::AlarmRegisterCount];
  std::fill(std::begin(buffer), std::end(buffer), 0xFFFF);
  EXPECT_EQ(Project.GetFieldAlarms(buffer, Port()), 0u);
  EXPECT_EQ(buffer[0], 0x1100);
  EXPECT_EQ(buffer[9], 0x1109);
  // Free records: 128 in the first byte of each.
  EXPECT_EQ(buffer[10], 0x8000);
  EXPECT_EQ(buffer[11], 0);
  EXPECT_EQ(buffer[99], 0);
  EXPECT_THAT(RequestPdus(20), ElementsAre(TBytes{4, 0x25, 0, 0, 100}));
  std::vector<std::string> log = LogLines();
  EXPECT_EQ(log.front(), "GET FIELD ALARMS (COM port: " + Port() + ")");
  EXPECT_THAT(log, Contains("RESULT: 0x00-0000"));
}

TEST_F(ShortOperationsTest, AlarmFailureLeavesTheBuffer) {
  ServeInstallation();
  Simulator.QueueFault({TFaultKind::Exception, 2});
  uint16_t buffer[TModuleSets::AlarmRegisterCount];
  std::fill(std::begin(buffer), std::end(buffer), 0xABCD);
  EXPECT_EQ(Project.GetFieldAlarms(buffer, Port()), 0x00010302u);
  EXPECT_EQ(buffer[0], 0xABCD);
  EXPECT_THAT(LogLines(), Contains("RESULT: 0x01-0302"));
  EXPECT_EQ(RequestPdus(10).size(), 1u); // no retry
}

TEST_F(ShortOperationsTest, DiagnosticLed) {
  Add(1, OutputModule, 0x101);
  ServeInstallation();
  EXPECT_EQ(Project.LightDiagnosticLed(1, OutputModule, true, Port()), 0u);
  EXPECT_TRUE(WithInstallation([](TSimInstallation& i) { return i.Modules[0].LedOn; }));
  EXPECT_THAT(LogLines(), Contains("LIGHT DIAGNOSTIC LED (COM port: " + Port() + ")"));

  // Levels open already answer exception 16, which counts as entered.
  WithInstallation([](TSimInstallation& i) { i.Modules[0].OpenLevels = {100, 104}; });
  EXPECT_EQ(Project.LightDiagnosticLed(1, OutputModule, true, Port()), 0u);

  for (int i = 0; i < 3; ++i)
    Simulator.QueueFault({TFaultKind::ModuleException, 1, {104, 0}});
  EXPECT_EQ(Project.LightDiagnosticLed(1, OutputModule, false, Port()), 0x00020501u);
  EXPECT_TRUE(WithInstallation([](TSimInstallation& i) { return i.Modules[0].LedOn; }));
  EXPECT_THAT(LogLines(), Contains("RESULT: 0x02-0501"));
}

// The port is opened exclusively: while the variables loop holds it the short operations fail
// as on a port that did not open, and send nothing.
TEST_F(ShortOperationsTest, RefusedWhileTheVariablesLoopHoldsThePort) {
  Add(1, OutputModule, 0x101);
  ServeInstallation();
  Project.SetVariablesLoop(true, false, false, Port());
  // Wait until the loop has the port open.
  std::string opened = "- Open COM port " + Port() + ": OK";
  auto loopHasPort = [&] {
    std::vector<std::string> log = LogLines();
    return std::find(log.begin(), log.end(), opened) != log.end();
  };
  ASSERT_TRUE(testsupport::WaitFor(loopHasPort, 5));
  uint16_t buffer[TModuleSets::AlarmRegisterCount] = {};
  EXPECT_EQ(Project.GetFieldAlarms(buffer, Port()), 0x00010101u);
  EXPECT_EQ(Project.LightDiagnosticLed(1, OutputModule, true, Port()), 0x00010101u);
  EXPECT_EQ(Project.SetInterfaceRtc({2025, 4, 25, 9, 5, 7, 0}, Port()), 0x0101);
  EXPECT_EQ(Project.TestLink(nullptr, nullptr, 0, Port()) >> 16, 1u);
  EXPECT_EQ(Project.LinkModules(nullptr, nullptr, TModuleSets::lmStartProgramming, Port()), 0x00010101u);
  Project.SetVariablesLoop(false, false, false, "");
  std::string openFailed = "- Open COM port " + Port() + ": ERROR 0x0100";
  size_t refusedOpens = 0;
  for (const std::string& line : LogLines())
    refusedOpens += line.rfind(openFailed, 0) == 0 ? 1 : 0;
  EXPECT_EQ(refusedOpens, 5u);
  EXPECT_TRUE(RequestPdus(10).empty());
  EXPECT_FALSE(WithInstallation([](TSimInstallation& i) { return i.Modules[0].LedOn; }));
}

} // namespace
