/*
 * Tests that links between modules are listed by the project and by every module they name, that
 * deleting a link, module or set removes it from each list, and which module types may be trigger
 * or action for which partner. The fixture helper hands each new link to the project and keeps the
 * raw pointer that the module lists are compared against. Before a step, the tests reset the
 * Modified flag so that its value afterwards comes from that step alone.
 */
#include "field/ModulesLink.h"

#include "tests/support/ProjectFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class ModulesLinkTest : public testsupport::TProjectTest {
protected:
  // The project owns the link once it is moved into AddLink. The returned pointer stays valid only
  // until the project deletes the link. Tests pass a null action for a link that has only a
  // trigger.
  TModulesLink* Link(TModule* trigger, TModule* action) {
    auto link = std::make_unique<TModulesLink>();
    link->Trigger = trigger;
    link->Action = action;
    return Project.AddLink(std::move(link));
  }
  // Returns a vector by value, so EXPECT_EQ compares contents and order as they were when the call
  // was made.
  static std::vector<TModulesLink*> LinksOf(const TModule& module) { return module.GetLinks(); }
};

TEST_F(ModulesLinkTest, LinkIsListedByTheProjectAndByBothModules) {
  TModuleSet& set = AddSet(11);
  TModule& inputs = AddModule(set, 22);
  TModule& outputs = AddModule(set, 30);
  Project.Modified = false;
  TModulesLink* both = Link(&inputs, &outputs);
  TModulesLink* alarmOnly = Link(&inputs, nullptr);
  TModulesLink* self = Link(&outputs, &outputs);
  EXPECT_TRUE(Project.Modified);
  EXPECT_EQ(Project.GetLinks().size(), 3u);
  // The lists follow the order in which the links were added.
  EXPECT_EQ(LinksOf(inputs), (std::vector<TModulesLink*>{both, alarmOnly}));
  // A link from a module to itself is listed twice in that module, once as trigger and once as
  // action. Deleting it must remove both entries.
  EXPECT_EQ(LinksOf(outputs), (std::vector<TModulesLink*>{both, self, self}));
  EXPECT_TRUE(set.HasLinks());

  Project.Modified = false;
  Project.DeleteLink(alarmOnly);
  EXPECT_TRUE(Project.Modified);
  EXPECT_EQ(LinksOf(inputs), std::vector<TModulesLink*>{both});
  Project.DeleteLink(self);
  EXPECT_EQ(LinksOf(outputs), std::vector<TModulesLink*>{both});

  TModulesLink stranger;
  Project.Modified = false;
  // The project never held this link: DeleteLink still sets Modified but leaves the one remaining
  // link in place. RemoveLink on a module that does not list it changes nothing.
  Project.DeleteLink(&stranger);
  EXPECT_TRUE(Project.Modified);
  EXPECT_EQ(Project.GetLinks().size(), 1u);
  inputs.RemoveLink(&stranger);
  EXPECT_EQ(LinksOf(inputs), std::vector<TModulesLink*>{both});
}

TEST_F(ModulesLinkTest, ClearingLinksEmptiesEveryListAndLeavesTheModifiedFlag) {
  TModuleSet& set = AddSet(11);
  TModule& inputs = AddModule(set, 22);
  // This module sits in a second set, so clearing must reach modules in every set.
  TModule& outputs = AddModule(AddSet(12), 30);
  Link(&inputs, &outputs);
  Link(&outputs, nullptr);
  Project.Modified = false;
  // ClearLinks empties the project's list and each module's list without touching Modified.
  Project.ClearLinks();
  EXPECT_TRUE(Project.GetLinks().empty());
  EXPECT_TRUE(inputs.GetLinks().empty());
  EXPECT_TRUE(outputs.GetLinks().empty());
  EXPECT_FALSE(set.HasLinks());
  EXPECT_FALSE(Project.Modified);
}

