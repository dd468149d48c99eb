// The link configuration page against a simulated installation: creating, testing and deleting
// a link online, a link programming that fails, an offline link kept by the project file, the
// module and entity rules, the LED boxes, the threshold rules, leaving with unsaved changes,
// and pictures of the page.
#include "tests/pages/PageFixture.h"
#include "tests/support/WaitFor.h"

#include "field/LinkEntities.h"
#include "field/Module.h"
#include "field/ModuleSet.h"
#include "field/ModuleSets.h"
#include "field/ModulesLink.h"
#include "field/RequestQueue.h"
#include "field/Variable.h"
#include "pages/automation/LinkCfg.h"
#include "pages/automation/Links.h"
#include "shellcore/GlobalRecords.h"
#include "shell/top/Main.h"
#include "shell/top/Menu.h"
#include "shell/MessageBox.h"
#include "tools/fieldsim/ModelMaps.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <pugixml.hpp>

#include <filesystem>
#include <functional>

namespace {

using testsupport::WaitFor;

constexpr uint32_t InputModule = 0x4101;  // type 22
constexpr uint32_t OutputModule = 0x410A; // type 30
constexpr uint32_t Meter1P = 0x5001;      // type 35
constexpr uint32_t Meter3P = 0x5002;      // type 36
constexpr uint64_t InputsId = 0x120003, OutputsId = 0x120004, MeterId = 0x120005;

class LinkCfgTest : public testsupport::TPageTest {
protected:
  // The group names stay where the installation keeps them.
  LinkCfgTest() : TPageTest(TResources::AsAtStartUp) {
    InterfaceKeepsGroupNames = false;
    Installation.Interface.Id = 0x1000;
  }
  ~LinkCfgTest() override {
    // A box the test did not plan for is recorded, not left open.
    TMessageBox::SetUnattendedRecorder({});
    EXPECT_TRUE(Unanswered.empty()) << Unanswered.front();
    ModuleSets().SetVariablesLoop(false, false, false, "");
    OfflineEditing = false;
  }

  // A module of the catalogue model in the set at the address, with its simulated device.
  TModule* Add(uint8_t address, uint32_t objectCode, uint64_t id) {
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
    module->SetModel(model, true);
    module->Id = id;
    Installation.Modules.push_back(fieldsim::ModelModule(objectCode, model ? model->Type : 0, id, address));
    return set->AddModule(std::move(module));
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
  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const TShownMessage& message : TMessageBox::Shown())
      texts.push_back(message.Text);
    return texts;
  }

  TLinkConfigForm& Page = LinkConfigForm();
};

// Input 2 of an inputs module drives output 1 of an outputs module, created online.
class OnlineLinkTest : public LinkCfgTest {
protected:
  OnlineLinkTest() {
    Inputs = Add(2, InputModule, InputsId);
    Outputs = Add(2, OutputModule, OutputsId);
    Serve();
    // Left set by a page that edited offline.
    OfflineEditing = true;
    Open(nullptr, true);
  }
  void ChooseLink() {
    ASSERT_NO_FATAL_FAILURE(Choose(Page.TriggerModuleComboBox, Inputs));
    ChooseEntity(Page.TriggerEntityComboBox, 2);
    ASSERT_NO_FATAL_FAILURE(Choose(Page.ActionModuleComboBox, Outputs));
    ChooseEntity(Page.ActionEntityComboBox, 1);
  }

  TModule* Inputs;
  TModule* Outputs;
};

