#pragma once
// The link pages' fixtures, shared by the link configuration page's tests and the links page's
// tests of pairings: the program's forms with the sample resources, the group names kept where
// the installation keeps them, and the demonstration installation read into the project.
#include "tests/pages/PageFixture.h"
#include "tests/support/WaitFor.h"

#include "field/FieldStructure.h"
#include "field/Module.h"
#include "field/ModuleModels.h"
#include "field/ModuleSet.h"
#include "field/ModuleSets.h"
#include "field/ModulesLink.h"
#include "field/Variable.h"
#include "pages/automation/LinkCfg.h"
#include "pages/automation/Links.h"
#include "pages/commissioning/ModList.h"
#include "pages/commissioning/ModSets.h"
#include "shellcore/GlobalRecords.h"
#include "shell/top/Main.h"
#include "shell/top/Menu.h"
#include "shell/MessageBox.h"
#include "tools/fieldsim/ModelMaps.h"

#include <gmock/gmock.h>

#include <QAbstractSpinBox>
#include <QListWidget>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace linkpages {

using testsupport::Eventually;

// A holding register of a simulated module, and a value it holds.
struct TRegisterOf {
  uint64_t Id;
  uint16_t Address;
};
struct THolding {
  uint64_t Id;
  uint16_t Address, Value;
};

class LinkCfgTest : public testsupport::TPageTest {
protected:
  // The group names stay where the installation keeps them.
  LinkCfgTest() : TPageTest(TResources::AsAtStartUp) {
    InterfaceKeepsGroupNames = false;
    Installation.Interface.Id = 0x1000;
    // The links page that opens this one has read the installation's links.
    ModuleSets().LinksKnown = true;
  }
  ~LinkCfgTest() override {
    // A box the test did not plan for is recorded, not left open.
    TMessageBox::SetUnattendedRecorder({});
    EXPECT_TRUE(Unanswered.empty()) << Unanswered.front();
    ModuleSets().SetVariablesLoop(false, false, false, "");
    OfflineEditing = false;
  }

  // A module of the catalogue model in the set at the address, with its simulated device;
  // created with its type's defaults, or as a read of the installation finds it, its settings
  // not known.
  TModule* Add(uint8_t address, uint32_t objectCode, uint64_t id, bool defaults = true) {
    TModuleSet* set = ModuleSets().FindSetByAddress(address);
    if (!set) {
      auto created = std::make_unique<TModuleSet>();
      created->SetAddress(address);
      created->SetName("Set " + std::to_string(address));
      set = ModuleSets().AddSet(std::move(created));
    }
    auto module = std::make_unique<TModule>();
    const TModuleModel* model = ModuleModels().FindByObjectCode(static_cast<int32_t>(objectCode));
    EXPECT_NE(model, nullptr);
    module->SetModel(model, defaults);
    module->Id = id;
    Installation.Modules.push_back(fieldsim::ModelModule(objectCode, model ? model->Type : 0, id, address));
    return set->AddModule(std::move(module));
  }

  // Runs `show` with the main window shown in English, French and Italian in turn (the
  // language's id names the pictures), back on the menu page after each; English afterwards.
  static void InEveryLanguage(const std::function<void(const std::string&)>& show) {
    MainForm().show();
    for (const char* language : {"en-EN", "fr-FR", "it-IT"}) {
      SCOPED_TRACE(language);
      UiTextHandler().SetLanguage(language, true);
      show(language);
      MainForm().ShowHomePage();
    }
    UiTextHandler().SetLanguage("en-EN", true);
    MainForm().hide();
  }

  // Serves the installation file of tools/fieldsim and reads its structure into the project.
  void ServeAndRead(const std::string& file) {
    UseInstallationFile(file);
    Serve();
    TFieldStructure structure;
    EXPECT_EQ(ModuleSets().GetFieldStructure(structure, global::Preferences().ComPort), 0u);
    ModuleSets().ImportFieldStructure(structure, false);
  }

  void Open(TModulesLink* link, bool online) {
    Page.Prepare(link, online);
    MainForm().ShowPage(Page.Scene());
  }

