// Project files: the document the project writes, reading it back, and every way a file is
// refused without touching the project in memory. The sample files lie in data/projects.
#include "common/FmtException.h"
#include "field/ModulesLink.h"
#include "field/ProjectFile.h"
#include "field/comm/CommThread.h"
#include "tests/support/LocaleGuard.h"
#include "tests/support/ProjectFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <clocale>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;
using ::testing::HasSubstr;
using ::testing::Not;

// OVRA_TEST_SOURCE_DIR is a string literal, so it joins the path literal at compile time before
// the name is appended.
std::string SampleFile(const std::string& name) { return OVRA_TEST_SOURCE_DIR "/field/data/projects/" + name; }

// What a project file holds of a project, as text, so that two projects compare at a glance.
std::string Describe(const TModuleSets& project) {
  std::string text = "interface " + std::to_string(project.InterfaceAddress.load()) +
                     (project.AdvancedAddressing ? ", advanced\n" : ", basic\n");
  for (const auto& set : project.GetSets()) {
    text += "set \"" + set->GetName() + (set->IsNameKnown() ? "\"" : "\" (stand-in)") + " at " +
            std::to_string(set->GetAddress()) + "\n";
    for (const auto& module : set->GetModules()) {
      text += "  model " + std::to_string(module->GetModel()->XmlModel) + "\n";
      // Variables without the Export flag are left out, so they cannot make two projects differ.
      for (const auto& variable : module->GetVariables())
        if (variable->GetDefinition().Flags & varflag::Export)
          text += "    " + std::string(variable->GetName()) + " = " + variable->FormatValue("", "(not valid)") + "\n";
      for (const auto& [key, tag] : module->GetTags()) text += "    " + key + ": \"" + tag + "\"\n";
    }
  }
  return text;
}

class ProjectFileTest : public testsupport::TProjectCommTest {
protected:
  // Passing true to NewModule gives the module its default settings. AddModule without them leaves
  // the settings not valid, as the type 30 module in BuildRichProject shows.
  TModule& AddModuleWithDefaults(TModuleSet& set, int32_t type) { return *set.AddModule(NewModule(type, true)); }
  // The value is also marked valid so that a save writes it as a number rather than as an empty
  // element.
  void SetReal(TModule& module, const std::string& name, double value) {
    Variable(module, name).SetReal(value);
    Variable(module, name).SetValid(true);
  }
  void SetInteger(TModule& module, const std::string& name, uint32_t value) {
    Variable(module, name).SetInteger(value);
    Variable(module, name).SetValid(true);
  }

  // Every kind of module, non-ASCII names and texts, tags with blanks, real settings with
  // decimals, settings that are not valid and an empty set whose name is a stand-in.
  void BuildRichProject() {
    // Interface 12 with advanced addressing differs from the 10 and basic addressing set before
    // loading, so the round trip proves the file restores both.
    Project.InterfaceAddress = 12;
    Project.AdvancedAddressing = true;
    TModuleSet& states = AddSet(3, "Küche – Ω Ost");
    TModule& inputs = AddModuleWithDefaults(states, 22);
    SetReal(inputs, "Alarm time 1", 1.5);
    SetInteger(inputs, "Options 1", 2);
    inputs.SetTag("Input 1 Tag", "Tür ☀ offen & <zu>");
    inputs.SetTag("Input 3 Tag", "");
    AddModuleWithDefaults(states, 23);
    AddModule(states, 30); // no defaults: its settings are not valid and written empty
    AddModuleWithDefaults(states, 31);
    AddModuleWithDefaults(states, 32);
    SetInteger(AddModuleWithDefaults(states, 33), "Contacts", 3);

    TModuleSet& counters = AddSet(4, "Line B");
    TModule& pulses = AddModuleWithDefaults(counters, 34);
    SetReal(pulses, "Weight 1", 2.35);
    SetReal(pulses, "Weight 2", 1234.5);
    for (int32_t type : {35, 36, 37, 44, 46}) AddModuleWithDefaults(counters, type);

    TModuleSet& breakers = AddSet(5, "Zähler 😀");
    TModule& meter = AddModuleWithDefaults(breakers, 49);
    SetReal(meter, "Hysteresis Ev1", 7.5);
    SetReal(meter, "Threshold Ev1", -3.0);
    // 0x8000 sets a high bit, so an integer setting is written at its full width.
    SetInteger(meter, "Measure Ev1", 0x8000);
    meter.SetTag("Event 10 Tag", "Überlast");
    meter.SetTag("Event 2 Tag", "Erdschluss");
    for (int32_t type : {50, 55, 1000, 1010, 1011}) AddModuleWithDefaults(breakers, type);

    // A set with no name of its own, whose name the project supplies. It is saved with an empty
    // name element.
    AddSet(6).SetStandInName("Group 6");
  }