TEST_F(OnlineLinkTest, SaveWritesTheModulesProgramsTheInterfaceAndTestFiresTheLink) {
  EXPECT_TRUE(ModuleSets().IsVariablesLoopRunning());
  EXPECT_FALSE(OfflineEditing.load());
  EXPECT_FALSE(IsOwnEnabled(Page.SaveButton));
  ChooseLink();
  ASSERT_TRUE(IsOwnEnabled(Page.SaveButton));
  EXPECT_EQ(Page.ActionSettingsTabControl->currentWidget(), Page.GenericCommandTabItem);

  Click(Page.SaveButton);

  EXPECT_EQ(SimLinks(), (std::vector<fieldsim::TSimLink>{{InputsId, OutputsId}}));
  const uint16_t input2 = Register(Inputs, "Input 2");
  EXPECT_EQ(SimRegister(OutputsId, Register(Outputs, "Map position 1")), input2);
  EXPECT_EQ(SimRegister(OutputsId, Register(Outputs, "Map position 2")), 0x8000);
  EXPECT_EQ(SimRegister(InputsId, Register(Inputs, "Options 2")) & 0x37, 0x30);
  EXPECT_EQ(SimRegister(InputsId, Register(Inputs, "Map position 2")), 0x8000);
  ASSERT_EQ(ModuleSets().GetLinks().size(), 1u);
  const TModulesLink& link = *ModuleSets().GetLinks()[0];
  EXPECT_EQ(&link, Page.WorkingLink());
  EXPECT_EQ(link.Trigger, Inputs);
  EXPECT_EQ(link.Action, Outputs);
  EXPECT_EQ(link.TriggerIndex, 2);
  EXPECT_EQ(link.ActionIndex, 1);
  EXPECT_EQ(link.TriggerAddress, input2);
  EXPECT_TRUE(link.DrivesAction);
  EXPECT_TRUE(ModuleSets().Modified);
  EXPECT_EQ(Page.HintLabel->text(), "Link saved");
  EXPECT_FALSE(Page.TriggerModuleComboBox->isEnabled());
  EXPECT_FALSE(IsOwnEnabled(Page.SaveButton));
  EXPECT_TRUE(IsOwnEnabled(Page.DeleteButton));
  ASSERT_TRUE(IsOwnEnabled(Page.TestButton));
  EXPECT_TRUE(ModuleSets().IsVariablesLoopRunning());
  EXPECT_TRUE(Messages().empty());

  // Cancel does nothing; OK fires the trigger address after both were prepared.
  TMessageBox::SetNextAnswer(mrCancel);
  Click(Page.TestButton);
  {
    auto lock = Simulator.Lock();
    EXPECT_TRUE(SimModule(InputsId).LinkTests.empty());
  }
  TMessageBox::SetNextAnswer(mrOk);
  Click(Page.TestButton);
  {
    auto lock = Simulator.Lock();
    EXPECT_EQ(SimModule(InputsId).LinkTests, (std::vector<uint16_t>{0, input2}));
    EXPECT_EQ(SimModule(OutputsId).LinkTests, (std::vector<uint16_t>{0}));
  }
  EXPECT_TRUE(ModuleSets().IsVariablesLoopRunning());
  EXPECT_EQ(Messages().size(), 2u); // the two questions, no error
}

TEST_F(OnlineLinkTest, FailedProgrammingKeepsTheRecordAndItsModules) {
  ChooseLink();
  {
    auto lock = Simulator.Lock();
    Sim->Installation().Interface.RefusedLinkRequests = 3; // every try
  }
  TMessageBox::SetNextAnswer(mrOk);
  Click(Page.SaveButton);

  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].rfind("Unable to create modules link.\nError: 0003-", 0), 0u) << Messages()[0];
  EXPECT_TRUE(SimLinks().empty());
  EXPECT_EQ(ModuleSets().GetLinks().size(), 1u);
  EXPECT_FALSE(Page.TriggerModuleComboBox->isEnabled());
  EXPECT_FALSE(Page.ActionModuleComboBox->isEnabled());
  EXPECT_TRUE(IsOwnEnabled(Page.SaveButton));
  EXPECT_NE(Page.HintLabel->text(), "Link saved");
  EXPECT_TRUE(ModuleSets().IsVariablesLoopRunning());

  // Saving again programs the same link once more, now with success.
  Click(Page.SaveButton);
  EXPECT_EQ(SimLinks(), (std::vector<fieldsim::TSimLink>{{InputsId, OutputsId}}));
  EXPECT_EQ(ModuleSets().GetLinks().size(), 1u);
}

TEST_F(OnlineLinkTest, DeleteClearsTheModulesUnlinksAndLeaves) {
  ChooseLink();
  Click(Page.SaveButton);
  ASSERT_EQ(SimLinks().size(), 1u);

  TMessageBox::SetNextAnswer(mrNo);
  Click(Page.DeleteButton);
  EXPECT_EQ(ModuleSets().GetLinks().size(), 1u);

  TMessageBox::SetNextAnswer(mrYes);
  Click(Page.DeleteButton);
  EXPECT_TRUE(SimLinks().empty());
  EXPECT_TRUE(ModuleSets().GetLinks().empty());
  EXPECT_EQ(SimRegister(OutputsId, Register(Outputs, "Map position 1")), 0x8000);
  EXPECT_EQ(SimRegister(InputsId, Register(Inputs, "Options 2")) & 0x22, 0);
  EXPECT_FALSE(ModuleSets().IsVariablesLoopRunning());
  EXPECT_EQ(MainForm().CurrentPage(), &LinksForm());
}