  static void Choose(TComboBox* combo, TModule* module) {
    const int index = combo->findData(QVariant::fromValue(static_cast<void*>(module)));
    ASSERT_GE(index, 0);
    combo->SetItemIndex(index);
  }
  static void ChooseEntity(TComboBox* combo, int32_t entity) {
    for (int i = 0; i < combo->count(); ++i)
      if ((combo->itemData(i).toUInt() & 0xFFFF) == static_cast<uint32_t>(entity))
        return combo->SetItemIndex(i);
    ADD_FAILURE() << "no entity " << entity;
  }
  static void Click(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton); }
  // On the box's indicator.
  static void ClickBox(QWidget* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2)); }

  fieldsim::TSimModule& SimModule(uint64_t id) { return *Sim->Installation().FindModuleById(id); }
  uint16_t SimRegister(uint64_t id, uint16_t address) {
    auto lock = Simulator.Lock();
    return SimModule(id).Map.HoldingRegisters[address];
  }
  std::vector<fieldsim::TSimLink> SimLinks() {
    auto lock = Simulator.Lock();
    return Sim->Installation().Interface.Links;
  }
  static uint16_t Register(const TModule* module, const char* name) {
    return module->FindVariable(name)->GetDefinition().Register;
  }
  // Whether the project holds what the simulated module holds in each of the variables, as a
  // read of the installation brings it: the register's value, or no value for a register that
  // holds the marker 0x8000. A module added with its type's defaults holds valid values before
  // any read, so a wait for valid values may end before the page's read has brought the
  // installation's.
  bool HoldsInstallationValues(const TModule* module, std::initializer_list<const char*> names) {
    return std::all_of(names.begin(), names.end(), [&](const char* name) {
      const TVariable* variable = module->FindVariable(name);
      const uint16_t held = SimRegister(module->Id, Register(module, name));
      return held == 0x8000 ? variable->HoldsNoValue()
                            : variable->IsValid() && variable->GetUnsigned(TVariable::AllBits) == held;
    });
  }
  // A register's change as RegisterChanges formats it.
  static std::string RegisterChange(uint64_t id, uint16_t address, uint16_t from, uint16_t to) {
    char text[48];
    std::snprintf(text, sizeof text, "%llX:%04X %04X -> %04X", static_cast<unsigned long long>(id), address, from, to);
    return text;
  }
  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const TShownMessage& message : TMessageBox::Shown())
      texts.push_back(message.Text);
    return texts;
  }

  TLinkConfigForm& Page = LinkConfigForm();
};

// The demonstration installation, its values read once and its link read from the interface
// as the links page reads it: input 1 of the feeders' input module drives the lighting's
// contactor (its Open command). The link page is opened from the links page, as a user does.
// A module that did not answer a save's write stays failed on the link page unless the page's
// first read-once pass has yet to reach it, so no test waits for it to answer again.
class DemoLinkJobTest : public LinkCfgTest {
protected:
  static constexpr uint64_t FeederInputsId = 0x120003, FeederOutputsId = 0x120004, LightingMeterId = 0x130001,
                            ContactorId = 0x130002;