  // Saves to the same file in the temporary folder each time. Some tests load that file back after
  // calling this.
  std::string SaveToText() {
    std::string path = Temp / "saved.xml";
    SaveProjectFile(path);
    return ReadFileBytes(path);
  }

  // Turns a refused file into its FmtException message, or "(no error)" when loading succeeds, so
  // tables can compare messages. Any other exception still fails the test.
  std::string LoadError(const std::string& path) {
    try {
      LoadProjectFile(path);
    } catch (const FmtException& e) {
      return e.what();
    }
    return "(no error)";
  }
};

TEST_F(ProjectFileTest, WritesASetWithAMeterAsTheDocumentedSample) {
  TModuleSet& set = AddSet(3, "Line A");
  AddModuleWithDefaults(set, 36);
  // One set holding a single module with defaults must match the sample byte for byte, and saving
  // clears Modified.
  EXPECT_EQ(SaveToText(), ReadFileBytes(SampleFile("line-a.xml")));
  EXPECT_FALSE(Project.Modified);
}

// Saving a rich project gives the sample file byte for byte, whatever the C library's locale;
// reading the sample back gives the same project, which saves to the same bytes again.
class ProjectFileRoundTripTest : public ProjectFileTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ProjectFileRoundTripTest, KeepsTheProjectAndTheBytes) {
  // Only the DecimalComma instance switches the C locale. If that locale is not installed, the
  // ASSERT ends the test rather than letting it pass unchecked.
  std::optional<testsupport::TCLocaleGuard> locale;
  if (GetParam()) {
    locale.emplace(LC_ALL, testsupport::DecimalCommaLocaleNames);
    ASSERT_TRUE(locale->Active()) << "scripts/setup generates the locale de_DE.UTF-8";
  }
  BuildRichProject();
  const std::string built = Describe(Project);
  const std::string sample = ReadFileBytes(SampleFile("rich.xml"));
  EXPECT_EQ(SaveToText(), sample);
  // The decimal point must survive a decimal-comma locale, so the file holds 2.35 and never 2,35.
  EXPECT_THAT(sample, HasSubstr("<Weight_1>2.35</Weight_1>"));

  // Each of these values differs from what the file holds, so the load must set every one of them
  // and clear Modified.
  Project.DeleteAllSets();
  Project.InterfaceAddress = 10;
  Project.AdvancedAddressing = false;
  Project.Modified = true;
  LoadProjectFile(SampleFile("rich.xml"));
  EXPECT_EQ(Describe(Project), built);
  EXPECT_FALSE(Project.Modified);
  EXPECT_TRUE(Project.LoadedFromFile);
  // Settings read from the file count as valid, so saving again writes the same numbers.
  EXPECT_EQ(SaveToText(), sample) << "a setting read from the file is saved again";
}

// Each instance is named after its parameter: Default or DecimalComma.
INSTANTIATE_TEST_SUITE_P(Locales, ProjectFileRoundTripTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "DecimalComma" : "Default"; });

