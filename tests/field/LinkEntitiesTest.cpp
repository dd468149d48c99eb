// Which modules and entities a link may use, and the entity lists of the model types.
#include "field/LinkEntities.h"
#include "field/LinkOrder.h"
#include "field/Variable.h"

#include "tests/support/ProjectFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

// Checks which modules and entities a new or edited link may still use, the entity lists each
// model type offers on either side, how a contacts module's count bounds its list, how an entity
// is found by its index whatever other links hold, and the one order the pages list links in. Each
// test builds modules in numbered sets through the fixture, adds links to the project with the
// Link helper so the availability functions can see them, and compares entity lists by their
// indexes only.
class LinkEntitiesTest : public testsupport::TProjectTest {
protected:
  // The project takes ownership through AddLink and the returned pointer stays valid for the test;
  // ActionIndex keeps its default.
  TModulesLink* Link(TModule* trigger, TModule* action, int32_t triggerIndex, bool drives, bool alarm) {
    auto link = std::make_unique<TModulesLink>();
    link->Trigger = trigger;
    link->Action = action;
    link->TriggerIndex = triggerIndex;
    link->DrivesAction = drives;
    link->Alarm = alarm;
    return Project.AddLink(std::move(link));
  }
  // Reduces a list to its indexes so a whole list can be compared in one assertion.
  static std::vector<int32_t> Indexes(const std::vector<TLinkEntity>& entities) {
    std::vector<int32_t> indexes;
    for (const TLinkEntity& e : entities)
      indexes.push_back(e.Index);
    return indexes;
  }
};