  DemoLinkJobTest() {
    UseDemoInstallation();
    Serve();
    TModuleSets& project = ModuleSets();
    TFieldStructure structure;
    EXPECT_EQ(project.GetFieldStructure(structure, global::Preferences().ComPort), 0u);
    project.ImportFieldStructure(structure, false);
    project.SetViewMask(nullptr, ~0u);
    project.SetVariablesLoop(true, true, true, global::Preferences().ComPort);
    EXPECT_TRUE(Eventually([&] { return !project.IsFirstPass(); }));
    project.SetVariablesLoop(false, false, false, "auto");
  }
  static TModule* Module(uint64_t id) { return ModuleSets().FindModuleById(id); }
  // The links page read, then the link page on its row, the module's values arrived.
  void EditRow(int row) {
    Links.SetOnline(true);
    MainForm().ShowPage(Links.Scene());
    QListWidgetItem* item = Links.ListBox->item(row);
    ASSERT_NE(item, nullptr);
    Click(Links.ListBox->itemWidget(item)->findChild<QPushButton*>("editbutton"));
    ASSERT_EQ(MainForm().CurrentPage(), &Page);
    // The box of the action the page shows: the other one may still be enabled from the link
    // shown before.
    QWidget* box = Page.ActionSettingsTabControl->currentWidget() == Page.ContactorCommandStateTabItem
                       ? static_cast<QWidget*>(Page.Ccs.ActivationTimeSpinBox)
                       : Page.Gc.DelaySpinBox;
    ASSERT_TRUE(Eventually([&] { return IsOwnEnabled(box); }));
  }
  // Types a value into a setting's box and leaves it, as a user does.
  static void TypeInto(QAbstractSpinBox* box, const char* text) {
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Return);
  }
  // Whether an entity of the action list can be chosen.
  bool ActionEntityEnabled(int32_t entity) const {
    auto* model = qobject_cast<QStandardItemModel*>(Page.ActionEntityComboBox->model());
    for (int i = 0; i < Page.ActionEntityComboBox->count(); ++i)
      if ((Page.ActionEntityComboBox->itemData(i).toUInt() & 0xFFFF) == static_cast<uint32_t>(entity))
        return model->item(i)->isEnabled();
    ADD_FAILURE() << "no entity " << entity;
    return false;
  }
  std::string Hint() const { return Page.HintLabel->text().toStdString(); }
  // The links page's row of the link; -1 when not listed.
  int RowOf(const TModulesLink* link) const {
    for (int row = 0; row < Links.ListBox->count(); ++row)
      if (Links.ListBox->item(row)->data(Qt::UserRole).value<quintptr>() == reinterpret_cast<quintptr>(link))
        return row;
    return -1;
  }
  QWidget* RowItem(int row) const { return Links.ListBox->itemWidget(Links.ListBox->item(row)); }
  // Leaves the page's edits for the links page, and expects the link (found anew after each
  // read) listed with the mark, as shown and after Refresh.
  void LeaveAndExpectMarked(const std::function<const TModulesLink*()>& link, const std::string& mark) {
    TMessageBox::SetNextAnswer(mrYes);
    Click(Page.findChild<QPushButton*>("BackButton"));
    ASSERT_EQ(MainForm().CurrentPage(), &Links);
    for (const bool refreshed : {false, true}) {
      SCOPED_TRACE(refreshed ? "after Refresh" : "as shown");
      if (refreshed)
        Click(Links.RefreshButton);
      const int row = RowOf(link());
      ASSERT_GE(row, 0);
      const QLabel* shown = RowItem(row)->findChild<QLabel*>("notwhole");
      ASSERT_NE(shown, nullptr);
      EXPECT_TRUE(IsShown(shown));
      EXPECT_EQ(shown->text().toStdString(), mark);
    }
  }

  // Whether a request writes the register at the group's address (function 6 or 16 from it).
  static std::function<bool(const fieldsim::TBytes&)> WritesRegister(uint8_t group, uint16_t address) {
    return [group, address](const fieldsim::TBytes& request) {
      return request.size() > 4 && request[0] == group && (request[1] == 6 || request[1] == 16) &&
             (request[2] << 8 | request[3]) == address;
    };
  }
  // The text of the row's mark; "" when it shows none.
  std::string MarkOf(int row) const {
    const QLabel* shown = RowItem(row)->findChild<QLabel*>("notwhole");
    return shown && IsShown(shown) ? shown->text().toStdString() : "";
  }
  // A row as the page shows it: each side's module and entity, then the row's mark. A name cut
  // to its label is carried whole as its tool tip.
  std::string Shown(int row) const {
    const QWidget* item = RowItem(row);
    auto text = [item](const std::string& name) {
      const auto* label = item->findChild<QLabel*>(QString::fromStdString(name));
      if (!label || !IsShown(label))
        return std::string();
      return (label->toolTip().isEmpty() ? label->text() : label->toolTip()).toStdString();
    };
    auto side = [&](const std::string& side) {
      return text("name" + side) + text("textko" + side) + " (" + text("entity" + side) + ")";
    };
    const std::string mark = MarkOf(row);
    return side("left") + " → " + side("right") + (mark.empty() ? "" : " " + mark);
  }
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (int row = 0; row < Links.ListBox->count(); ++row)
      rows.push_back(Shown(row));
    return rows;
  }
  // The simulated modules hold the values, and the interface serves the table in place of the
  // demonstration's; reversed: its records in the other order, each naming its modules the
  // other way round.
  void HoldAndPair(const std::vector<THolding>& holding, const std::vector<fieldsim::TSimLink>& table, bool reversed) {
    WithInstallation([&](fieldsim::TSimInstallation& i) {
      for (const THolding& h : holding)
        i.FindModuleById(h.Id)->Map.HoldingRegisters[h.Address] = h.Value;
      i.Interface.Links = table;
      if (reversed) {
        std::reverse(i.Interface.Links.begin(), i.Interface.Links.end());
        for (fieldsim::TSimLink& record : i.Interface.Links)
          std::swap(record.Id1, record.Id2);
      }
      return 0;
    });
  }
  // The pairs of a table, whichever way round and in whatever order.
  static std::vector<std::pair<uint64_t, uint64_t>> Pairs(const std::vector<fieldsim::TSimLink>& table) {
    std::vector<std::pair<uint64_t, uint64_t>> pairs;
    for (const fieldsim::TSimLink& record : table)
      pairs.emplace_back(std::min(record.Id1, record.Id2), std::max(record.Id1, record.Id2));
    std::sort(pairs.begin(), pairs.end());
    return pairs;
  }
  // The project's link from the trigger module, or to the action module; null when none.
  static TModulesLink* LinkFrom(uint64_t triggerId) {
    for (const auto& link : ModuleSets().GetLinks())
      if (link->Trigger == Module(triggerId))
        return link.get();
    return nullptr;
  }
  static TModulesLink* LinkTo(uint64_t actionId) {
    for (const auto& link : ModuleSets().GetLinks())
      if (link->Action == Module(actionId))
        return link.get();
    return nullptr;
  }
  // From the links page, a new link from the lighting meter's event (its first measure) to
  // feeders output 2, saved with `cut` in force, undone by `restore` once the save ended.
  void SaveNewMeterLinkOnOutput2(const std::function<void()>& cut, const std::function<void()>& restore) {
    Links.SetOnline(true);
    MainForm().ShowPage(Links.Scene());
    Click(Links.AddButton);
    ASSERT_EQ(MainForm().CurrentPage(), &Page);
    ASSERT_NO_FATAL_FAILURE(Choose(Page.TriggerModuleComboBox, Module(LightingMeterId)));
    Page.MsMeasure2PComboBox->SetItemIndex(0);
    ASSERT_NO_FATAL_FAILURE(Choose(Page.ActionModuleComboBox, Module(FeederOutputsId)));
    ChooseEntity(Page.ActionEntityComboBox, 2);
    ASSERT_TRUE(Eventually([&] { return IsOwnEnabled(Page.SaveButton); }));
    cut();
    TMessageBox::SetNextAnswer(mrOk);
    Click(Page.SaveButton);
    restore();
  }
  // Input 1 also drives feeders output 2 in the field: output 2 holds input 1's register (the
  // project's value too, as a read finds it) and the interface's table pairs the two modules
  // after the contactor's record, or before it.
  void DriveOutput2FromInput1(bool afterTheContactors) {
    const uint16_t output2 = Register(Module(FeederOutputsId), "Map position 2");
    const uint16_t input1 = Register(Module(FeederInputsId), "Input 1");
    WithInstallation([&](fieldsim::TSimInstallation& i) {
      i.FindModuleById(FeederOutputsId)->Map.HoldingRegisters[output2] = input1;
      const fieldsim::TSimLink output{FeederInputsId, FeederOutputsId};
      if (afterTheContactors)
        i.Interface.Links.push_back(output);
      else
        i.Interface.Links.insert(i.Interface.Links.begin(), output);
      return 0;
    });
    Module(FeederOutputsId)->FindVariable("Map position 2")->SetInteger(input1);
    Module(FeederOutputsId)->FindVariable("Map position 2")->SetValid(true);
  }
  // From the page shown: its Home (the menu has none), "Read configuration from USB" and
  // Continue, which build every module anew from the installation, then the module sets page's
  // Links. Every register of every device stays as it was. The links were read: Continue's
  // message names only the modules whose values this installation does not serve.
  void ReadContinueAndShowLinks() {
    const auto before = AllRegisters();
    if (MainForm().CurrentPage() != &MenuForm())
      Click(MainForm().CurrentPage()->findChild<QPushButton*>("HomeButton"));
    ASSERT_EQ(MainForm().CurrentPage(), &MenuForm());
    PressMenuButton(MenuForm().UsbImportButton);
    const TBoxMark mark = BoxMark();
    if (MainForm().CurrentPage() == &ModuleListForm())
      Click(ModuleListForm().UsbImportContinueButton);
    ASSERT_EQ(MainForm().CurrentPage(), &ModuleSetsForm());
    const std::string valuesOnly = "Not everything could be done with the installation:\nValues: ";
    for (const std::string& box : BoxesSince(mark))
      EXPECT_EQ(box.rfind(valuesOnly, 0) == 0 && box.find('\n', valuesOnly.size()) == std::string::npos, true) << box;
    std::erase_if(Unanswered, [&](const std::string& box) { return box.rfind(valuesOnly, 0) == 0; });
    Click(ModuleSetsForm().LinksButton);
    ASSERT_EQ(MainForm().CurrentPage(), &Links);
    EXPECT_THAT(RegisterChanges(before, AllRegisters()), testing::IsEmpty());
  }

  TLinksForm& Links = LinksForm();
};

} // namespace linkpages
