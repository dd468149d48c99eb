// The module list page in each state it shows, in each sample language: every text whole
// (tests/pages/TextFit.h), and the parts of the tab shown lying apart, so that no text lies
// under the table or a button. A picture of each state goes to the test artefacts
// (build/tests/pages/artefacts/modlist-fit-<language>-<state>.png).
#include "tests/pages/PageFixture.h"
#include "tests/pages/TextFit.h"

#include "field/ModuleModels.h"
#include "field/ModuleSets.h"
#include "pages/commissioning/ModList.h"
#include "shell/top/Main.h"
#include "shell/top/Menu.h"
#include "shell/Widgets.h"
#include "shellcore/UiTextHandler.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QScrollArea>
#include <QSpinBox>

#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

using fieldsim::Version;

constexpr uint32_t Interface = 0x4001, Meter = 0x5002, InputModule = 0x4101, OutputModule = 0x410A, UniversalCommand = 0x420A;
constexpr uint8_t InputPart = 1;
// The input module's firmware against the package of the test (1.2.0) and the catalogue's
// minimum (1.1.0).
constexpr uint32_t UpToDate = Version(1, 2, 0), Obsolete = Version(1, 1, 0), BelowMinimum = Version(1, 0, 9);

// One device of a state: in the installation, in the project, or both. A universal module's
// configuration is left to software and not chosen yet.
struct TDevice {
  uint8_t Address;
  uint32_t ObjectCode;
  uint32_t Firmware = UpToDate;
  // Its rotary switch says the other scheme: set in the advanced one, at 0 in the basic one.
  bool WrongRotary = false;
  bool InField = true;
  bool InProject = false;
};

struct TState {
  const char* Name;
  int Mode;
  bool Advanced;
  std::vector<TDevice> Devices;
  // The key of the instruction the state shows ("USB import" section).
  const char* Instruction;
  // Typed into the first module's address box, which is then left: what the hint line says.
  const char* Typed = nullptr;
  // The interface's clock is a year behind the computer's.
  bool ClockBehind = false;
};

constexpr int Import = TModuleListForm::ModeImport, Online = TModuleListForm::ModeOnlineExport;

std::vector<TDevice> With(std::vector<TDevice> devices, const TDevice& more) {
  devices.push_back(more);
  return devices;
}

// What an import reads: a meter and an input module on obsolete firmware.
const std::vector<TDevice> Read = {{1, Meter}, {2, InputModule, Obsolete}};
// The same two modules in the project of the online states.
const std::vector<TDevice> Project = {{.Address = 1, .ObjectCode = Meter, .InProject = true},
                                      {.Address = 2, .ObjectCode = InputModule, .Firmware = Obsolete, .InProject = true}};
const TDevice BelowTheMinimum{3, InputModule, BelowMinimum};
const TDevice MissingInTheField{.Address = 3, .ObjectCode = OutputModule, .InField = false, .InProject = true};
const std::vector<TDevice> WrongRotarySwitch = {{1, Meter}, {.Address = 2, .ObjectCode = InputModule, .WrongRotary = true}};
const std::vector<TDevice> Configurable = {{1, Meter}, {2, UniversalCommand}};

const TState States[] = {
    {"basic", Import, false, Read, "ImportResultBasicOk"},
    {"basic-faulty", Import, false, With(Read, BelowTheMinimum), "ImportResultBasicKo"},
    // The warnings of a row, with the buttons that act on them.
    {"basic-warnings", Import, false, Configurable, "ImportResultBasicOk", nullptr, true},
    {"advanced-warnings", Import, true, Configurable, "ImportResultAdvancedOk", nullptr, true},
    {"no-modules", Import, false, {}, "ImportResultNoModules"},
    {"errors-basic", Import, false, WrongRotarySwitch, "ImportResultBasicErr"},
    {"errors-advanced", Import, true, WrongRotarySwitch, "ImportResultAdvancedErr"},
    // Pre-addressed: the fresh module gets an address and its box is highlighted.
    {"advanced-preaddressed", Import, true, With(Read, {fieldsim::FreshAddress, OutputModule}), "ImportResultAdvancedOk"},
    {"advanced-faulty", Import, true, With(Read, BelowTheMinimum), "ImportResultAdvancedKo"},
    {"online-basic", Online, false, Project, "ExportResultBasicOk"},
    {"online-basic-missing", Online, false, With(Project, MissingInTheField), "ExportResultBasicKo"},
    {"online-advanced", Online, true, Project, "ExportResultAdvancedOk"},
    {"online-advanced-missing", Online, true, With(Project, MissingInTheField), "ExportResultAdvancedKo"},
    // The hint line: an address the box limited, and a text it refused.
    {"hint-limited", Import, true, Read, "ImportResultAdvancedOk", "300"},
    {"hint-refused", Import, true, Read, "ImportResultAdvancedOk", "12a"},
};

const TState& StateNamed(const std::string& name) {
  for (const TState& state : States)
    if (name == state.Name)
      return state;
  throw std::invalid_argument("no state " + name);
}