TEST_F(OnlineLinkTest, EditingTheSavedLinkRewritesItWithoutProgramming) {
  ChooseLink();
  Click(Page.SaveButton);
  TModulesLink* link = ModuleSets().GetLinks()[0].get();
  MainForm().ShowHomePage();
  Open(link, true);
  EXPECT_EQ(Page.TriggerModuleComboBox->currentText().toStdString(), Inputs->GetDisplayName());
  EXPECT_EQ(Page.TriggerEntityComboBox->itemData(Page.TriggerEntityComboBox->currentIndex()).toUInt() & 0xFFFF, 2u);
  EXPECT_FALSE(Page.IsEdited());
  Page.Gc.NormalStateClosedRadioButton->setChecked(true);
  ASSERT_TRUE(IsOwnEnabled(Page.SaveButton));
  const size_t requests = Simulator.Requests().size();
  Click(Page.SaveButton);
  EXPECT_EQ(SimRegister(OutputsId, Register(Outputs, "Options 1")) & 0x01, 0x01);
  EXPECT_EQ(ModuleSets().GetLinks().size(), 1u);
  for (size_t i = requests; i < Simulator.Requests().size(); ++i)
    EXPECT_NE(Simulator.Requests()[i][0], 248) << "no programming at the interface";
}

TEST_F(OnlineLinkTest, LeavingWithUnsavedChangesAsksAndStopsTheLoop) {
  ChooseLink();
  TMessageBox::SetNextAnswer(mrNo);
  Click(Page.findChild<QPushButton*>("BackButton"));
  EXPECT_EQ(MainForm().CurrentPage(), &Page);
  EXPECT_TRUE(ModuleSets().IsVariablesLoopRunning());
  TMessageBox::SetNextAnswer(mrYes);
  Click(Page.findChild<QPushButton*>("BackButton"));
  EXPECT_EQ(MainForm().CurrentPage(), &LinksForm());
  EXPECT_FALSE(ModuleSets().IsVariablesLoopRunning());
  // The new link was the page's own: it is gone, the project has none.
  EXPECT_TRUE(ModuleSets().GetLinks().empty());
}

// Escape closes the threshold conflict's callout, wherever the page's focus stands.
TEST_F(LinkCfgTest, EscapeClosesTheConflictCallout) {
  Add(1, Meter3P, MeterId);
  Open(nullptr, false);
  for (QWidget* focused : std::initializer_list<QWidget*>{Page.TriggerModuleComboBox, Page.AlarmMessageTextBox}) {
    Page.MsThreasholdConflictPanel->click();
    ASSERT_TRUE(IsShown(Page.CalloutPanel));
    focused->setFocus();
    QTest::keyClick(focused, Qt::Key_Escape);
    EXPECT_FALSE(IsShown(Page.CalloutPanel)) << focused->objectName().toStdString();
  }
}

TEST_F(LinkCfgTest, LedBoxesQueueOnAndOffByMouseAndKeyboard) {
  TModule* inputs = Add(2, InputModule, InputsId);
  Open(nullptr, false);
  EXPECT_FALSE(Page.TriggerModuleLightCheckBox->isEnabled());
  ASSERT_NO_FATAL_FAILURE(Choose(Page.TriggerModuleComboBox, inputs));
  ClickBox(Page.TriggerModuleLightCheckBox);
  EXPECT_TRUE(Page.TriggerModuleLightCheckBox->isChecked());
  QTest::keyClick(Page.TriggerModuleLightCheckBox, Qt::Key_Space);
  EXPECT_FALSE(Page.TriggerModuleLightCheckBox->isChecked());
  EXPECT_EQ(inputs->TakeRequest(), ecrLedOn);
  EXPECT_EQ(inputs->TakeRequest(), ecrLedOff);
  // Choosing a module again unchecks the box and queues nothing.
  ClickBox(Page.TriggerModuleLightCheckBox);
  EXPECT_EQ(inputs->TakeRequest(), ecrLedOn);
  ASSERT_NO_FATAL_FAILURE(Choose(Page.TriggerModuleComboBox, inputs));
  EXPECT_FALSE(Page.TriggerModuleLightCheckBox->isChecked());
  EXPECT_FALSE(inputs->TakeRequest().has_value());
}