// The file holds a number or nothing: a setting known to hold no value, or known in some bits
// only, is written as an empty element and is not known once the file is loaded again, so no
// export writes it from a guess.
TEST_F(ProjectFileTest, ASettingNotKnownAsANumberIsWrittenEmptyAndLoadsNotKnown) {
  TModule& outputs = AddModule(AddSet(3, "Line A"), 30);
  // Three cases: a setting known to hold no value; the value 1 known only in bit 0x1; and 0x0B
  // fully known, which is written as 11.
  Variable(outputs, "Map position 1").SetNoValue();
  Variable(outputs, "Options 1").StoreInteger(1, 0x1);
  Variable(outputs, "Options 2").StoreInteger(0x0B);
  const std::string text = SaveToText();
  EXPECT_THAT(text, HasSubstr("<Map_position_1 />"));
  EXPECT_THAT(text, HasSubstr("<Options_1 />"));
  EXPECT_THAT(text, HasSubstr("<Options_2>11</Options_2>"));

  // Reloads the file just saved. Its only module is the first module of the first set.
  LoadProjectFile(Temp / "saved.xml");
  const TModule& loaded = *Project.GetSets()[0]->GetModules()[0];
  for (const char* name : {"Map position 1", "Options 1"}) {
    EXPECT_FALSE(Variable(loaded, name).IsKnown()) << name;
    // After loading, neither setting is known in any bit, so nothing guessed reaches an export.
    EXPECT_EQ(Variable(loaded, name).GetKnownBits(), 0u) << name;
  }
  EXPECT_TRUE(Variable(loaded, "Options 2").IsValid());
}

TEST_F(ProjectFileTest, DeviceTypeTellsWhatTheModulesOfASetOffer) {
  // Each list is one set's module types. The sets get addresses 1 to 7 in this order, and the
  // expected d_type strings at the end follow the same order.
  const std::vector<std::vector<int32_t>> sets = {{}, {22}, {22, 35}, {35}, {34}, {30}, {46}};
  uint8_t address = 1;
  for (const auto& types : sets) {
    TModuleSet& set = AddSet(address++);
    for (int32_t type : types) AddModule(set, type);
  }
  pugi::xml_document document;
  // SaveToXml fills a pugixml document directly, without a file. The sets are the item children of
  // the root devices element.
  Project.SaveToXml(document);
  std::vector<std::string> deviceTypes;
  for (pugi::xml_node item : document.child("devices").children("item"))
    deviceTypes.push_back(item.child_value("d_type"));
  EXPECT_EQ(deviceTypes, (std::vector<std::string>{"-1", "1", "2", "0", "0", "1", "1"}));
}

TEST_F(ProjectFileTest, ReadsElementNamesWithoutRegardToCase) {
  LoadProjectFile(SampleFile("mixed-case.xml"));
  // Model 10 lists all its exported settings. Those the file leaves out show as not valid, and its
  // tags keep their defaults, such as "Input 2".
  EXPECT_EQ(Describe(Project), "interface 17, advanced\n"
                               "set \"Mixed\" at 42\n"
                               "  model 10\n"
                               "    Map position 1 = (not valid)\n"
                               "    Options 1 = 3\n"
                               "    Alarm time 1 = 2.5\n"
                               "    Map position 2 = (not valid)\n"
                               "    Options 2 = (not valid)\n"
                               "    Alarm time 2 = (not valid)\n"
                               "    Map position 3 = (not valid)\n"
                               "    Options 3 = (not valid)\n"
                               "    Alarm time 3 = (not valid)\n"
                               "    Event 1 Tag: \"Alarm on Input 1\"\n"
                               "    Event 2 Tag: \"Alarm on Input 2\"\n"
                               "    Event 3 Tag: \"Alarm on Input 3\"\n"
                               "    Input 1 Tag: \"Door\"\n"
                               "    Input 2 Tag: \"Input 2\"\n"
                               "    Input 3 Tag: \"Input 3\"\n");
}

