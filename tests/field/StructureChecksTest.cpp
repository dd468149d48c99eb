// The checks of a read field structure in both addressing schemes, against projects built in
// the tests, and the import of a structure into the project.
#include "field/FieldStructure.h"
#include "field/Module.h"
#include "field/ModuleSet.h"
#include "field/ModulesLink.h"
#include "tests/field/FieldFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace testsupport::models;
using testing::ElementsAre;
using testing::ElementsAreArray;

class StructureChecks : public testsupport::TFieldTest {
protected:
  // An entry as the read leaves it: new values equal to the read ones.
  TFieldStructureEntry Entry(uint32_t objectCode, uint8_t address, uint8_t rotary = 0, uint64_t id = 0) const {
    TFieldStructureEntry entry;
    entry.ObjectCode = entry.NewObjectCode = objectCode;
    entry.Address = entry.NewAddress = address;
    entry.RotaryAddress = rotary;
    entry.Id = id;
    entry.Model = entry.NewModel = Catalogue.Models.FindByObjectCode(static_cast<int32_t>(objectCode));
    return entry;
  }
  // The interface at 10 with a clock in time, then the modules.
  void Build(std::initializer_list<TFieldStructureEntry> modules) {
    Structure.Entries = {Entry(Interface, 10, 10, 0x100)};
    Structure.Entries.insert(Structure.Entries.end(), modules);
    Structure.ClockOffset = 0;
  }
  TModule* AddModule(uint8_t address, uint32_t objectCode) {
    TModuleSet* set = Project.FindSetByAddress(address);
    if (!set) {
      auto created = std::make_unique<TModuleSet>();
      created->SetAddress(address);
      set = Project.AddSet(std::move(created));
    }
    auto module = std::make_unique<TModule>();
    module->SetModel(Catalogue.Model(objectCode), false);
    return set->AddModule(std::move(module));
  }
  std::vector<int32_t> Codes() const {
    std::vector<int32_t> codes;
    for (const TFieldStructureEntry& entry : Structure.Entries)
      codes.push_back(entry.CheckCode);
    return codes;
  }
  std::vector<bool> Selectable() const {
    std::vector<bool> selectable;
    for (const TFieldStructureEntry& entry : Structure.Entries)
      selectable.push_back(entry.Selectable);
    return selectable;
  }

  TFieldStructure Structure;
};

TEST_F(StructureChecks, BasicPrecheckNeedsAModelAndARotaryAddress) {
  Build({Entry(Unknown, 3, 3), Entry(InputModule, 4, 0), Entry(Meter, 5, 5), Entry(Meter, 5, 5), Entry(Meter, 6, 0),
         Entry(Meter, 6, 6)});
  Structure.Entries[0].ListIndex = 9;
  EXPECT_EQ(Project.PrecheckStructureBasic(Structure), 3);
  EXPECT_THAT(Codes(), ElementsAre(0, fccInvalidModel, fccInvalidAddress, 0, 0, fccInvalidAddress, 0));
  // Two meters behind rotary address 5 cannot be told apart; the one at 6 is alone with its switch set.
  EXPECT_THAT(Selectable(), ElementsAre(true, false, false, false, false, false, true));
  EXPECT_EQ(Structure.Entries[0].ListIndex, 0);
}

TEST_F(StructureChecks, AdvancedPrecheckWantsTheRotarySwitchesOff) {
  Build({Entry(Unknown, 3, 0), Entry(InputModule, 4, 4), Entry(Meter, 5, 0)});
  Structure.Entries[0].RotaryAddress = 0;
  EXPECT_EQ(Project.PrecheckStructureAdvanced(Structure), 2);
  EXPECT_THAT(Codes(), ElementsAre(0, fccInvalidModel, fccRotarySet, 0));
  EXPECT_THAT(Selectable(), ElementsAre(true, true, true, true));
}

TEST_F(StructureChecks, DuplicatesAtOneAddress) {
  // Two identical modules at 5; at 6 a counter and a meter share no function; at 7 two meter
  // models share their measures.
  Build({Entry(InputModule, 5, 5), Entry(InputModule, 5, 5), Entry(PulseCounter, 6, 6), Entry(Meter, 6, 6),
         Entry(Meter, 7, 7), Entry(ThreeChannelMeter, 7, 7)});
  EXPECT_EQ(Project.CheckStructureBasic(Structure, nullptr), 1);
  EXPECT_THAT(Codes(), ElementsAre(0, fccDuplicatedAddress, fccDuplicatedAddress, 0, 0, fccDuplicatedFunction,
                                   fccDuplicatedFunction));
  EXPECT_THAT(Selectable(), ElementsAre(true, false, false, true, true, true, true));
  EXPECT_EQ(Structure.UsableCount, 3u);
  EXPECT_EQ(Structure.SetCount, 1);
}

