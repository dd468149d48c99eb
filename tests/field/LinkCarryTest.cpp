// What the project keeps of the links this program wrote through a re-read: a stopped job's
// mark on the link the table's import reads back for its pair (also among several links of one
// pair), such a link kept while the table does not pair it, and the links carried over to the
// modules an import of a read structure builds anew, by their ids.
#include "field/FieldLinks.h"
#include "field/FieldStructure.h"
#include "field/Module.h"
#include "field/ModuleSet.h"
#include "field/ModulesLink.h"
#include "field/Variable.h"
#include "tests/field/FieldFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

namespace {

using namespace testsupport::models;
using TStopped = TModulesLink::TStoppedJob;

constexpr uint32_t BreakerCommand = 0x410B; // type 31
constexpr uint64_t InputsId = 0xD01, OutputsId = 0xD02, CommandId = 0xD03;
constexpr uint16_t Input1 = 0x1000, Input2 = 0x1001;

// Input 1 drives the breaker command's Open and output 2, each link whole in the modules; input
// 3 holds the trigger bit an edit of the command's link (moved to input 3) set before it
// stopped.
class LinkCarryTest : public testsupport::TFieldProjectTest {
protected:
  LinkCarryTest() {
    Inputs = Add(12, InputModule, InputsId, false);
    Outputs = Add(12, OutputModule, OutputsId, false);
    Command = Add(13, BreakerCommand, CommandId, false);
    for (const auto& [module, name, value] :
         {THolding{Inputs, "Options 1", 0x30}, {Inputs, "Options 2", 0}, {Inputs, "Options 3", 0x30},
          {Command, "Map position Open", Input1}, {Command, "Automation Open", 1}, {Command, "Automation Close", 1},
          {Outputs, "Map position 2", Input1}}) {
      Variable(module, name).SetInteger(value);
      Variable(module, name).SetValid(true);
    }
    Variable(Command, "Map position Close").SetNoValue();
    Variable(Outputs, "Map position 1").SetNoValue();
  }
  struct THolding {
    TModule* Module;
    const char* Name;
    uint32_t Value;
  };
  TModulesLink* List(TModule* trigger, TModule* action, int32_t triggerIndex, int32_t actionIndex,
                     TStopped stopped = TStopped::None) {
    auto link = std::make_unique<TModulesLink>();
    link->Trigger = trigger;
    link->Action = action;
    link->TriggerIndex = triggerIndex;
    link->ActionIndex = actionIndex;
    link->TriggerAddress = static_cast<uint16_t>(Input1 + triggerIndex - 1);
    link->DrivesAction = true;
    link->Stopped = stopped;
    link->NotWhole = stopped != TStopped::None;
    return Project.AddLink(std::move(link));
  }
  using TRecords = std::vector<std::pair<uint64_t, uint64_t>>;
  // The import of a table of these records, read (or not).
  void Import(const TRecords& records, bool read = true) {
    TFieldLinkTable table;
    for (auto [id1, id2] : records)
      table.Records.push_back({id1, id2, false});
    Project.FieldLinksReadable = read;
    Project.ImportFieldLinks(table);
  }
  const TModulesLink* LinkTo(const TModule* action, size_t nth = 0) const {
    for (const auto& link : Project.GetLinks())
      if (link->Action == action && nth-- == 0)
        return link.get();
    return nullptr;
  }