class ModuleListTexts : public testsupport::TPageTest {
protected:
  ModuleListTexts() : TPageTest(TResources::AsAtStartUp) {
    InterfaceKeepsGroupNames = false;
    MainForm().show();
    QApplication::setActiveWindow(&MainForm());
    auto* model = const_cast<TModuleModel*>(ModuleModels().FindByObjectCode(static_cast<int32_t>(InputModule)));
    model->AddPackageFirmware(InputPart, UpToDate, "/firmware/pack.fwz", "fw.bin", 4096);
  }

  void SetUp() override {
#ifdef __SANITIZE_THREAD__
    // Pictures are not painted under ThreadSanitizer (see TextFitTest.cpp).
    GTEST_SKIP() << "pictures are not painted under ThreadSanitizer";
#endif
  }

  // As the settings page does: the language changes while every form is built.
  static void SetLanguage(const char* language) { UiTextHandler().SetLanguage(language, true); }

  // Serves the installation of the state, reads it and shows the page as its mode does, then
  // types what the state types.
  void Show(const TState& state) {
    Build(state);
    Serve();
    ASSERT_EQ(Page.ReadFieldStructure(), TModuleListForm::ReadDone);
    Page.SelectFirstTab();
    Page.ShowResults(true, state.Mode, false);
    ASSERT_EQ(MainForm().CurrentPage(), &Page);
    if (state.Typed) {
      ASSERT_NO_FATAL_FAILURE(TypeAddress(state.Typed));
    }
  }

  // The catalogue's model names in English that Italian does not share.
  static std::set<QString> EnglishOnlyModelNames() {
    const std::string language = UiTextHandler().GetLanguageId();
    SetLanguage("en-EN");
    std::set<QString> names;
    for (int i = 0; i < ModuleModels().Count(); ++i)
      names.insert(QString::fromStdString(ModuleModels().GetModel(i)->GetDisplayName()));
    names.erase(QStringLiteral("Display")); // the same word in Italian
    SetLanguage(language.c_str());
    return names;
  }

  // The model names of the table shown, whole, none of them one of the names.
  std::vector<std::string> ExpectNoModelNameIn(const std::set<QString>& names, const std::string& where) const {
    const QWidget* panel = AddressingTabShown() ? Page.UsbAddressingTablePanel : Page.UsbImportTablePanel;
    std::vector<std::string> shown;
    for (int row = 0; const QLabel* cell = testsupport::TableCell(panel, 2, row); ++row) {
      const QString name = cell->toolTip().isEmpty() ? cell->text() : cell->toolTip();
      EXPECT_FALSE(names.count(name)) << where << " row " << row << ": " << name.toStdString();
      shown.push_back(name.toStdString());
    }
    EXPECT_FALSE(shown.empty()) << where;
    return shown;
  }

  bool AddressingTabShown() const { return Page.TabControl->currentIndex() == 1; }
  const QLabel* Instruction() const {
    return AddressingTabShown() ? Page.UsbAddressingResultLabel2 : Page.UsbImportResultLabel2;
  }
  const QWidget* Table() const { return AddressingTabShown() ? Page.UsbAddressingScrollBox : Page.UsbImportScrollBox; }

  // Every text of the window whole, and the parts of the tab shown (result lines, help icon,
  // table, buttons, hint line) apart; the picture goes to the artefacts as modlist-fit-<name>.
  void ExpectEveryTextWholeAndClear(const std::string& name) {
    QCoreApplication::processEvents(); // pending layouts and polish, before the check and the grab
    for (const std::string& misfit : testsupport::TextsThatDoNotFit(MainForm()))
      ADD_FAILURE() << misfit;
    const QWidget* layout = AddressingTabShown() ? Page.UsbAddressingLayout : Page.UsbImportLayout;
    std::vector<const QWidget*> parts;
    for (const QWidget* part : layout->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (part->isVisibleTo(layout))
        parts.push_back(part);
    for (size_t i = 0; i < parts.size(); ++i)
      for (size_t j = i + 1; j < parts.size(); ++j)
        EXPECT_FALSE(parts[i]->geometry().intersects(parts[j]->geometry()))
            << parts[i]->objectName().toStdString() << " and " << parts[j]->objectName().toStdString() << " overlap";
    EXPECT_TRUE(SaveGrab(MainForm(), "modlist-fit-" + name + ".png"));
  }

  TModuleListForm& Page = ModuleListForm();

private:
  // The installation and the project of the state.
  void Build(const TState& state) {
    Installation.Interface.RotaryAddress = state.Advanced ? 0 : fieldsim::TSimInstallation::DefaultInterfaceAddress;
    ModuleSets().AdvancedAddressing = state.Advanced;
    if (state.ClockBehind)
      Installation.Interface.SetClock(2000, 1, 2, 8, 0, 0);
    uint64_t id = 0x1000; // apart from the ids AddSet gives
    for (const TDevice& device : state.Devices) {
      if (device.InProject)
        AddSet(device.Address, "Set " + std::to_string(device.Address), {device.ObjectCode});
      else
        AddModule(device.Address, device.ObjectCode, ++id, 0);
      fieldsim::TSimModule& module = Installation.Modules.back();
      module.RotaryAddress = state.Advanced == device.WrongRotary ? device.Address : 0;
      module.Versions = {{InputPart, Version(1, 0, 0), device.Firmware, Version(1, 0, 0)}};
      if (device.ObjectCode == UniversalCommand) {
        module.Universal = fieldsim::TUniversalKind::Command;
        module.SwitchState = 0;
        module.ConfigCode = TFieldStructureEntry::NotConfigured;
      }
      if (!device.InField)
        Installation.Modules.pop_back();
    }
  }

  // What a person does in the address box of the first module: types and leaves it.
  void TypeAddress(const char* typed) {
    QLabel* cell = testsupport::TableCell(Page.UsbAddressingTablePanel, 4, 1);
    ASSERT_NE(cell, nullptr);
    auto* box = cell->findChild<QSpinBox*>();
    ASSERT_NE(box, nullptr);
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, typed);
    QTest::keyClick(box, Qt::Key_Tab);
    ASSERT_FALSE(Page.HintLabel->text().isEmpty()) << typed;
  }
};