TEST_F(LinkEntitiesTest, TriggerCapacityAndExclusiveUse) {
  struct TCase {
    const char* Name;
    int32_t Type;
    int AlarmLinks;
    bool Automation;
    bool Exclusive;
    bool Expected;
  };
  const std::vector<TCase> cases = {
      {"free inputs module", 22, 0, false, true, true},
      {"inputs module with two alarms", 22, 2, false, true, true},
      {"inputs module full of alarms", 22, 3, false, true, false},
      {"meter with nine alarms", 36, 9, false, true, true},
      {"meter full of alarms", 36, 10, false, true, false},
      {"breaker state with its one alarm", 23, 1, false, true, false},
      {"inputs module driving an automation", 22, 0, true, true, false},
      {"the same, not asked for exclusive", 22, 0, true, false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new set per case, numbered after the current count, so one case's links never weigh on the
    // next case's module.
    TModuleSet& set = AddSet(static_cast<uint8_t>(Project.GetSets().size() + 1));
    TModule& module = AddModule(set, c.Type);
    for (int i = 0; i < c.AlarmLinks; ++i)
      Link(&module, nullptr, i + 1, false, true);
    if (c.Automation)
      Link(&module, &AddModule(set, 30), 1, true, false);
    // A link with no trigger stands for one being created, so every other link on the module
    // counts against it.
    TModulesLink fresh;
    EXPECT_EQ(IsTriggerAvailable(module, &fresh, c.Exclusive), c.Expected);
    // The link being edited keeps its own trigger.
    TModulesLink editing;
    // Whatever the module already carries, a link whose trigger is already this module must pass,
    // so editing never locks a link out of its own module.
    editing.Trigger = &module;
    EXPECT_TRUE(IsTriggerAvailable(module, &editing, c.Exclusive));
  }
}

TEST_F(LinkEntitiesTest, EntitiesHeldByAnotherAutomationAreLeftOut) {
  TModuleSet& set = AddSet(1);
  TModule& inputs = AddModule(set, 22);
  TModule& outputs = AddModule(set, 30);
  TModule& meter = AddModule(set, 36);
  // Input 1 drives the outputs module, input 2 carries only an alarm, and the meter's single
  // entity drives a link with no action.
  Link(&inputs, &outputs, 1, true, false);
  Link(&inputs, nullptr, 2, false, true);
  Link(&meter, nullptr, 1, true, false);

  TModulesLink fresh;
  EXPECT_FALSE(IsTriggerEntityFree(inputs, 1, &fresh, true));
  // Asked for exclusive use, an alarm does not hold the entity; without it, any link does.
  EXPECT_TRUE(IsTriggerEntityFree(inputs, 2, &fresh, true)); // an alarm only
  EXPECT_FALSE(IsTriggerEntityFree(inputs, 2, &fresh, false));
  // Input 1 is left out because another link drives from it, and the meter's only entity is held,
  // so its list is empty.
  EXPECT_EQ(Indexes(LinkEntities(inputs, true, &fresh)), (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(Indexes(LinkEntities(meter, true, &fresh)), std::vector<int32_t>{});
  // Editing the link of input 1 keeps it; the action side lists every map position.
  TModulesLink editing;
  editing.TriggerIndex = 1;
  // Editing the link that already sits on input 1 puts it back in the list.
  EXPECT_EQ(Indexes(LinkEntities(inputs, true, &editing)), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(Indexes(LinkEntities(inputs, false, &fresh)), (std::vector<int32_t>{1, 2, 3}));

  // The outputs module is already another link's action, so only the link that owns that role, or
  // a fresh module of type 31, may take it.
  EXPECT_FALSE(IsActionAvailable(outputs, &fresh));
  editing.Action = &outputs;
  EXPECT_TRUE(IsActionAvailable(outputs, &editing));
  EXPECT_TRUE(IsActionAvailable(AddModule(set, 31), &fresh));
}

TEST_F(LinkEntitiesTest, EntityListsByModelTypeAndSide) {
  struct TCase {
    int32_t Type;
    bool Trigger;
    std::vector<int32_t> Indexes;
    const char* FirstVariable; // register of the first entry; null for commands
  };
  const std::vector<TCase> cases = {
      {22, true, {1, 2, 3}, "Input 1"},
      {22, false, {1, 2, 3}, "Map position 1"},
      {23, true, {1, 2, 3}, "Opened"},
      {30, false, {1, 2}, "Map position 1"},
      {31, false, {1, 2, 3, 4}, nullptr},
      {33, false, {1, 2, 3, 4}, nullptr},
      {36, true, {1}, "Event 1"},
      {46, true, {1}, "Tripped"},
      {1000, true, {20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30}, "Opened"},
      {1011, true, {1, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30}, "Event 1"},
      {34, true, {}, nullptr},
  };
  // One fresh link serves every case because none of these modules has links.
  TModulesLink fresh;
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Type) + (c.Trigger ? " trigger" : " action"));
    TModule& module = AddModule(AddSet(static_cast<uint8_t>(Project.GetSets().size() + 1)), c.Type);
    std::vector<TLinkEntity> entities = LinkEntities(module, c.Trigger, &fresh);
    EXPECT_EQ(Indexes(entities), c.Indexes);
    if (entities.empty())
      continue;
    // Command entries have no register, so their value carries zero in the high half.
    uint16_t expected = c.FirstVariable ? Variable(module, c.FirstVariable).GetDefinition().Register : 0;
    // Value packs the register in the high 16 bits and the index in the low 16: for type 1000 the
    // first entry is the "Opened" register shifted left 16, ORed with 20.
    EXPECT_EQ(entities[0].Value(), (uint32_t{expected} << 16) | static_cast<uint32_t>(c.Indexes[0]));
  }
}

TEST_F(LinkEntitiesTest, ContactsFollowTheirCountKeptWithinFour) {
  TModule& contacts = AddModule(AddSet(1), 37);
  TVariable& count = Variable(contacts, "Contacts");
  TModulesLink fresh;
  // The count is clamped to four (9 gives 4), while 0xFFFFFFFF gives no contacts at all; the list
  // length must follow the same number each time.
  for (auto [value, expected] : {std::pair{0u, 0}, {3u, 3}, {4u, 4}, {9u, 4}, {0xFFFFFFFFu, 0}}) {
    count.SetInteger(value);
    EXPECT_EQ(ContactCount(contacts), expected) << value;
    EXPECT_EQ(LinkEntities(contacts, true, &fresh).size(), static_cast<size_t>(expected));
  }
  // At four contacts the last entry's tag key is numbered after the fourth contact.
  count.SetInteger(4);
  std::vector<TLinkEntity> entities = LinkEntities(contacts, true, &fresh);
  ASSERT_EQ(entities.size(), 4u);
  EXPECT_EQ(entities.back().TagKey, "Contact 4 Tag");
}

// The entry that names a link's entity is found whether or not the list offers it now (another
// link's trigger); a meter's later event and a contact past "Contacts" have none, the contact
// its state variable.
TEST_F(LinkEntitiesTest, AnEntityIsFoundForItsNameWhateverOtherLinksHold) {
  TModuleSet& set = AddSet(1);
  TModule& inputs = AddModule(set, 22);
  TModule& outputs = AddModule(set, 30);
  TModule& meter = AddModule(set, 36);
  TModule& contacts = AddModule(AddSet(2), 37);
  // With two contacts, contact 3 lies past the count and has no list entry.
  Variable(contacts, "Contacts").SetInteger(2);
  Link(&inputs, &outputs, 1, true, false);
  const struct {
    TModule* Module;
    bool Trigger;
    int32_t Index;
    const char* TagKey; // of the entry found; null: none
  } cases[] = {
      {&inputs, true, 1, "Input 1 Tag"}, // another link's trigger
      {&outputs, false, 1, "Output 1 Tag"},
      {&meter, true, 1, ""},
      {&meter, true, 2, nullptr},
      {&contacts, true, 2, "Contact 2 Tag"},
      {&contacts, true, 3, nullptr},
      {&outputs, false, 3, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Module->GetModelType()) + " " + std::to_string(c.Index));
    const std::optional<TLinkEntity> entity = FindLinkEntity(*c.Module, c.Trigger, c.Index);
    ASSERT_EQ(entity.has_value(), c.TagKey != nullptr);
    if (entity) {
      EXPECT_EQ(entity->TagKey, c.TagKey);
    }
  }
  // Lookup by register still finds contact 3's state variable even though the list stops at two
  // contacts.
  const TVariable* contact3 = TriggerVariableAt(contacts, Variable(contacts, "Contact 3").GetDefinition().Register);
  ASSERT_NE(contact3, nullptr);
  EXPECT_EQ(contact3->GetName(), "Contact 3");
  // The holding register at the same address is no state.
  EXPECT_EQ(TriggerVariableAt(inputs, Variable(inputs, "Options 1").GetDefinition().Register)->GetName(), "Input 2");
  // A register no trigger variable uses yields null.
  EXPECT_EQ(TriggerVariableAt(inputs, 0x7777), nullptr);
}