TEST_F(LinkCfgTest, HeadersAndIncompatiblePairsAreRefusedAndUsedModulesNotOffered) {
  TModule* inputs = Add(2, InputModule, InputsId);
  TModule* outputs = Add(2, OutputModule, OutputsId);
  TModule* meter = Add(3, Meter3P, MeterId);
  TModule* otherInputs = Add(3, InputModule, 0x130001);
  TModule* freeInputs = Add(3, InputModule, 0x130002);
  auto taken = std::make_unique<TModulesLink>();
  taken->Trigger = otherInputs;
  taken->TriggerIndex = 1;
  taken->DrivesAction = true;
  ModuleSets().AddLink(std::move(taken));
  Open(nullptr, false);
  EXPECT_TRUE(OfflineEditing.load());

  EXPECT_EQ(Page.TriggerModuleComboBox->findData(QVariant::fromValue(static_cast<void*>(otherInputs))), -1);
  EXPECT_EQ(Page.TriggerModuleComboBox->itemText(0), "▼ Set 2");
  ASSERT_NO_FATAL_FAILURE(Choose(Page.TriggerModuleComboBox, meter));
  const int chosen = Page.TriggerModuleComboBox->currentIndex();
  Page.TriggerModuleComboBox->SetItemIndex(0); // a set header
  EXPECT_EQ(Page.TriggerModuleComboBox->currentIndex(), chosen);
  EXPECT_EQ(Page.TriggerEntityComboBox->count(), 1);
  EXPECT_EQ(Page.TriggerEntityComboBox->currentText(), "Event");
  EXPECT_EQ(Page.TriggerSettingsTabControl->currentWidget(), Page.MeasureTabItem);
  EXPECT_TRUE(IsShown(Page.MsMeasure4PComboBox));

  // An inputs module drives only outputs, breaker and contactor commands; one that drives an
  // automation already is no action either.
  EXPECT_EQ(Page.ActionModuleComboBox->findData(QVariant::fromValue(static_cast<void*>(otherInputs))), -1);
  ASSERT_NO_FATAL_FAILURE(Choose(Page.TriggerModuleComboBox, inputs));
  ASSERT_NO_FATAL_FAILURE(Choose(Page.ActionModuleComboBox, freeInputs));
  EXPECT_EQ(Page.ActionModuleComboBox->currentIndex(), -1);
  ASSERT_NO_FATAL_FAILURE(Choose(Page.ActionModuleComboBox, outputs));
  EXPECT_TRUE(IsOwnEnabled(Page.SaveButton));
}