// A link never outlives a module it names.
TEST_F(ModulesLinkTest, DeletingAModuleOrASetDeletesItsLinks) {
  TModuleSet& a = AddSet(11);
  TModuleSet& b = AddSet(12);
  TModule& inputs = AddModule(a, 22);
  TModule& outputs = AddModule(a, 30);
  TModule& meter = AddModule(b, 36);
  TModulesLink* kept = Link(&meter, &inputs);
  Link(&inputs, &outputs);
  Link(&outputs, nullptr);

  // Deleting outputs drops both links that name it. The link from meter to inputs stays, and
  // inputs lists only that link.
  a.DeleteModule(&outputs);
  EXPECT_EQ(Project.GetLinks().size(), 1u);
  EXPECT_EQ(Project.GetLinks()[0].get(), kept);
  EXPECT_EQ(LinksOf(inputs), std::vector<TModulesLink*>{kept});

  // Deleting the set also drops the kept link, because it names inputs. The meter in set b forgets
  // it as well.
  Project.DeleteSet(&a);
  EXPECT_TRUE(Project.GetLinks().empty());
  EXPECT_TRUE(meter.GetLinks().empty()) << "the other side forgets the link too";

  TModule& again = AddModule(b, 22);
  Link(&meter, &again);
  // DeleteAllSets removes the links between modules of the remaining set too.
  Project.DeleteAllSets();
  EXPECT_TRUE(Project.GetLinks().empty());
}

// Each row gives a candidate type, a partner type, and the expected CanBeTrigger and CanBeAction
// results when not editing. For example, {22, 30, true, false} means a type 22 module may trigger
// a type 30 partner but may not be its action.
TEST_F(ModulesLinkTest, TriggerAndActionRulesByType) {
  struct {
    int32_t Candidate;
    int32_t Other; // 0: no partner
    bool CanBeTrigger, CanBeAction;
  } cases[] = {
      {22, 30, true, false},  {22, 33, true, false},  {22, 35, false, true},  {22, 1011, false, true},
      {22, 23, false, false}, {22, 0, true, true},    {30, 22, false, true},  {30, 0, false, true},
      {31, 22, false, true},  {31, 35, false, true},  {31, 0, false, true},   {33, 30, true, false},
      {33, 32, true, false},  {33, 22, false, true},  {33, 46, false, true},  {33, 1000, false, true},
      {33, 34, false, false}, {33, 0, true, true},    {35, 22, true, false},  {35, 0, true, false},
      {23, 33, true, false},  {34, 0, false, false},  {1000, 22, true, false},
  };
  for (const auto& c : cases) {
    auto candidate = NewModule(c.Candidate);
    // A partner of 0 yields an empty pointer, so the rules are checked with no partner at all.
    auto other = c.Other ? NewModule(c.Other) : nullptr;
    EXPECT_EQ(candidate->CanBeTrigger(other.get(), false), c.CanBeTrigger) << c.Candidate << " with " << c.Other;
    EXPECT_EQ(candidate->CanBeAction(other.get(), false), c.CanBeAction) << c.Candidate << " with " << c.Other;
  }
  // A default-built module has no model, and it gets the same answer as a null partner, like the
  // {22, 0} row.
  TModule withoutModel;
  auto inputs = NewModule(22);
  EXPECT_TRUE(inputs->CanBeTrigger(&withoutModel, false)) << "a partner without a model counts as none";
}

TEST_F(ModulesLinkTest, TwoContactorsTakeTheirRolesFromTheMapPositionsRead) {
  auto first = NewModule(33);
  auto second = NewModule(33);
  // Only the second contactor has its open map position read. This makes it the action and the
  // first one the trigger.
  Variable(*second, "Map position Open").SetValid(true);
  EXPECT_TRUE(first->CanBeTrigger(second.get(), false));
  EXPECT_FALSE(second->CanBeTrigger(first.get(), false));
  EXPECT_TRUE(second->CanBeAction(first.get(), false));
  EXPECT_FALSE(first->CanBeAction(second.get(), false));
  // While editing either direction is allowed.
  EXPECT_TRUE(second->CanBeTrigger(first.get(), true));
  EXPECT_TRUE(first->CanBeAction(second.get(), true));
  // Offline every map position counts as valid.
  OfflineEditing.store(true);
  EXPECT_FALSE(first->CanBeTrigger(second.get(), false));
  EXPECT_TRUE(first->CanBeAction(second.get(), false));
}

} // namespace