TEST_F(ProjectFileTest, SettingsAndTagsBeforeTheModelAreLost) {
  LoadProjectFile(SampleFile("settings-before-model.xml"));
  const TModule& inputs = *Project.GetSets().at(0)->GetModules().at(0);
  // Options 1 and Input 1 Tag appear before the model element, so they are dropped: the setting
  // stays not valid and the tag keeps its default. Options 2 is still read.
  EXPECT_FALSE(Variable(inputs, "Options 1").IsValid());
  EXPECT_EQ(inputs.GetTag("Input 1 Tag"), "Input 1");
  EXPECT_EQ(Variable(inputs, "Options 2").FormatValue("", "(not valid)"), "1");
}

// A second model element builds the module again for that model: what was read for the first
// model is gone, tags included, so the loaded project saves to a file that loads back the same.
TEST_F(ProjectFileTest, ARepeatedModelBuildsTheModuleAgainAndTheProjectSavesAsItLoads) {
  LoadProjectFile(SampleFile("model-repeated.xml"));
  const TModule& module = *Project.GetSets().at(0)->GetModules().at(0);
  ASSERT_EQ(module.GetModel()->XmlModel, 30);
  TModule fresh;
  // A module given the final model afresh provides the tag keys and default tags a rebuilt module
  // must have.
  fresh.SetModel(module.GetModel(), false);
  std::vector<std::string> keys, freshKeys;
  for (const auto& tag : module.GetTags()) keys.push_back(tag.first);
  for (const auto& tag : fresh.GetTags()) freshKeys.push_back(tag.first);
  EXPECT_EQ(keys, freshKeys) << "only the meter's own tags";
  EXPECT_EQ(module.GetTag("Event 2 Tag"), "Overload");
  EXPECT_EQ(module.GetTag("Event 1 Tag"), fresh.GetTag("Event 1 Tag")) << "read for the first model";
  EXPECT_EQ(Variable(module, "Options").FormatValue("", "(not valid)"), "1");

  const std::string loaded = Describe(Project);
  const std::string saved = SaveToText();
  // The first model's tags are gone, so the save writes no Input_1_Tag element, and reloading it
  // gives the same project and bytes.
  EXPECT_THAT(saved, Not(HasSubstr("Input_1_Tag")));
  LoadProjectFile(Temp / "saved.xml");
  EXPECT_EQ(Describe(Project), loaded);
  EXPECT_EQ(SaveToText(), saved);
}

TEST_F(ProjectFileTest, KeepsTheFirstSixteenCharactersOfASetName) {
  LoadProjectFile(SampleFile("long-names.xml"));
  ASSERT_EQ(Project.GetSets().size(), 2u);
  EXPECT_EQ(Project.GetSets()[0]->GetName(), "Abcdefghijklmnop");
  // The cut counts characters, not bytes. The umlaut and ß take two bytes each in UTF-8, yet the
  // name keeps 16 characters.
  EXPECT_EQ(Project.GetSets()[1]->GetName(), "Größenordnungsgr");
}

// A set's name the project does not hold is an empty element, and an item with an empty name
// or none loads as the stand-in the import would give: never a name to write over the field's.
TEST_F(ProjectFileTest, ASetWithoutANameLoadsWithAStandInAndSavesWithoutAName) {
  LoadProjectFile(SampleFile("unnamed-sets.xml"));
  // The file names no set at 7 or 8, so the project gives them names. The one at 7 becomes "Group
  // 7 (1)" because the set at 12 already holds "Group 7".
  EXPECT_EQ(Describe(Project), "interface 10, basic\n"
                               "set \"Group 7 (1)\" (stand-in) at 7\n"
                               "set \"Group 8\" (stand-in) at 8\n"
                               "set \"Group 7\" at 12\n");
  const std::string saved = SaveToText();
  std::vector<std::string> names;
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(saved.c_str()));
  for (pugi::xml_node item : document.child("devices").children("item")) {
    ASSERT_TRUE(item.child("name")) << "the element stays";
    names.push_back(item.child_value("name"));
  }
  // The save writes the name element for every set, but empty for the two whose names the project
  // supplied.
  EXPECT_EQ(names, (std::vector<std::string>{"", "", "Group 7"}));
}

