/*
 * Checks a single module set: its defaults, the cutting of set names, how it owns its modules, how
 * a copy is made, its lookups, its combined status and where its requests go. Each test builds
 * sets and modules with the fixture's helpers on the shared Project, so adding or deleting parts
 * can be checked against Project.Modified. Modules are looked up in the order they were added, and
 * that order decides which match is returned.
 */
#include "field/ModuleSet.h"

#include "tests/support/ProjectFixture.h"

#include <gtest/gtest.h>

namespace {

using ModuleSetTest = testsupport::TProjectTest;

// A default-built set has address 1, an empty name and status None. With no modules it reports no
// capability for any mask and no links.
TEST_F(ModuleSetTest, NewSetHasAddressOneAndNoName) {
  TModuleSet set;
  EXPECT_EQ(set.GetAddress(), 1);
  EXPECT_EQ(set.GetName(), "");
  EXPECT_EQ(set.GetCommStatus(), commstate::None);
  EXPECT_FALSE(set.HasCapability(3, 0xFFFF));
  EXPECT_FALSE(set.HasLinks());
}

// Names are limited to sixteen UTF-16 units, not sixteen bytes or code points. A character that
// would need two units at positions 16 and 17 is dropped whole, so the pair is never split.
TEST_F(ModuleSetTest, NamesAreCutToSixteenUtf16Units) {
  TModuleSet set;
  set.SetName("ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(set.GetName(), "ABCDEFGHIJKLMNOP");
  set.SetName("ABCDEFGHIJKLMNO\xF0\x9F\x98\x80"); // the last character takes two units
  EXPECT_EQ(set.GetName(), "ABCDEFGHIJKLMNO");
  // A name with multibyte UTF-8 characters but fewer than sixteen units is kept unchanged.
  set.SetName("K\xC3\xBC" "che");
  EXPECT_EQ(set.GetName(), "K\xC3\xBC" "che");
  // CutSetName applies the same limit without a set: 18 characters come back as the first 16.
  EXPECT_EQ(CutSetName("Gruppe 12345678901"), "Gruppe 123456789");
}

TEST_F(ModuleSetTest, AddingAndDeletingModulesOwnsThemAndMarksTheProject) {
  TModuleSet& set = AddSet(5);
  Project.Modified = false;
  // Adding a module points it back at its set, so it reports that set's address (5), and marks the
  // project modified.
  TModule& module = AddModule(set, 22);
  EXPECT_EQ(module.GetSet(), &set);
  EXPECT_EQ(module.GetSetAddress(), 5);
  EXPECT_TRUE(Project.Modified);

  TModuleSet& other = AddSet(6);
  TModule& stranger = AddModule(other, 30);
  Project.Modified = false;
  // Deleting a module the set does not hold still sets Modified. It leaves both sets' module lists
  // as they were.
  set.DeleteModule(&stranger);
  EXPECT_TRUE(Project.Modified) << "also for a module of another set";
  EXPECT_EQ(set.GetModules().size(), 1u);
  EXPECT_EQ(other.GetModules().size(), 1u);
  set.DeleteModule(&module);
  EXPECT_TRUE(set.GetModules().empty());
}

// Copying a set deep-copies its modules and keeps their order, but the set's name and address go
// back to the defaults of an empty set.
TEST_F(ModuleSetTest, CopyHasCopiesOfTheModulesButNoNameOrAddress) {
  TModuleSet& source = AddSet(5, "A");
  TModule& inputs = AddModule(source, 22, 0x11);
  inputs.Name = "Inputs";
  inputs.SetTag("Input 2 Tag", "Window");
  Variable(inputs, "Options 2").SetInteger(2);
  Variable(inputs, "Options 2").SetValid(true);
  AddModule(source, 36, 0x12);
  Project.Modified = false;

  TModuleSet copy(source);
  EXPECT_EQ(copy.GetName(), "");
  EXPECT_EQ(copy.GetAddress(), 1);
  ASSERT_EQ(copy.GetModules().size(), 2u);
  // Building the copy marks the project modified, even though the copy is not added to it.
  EXPECT_TRUE(Project.Modified);
  const TModule& copied = *copy.GetModules()[0];
  EXPECT_NE(&copied, &inputs);
  EXPECT_EQ(copied.GetSet(), &copy);
  EXPECT_EQ(copied.Name, "Inputs");
  // A copied module's Id goes back to 0, while its name, tags and variable values are kept.
  EXPECT_EQ(copied.Id, 0u);
  EXPECT_EQ(copied.GetTag("Input 2 Tag"), "Window");
  EXPECT_EQ(Variable(copied, "Options 2").GetUnsigned(TVariable::AllBits), 2u);
  EXPECT_EQ(copy.GetModules()[1]->GetModel(), Model(36));
}

// Each finder scans the modules in the order they were added and returns the first match or
// nullptr. FindVariable returns the variable of the first module that has one with that name.
TEST_F(ModuleSetTest, FindersTakeTheFirstMatchInOrder) {
  TModuleSet& set = AddSet(5);
  TModule& secondModelMeter = *set.AddModule([&] {
    auto m = std::make_unique<TModule>();
    m->SetModel(Models.FindByObjectCode(0x5012), false); // the second catalogue model of type 36
    return m;
  }());
  TModule& inputs = AddModule(set, 22, 0xAA);
  TModule& meter = AddModule(set, 36, 0xBB);
  AddModule(set, 36, 0xCC);

  // FindModuleByType(36) skips the earlier module built on the second catalogue model of type 36
  // and returns meter. FindModuleByModel finds that earlier module by its exact model.
  EXPECT_EQ(set.FindModuleByType(36), &meter) << "not the module of the type's second model";
  EXPECT_EQ(set.FindModuleByModel(Models.FindByObjectCode(0x5012)), &secondModelMeter);
  EXPECT_EQ(set.FindModuleByType(30), nullptr);
  EXPECT_EQ(set.FindModuleById(0xBB), &meter);
  EXPECT_EQ(set.FindModuleById(0xDD), nullptr);
  EXPECT_EQ(set.FindVariable("Options 1"), inputs.FindVariable("Options 1"));
  EXPECT_EQ(set.FindVariable("I1"), secondModelMeter.FindVariable("I1"));
  EXPECT_EQ(set.FindVariable("Nothing"), nullptr);
  // HasCapability is true when any module has a bit of the mask in the given capability.
  EXPECT_TRUE(set.HasCapability(capability::States, capability::GenericInputs));
  EXPECT_TRUE(set.HasCapability(capability::Measures, 0xFFFF));
  EXPECT_FALSE(set.HasCapability(capability::Commands, 0xFFFF));
  EXPECT_FALSE(set.HasCapability(7, 0xFFFF));
}

// A set's status is the worst status of its modules: Succeeded, Failed and None together give
// Failed.
TEST_F(ModuleSetTest, CommStatusIsTheWorstOfTheModules) {
  TModuleSet& set = AddSet(5);
  for (int32_t status : {commstate::Succeeded, commstate::Failed, commstate::None})
    AddModule(set, 22).SetCommStatus(status);
  EXPECT_EQ(set.GetCommStatus(), commstate::Failed);
}

// QueueRequest with true passes the request to every module and leaves the set's own queue empty.
TEST_F(ModuleSetTest, RequestsGoToTheModulesOrToTheSetsOwnQueue) {
  TModuleSet& set = AddSet(5);
  TModule& a = AddModule(set, 22);
  TModule& b = AddModule(set, 30);
  set.QueueRequest(ecrLedToggle, true);
  EXPECT_EQ(a.TakeRequest(), ecrLedToggle);
  EXPECT_EQ(b.TakeRequest(), ecrLedToggle);
  EXPECT_FALSE(set.TakeRequest());

  set.SetRequestResult(commstate::Succeeded);
  // With false, the request goes only to the set's own queue and the earlier result goes back to
  // None.
  set.QueueRequest(ecrWriteGroupName, false);
  EXPECT_EQ(set.GetRequestResult(), commstate::None);
  EXPECT_EQ(set.TakeRequest(), ecrWriteGroupName);
  EXPECT_FALSE(a.TakeRequest());
}

TEST_F(ModuleSetTest, ModulesSortByType) {
  auto meter = NewModule(36);
  auto inputs = NewModule(22);
  // The comparison is the difference of the types, so 36 against 22 gives 14, the reverse gives
  // -14 and equal types give 0.
  EXPECT_EQ(CompareModulesByType(*meter, *inputs), 14);
  EXPECT_EQ(CompareModulesByType(*inputs, *meter), -14);
  EXPECT_EQ(CompareModulesByType(*inputs, *inputs), 0);
}

} // namespace
