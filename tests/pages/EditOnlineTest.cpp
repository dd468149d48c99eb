// "Edit configuration online" after a read that did not end: the project then holds the
// modules but neither their settings nor the sets' names, and writing it to the installation
// must leave every setting and every group name as the devices hold them.
#include "tests/pages/PageFixture.h"
#include "tests/support/WaitFor.h"

#include "field/Module.h"
#include "field/ModuleSet.h"
#include "field/ModuleSets.h"
#include "pages/commissioning/ModList.h"
#include "pages/commissioning/ModSets.h"
#include "shell/top/Main.h"
#include "shell/top/Menu.h"

#include <gmock/gmock.h>

#include <QPushButton>

#include <chrono>
#include <map>
#include <string>

namespace {

constexpr uint32_t Display = 0x4003, OutputModule = 0x410A;
constexpr uint64_t OutputsId = 0x20;
// The outputs' options: normally closed, maintained, interlocked.
constexpr uint16_t ClosedMaintainedInterlocked = 0x000B;

class EditOnlineTest : public testsupport::TPageTest {
protected:
  // The basic scheme: the interface's rotary switch is set, each module is at the address of
  // its own; a display keeps the group names.
  EditOnlineTest() : TPageTest(TResources::AsAtStartUp) {
    InterfaceKeepsGroupNames = false;
    Installation.Interface.RotaryAddress = 10;
    MainForm().ShowHomePage();
  }

  // What the modules hold and the group names the display keeps.
  using TFieldState = std::pair<std::map<uint64_t, std::map<uint16_t, uint16_t>>, std::map<uint8_t, std::u16string>>;
  TFieldState FieldState() {
    return WithInstallation([](fieldsim::TSimInstallation& i) {
      TFieldState state;
      for (const fieldsim::TSimModule& module : i.Modules) {
        state.first[module.Id] = module.Map.HoldingRegisters;
        if (module.StoresGroupNames)
          state.second = module.GroupNames;
      }
      return state;
    });
  }
  uint16_t Register(uint64_t id, uint16_t address) {
    return WithInstallation([&](fieldsim::TSimInstallation& i) { return i.FindModuleById(id)->Map.HoldingRegisters[address]; });
  }
  // Back to the menu page as the module sets page's Home button goes: its polling stops.
  static void GoHome() {
    ModuleSets().SetVariablesLoop(false, false, false, "");
    MainForm().ShowHomePage();
  }
};

TEST_F(EditOnlineTest, AfterAReadThatDidNotEndNothingTheProjectDoesNotHoldIsWritten) {
  AddModule(1, Display, 0x11, 1).StoresGroupNames = true;
  fieldsim::TSimModule& outputs = AddModule(2, OutputModule, OutputsId, 2);
  for (const auto& [address, value] : std::map<uint16_t, uint16_t>{{0x1100, 0x1001}, {0x1101, ClosedMaintainedInterlocked},
                                                                   {0x1105, 0x8000}, {0x1106, ClosedMaintainedInterlocked}})
    outputs.Map.HoldingRegisters[address] = value;
  Installation.Modules[0].GroupNames = {{1, u"Main switchboard"}, {2, u"Feeders"}};
  Serve();
  const TFieldState before = FieldState();

  // The modules are found, then the link goes before Continue reads their values and names.
  PressMenuButton(MenuForm().UsbImportButton);
  TModuleListForm& list = ModuleListForm();
  ASSERT_EQ(MainForm().CurrentPage(), &list);
  ASSERT_TRUE(list.UsbImportContinueButton->isEnabled());
  Front->SetStopped(true);
  Click(list.UsbImportContinueButton);
  ASSERT_EQ(MainForm().CurrentPage(), &ModuleSetsForm());
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_THAT(Boxes()[0], testing::HasSubstr("Group names"));
  const TModuleSet* feeders = ModuleSets().FindSetByAddress(2);
  ASSERT_NE(feeders, nullptr);
  EXPECT_FALSE(feeders->IsNameKnown());
  EXPECT_FALSE(feeders->GetModules()[0]->FindVariable("Options 1")->IsKnown());
  GoHome();

  // The link is back: the project is written to the installation.
  Front->SetStopped(false);
  WithInstallation([](fieldsim::TSimInstallation& installation) {
    installation.Interface.Map.HoldingRegisters[146] = static_cast<uint16_t>(45 << 8); // a clock to set: no automatic continue
    installation.Interface.ClockSetAt = std::chrono::steady_clock::now();
  });
  PressMenuButton(MenuForm().EditOnlineButton);
  ASSERT_EQ(MainForm().CurrentPage(), &list);
  ASSERT_EQ(list.Mode, TModuleListForm::ModeOnlineExport);
  const TBoxMark mark = BoxMark();
  Click(list.UsbImportContinueButton);
  ASSERT_EQ(MainForm().CurrentPage(), &ModuleSetsForm());
  EXPECT_THAT(BoxesSince(mark), testing::IsEmpty());
  GoHome();

  EXPECT_EQ(Register(OutputsId, 0x1101), ClosedMaintainedInterlocked);
  EXPECT_EQ(Register(OutputsId, 0x1106), ClosedMaintainedInterlocked);
  EXPECT_TRUE(FieldState() == before);
  // The names the display keeps are the project's now, in place of the stand-ins.
  EXPECT_EQ(ModuleSets().FindSetByAddress(1)->GetName(), "Main switchboard");
  EXPECT_EQ(feeders->GetName(), "Feeders");
}

} // namespace