  TModule* Inputs;
  TModule* Outputs;
  TModule* Command;
};

// The read-back finds the command's link whole at input 1; the stopped edit keeps it marked on
// every read, in either order of the table, and the output's link of the same trigger is not.
TEST_F(LinkCarryTest, AStoppedEditStaysMarkedOnTheLinkReadBackForItsPair) {
  const TRecords orders[] = {{{InputsId, CommandId}, {InputsId, OutputsId}},
                             {{OutputsId, InputsId}, {CommandId, InputsId}}};
  for (const auto& table : orders) {
    SCOPED_TRACE(table.front().second);
    Project.ClearLinks();
    List(Inputs, Command, 1, 1, TStopped::Edit);
    List(Inputs, Outputs, 1, 2);
    for (int read = 1; read <= 2; ++read) {
      SCOPED_TRACE(read);
      Import(table);
      ASSERT_EQ(Project.GetLinks().size(), 2u);
      const TModulesLink& command = *LinkTo(Command);
      EXPECT_EQ(command.TriggerIndex, 1);
      EXPECT_EQ(command.Stopped, TStopped::Edit);
      EXPECT_TRUE(command.NotWhole);
      EXPECT_FALSE(command.Unpaired);
      EXPECT_EQ(LinkTo(Outputs)->Stopped, TStopped::None);
      EXPECT_FALSE(LinkTo(Outputs)->NotWhole);
    }
  }
  // Without the mark the same field reads back whole: the registers alone cannot tell.
  Project.ClearLinks();
  List(Inputs, Command, 1, 1);
  List(Inputs, Outputs, 1, 2);
  Import(orders[0]);
  EXPECT_FALSE(LinkTo(Command)->NotWhole);
}

// Two links of one pair (two records): the command's Open follows input 1 and its Close input
// 2. A mark goes to the link at the place the stopped one had; with none there, the stopped
// link's record is listed again as it stood, marked, and the pair's links keep theirs.
TEST_F(LinkCarryTest, AMarkGoesToTheLinkAtItsPlaceAmongThoseOfItsPair) {
  Variable(Command, "Map position Close").SetInteger(Input2);
  Variable(Command, "Map position Close").SetValid(true);
  Variable(Inputs, "Options 2").SetInteger(0x30);
  constexpr size_t None = 2;
  const struct {
    int32_t TriggerIndex, ActionIndex;
    size_t Marked; // which of the pair's links; None: the record listed again
  } cases[] = {{2, 2, 1}, {1, 1, 0}, {3, 1, None}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.TriggerIndex);
    Project.ClearLinks();
    List(Inputs, Command, 1, 1);
    List(Inputs, Command, c.TriggerIndex, c.ActionIndex, TStopped::Removal);
    Import({{InputsId, CommandId}, {InputsId, CommandId}});
    ASSERT_EQ(Project.GetLinks().size(), c.Marked == None ? 3u : 2u);
    ASSERT_EQ(LinkTo(Command, 0)->ActionIndex, 1);
    ASSERT_EQ(LinkTo(Command, 1)->ActionIndex, 2);
    for (size_t nth = 0; nth < 2; ++nth) {
      EXPECT_EQ(LinkTo(Command, nth)->Stopped, nth == c.Marked ? TStopped::Removal : TStopped::None) << nth;
      EXPECT_EQ(LinkTo(Command, nth)->NotWhole, nth == c.Marked) << nth;
    }
    if (c.Marked == None) {
      const TModulesLink& again = *LinkTo(Command, 2);
      EXPECT_EQ(again.TriggerIndex, 3);
      EXPECT_EQ(again.Stopped, TStopped::Removal);
      EXPECT_TRUE(again.NotWhole);
    }
  }
}

// An edit that moved the output's link and stopped part-way left it recorded as saved, holding
// the positions its job wrote or was to give back. Every read gives it back as saved, marked, on
// those positions, in either order of the table, and lists no other link of the pair: output 1
// not yet taken, or taken with output 2's clearing refused; or the trigger moved to input 2 with
// output 2 not yet rewritten; or, with neither output holding anything any more, as saved on no
// position.
TEST_F(LinkCarryTest, AStoppedMoveIsReadBackAsSavedOnThePositionsItsJobWroteOrWasToGiveBack) {
  const struct {
    const char* Name;
    int32_t TriggerIndex, ActionIndex;
    bool Output1Taken;
    std::vector<std::string> Beside; // the positions it holds beside its action
    bool Output2Held = true;
  } cases[] = {
      {"output 2 to output 1, stopped before output 1", 1, 1, false, {"Map position 2"}},
      {"output 2 to output 1, output 2's clearing refused", 1, 1, true, {"Map position 2"}},
      {"input 1 to input 2, stopped before output 2", 2, 2, false, {}},
      {"output 2 to output 1, neither output holding anything", 1, 1, false, {}, false},
  };
  const TRecords orders[] = {{{InputsId, CommandId}, {InputsId, OutputsId}},
                             {{OutputsId, InputsId}, {CommandId, InputsId}}};
  for (const auto& c : cases)
    for (const auto& table : orders) {
      SCOPED_TRACE(std::string(c.Name) + (table.front().second == CommandId ? ", command first" : ", output first"));
      Project.ClearLinks();
      if (c.Output1Taken) {
        Variable(Outputs, "Map position 1").SetInteger(Input1);
        Variable(Outputs, "Map position 1").SetValid(true);
      } else {
        Variable(Outputs, "Map position 1").SetNoValue();
      }
      if (c.Output2Held) {
        Variable(Outputs, "Map position 2").SetInteger(Input1);
        Variable(Outputs, "Map position 2").SetValid(true);
      } else {
        Variable(Outputs, "Map position 2").SetNoValue();
      }
      List(Inputs, Command, 1, 1);
      TModulesLink* moved = List(Inputs, Outputs, c.TriggerIndex, c.ActionIndex, TStopped::Edit);
      moved->StoppedJobPositions = {"Map position 1", "Map position 2"};
      moved->StrayPositions = c.Beside;
      for (int read = 1; read <= 2; ++read) {
        SCOPED_TRACE(read);
        Import(table);
        ASSERT_EQ(Project.GetLinks().size(), 2u);
        const TModulesLink& link = *LinkTo(Outputs);
        EXPECT_EQ(link.TriggerIndex, c.TriggerIndex);
        EXPECT_EQ(link.TriggerAddress, Input1 + c.TriggerIndex - 1);
        EXPECT_EQ(link.ActionIndex, c.ActionIndex);
        EXPECT_EQ(link.StrayPositions, c.Beside);
        EXPECT_EQ(link.Stopped, TStopped::Edit);
        EXPECT_TRUE(link.NotWhole);
        EXPECT_FALSE(LinkTo(Command)->NotWhole);
      }
    }
}