TEST_F(LinkCfgTest, OfflineMeterEventIsKeptByTheProjectFile) {
  TModule* meter = Add(1, Meter1P, MeterId);
  TModule* outputs = Add(1, OutputModule, OutputsId);
  outputs->FindVariable("Map position 1")->SetInteger(0x8000); // no link: no load-shedding question
  Open(nullptr, false);
  EXPECT_FALSE(ModuleSets().IsVariablesLoopRunning());
  ASSERT_NO_FATAL_FAILURE(Choose(Page.TriggerModuleComboBox, meter));
  ASSERT_TRUE(IsShown(Page.MsMeasure2PComboBox));
  EXPECT_FALSE(IsOwnEnabled(Page.SaveButton)) << "no measure chosen";
  Page.MsMeasure2PComboBox->SetItemIndex(3); // P
  ASSERT_NO_FATAL_FAILURE(Choose(Page.ActionModuleComboBox, outputs));
  ChooseEntity(Page.ActionEntityComboBox, 2);
  EXPECT_EQ(Page.MsThresholdLabel->text(), "Threshold [kW] :");
  // The limits of P on this meter are -66 and 66.
  Page.MsThresholdTextBox->setText("100");
  emit Page.MsThresholdTextBox->editingFinished();
  EXPECT_EQ(Page.MsThresholdTextBox->text(), "66.00");
  EXPECT_EQ(NumberState(Page.MsThresholdTextBox), TNumberState::Limited);
  EXPECT_EQ(Page.HintLabel->text(), "100 is out of range: limited to 66.00.");
  // Text that is not a number keeps the last good value, marked, and Save waits for a number.
  for (const char* typed : {"-", "2.52.50"}) {
    Page.MsThresholdTextBox->clear();
    QTest::keyClicks(Page.MsThresholdTextBox, typed);
    emit Page.MsThresholdTextBox->editingFinished();
    EXPECT_EQ(Page.MsThresholdTextBox->text(), typed);
    EXPECT_EQ(NumberState(Page.MsThresholdTextBox), TNumberState::Invalid);
    EXPECT_DOUBLE_EQ(Page.MsThresholdTextBox->Value(), 66.0);
    EXPECT_FALSE(IsOwnEnabled(Page.SaveButton)) << typed;
    EXPECT_EQ(Page.HintLabel->text().toStdString(),
              std::string("\"") + typed + "\" is not a number: 66.00 is kept. In English, write 3.5.");
  }
  Page.MsThresholdTextBox->clear();
  // A letter is let in, and the end of the edit refuses the text: its digits do not join.
  QTest::keyClicks(Page.MsThresholdTextBox, "1x2");
  emit Page.MsThresholdTextBox->editingFinished();
  EXPECT_EQ(Page.MsThresholdTextBox->text(), "1x2");
  EXPECT_FALSE(IsOwnEnabled(Page.SaveButton));
  Page.MsThresholdTextBox->clear();
  QTest::keyClicks(Page.MsThresholdTextBox, "12");
  emit Page.MsThresholdTextBox->editingFinished();
  Page.AlarmCheckBox->setChecked(true);
  Page.AlarmMessageTextBox->setText("Overload");
  ASSERT_TRUE(IsOwnEnabled(Page.SaveButton));

  Click(Page.SaveButton);
  ASSERT_EQ(ModuleSets().GetLinks().size(), 1u);
  EXPECT_EQ(meter->FindVariable("Measure Ev1")->GetUnsigned(~0u), Register(meter, "P"));
  EXPECT_DOUBLE_EQ(meter->FindVariable("Threshold Ev1")->GetReal(), 12.0);
  EXPECT_EQ(outputs->FindVariable("Map position 2")->GetUnsigned(~0u), Register(meter, "Event 1"));

  const uint16_t p = Register(meter, "P"), event1 = Register(meter, "Event 1");
  MainForm().ShowHomePage();
  pugi::xml_document document;
  ModuleSets().SaveToXml(document);
  ModuleSets().LoadFromXml(document);
  const TModule* reloadedMeter = ModuleSets().GetSets()[0]->GetModules()[0].get();
  const TModule* reloadedOutputs = ModuleSets().GetSets()[0]->GetModules()[1].get();
  EXPECT_EQ(reloadedMeter->FindVariable("Measure Ev1")->GetUnsigned(~0u), p);
  EXPECT_DOUBLE_EQ(reloadedMeter->FindVariable("Threshold Ev1")->GetReal(), 12.0);
  EXPECT_EQ(reloadedMeter->FindVariable("Options Ev1")->GetUnsigned(~0u) & 0x07, 0x03u);
  EXPECT_EQ(reloadedMeter->GetTag("Event 1 Tag"), "Overload");
  EXPECT_EQ(reloadedOutputs->FindVariable("Map position 2")->GetUnsigned(~0u), event1);
}