TEST_F(ProjectFileTest, SkipsAnItemOfAnotherModelWithEverythingItCarries) {
  Project.InterfaceAddress = 30;
  LoadProjectFile(SampleFile("foreign-item.xml"));
  // Only the set Kept at 8 remains: the item of another model is not loaded, nor is anything it
  // carries.
  EXPECT_EQ(Describe(Project), "interface 30, basic\n"
                               "set \"Kept\" at 8\n");
}

TEST_F(ProjectFileTest, LoadingReplacesSetsAndLinksAndKeepsWhatTheFileDoesNotHold) {
  // A set with a linked pair of modules, interface 30, advanced addressing and one preprogrammed
  // id, all set before loading an empty file.
  TModuleSet& set = AddSet(20, "Old");
  auto link = std::make_unique<TModulesLink>();
  link->Trigger = &AddModule(set, 22);
  link->Action = &AddModule(set, 30);
  Project.AddLink(std::move(link));
  Project.InterfaceAddress = 30;
  Project.AdvancedAddressing = true;
  Project.PreprogrammedIds = {7};

  LoadProjectFile(SampleFile("empty.xml"));
  EXPECT_TRUE(Project.GetSets().empty());
  EXPECT_TRUE(Project.GetLinks().empty()) << "no link may name a module that is gone";
  EXPECT_EQ(Describe(Project), "interface 30, advanced\n") << "an empty file holds no addressing";
  EXPECT_EQ(Project.PreprogrammedIds, std::set<uint64_t>{7});
  EXPECT_TRUE(Project.LoadedFromFile);
  EXPECT_FALSE(Project.Modified);
  // The project kept its addressing, yet saving writes the empty sample's bytes again.
  EXPECT_EQ(SaveToText(), ReadFileBytes(SampleFile("empty.xml")));
}

// Every refused file leaves the project as it was: sets, links, addressing and flags.
class ProjectFileErrorTest : public ProjectFileTest {
protected:
  // Builds a project with one set, two modules and one link, clears Modified, and records its
  // description so that each refusal can be checked against it.
  ProjectFileErrorTest() {
    Project.InterfaceAddress = 30;
    TModuleSet& set = AddSet(20, "Before");
    auto link = std::make_unique<TModulesLink>();
    link->Trigger = &AddModuleWithDefaults(set, 22);
    link->Action = &AddModuleWithDefaults(set, 30);
    Project.AddLink(std::move(link));
    Project.Modified = false;
    Before = Describe(Project);
  }

  // LoadedFromFile must stay false as well: a refused file does not count as loaded.
  void ExpectUnchanged(const std::string& what) {
    EXPECT_EQ(Describe(Project), Before) << what;
    EXPECT_EQ(Project.GetLinks().size(), 1u) << what;
    EXPECT_FALSE(Project.Modified) << what;
    EXPECT_FALSE(Project.LoadedFromFile) << what;
  }

  // Writes the bytes into the temporary folder and returns the path to load.
  std::string Written(const std::string& name, const std::string& bytes) {
    WriteFileBytes(Temp.Path() / name, bytes);
    return Temp / name;
  }

  // An item of model 21 with the given address text. The modules text is placed unchanged inside
  // ovra_modules.
  static std::string SetItem(const std::string& address, const std::string& modules = "") {
    return "<item><model>21</model><modbus_addr>" + address + "</modbus_addr><ovra_modules>" + modules +
           "</ovra_modules></item>";
  }

  std::string Before;
};

