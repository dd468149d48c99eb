/*
 * Checks the project container of module sets: its defaults, the interface model, adding and
 * deleting sets, lookups, the proposal of the next free set address, default set names, view masks
 * and the notice given before parts are freed. Every test works on the fixture's Project. Several
 * tests reset it with DeleteAllSets, and that call leaves Modified alone. The freeing test puts a
 * handler on the project before each operation. The handler checks that the notice arrives while
 * every set, module and link still exists.
 */
#include "field/ModuleSets.h"

#include "field/FieldLinks.h"
#include "field/ModulesLink.h"
#include "tests/support/ProjectFixture.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <functional>
#include <vector>

namespace {

using ModuleSetsTest = testsupport::TProjectTest;

// A fresh project has the interface at address 10, no interface model, the group-names holder at
// 255 and no sets, links, comm thread or running variables loop.
TEST_F(ModuleSetsTest, NewProjectIsEmptyWithTheInterfaceAtTen) {
  EXPECT_FALSE(Project.Modified);
  EXPECT_FALSE(Project.LoadedFromFile);
  EXPECT_EQ(Project.InterfaceAddress.load(), 10);
  EXPECT_EQ(Project.InterfaceModel, nullptr);
  EXPECT_FALSE(Project.AdvancedAddressing);
  EXPECT_EQ(Project.GroupNamesHolder, 255);
  EXPECT_TRUE(Project.GetSets().empty());
  EXPECT_TRUE(Project.GetLinks().empty());
  EXPECT_EQ(Project.GetCommThread(), nullptr);
  EXPECT_FALSE(Project.IsVariablesLoopRunning());
  EXPECT_EQ(MeasureNotAvailableText, "-");
}

TEST_F(ModuleSetsTest, InterfaceModelIsFoundByObjectCode) {
  // The interface model is looked up in the catalogue by object code. An unknown code leaves it
  // null.
  Project.SetInterfaceModel(0x4001);
  EXPECT_EQ(Project.InterfaceModel, Model(21));
  Project.SetInterfaceModel(0x9999);
  EXPECT_EQ(Project.InterfaceModel, nullptr);
}

TEST_F(ModuleSetsTest, AddingAndDeletingSetsMarksTheProject) {
  TModuleSet& a = AddSet(11, "A");
  TModuleSet& b = AddSet(12, "B");
  EXPECT_TRUE(Project.Modified);
  Project.Modified = false;
  TModuleSet stranger;
  // Deleting a set the project does not hold still sets Modified, and all sets stay.
  Project.DeleteSet(&stranger);
  EXPECT_TRUE(Project.Modified) << "also for a set outside the project";
  EXPECT_EQ(Project.GetSets().size(), 2u);
  Project.DeleteSet(&a);
  ASSERT_EQ(Project.GetSets().size(), 1u);
  EXPECT_EQ(Project.GetSets()[0].get(), &b);
}

// Duplicates of a name or an address are allowed, and each lookup returns the one added first. The
// case-insensitive search still needs the whole name, so a prefix finds nothing.
TEST_F(ModuleSetsTest, FindersTakeTheFirstMatchInOrder) {
  TModuleSet& first = AddSet(11, "Group 5");
  TModuleSet& second = AddSet(12, "Kitchen");
  AddSet(11, "Group 5");
  TModule& meter = AddModule(second, 36, 0x77);
  AddModule(first, 22, 0x66);

  EXPECT_EQ(Project.FindSetByName("Group 5"), &first);
  EXPECT_EQ(Project.FindSetByName("group 5"), nullptr) << "case counts";
  EXPECT_EQ(Project.FindSetByNameIgnoreCase("group 5"), &first);
  EXPECT_EQ(Project.FindSetByNameIgnoreCase("KITCHEN"), &second);
  EXPECT_EQ(Project.FindSetByNameIgnoreCase("Kitche"), nullptr);
  EXPECT_EQ(Project.FindSetByAddress(11), &first);
  EXPECT_EQ(Project.GetSetByAddress(12), &second);
  EXPECT_EQ(Project.FindSetByAddress(13), nullptr);
  EXPECT_EQ(Project.FindModuleById(0x77), &meter);
  EXPECT_EQ(Project.FindModuleById(0x78), nullptr);
  // Sets compare by address: 12 against 11 gives 1, and 11 against 12 gives a negative value.
  EXPECT_LT(CompareSetsByAddress(first, second), 0);
  EXPECT_EQ(CompareSetsByAddress(second, first), 1);
}

// Returns every address from first to last, both included, in ascending order.
std::vector<uint8_t> Range(unsigned first, unsigned last) {
  std::vector<uint8_t> addresses;
  for (unsigned a = first; a <= last; ++a) addresses.push_back(static_cast<uint8_t>(a));
  return addresses;
}

// Removes every copy of the address and returns the rest.
std::vector<uint8_t> Without(std::vector<uint8_t> addresses, uint8_t address) {
  std::erase(addresses, address);
  return addresses;
}

TEST_F(ModuleSetsTest, NextFreeSetAddressByScheme) {
  struct {
    const char* Name;
    uint8_t InterfaceAddress;
    bool Advanced;
    std::vector<uint8_t> Sets;
    uint8_t Proposal;
  } cases[] = {
      {"empty project, basic", 10, false, {}, 11},
      {"empty project, advanced", 10, true, {}, 11},
      {"a higher interface address counts", 30, false, {5}, 31},
      {"basic, full decade", 10, false, Range(11, 19), 20},
      {"basic, free place in the decade", 10, false, Without(Range(11, 19), 15), 15},
      {"basic, the interface's address is not excluded", 15, false, Without(Range(11, 19), 15), 15},
      {"basic 246", 10, false, {246}, 247},
      {"basic 247", 10, false, {247}, 248},
      {"basic 248", 10, false, {248}, 249},
      {"basic 249, full decade", 10, false, Range(241, 249), 250},
      {"basic 249, free place", 10, false, Without(Range(241, 249), 243), 243},
      {"basic 254", 10, false, {254}, 255},
      {"basic 255 wraps", 10, false, {255}, 0},
      {"advanced 246", 10, true, {246}, 247},
      {"advanced 247 with its set, even the interface's address", 10, true, [] {
         // Sets at 1 through 9 and at 247 lead to the proposal 10, which is the interface's
         // address.
         auto a = Range(1, 9);
         a.push_back(247);
         return a;
       }(), 10},
      {"advanced, every address taken", 10, true, Range(1, 247), 248},
      {"advanced 250", 10, true, Without(Range(1, 250), 100), 100},
      {"advanced 254, nothing free", 10, true, Range(1, 254), 248},
      {"advanced 255 wraps", 10, true, {255}, 0},
  };
  for (const auto& c : cases) {
    // Clearing first keeps each row's sets from adding to those of the row before.
    Project.DeleteAllSets();
    Project.InterfaceAddress = c.InterfaceAddress;
    Project.AdvancedAddressing = c.Advanced;
    for (uint8_t address : c.Sets) AddSet(address);
    EXPECT_EQ(int(Project.NextFreeSetAddress()), int(c.Proposal)) << c.Name;
  }
}

// The base name is "Group" and the address. While a set already has the name, " (n)" is added with
// n counting up from 1. Here "Group 5" and "Group 5 (1)" are taken, so the answer is "Group 5
// (2)".
TEST_F(ModuleSetsTest, DefaultSetNameIsNumberedUntilItIsUnique) {
  EXPECT_EQ(Project.DefaultSetName(5), "Group 5");
  AddSet(5, "Group 5");
  AddSet(6, "Group 5 (1)");
  EXPECT_EQ(Project.DefaultSetName(5), "Group 5 (2)");
  // The lower-case name does not block the proposal, because names are compared exactly.
  AddSet(7, "group 5 (2)");
  EXPECT_EQ(Project.DefaultSetName(5), "Group 5 (2)") << "the names compare exactly";
}

// The translated base "Gruppe %u" reads the same argument and is used. The numbered translation
// "%s %n" reads other arguments, so the built-in numbered form is used instead: "Group 5 (1)".
TEST_F(ModuleSetsTest, DefaultSetNameUsesOnlyTranslationsOfTheSameArguments) {
  LoadTranslations({{"Module sets", "DefaultBaseName", "Gruppe %u"}, {"Module sets", "DefaultBaseNameN", "%s %n"}});
  EXPECT_EQ(Project.DefaultSetName(5), "Gruppe 5");
  AddSet(5, "Gruppe 5");
  EXPECT_EQ(Project.DefaultSetName(5), "Group 5 (1)") << "a translation that reads other arguments is not used";
}

// A set limits the mask to its own modules, while nullptr applies it to the modules of every set.
TEST_F(ModuleSetsTest, ViewMaskGoesToTheModulesOfOneSetOrOfAll) {
  TModuleSet& a = AddSet(11);
  TModuleSet& b = AddSet(12);
  TModule& inA = AddModule(a, 22);
  TModule& inB = AddModule(b, 36);
  Project.SetViewMask(&a, 256);
  EXPECT_EQ(inA.GetViewMask(), 256u);
  EXPECT_EQ(inB.GetViewMask(), 0u);
  Project.SetViewMask(nullptr, 2);
  EXPECT_EQ(inA.GetViewMask(), 2u);
  EXPECT_EQ(inB.GetViewMask(), 2u);
}

TEST_F(ModuleSetsTest, DeletingAllSetsLeavesTheModifiedFlag) {
  AddModule(AddSet(11), 22);
  AddSet(12);
  Project.Modified = false;
  // Clearing all sets is not counted as a change to the project.
  Project.DeleteAllSets();
  EXPECT_TRUE(Project.GetSets().empty());
  EXPECT_FALSE(Project.Modified);
}

// Whatever keeps parts of the project is told once, before anything is freed, of what kinds
// of parts go; an operation that frees nothing says nothing.
TEST_F(ModuleSetsTest, FreeingNoticeComesOnceBeforeThePartsGo) {
  // Holds the parts built fresh for each round, so the operations can name the set, module and
  // link they act on.
  struct TProject {
    TModuleSet* A;
    TModuleSet* B;
    TModule* Trigger;
    TModulesLink* Link;
  };
  // Deleting a module also frees the links that refer to it, so its notice combines both flags.
  // Clearing or importing links frees only links.
  constexpr uint32_t everything = TModuleSets::FreedEverything;
  constexpr uint32_t modules = TModuleSets::FreedModules | TModuleSets::FreedLinks;
  constexpr uint32_t links = TModuleSets::FreedLinks;
  const struct {
    const char* Operation;
    std::function<void(TModuleSets&, const TProject&)> Run;
    std::vector<uint32_t> Notices;
  } cases[] = {
      {"DeleteAllSets", [](TModuleSets& p, const TProject&) { p.DeleteAllSets(); }, {everything}},
      {"LoadFromXml",
       [](TModuleSets& p, const TProject&) {
         pugi::xml_document document;
         // Saving the project first gives the load a document it can read. The load then replaces
         // every part.
         p.SaveToXml(document);
         p.LoadFromXml(document);
       },
       {everything}},
      {"LoadFromXml of a document that fails",
       [](TModuleSets& p, const TProject&) {
         pugi::xml_document document;
         // An empty document fails before anything is freed, so no notice is given.
         EXPECT_THROW(p.LoadFromXml(document), std::exception);
       },
       {}},
      {"ClearLinks", [](TModuleSets& p, const TProject&) { p.ClearLinks(); }, {links}},
      {"ImportFieldLinks", [](TModuleSets& p, const TProject&) { p.ImportFieldLinks(TFieldLinkTable()); }, {links}},
      {"DeleteSet", [](TModuleSets& p, const TProject& t) { p.DeleteSet(t.B); }, {everything}},
      {"DeleteSet of another set",
       [](TModuleSets& p, const TProject&) {
         TModuleSet stranger;
         p.DeleteSet(&stranger);
       },
       {}},
      {"DeleteModule", [](TModuleSets&, const TProject& t) { t.A->DeleteModule(t.Trigger); }, {modules}},
      {"DeleteModule of another set's module", [](TModuleSets&, const TProject& t) { t.B->DeleteModule(t.Trigger); }, {}},
      {"DeleteLink", [](TModuleSets& p, const TProject& t) { p.DeleteLink(t.Link); }, {links}},
      {"DeleteLink of another link",
       [](TModuleSets& p, const TProject&) {
         TModulesLink stranger;
         p.DeleteLink(&stranger);
       },
       {}},
      {"AddSet and AddLink",
       [this](TModuleSets& p, const TProject& t) {
         AddSet(13);
         auto link = std::make_unique<TModulesLink>();
         link->Trigger = t.Trigger;
         p.AddLink(std::move(link));
       },
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Operation);
    // Removing the previous round's handler before the reset keeps that cleanup from recording
    // notices. That handler also refers to locals of a round that has ended.
    Project.SetFreeingHandler({});
    Project.DeleteAllSets();
    // Each round builds two sets with one module each and a link from A's module to B's module, so
    // every kind of part exists when the operation runs.
    TProject parts{&AddSet(11, "A"), &AddSet(12, "B"), nullptr, nullptr};
    parts.Trigger = &AddModule(*parts.A, 22, 0x1101);
    auto link = std::make_unique<TModulesLink>();
    link->Trigger = parts.Trigger;
    link->Action = &AddModule(*parts.B, 30, 0x1201);
    parts.Link = Project.AddLink(std::move(link));

    std::vector<uint32_t> notices;
    Project.SetFreeingHandler([&](uint32_t freed) {
      notices.push_back(freed);
      // Nothing is gone yet: a form may still look at what it forgets.
      EXPECT_EQ(Project.GetSets().size(), 2u);
      EXPECT_EQ(Project.GetLinks().size(), 1u);
      EXPECT_EQ(parts.A->GetModules().size(), 1u);
    });
    c.Run(Project, parts);
    EXPECT_EQ(notices, c.Notices);
  }
  // The last handler refers to locals of the loop, so it is removed before the fixture tears the
  // project down.
  Project.SetFreeingHandler({});
}

} // namespace