// A link whose job stopped stays listed when the table no longer pairs its modules: a table
// that was read says the interface does not pair them (a save pairs them then); after a failed
// read nothing is known of the pairing.
TEST_F(LinkCarryTest, AStoppedLinkTheTableDoesNotPairStaysListed) {
  for (const bool read : {true, false}) {
    SCOPED_TRACE(read ? "table read" : "read failed");
    Project.ClearLinks();
    List(Inputs, Command, 1, 1, TStopped::Edit);
    List(Inputs, Outputs, 1, 2);
    // A failed read leaves the table empty.
    Import(read ? TRecords{{InputsId, OutputsId}} : TRecords{}, read);
    ASSERT_NE(LinkTo(Command), nullptr);
    EXPECT_EQ(LinkTo(Command)->Stopped, TStopped::Edit);
    EXPECT_TRUE(LinkTo(Command)->NotWhole);
    EXPECT_EQ(LinkTo(Command)->Unpaired, read);
    EXPECT_EQ(Project.GetLinks().size(), read ? 2u : 1u);
  }
}

// Read + Continue's import of the structure builds every module anew: an unpaired link and one
// with a stopped job come over to the new modules with the same ids, as they were; a link the
// table brings back is not carried, and one whose module the import leaves out is dropped.
TEST_F(LinkCarryTest, AStructureImportCarriesTheLinksTheProgramWroteByTheirModulesIds) {
  constexpr uint64_t OtherInputsId = 0xD04, OtherOutputsId = 0xD05;
  TModule* otherInputs = Add(14, InputModule, OtherInputsId, false);
  TModule* otherOutputs = Add(14, OutputModule, OtherOutputsId, false);
  List(Inputs, Outputs, 1, 2)->Unpaired = true;
  List(otherInputs, Outputs, 2, 1, TStopped::Edit);
  List(otherInputs, otherOutputs, 1, 1);
  List(Inputs, Command, 1, 1, TStopped::Removal);
  std::vector<TModulesLink> expected = {*Project.GetLinks()[0], *Project.GetLinks()[1]};

  TFieldStructure structure;
  auto entry = [&](uint32_t objectCode, uint8_t address, uint64_t id) -> TFieldStructureEntry& {
    TFieldStructureEntry& e = structure.Entries.emplace_back();
    e.ObjectCode = e.NewObjectCode = objectCode;
    e.Address = e.NewAddress = address;
    e.RotaryAddress = address;
    e.Id = id;
    e.Model = e.NewModel = Catalogue.Model(objectCode);
    return e;
  };
  entry(Interface, 10, 0x100);
  entry(InputModule, 12, InputsId);
  entry(OutputModule, 12, OutputsId);
  entry(BreakerCommand, 13, CommandId).CheckCode = fccIncompatibleFw; // left out
  entry(InputModule, 14, OtherInputsId);
  entry(OutputModule, 14, OtherOutputsId);
  Project.ImportFieldStructure(structure, true);

  ASSERT_EQ(Project.FindModuleById(CommandId), nullptr);
  expected[0].Trigger = Project.FindModuleById(InputsId);
  expected[0].Action = expected[1].Action = Project.FindModuleById(OutputsId);
  expected[1].Trigger = Project.FindModuleById(OtherInputsId);
  ASSERT_EQ(Project.GetLinks().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const TModulesLink& carried = *Project.GetLinks()[i];
    auto fields = [](const TModulesLink& l) {
      return std::tuple(l.Trigger, l.Action, l.TriggerIndex, l.ActionIndex, l.TriggerAddress, l.DrivesAction, l.NotWhole,
                        l.Unpaired, l.Stopped);
    };
    EXPECT_EQ(fields(carried), fields(expected[i]));
    // Listed by its new modules.
    EXPECT_EQ(std::count(carried.Trigger->GetLinks().begin(), carried.Trigger->GetLinks().end(), &carried), 1);
    EXPECT_EQ(std::count(carried.Action->GetLinks().begin(), carried.Action->GetLinks().end(), &carried), 1);
  }
}

} // namespace