// The pages list links by trigger module, action module, trigger entity and action entity,
// whatever order the project holds them in; a missing module comes last.
TEST_F(LinkEntitiesTest, LinksAreListedInOneOrderWhateverTheProjectsOrder) {
  TModuleSet& feeders = AddSet(1);
  TModule& inputs = AddModule(feeders, 22);
  TModule& outputs = AddModule(feeders, 30);
  TModuleSet& pumps = AddSet(2);
  TModule& meter = AddModule(pumps, 36);
  TModule& contactor = AddModule(pumps, 33);
  // These links stay outside the project; SortLinksForList only reorders the pointers it is given.
  auto link = [](TModule* trigger, TModule* action, int32_t triggerIndex, int32_t actionIndex) {
    TModulesLink l;
    l.Trigger = trigger;
    l.Action = action;
    l.TriggerIndex = triggerIndex;
    l.ActionIndex = actionIndex;
    return l;
  };
  // In list order.
  std::vector<TModulesLink> links = {link(&inputs, &outputs, 1, 1),   link(&inputs, &outputs, 2, 2),
                                     link(&inputs, &contactor, 1, 1), link(&inputs, &contactor, 2, 2),
                                     link(&inputs, nullptr, 3, 0),    link(&meter, &contactor, 1, 1),
                                     link(nullptr, &outputs, 0, 0)};
  // Pointers in the expected list order: within the inputs module the outputs links come before
  // the contactor's and the action-less link after them, and the link with no trigger comes last.
  std::vector<TModulesLink*> expected;
  for (TModulesLink& l : links)
    expected.push_back(&l);
  // Starting from the reverse order, each turn rotates by two before sorting, so the sort meets
  // three different input orders and must give the same result each time.
  std::vector<TModulesLink*> listed(expected.rbegin(), expected.rend());
  for (int turn = 0; turn < 3; ++turn) {
    std::rotate(listed.begin(), listed.begin() + 2, listed.end());
    SortLinksForList(listed, Project);
    EXPECT_EQ(listed, expected);
  }
}

} // namespace
