// "Edit configuration online" after a read that did not end, and the group names it leaves on
// the display that keeps them: the project then holds the modules but not always their
// settings or the sets' names, and writing it to the installation must leave every setting and
// every group name the devices hold as they hold them; a stand-in name goes only where the
// display keeps no name.
#include "tests/pages/PageFixture.h"
#include "tests/support/WaitFor.h"

#include "field/Module.h"
#include "field/ModuleSet.h"
#include "field/ModuleSets.h"
#include "pages/commissioning/ModList.h"
#include "pages/commissioning/ModSets.h"
#include "shell/FileDialog.h"
#include "shell/top/Main.h"
#include "shell/top/Menu.h"

#include <gmock/gmock.h>

#include <QPushButton>
#include <QString>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>

namespace {

constexpr uint32_t Display = 0x4003, OutputModule = 0x410A;
constexpr uint64_t OutputsId = 0x20;
// The outputs' options: normally closed, maintained, interlocked.
constexpr uint16_t ClosedMaintainedInterlocked = 0x000B;

using TNames = std::map<uint8_t, std::u16string>;

class EditOnlineTest : public testsupport::TPageTest {
protected:
  // The basic scheme: the interface's rotary switch is set, each module is at the address of
  // its own; a display keeps the group names.
  EditOnlineTest() : TPageTest(TResources::AsAtStartUp) {
    InterfaceKeepsGroupNames = false;
    Installation.Interface.RotaryAddress = 10;
    MainForm().ShowHomePage();
  }

  // The display in set 1 keeping the names given, the outputs in set 2 with settings of their
  // own; served.
  void ServeDisplayAndOutputs(const TNames& names) {
    AddModule(1, Display, 0x11, 1).StoresGroupNames = true;
    fieldsim::TSimModule& outputs = AddModule(2, OutputModule, OutputsId, 2);
    for (const auto& [address, value] : std::map<uint16_t, uint16_t>{{0x1100, 0x1001}, {0x1101, ClosedMaintainedInterlocked},
                                                                     {0x1105, 0x8000}, {0x1106, ClosedMaintainedInterlocked}})
      outputs.Map.HoldingRegisters[address] = value;
    Installation.Modules[0].GroupNames = names;
    Serve();
  }

  // What the modules hold and the group names the display keeps.
  using TFieldState = std::pair<std::map<uint64_t, std::map<uint16_t, uint16_t>>, TNames>;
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
  TNames DisplayNames() { return FieldState().second; }
  uint16_t Register(uint64_t id, uint16_t address) {
    return WithInstallation([&](fieldsim::TSimInstallation& i) { return i.FindModuleById(id)->Map.HoldingRegisters[address]; });
  }
  // The sets' names as the project holds them, a stand-in marked.
  static std::map<uint8_t, std::string> ProjectNames() {
    std::map<uint8_t, std::string> names;
    for (const auto& set : ModuleSets().GetSets())
      names[set->GetAddress()] = set->GetName() + (set->IsNameKnown() ? "" : " (stand-in)");
    return names;
  }

  // "Read configuration from USB" and its Continue, up to the module sets page; with
  // dropLinkBeforeContinue the link goes after the modules were found, so Continue reads
  // neither their values nor the group names. Back to the menu after it, the link there.
  void ReadInstallation(bool dropLinkBeforeContinue) {
    PressMenuButton(MenuForm().UsbImportButton);
    TModuleListForm& list = ModuleListForm();
    ASSERT_EQ(MainForm().CurrentPage(), &list);
    ASSERT_TRUE(list.UsbImportContinueButton->isEnabled());
    const TBoxMark mark = BoxMark();
    Front->SetStopped(dropLinkBeforeContinue);
    Click(list.UsbImportContinueButton);
    ASSERT_EQ(MainForm().CurrentPage(), &ModuleSetsForm());
    if (dropLinkBeforeContinue) {
      ASSERT_EQ(BoxesSince(mark).size(), 1u);
      EXPECT_THAT(BoxesSince(mark)[0], testing::HasSubstr("Group names"));
    } else {
      EXPECT_THAT(BoxesSince(mark), testing::IsEmpty());
    }
    GoHome();
    Front->SetStopped(false);
  }