TEST_F(StructureChecks, WarningsAndFirmwareFindings) {
  struct TCase {
    const char* Name;
    int32_t ClockOffset;
    std::vector<uint32_t> VersionFlags; // of the module
    bool SwitchFlag;
    uint8_t NewConfigCode;
    int32_t InterfaceCode, ModuleCode, Result;
  } cases[] = {
      {"AllWell", 4, {1, 1}, false, 255, 0, 0, 0},
      {"ClockFiveMinutesOff", 5, {1}, false, 255, fccDesyncRtc, 0, 2},
      {"ClockUnknown", -1, {1}, false, 255, fccInvalidRtc, 0, 2},
      {"NotConfigured", 0, {1}, true, 255, 0, fccNotConfigured, 2},
      {"Configured", 0, {1}, true, 3, 0, 0, 0},
      {"NoFirmware", 0, {1, 0}, false, 255, 0, fccInvalidFw, 1},
      {"BelowMinimum", 0, {1 | 8}, false, 255, 0, fccIncompatibleFw, 1},
      {"LastComponentDecides", 0, {0, 1 | 8}, true, 255, 0, fccIncompatibleFw, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Build({Entry(InputModule, 5, 5)});
    Structure.ClockOffset = c.ClockOffset;
    TFieldStructureEntry& module = Structure.Entries[1];
    module.VersionCount = static_cast<uint32_t>(c.VersionFlags.size());
    for (size_t v = 0; v < c.VersionFlags.size(); ++v)
      module.Versions[v].Flags = c.VersionFlags[v];
    module.SwitchFlag = c.SwitchFlag;
    module.NewConfigCode = c.NewConfigCode;
    EXPECT_EQ(Project.CheckStructureBasic(Structure, nullptr), c.Result);
    EXPECT_THAT(Codes(), ElementsAre(c.InterfaceCode, c.ModuleCode));
  }
}

TEST_F(StructureChecks, ProjectModulesAreMatchedWithTheField) {
  AddModule(5, InputModule);
  TModule* missing = AddModule(5, OutputModule);
  AddModule(6, Meter);
  Build({Entry(InputModule, 5, 5), Entry(Meter, 6, 6), Entry(Meter, 8, 8)});
  std::vector<TModule*> unmatched;
  EXPECT_EQ(Project.CheckStructureBasic(Structure, &unmatched), 1);
  // Nothing at 8 in the project; the output module of set 5 is not in the field.
  EXPECT_THAT(Codes(), ElementsAre(0, 0, 0, fccUnmatchInMemory));
  EXPECT_THAT(unmatched, ElementsAre(missing));
  EXPECT_EQ(Structure.UsableCount, 3u);
  EXPECT_EQ(Structure.SetCount, 2);

  // A warning alone gives 2; a project module without counterpart makes it 1.
  Project.DeleteAllSets();
  AddModule(5, InputModule);
  Build({Entry(InputModule, 5, 5)});
  Structure.ClockOffset = 7;
  unmatched.clear();
  EXPECT_EQ(Project.CheckStructureBasic(Structure, &unmatched), 2);
  AddModule(9, Meter);
  EXPECT_EQ(Project.CheckStructureBasic(Structure, &unmatched), 1);
  EXPECT_EQ(unmatched.size(), 1u);
}

TEST_F(StructureChecks, AdvancedSchemeLooksAtTheNewAddresses) {
  AddModule(12, InputModule);
  Build({Entry(InputModule, 5, 0), Entry(InputModule, 5, 0), Entry(Meter, 5, 0)});
  Structure.Entries[1].NewAddress = 12;
  // The interface's address given to a module: 14, even though the two are also duplicates.
  Structure.Entries[0].NewAddress = 20;
  Structure.Entries[2].NewAddress = 20;
  Structure.Entries[3].NewAddress = 20;
  std::vector<TModule*> unmatched;
  EXPECT_EQ(Project.CheckStructureAdvanced(Structure, &unmatched), 1);
  EXPECT_THAT(Codes(), ElementsAre(0, 0, fccSameAddressAsIntf, fccSameAddressAsIntf));
  EXPECT_TRUE(unmatched.empty());
  // The interface counts from the start, as well as being usable itself.
  EXPECT_EQ(Structure.UsableCount, 3u);
  EXPECT_EQ(Structure.SetCount, 1);

  // Duplicates keep their selectable flags in this scheme.
  Build({Entry(InputModule, 5, 0), Entry(InputModule, 5, 0)});
  EXPECT_EQ(Project.CheckStructureAdvanced(Structure, nullptr), 1);
  EXPECT_THAT(Codes(), ElementsAre(0, fccDuplicatedAddress, fccDuplicatedAddress));
  EXPECT_THAT(Selectable(), ElementsAre(true, true, true));
}

class StructureImport : public StructureChecks {};

TEST_F(StructureImport, ReplacesTheSetsByTheStructuresModules) {
  TModule* old = AddModule(3, InputModule);
  auto link = std::make_unique<TModulesLink>();
  link->Trigger = old;
  Project.AddLink(std::move(link));
  Project.LoadedFromFile = true;
  Project.Modified = false;
  Project.PreprogrammedIds = {0x100, 0x501, 0x999};

  Build({Entry(InputModule, 5, 5, 0x501), Entry(Meter, 5, 5, 0x502), Entry(Unknown, 6, 6, 0x601),
         Entry(OutputModule, 7, 7, 0x701), Entry(InputModule, 8, 8, 0x801)});
  Structure.Entries[0].Address = 12;
  Structure.Entries[1].ConfigCode = 4;
  Structure.Entries[5].CheckCode = fccDuplicatedAddress;
  Project.ImportFieldStructure(Structure, false);

  EXPECT_EQ(Project.InterfaceAddress.load(), 12);
  EXPECT_EQ(Project.InterfaceModel, Catalogue.Model(Interface));
  std::vector<uint8_t> addresses;
  std::vector<std::string> names;
  for (const auto& set : Project.GetSets()) {
    addresses.push_back(set->GetAddress());
    names.push_back(set->GetName());
  }
  // The module without a model is left out; one set per address.
  EXPECT_THAT(addresses, ElementsAre(5, 7, 8));
  EXPECT_THAT(names, ElementsAre("Group 5", "Group 7", "Group 8"));
  const TModuleSet& five = *Project.GetSets()[0];
  ASSERT_EQ(five.GetModules().size(), 2u);
  const TModule& input = *five.GetModules()[0];
  EXPECT_EQ(input.GetModel(), Catalogue.Model(InputModule));
  EXPECT_EQ(input.Id, 0x501u);
  EXPECT_EQ(input.ConfigurationCode, 4);
  EXPECT_EQ(input.RotaryAddress, 5);
  EXPECT_FALSE(input.GetVariables().empty());
  // Without the type defaults: settings are not valid until read.
  EXPECT_FALSE(input.FindVariable("Options 1")->IsValid());
  EXPECT_EQ(Project.GetLinks().size(), 0u);
  EXPECT_EQ(Project.PreprogrammedIds, (std::set<uint64_t>{0x999}));
  EXPECT_TRUE(Project.Modified);
  EXPECT_FALSE(Project.LoadedFromFile);
}

TEST_F(StructureImport, UsableOnlyLeavesOutTheErrors) {
  Build({Entry(InputModule, 5, 5, 0x501), Entry(InputModule, 6, 6, 0x601)});
  Structure.Entries[1].CheckCode = fccNotConfigured; // a warning is usable
  Structure.Entries[2].CheckCode = fccInvalidFw;
  Project.ImportFieldStructure(Structure, true);
  ASSERT_EQ(Project.GetSets().size(), 1u);
  EXPECT_EQ(Project.GetSets()[0]->GetAddress(), 5);
}

// The module list page's road: read the installation, check it, import it.
TEST_F(StructureImport, ReadCheckedAndImportedFromTheField) {
  Serve(fieldsim::SampleInstallation());
  ASSERT_EQ(Project.GetFieldStructure(Structure, Port()), 0u);
  // The interface, the command module and the display have no rotary address.
  EXPECT_EQ(Project.PrecheckStructureBasic(Structure), 3);
  Structure.ClockOffset = 0;
  EXPECT_EQ(Project.CheckStructureBasic(Structure, nullptr), 0);
  EXPECT_EQ(Structure.UsableCount, 4u);
  EXPECT_EQ(Structure.SetCount, 2);
  Project.ImportFieldStructure(Structure, true);
  ASSERT_EQ(Project.GetSets().size(), 2u);
  EXPECT_EQ(Project.GetSets()[0]->GetModules().size(), 2u);
  EXPECT_EQ(Project.GetSets()[1]->GetModules()[0]->GetObjectCode(), static_cast<int32_t>(Display));
  // Now every module of the field has its counterpart and the other way round.
  std::vector<TModule*> unmatched;
  EXPECT_EQ(Project.CheckStructureBasic(Structure, &unmatched), 0);
  EXPECT_TRUE(unmatched.empty());
}

} // namespace