TEST_F(LinkCfgTest, ThresholdTakesTheLanguagesSeparatorAndThePoint) {
  TModule* meter = Add(1, Meter1P, MeterId);
  Add(1, OutputModule, OutputsId);
  struct {
    const char* Language;
    const char* Typed;
    const char* Said;  // the hint line after the edit
    const char* Shown; // after the edit
  } cases[] = {{"fr-FR", "50,5", "", "50,50"},
               {"fr-FR", "50.5", "« 50.5 » n'est pas un nombre : 45,00 est conservé. Français : écrivez 3,5.", "50.5"},
               {"en-EN", "50.5", "", "50.50"},
               {"en-EN", "50,5", "\"50,5\" is not a number: 45.00 is kept. In English, write 3.5.", "50,5"},
               // More decimals than the measure has: rounded as the box shows it, and said.
               {"fr-FR", "50,125", "50,125 est conservé comme 50,13, la précision du réglage.", "50,13"},
               {"it-IT", "50,125", "50,125 è conservato come 50,13, la precisione dell'impostazione.", "50,13"},
               {"en-EN", "50.125", "50.125 is kept as 50.13, the precision of the setting.", "50.13"},
               {"it-IT", "50,13", "", "50,13"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Language) + " " + c.Typed);
    UiTextHandler().SetLanguage(c.Language, true);
    Open(nullptr, false);
    ASSERT_NO_FATAL_FAILURE(Choose(Page.TriggerModuleComboBox, meter));
    Page.MsMeasure2PComboBox->SetItemIndex(5); // f, 45 to 65 Hz
    Page.MsThresholdTextBox->selectAll();
    QTest::keyClicks(Page.MsThresholdTextBox, QString::fromUtf8(c.Typed));
    EXPECT_EQ(Page.MsThresholdTextBox->text(), QString::fromUtf8(c.Typed)) << "every key is let in";
    emit Page.MsThresholdTextBox->editingFinished();
    EXPECT_EQ(Page.MsThresholdTextBox->text(), QString::fromUtf8(c.Shown));
    if (*c.Said) {
      EXPECT_EQ(Page.HintLabel->text(), QString::fromUtf8(c.Said));
    }
    EXPECT_EQ(Page.MsThresholdTextBox->toolTip(), QString::fromUtf8(c.Said));
  }
  UiTextHandler().SetLanguage("en-EN", true);
}

// What the hint line and a marked box say follows a change of language: a threshold that is no
// number, said in English, reads after the switch as the same edit says it in French.
TEST_F(LinkCfgTest, TheHintLineAndTheBoxsReasonFollowALanguageChange) {
  TModule* meter = Add(1, Meter1P, MeterId);
  Add(1, OutputModule, OutputsId);
  const auto typeNoNumber = [&] {
    Open(nullptr, false);
    ASSERT_NO_FATAL_FAILURE(Choose(Page.TriggerModuleComboBox, meter));
    Page.MsMeasure2PComboBox->SetItemIndex(5);
    Page.MsThresholdTextBox->selectAll();
    QTest::keyClicks(Page.MsThresholdTextBox, ".");
    emit Page.MsThresholdTextBox->editingFinished();
  };
  const auto said = [&] { return Page.HintLabel->text() + " | " + Page.MsThresholdTextBox->toolTip(); };
  UiTextHandler().SetLanguage("en-EN", true);
  typeNoNumber();
  const QString english = said();
  EXPECT_EQ(english.toStdString(),
            "\".\" is not a number: 45.00 is kept. In English, write 3.5. | "
            "\".\" is not a number: 45.00 is kept. In English, write 3.5.");
  UiTextHandler().SetLanguage("fr-FR", true);
  const QString switched = said();
  SavePicture("linkcfg-no-number-after-switch-fr");
  EXPECT_NE(switched, english);
  typeNoNumber();
  EXPECT_EQ(switched.toStdString(), said().toStdString());
  UiTextHandler().SetLanguage("en-EN", true);
}

// A threshold typed with more precision than the event's register keeps is shown as the
// register keeps it before Save, and that is what the installation gets.
TEST_F(LinkCfgTest, ThresholdIsShownAsTheRegisterKeepsIt) {
  TModule* meter = Add(1, Meter1P, MeterId);
  TModule* outputs = Add(1, OutputModule, OutputsId);
  outputs->FindVariable("Map position 1")->SetInteger(0x8000);
  Serve();
  Open(nullptr, true);
  ASSERT_NO_FATAL_FAILURE(Choose(Page.TriggerModuleComboBox, meter));
  Page.MsMeasure2PComboBox->SetItemIndex(3); // P, -66 to 66 kW
  ASSERT_NO_FATAL_FAILURE(Choose(Page.ActionModuleComboBox, outputs));
  ChooseEntity(Page.ActionEntityComboBox, 2);
  Page.MsThresholdTextBox->selectAll();
  QTest::keyClicks(Page.MsThresholdTextBox, "12.5");
  emit Page.MsThresholdTextBox->editingFinished();
  // A half goes away from zero, as a person rounds it.
  EXPECT_EQ(Page.MsThresholdTextBox->text(), "13.00");
  EXPECT_EQ(Page.HintLabel->text(), "12.5 is kept as 13.00, the precision of the setting.");
  ASSERT_TRUE(IsOwnEnabled(Page.SaveButton));
  SavePicture("link-threshold-rounded");

  TMessageBox::SetNextAnswer(mrYes); // the load-shedding question: save all the same
  Click(Page.SaveButton);
  EXPECT_EQ(Page.HintLabel->text(), "Link saved");
  EXPECT_EQ(Page.MsThresholdTextBox->text(), "13.00");
  const TVariable* threshold = meter->FindVariable("Threshold Ev1");
  const uint16_t address = threshold->GetDefinition().Register;
  const uint16_t low = SimRegister(MeterId, static_cast<uint16_t>(address + threshold->GetRawSize() / 2 - 1));
  EXPECT_EQ(low, 13) << "the installation got what the page shows";
  EXPECT_DOUBLE_EQ(threshold->GetReal(), 13.0);
}