  // "Export configuration to file" and "Import configuration from file" of the menu, the file
  // dialog answered with the path.
  static void ExportToFile(const std::filesystem::path& file) {
    TFileDialog::SetNextFileName(file.string());
    PressMenuButton(MenuForm().FileExportButton);
  }
  static void ImportFromFile(const std::filesystem::path& file) {
    TFileDialog::SetNextFileName(file.string());
    PressMenuButton(MenuForm().FileImportButton);
  }
};

std::string FileText(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFileText(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::trunc);
  out << text;
}

TEST_F(EditOnlineTest, AfterAReadThatDidNotEndNothingTheProjectDoesNotHoldIsWritten) {
  ServeDisplayAndOutputs({{1, u"Main switchboard"}, {2, u"Feeders"}});
  const TFieldState before = FieldState();

  // The modules are found, then the link goes before Continue reads their values and names.
  ASSERT_NO_FATAL_FAILURE(ReadInstallation(true));
  const TModuleSet* feeders = ModuleSets().FindSetByAddress(2);
  ASSERT_NE(feeders, nullptr);
  EXPECT_FALSE(feeders->IsNameKnown());
  EXPECT_FALSE(feeders->GetModules()[0]->FindVariable("Options 1")->IsKnown());

  // The link is back: the project is written to the installation.
  ASSERT_NO_FATAL_FAILURE(EditOnline());

  EXPECT_EQ(Register(OutputsId, 0x1101), ClosedMaintainedInterlocked);
  EXPECT_EQ(Register(OutputsId, 0x1106), ClosedMaintainedInterlocked);
  EXPECT_TRUE(FieldState() == before);
  // The names the display keeps are the project's now, in place of the stand-ins.
  EXPECT_EQ(ModuleSets().FindSetByAddress(1)->GetName(), "Main switchboard");
  EXPECT_EQ(feeders->GetName(), "Feeders");
}

// The stand-ins of a read that did not end go through a project file as stand-ins: the file
// holds no name for them, and the project loaded from it writes none over the display's.
TEST_F(EditOnlineTest, StandInsSavedToAFileAndLoadedAreNotWrittenOverTheDisplaysNames) {
  ServeDisplayAndOutputs({{1, u"Main switchboard"}, {2, u"Feeders"}});
  const TNames before = DisplayNames();
  ASSERT_NO_FATAL_FAILURE(ReadInstallation(true));
  const std::map<uint8_t, std::string> standIns = {{1, "Group 1 (stand-in)"}, {2, "Group 2 (stand-in)"}};
  ASSERT_EQ(ProjectNames(), standIns);

  const std::filesystem::path file = Temp.Path() / "after-a-failed-read.xml";
  ExportToFile(file);
  const std::string text = FileText(file);
  EXPECT_THAT(text, testing::Not(testing::HasSubstr("Group")));
  EXPECT_THAT(text, testing::HasSubstr("<name />"));
  ImportFromFile(file);
  ASSERT_TRUE(ModuleSets().LoadedFromFile);
  EXPECT_EQ(ProjectNames(), standIns);

  ASSERT_NO_FATAL_FAILURE(EditOnline());
  EXPECT_EQ(DisplayNames(), before);
  EXPECT_EQ(ProjectNames(), (std::map<uint8_t, std::string>{{1, "Main switchboard"}, {2, "Feeders"}}));
}

// A file written by hand with an empty name for a set holds no name of it: the display's is
// kept, and the set takes it.
TEST_F(EditOnlineTest, AnEmptyNameInAFileIsNotWrittenOverTheDisplaysName) {
  ServeDisplayAndOutputs({{1, u"Main switchboard"}, {2, u"Feeders"}});
  const TNames before = DisplayNames();
  ASSERT_NO_FATAL_FAILURE(ReadInstallation(false));
  const std::filesystem::path file = Temp.Path() / "by-hand.xml";
  ExportToFile(file);
  std::string text = FileText(file);
  const std::string feeders = "<name>Feeders</name>";
  ASSERT_NE(text.find(feeders), std::string::npos);
  text.replace(text.find(feeders), feeders.size(), "<name></name>");
  WriteFileText(file, text);
  ImportFromFile(file);
  ASSERT_EQ(ProjectNames(), (std::map<uint8_t, std::string>{{1, "Main switchboard"}, {2, "Group 2 (stand-in)"}}));

  ASSERT_NO_FATAL_FAILURE(EditOnline());
  EXPECT_EQ(DisplayNames(), before);
  EXPECT_EQ(ProjectNames(), (std::map<uint8_t, std::string>{{1, "Main switchboard"}, {2, "Feeders"}}));
}

// A display that keeps no name for a set (a new one, or one that keeps some names only) gets
// the project's stand-in there, and only there.
struct TNamesCase {
  const char* Name;
  TNames Before;
  TNames After;
};

void PrintTo(const TNamesCase& names, std::ostream* out) { *out << names.Name; }

class EditOnlineNamesTest : public EditOnlineTest, public testing::WithParamInterface<TNamesCase> {};

TEST_P(EditOnlineNamesTest, TheDisplayGetsAStandInOnlyWhereItKeepsNoName) {
  ServeDisplayAndOutputs(GetParam().Before);
  ASSERT_NO_FATAL_FAILURE(ReadInstallation(false));
  ASSERT_NO_FATAL_FAILURE(EditOnline());
  EXPECT_EQ(DisplayNames(), GetParam().After);
  // What the display keeps now is the project's own.
  std::map<uint8_t, std::string> expected;
  for (const auto& [address, name] : GetParam().After)
    expected[address] = QString::fromStdU16String(name).toStdString();
  EXPECT_EQ(ProjectNames(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Displays, EditOnlineNamesTest,
    testing::Values(TNamesCase{"NoName", {}, {{1, u"Group 1"}, {2, u"Group 2"}}},
                    TNamesCase{"EmptyNames", {{1, u""}, {2, u""}}, {{1, u"Group 1"}, {2, u"Group 2"}}},
                    TNamesCase{"FirstNameOnly", {{1, u"Main switchboard"}}, {{1, u"Main switchboard"}, {2, u"Group 2"}}},
                    TNamesCase{"SecondNameOnly", {{2, u"Feeders"}}, {{1, u"Group 1"}, {2, u"Feeders"}}},
                    TNamesCase{"EveryName", {{1, u"Main switchboard"}, {2, u"Feeders"}},
                               {{1, u"Main switchboard"}, {2, u"Feeders"}}}),
    [](const auto& info) { return info.param.Name; });

} // namespace