TEST_F(ProjectFileErrorTest, RefusedContentLeavesTheProjectAsItWas) {
  std::string manyModules;
  // One item more than MaxModules, so the count goes just over the limit the message names.
  for (size_t i = 0; i <= projectfile::MaxModules; ++i) manyModules += "<item><model>10</model></item>";
  const struct {
    std::string Path;
    std::string Message;
  } cases[] = {
      {SampleFile("no-devices.xml"), "<devices> node not found"},
      {SampleFile("bad-set-address.xml"), "Invalid set Modbus address (abc)"},
      {Written("zero.xml", "<devices>" + SetItem("0") + "</devices>"), "Invalid set Modbus address (0)"},
      {Written("248.xml", "<devices>" + SetItem("248") + "</devices>"), "Invalid set Modbus address (248)"},
      {SampleFile("bad-interface-address.xml"), "Invalid interface Modbus address (300)"},
      {SampleFile("unknown-module-model.xml"), "Undefined module model (999)"},
      {SampleFile("module-without-model.xml"), "Undefined module model ()"},
      {Written("many.xml", "<devices>" + SetItem("11", manyModules) + "</devices>"),
       "The project holds more than 4096 modules."},
  };
  // These messages are compared whole, because they do not contain the path.
  for (const auto& c : cases) {
    EXPECT_EQ(LoadError(c.Path), c.Message) << c.Path;
    ExpectUnchanged(c.Path);
  }
}

TEST_F(ProjectFileErrorTest, FilesThatCannotBeReadLeaveTheProjectAsItWas) {
  // 100000 nested items, far beyond the 32 levels the loader accepts.
  std::string deep = "<devices>";
  for (unsigned i = 0; i < 100000; ++i) deep += "<item>";
  for (unsigned i = 0; i < 100000; ++i) deep += "</item>";
  deep += "</devices>";
  // MaxFileBytes spaces plus the devices tags, so the file is larger than the limit by the length
  // of the tags.
  std::string large = "<devices>" + std::string(projectfile::MaxFileBytes, ' ') + "</devices>";
  // A folder named like a project file, to check the "is not a file" refusal.
  std::filesystem::create_directory(Temp.Path() / "folder.xml");
  const struct {
    std::string Path;
    std::string Message;
  } cases[] = {
      {SampleFile("not-well-formed.xml"), "XML error in line 5: "},
      {Written("deep.xml", deep), "The XML elements are nested more than 32 levels deep."},
      {Written("large.xml", large), "is larger than a project file can be (8 MiB)."},
      {Temp / "missing.xml", "does not exist."},
      {Temp / "folder.xml", "is not a file."},
  };
  for (const auto& c : cases) {
    // These messages may include the path, so only a fixed part of each is matched.
    EXPECT_THAT(LoadError(c.Path), HasSubstr(c.Message)) << c.Path;
    ExpectUnchanged(c.Path);
  }
}

TEST_F(ProjectFileTest, AFileOfTheLargestSizeIsRead) {
  // The file is exactly MaxFileBytes long: the spaces fill what the 19 bytes of tags leave.
  // Reading it shows the limit includes that size.
  const std::string frame = "<devices>" + std::string("</devices>");
  WriteFileBytes(Temp.Path() / "largest.xml",
                 "<devices>" + std::string(projectfile::MaxFileBytes - frame.size(), ' ') + "</devices>");
  LoadProjectFile(Temp / "largest.xml");
  EXPECT_TRUE(Project.LoadedFromFile);
}

TEST_F(ProjectFileErrorTest, NoFileIsLoadedWhileTheVariablesLoopRuns) {
  // A thread whose function returns false, on a port that does not exist. While the variables loop
  // runs, any load must be refused.
  auto thread = std::make_unique<TCommThread>([](TCommThread&, void*) { return false; }, nullptr);
  thread->SetPort("ttyNoSuchPort");
  Project.StartVariablesLoopThread(std::move(thread));
  EXPECT_THAT(LoadError(SampleFile("rich.xml")), HasSubstr("variables loop"));
  Project.StopVariablesLoop();
  ExpectUnchanged("loop running");
}

TEST_F(ProjectFileErrorTest, AFailedSaveKeepsTheProjectMarkedAsModified) {
  Project.Modified = true;
  // A plain file cannot hold a folder, so a path below it cannot be written. The save throws, and
  // Modified stays true.
  WriteFileBytes(Temp.Path() / "plain-file", "x");
  EXPECT_THROW(SaveProjectFile(Temp / "plain-file/project.xml"), FmtException);
  EXPECT_TRUE(Project.Modified) << "the program must still ask to save the project";
}

} // namespace