// Pictures of the page for a person to look at (build/tests/pages/artefacts/link-*.png).
TEST_F(OnlineLinkTest, PicturesWithAnInputAndWithAMeasureTrigger) {
  MainForm().show();
  ChooseLink();
  Page.AlarmCheckBox->setChecked(true);
  QCoreApplication::processEvents(); // pending layouts and polish, before the grab
  const QImage input = MainForm().grab().toImage();
  ASSERT_TRUE(SaveArtefact(input, "link-input.png"));

  MainForm().ShowHomePage();
  ModuleSets().SetVariablesLoop(false, false, false, "");
  TModule* meter = Add(3, Meter3P, MeterId);
  Open(nullptr, false);
  ASSERT_NO_FATAL_FAILURE(Choose(Page.TriggerModuleComboBox, meter));
  Page.MsMeasure4PComboBox->SetItemIndex(7);
  ASSERT_NO_FATAL_FAILURE(Choose(Page.ActionModuleComboBox, Outputs));
  QCoreApplication::processEvents(); // pending layouts and polish, before the grab
  const QImage measure = MainForm().grab().toImage();
  ASSERT_TRUE(SaveArtefact(measure, "link-measure.png"));
  EXPECT_EQ(input.size(), QSize(890, 640));
  MainForm().hide();
}

} // namespace

namespace {

TEST_F(LinkCfgTest, TextsFollowTheLanguage) {
  UiTextHandler().SetLanguage("it-IT", true);
  EXPECT_EQ(Page.SaveButton->text(), "Salva");
  EXPECT_EQ(Page.Bc.ActivationComboBox->itemText(1), "Mantenuta");
  EXPECT_EQ(Page.MsMeasure4PComboBox->itemText(10), "U13 ↓");
  EXPECT_EQ(GetUiText({"Link config", "ConfirmDelete", ""}), "Eliminare questo link?");
  // Line feeds of a translation survive the language file.
  EXPECT_NE(GetUiText({"Link config", "ConfirmLeavePage", ""}).find("\n\n"), std::string::npos);
  UiTextHandler().SetLanguage("en-EN", true);
  EXPECT_EQ(Page.SaveButton->text(), "Save");
}

} // namespace

namespace {

TEST_F(LinkCfgTest, StoredEventSelectsItsMeasureAndShowsTheThresholdInItsUnit) {
  TModule* meter = Add(1, Meter3P, MeterId);
  Add(1, OutputModule, OutputsId);
  meter->FindVariable("Measure Ev1")->SetInteger(meter->FindVariable("U31")->GetDefinition().Register);
  meter->FindVariable("Options Ev1")->SetInteger(0x04);
  meter->FindVariable("V factor")->SetInteger(10);
  meter->FindVariable("Threshold Ev1")->SetReal(2300);
  Open(nullptr, false);
  ASSERT_NO_FATAL_FAILURE(Choose(Page.TriggerModuleComboBox, meter));
  // The list's "U13" is the meter's U31, here with the down arrow.
  EXPECT_EQ(Page.MsMeasure4PComboBox->currentIndex(), 10);
  EXPECT_EQ(Page.MsThresholdTextBox->text(), "230.0");
  EXPECT_EQ(Page.MsThresholdLabel->text(), "Threshold [V] :");
  EXPECT_TRUE(IsOwnEnabled(Page.MsThresholdTextBox));
  EXPECT_FALSE(IsShown(Page.AlarmTabControl));
}

} // namespace