class ModuleListFit : public ModuleListTexts, public testing::WithParamInterface<std::tuple<const char*, size_t>> {
protected:
  ModuleListFit() { SetLanguage(Language()); }
  static const char* Language() { return std::get<0>(GetParam()); }
  static const TState& State() { return States[std::get<1>(GetParam())]; }
};

TEST_P(ModuleListFit, EveryTextIsWholeAndClearOfTheTable) {
  const TState& state = State();
  ASSERT_NO_FATAL_FAILURE(Show(state));

  // The state is the one named: its instruction, and the firmware sentence after it with an
  // obsolete firmware.
  const QString instruction = Instruction()->text();
  EXPECT_TRUE(instruction.startsWith(UiQString({"USB import", state.Instruction, "?"}))) << instruction.toStdString();
  bool upgradable = false;
  for (const TDevice& device : state.Devices)
    upgradable = upgradable || (device.InField && device.Firmware != UpToDate);
  const char* sentence = state.Mode == Import ? "ImportResultFwUpgrade" : "ExportResultFwUpgrade";
  EXPECT_EQ(instruction.endsWith(UiQString({"USB import", sentence, "?"})), upgradable);
  if (state.ClockBehind) {
    EXPECT_EQ(Page.FieldStructure.Entries[0].CheckCode, fccDesyncRtc);
  }

  ExpectEveryTextWholeAndClear(std::string(Language()) + "-" + state.Name);
  if (std::string(Language()) == "it-IT")
    ExpectNoModelNameIn(EnglishOnlyModelNames(), state.Name);
}

// A change of language writes the shown texts again: the table moves below a longer
// instruction, and back to its place under a shorter one.
TEST_F(ModuleListTexts, TheTableFollowsTheInstructionThroughAChangeOfLanguage) {
  SetLanguage("en-EN");
  ASSERT_NO_FATAL_FAILURE(Show(StateNamed("advanced-preaddressed")));
  const QRect table = Table()->geometry();

  SetLanguage("fr-FR");
  ExpectEveryTextWholeAndClear("language-switched-to-fr-FR");
  EXPECT_GT(Table()->y(), table.y());
  EXPECT_EQ(Table()->geometry().bottom(), table.bottom());

  SetLanguage("en-EN");
  EXPECT_EQ(Table()->geometry(), table);
}

// In Italian the tables of the demonstration installation name every model in Italian, the
// interface's included: the basic table, and the table of the errors that the advanced
// scheme finds.
TEST_F(ModuleListTexts, NoEnglishModelNameShowsInItalianOnTheDemonstrationInstallation) {
  const std::set<QString> english = EnglishOnlyModelNames();
  SetLanguage("it-IT");
  UseDemoInstallation();
  Serve();
  PressMenuButton(MenuForm().UsbImportButton);
  ASSERT_EQ(MainForm().CurrentPage(), &Page);
  const std::string interface = ModuleModels().FindByObjectCode(static_cast<int32_t>(Interface))->GetDisplayName();
  const std::vector<std::string> basic = ExpectNoModelNameIn(english, "demo-basic");
  ASSERT_EQ(basic.size(), 14u);
  EXPECT_EQ(basic[0], interface);
  Click(Page.UsbImportAdvancedButton);
  ExpectNoModelNameIn(english, "demo-advanced");
  EXPECT_TRUE(SaveGrab(MainForm(), "modlist-fit-it-IT-demo-advanced.png"));
}

INSTANTIATE_TEST_SUITE_P(SampleLanguages, ModuleListFit,
                         testing::Combine(testing::Values("en-EN", "fr-FR", "it-IT"),
                                          testing::Range<size_t>(0, std::size(States))),
                         [](const testing::TestParamInfo<ModuleListFit::ParamType>& info) {
                           std::string name = std::string(std::get<0>(info.param)).substr(0, 2) + "_" +
                                              States[std::get<1>(info.param)].Name;
                           for (char& c : name)
                             if (c == '-')
                               c = '_';
                           return name;
                         });

} // namespace