namespace {

TEST_F(LinkCfgTest, LoadSheddingQuestionAnsweredNoWritesNothing) {
  TModule* meter = Add(1, Meter3P, MeterId);
  TModule* outputs = Add(1, OutputModule, OutputsId);
  meter->FindVariable("Measure Ev1")->SetInteger(0x502A);
  outputs->FindVariable("Map position 1")->SetInteger(0x5000);
  Open(nullptr, false);
  ASSERT_NO_FATAL_FAILURE(Choose(Page.TriggerModuleComboBox, meter));
  Page.MsMeasure4PComboBox->SetItemIndex(0);
  ASSERT_NO_FATAL_FAILURE(Choose(Page.ActionModuleComboBox, outputs));
  ChooseEntity(Page.ActionEntityComboBox, 2);
  ASSERT_TRUE(IsOwnEnabled(Page.SaveButton));

  TMessageBox::SetNextAnswer(mrNo);
  Click(Page.SaveButton);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].rfind("Selected modules are involved in a Load Shedding configuration", 0), 0u);
  EXPECT_TRUE(ModuleSets().GetLinks().empty());
  EXPECT_EQ(meter->FindVariable("Measure Ev1")->GetUnsigned(~0u), 0x502Au);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(IsOwnEnabled(Page.SaveButton));

  TMessageBox::SetNextAnswer(mrYes);
  Click(Page.SaveButton);
  EXPECT_EQ(ModuleSets().GetLinks().size(), 1u);
  EXPECT_EQ(meter->FindVariable("Measure Ev1")->GetUnsigned(~0u), Register(meter, "V1"));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

} // namespace

namespace {

TEST_F(LinkCfgTest, ActionSettingsFollowTheChosenCommand) {
  TModule* inputs = Add(2, InputModule, InputsId);
  TModule* outputs = Add(2, OutputModule, OutputsId);
  TModule* breaker = Add(2, 0x410B, 0x120006); // type 31
  outputs->FindVariable("Options 2")->SetInteger(0x0B);
  breaker->FindVariable("Time Close")->SetReal(2.5);
  Open(nullptr, false);
  ASSERT_NO_FATAL_FAILURE(Choose(Page.TriggerModuleComboBox, inputs));

  ASSERT_NO_FATAL_FAILURE(Choose(Page.ActionModuleComboBox, outputs));
  ChooseEntity(Page.ActionEntityComboBox, 2);
  EXPECT_EQ(Page.ActionSettingsTabControl->currentWidget(), Page.GenericCommandTabItem);
  EXPECT_TRUE(Page.Gc.NormalStateClosedRadioButton->isChecked());
  EXPECT_TRUE(Page.GcInterlockedCheckBox->isChecked());
  EXPECT_EQ(Page.Gc.ActivationComboBox->currentIndex(), 1);
  EXPECT_FALSE(IsOwnEnabled(Page.Gc.ActivationTimeSpinBox));

  ASSERT_NO_FATAL_FAILURE(Choose(Page.ActionModuleComboBox, breaker));
  EXPECT_EQ(Page.ActionSettingsTabControl->currentWidget(), Page.BreakerCommandTabItem);
  ChooseEntity(Page.ActionEntityComboBox, 3);
  EXPECT_EQ(Page.ActionSettingsTabControl->currentWidget(), Page.BreakerCommand2TabItem);
  EXPECT_EQ(Page.BreakerCommand2TabControl->currentWidget(), Page.BcOpenTabItem);
  EXPECT_DOUBLE_EQ(Page.BcC.ActivationTimeSpinBox->value(), 2.5);
  EXPECT_FALSE(Page.BcO.NormalStateOpenRadioButton->isEnabled());
  // A picture of the two-command layout (build/tests/pages/artefacts/link-breaker.png).
  MainForm().show();
  QCoreApplication::processEvents(); // pending layouts and polish, before the grab
  EXPECT_TRUE(SaveGrab(MainForm(), "link-breaker.png"));
  MainForm().hide();
  ChooseEntity(Page.ActionEntityComboBox, 2);
  EXPECT_EQ(Page.ActionSettingsTabControl->currentWidget(), Page.BreakerCommandTabItem);
  EXPECT_DOUBLE_EQ(Page.Bc.ActivationTimeSpinBox->value(), 2.5);
  EXPECT_TRUE(IsOwnEnabled(Page.SaveButton));
}

} // namespace
