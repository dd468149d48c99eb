// The link configuration page against a simulated installation: creating, testing and deleting
// a link online, a link programming that fails, an offline link kept by the project file, the
// module and entity rules, the LED boxes, the threshold rules, leaving with unsaved changes,
// and pictures of the page.
#include "tests/pages/LinkPageFixture.h"

#include "field/FieldLinks.h"
#include "field/FieldStructure.h"
#include "field/LinkEntities.h"
#include "field/LinkOwners.h"
#include "field/Module.h"
#include "field/ModuleSet.h"
#include "field/ModuleSets.h"
#include "field/ModulesLink.h"
#include "field/RequestQueue.h"
#include "field/Variable.h"
#include "pages/automation/LinkCfg.h"
#include "pages/automation/Links.h"
#include "pages/commissioning/ModList.h"
#include "pages/commissioning/ModSets.h"
#include "shellcore/GlobalRecords.h"
#include "shell/top/Main.h"
#include "shell/top/Menu.h"
#include "shell/LinkJobTexts.h"
#include "shell/MessageBox.h"
#include "shell/ResultBox.h"
#include "tools/fieldsim/ModelMaps.h"

#include <gmock/gmock.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QListWidget>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTest>

#include <pugixml.hpp>

#include <filesystem>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <tuple>

namespace {

using testsupport::Eventually;

constexpr uint32_t InputModule = 0x4101;  // type 22
constexpr uint32_t OutputModule = 0x410A; // type 30
constexpr uint32_t Meter1P = 0x5001;      // type 35
constexpr uint32_t Meter3P = 0x5002;      // type 36
constexpr uint64_t InputsId = 0x120003, OutputsId = 0x120004, MeterId = 0x120005;

using linkpages::DemoLinkJobTest;
using linkpages::LinkCfgTest;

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

  // The interface refuses the unlink: the page says so and stays on the link, which stays the
  // project's as the interface still pairs its modules.
  WithInstallation([](fieldsim::TSimInstallation& i) { return i.Interface.RefusedLinkRequests = 3; });
  TMessageBox::SetNextAnswer(mrYes);
  TMessageBox::SetNextAnswer(mrOk);
  Click(Page.DeleteButton);
  WithInstallation([](fieldsim::TSimInstallation& i) { return i.Interface.RefusedLinkRequests = 0; });
  EXPECT_EQ(Messages().back().rfind("Unable to delete modules link.\nError: 0003-0304", 0), 0u) << Messages().back();
  EXPECT_EQ(SimLinks().size(), 1u);
  ASSERT_EQ(ModuleSets().GetLinks().size(), 1u);
  EXPECT_EQ(MainForm().CurrentPage(), &Page);
  EXPECT_TRUE(IsOwnEnabled(Page.DeleteButton));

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
// A link listed with no known place in its action module (the read-back found none of its
// positions holding its trigger) opens with no action chosen, never on output 1, which may be
// another owner's: no action settings, Save disabled until the user chooses one.
TEST_F(LinkCfgTest, ALinkWhosePlaceIsNotKnownOpensWithNoActionChosen) {
  TModule* inputs = Add(12, InputModule, InputsId);
  TModule* outputs = Add(12, OutputModule, OutputsId);
  auto record = std::make_unique<TModulesLink>();
  record->Trigger = inputs;
  record->Action = outputs;
  record->TriggerIndex = 2;
  record->TriggerAddress = Register(inputs, "Input 2");
  record->DrivesAction = true;
  record->NotWhole = true;
  TModulesLink* link = ModuleSets().AddLink(std::move(record));
  Open(link, false);
  EXPECT_EQ(Page.ActionEntityComboBox->ItemIndex(), -1);
  EXPECT_EQ(Page.ActionEntityComboBox->currentText(), "");
  EXPECT_FALSE(IsShown(Page.ActionSettingsTabControl));
  EXPECT_FALSE(IsOwnEnabled(Page.SaveButton));
  EXPECT_EQ(Page.HintLabel->text().toStdString(),
            "The modules hold only part of this link: delete it, or change a setting and save it.");
  ChooseEntity(Page.ActionEntityComboBox, 2);
  EXPECT_TRUE(IsShown(Page.ActionSettingsTabControl));
  EXPECT_TRUE(IsOwnEnabled(Page.SaveButton));
}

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

// Load shedding of set 1's meter holds output 1 of the set's outputs module. A link from another
// set's meter to that outputs module meets it, on output 1 as on output 2: Save asks. No writes
// nothing; Yes on output 2 takes output 2 and leaves load shedding's output 1 as it is.
TEST_F(LinkCfgTest, ASaveMeetingLoadSheddingAsksWhateverTheTriggerAndTheOutput) {
  TModule* meter = Add(1, Meter3P, MeterId);
  TModule* outputs = Add(1, OutputModule, OutputsId);
  TModule* lighting = Add(3, Meter1P, 0x130001);
  Installation.Modules[0].Map.HoldingRegisters[Register(meter, "Measure Ev1")] = 0x502A;
  Installation.Modules[1].Map.HoldingRegisters[Register(outputs, "Map position 1")] = 0x5000;
  Installation.Modules[1].Map.HoldingRegisters[Register(outputs, "Map position 2")] = 0x8000;
  Serve();
  auto choose = [&](int32_t output) {
    Open(nullptr, true);
    // The page's read has brought load shedding's registers: the modules' defaults are valid
    // before it.
    ASSERT_TRUE(Eventually([&] {
      return HoldsInstallationValues(meter, {"Measure Ev1"}) &&
             HoldsInstallationValues(outputs, {"Map position 1", "Map position 2"});
    }));
    ASSERT_NO_FATAL_FAILURE(Choose(Page.TriggerModuleComboBox, lighting));
    (IsShown(Page.MsMeasure4PComboBox) ? Page.MsMeasure4PComboBox : Page.MsMeasure2PComboBox)->SetItemIndex(0);
    ASSERT_NO_FATAL_FAILURE(Choose(Page.ActionModuleComboBox, outputs));
    ChooseEntity(Page.ActionEntityComboBox, output);
    ASSERT_TRUE(IsOwnEnabled(Page.SaveButton));
  };
  const uint16_t position1 = Register(outputs, "Map position 1"), position2 = Register(outputs, "Map position 2");
  for (int32_t output : {1, 2}) {
    SCOPED_TRACE(output);
    ASSERT_NO_FATAL_FAILURE(choose(output));
    const size_t shown = Messages().size();
    TMessageBox::SetNextAnswer(mrNo);
    Click(Page.SaveButton);
    ASSERT_EQ(Messages().size(), shown + 1);
    EXPECT_EQ(Messages().back().rfind("Selected modules are involved in a Load Shedding configuration", 0), 0u);
    EXPECT_TRUE(ModuleSets().GetLinks().empty());
    EXPECT_TRUE(SimLinks().empty());
    EXPECT_EQ(SimRegister(OutputsId, position1), 0x5000);
    EXPECT_EQ(SimRegister(OutputsId, position2), 0x8000);
    EXPECT_TRUE(IsOwnEnabled(Page.SaveButton));
  }
  TMessageBox::SetNextAnswer(mrYes);
  Click(Page.SaveButton);
  ASSERT_EQ(ModuleSets().GetLinks().size(), 1u);
  EXPECT_EQ(SimLinks(), (std::vector<fieldsim::TSimLink>{{0x130001, OutputsId}}));
  EXPECT_EQ(SimRegister(OutputsId, position1), 0x5000);
  EXPECT_EQ(SimRegister(OutputsId, position2), Register(lighting, "Event 1"));
  EXPECT_EQ(SimRegister(MeterId, Register(meter, "Measure Ev1")), 0x502A);
}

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

// Load shedding of set 1's meter holds output 1 of the set's outputs module. A new link from
// that meter's own event to output 2 takes load shedding's event: Save asks; No writes nothing.
// Yes ends load shedding: output 1, which followed the event, holds no trigger any more, output
// 2 follows the link's event, and load shedding is off.
TEST_F(LinkCfgTest, ALinkTakingLoadSheddingsEventLeavesNoOutputFollowingIt) {
  TModule* meter = Add(1, Meter3P, MeterId);
  TModule* outputs = Add(1, OutputModule, OutputsId);
  const uint16_t position1 = Register(outputs, "Map position 1"), position2 = Register(outputs, "Map position 2");
  Installation.Modules[0].Map.HoldingRegisters[Register(meter, "Measure Ev1")] = 0x502A;
  Installation.Modules[1].Map.HoldingRegisters[position1] = 0x5000;
  Installation.Modules[1].Map.HoldingRegisters[position2] = 0x8000;
  Serve();
  Open(nullptr, true);
  // The page's read has brought load shedding's registers: the modules' defaults are valid
  // before it.
  ASSERT_TRUE(Eventually([&] {
    return HoldsInstallationValues(meter, {"Measure Ev1"}) &&
           HoldsInstallationValues(outputs, {"Map position 1", "Map position 2"});
  }));
  ASSERT_EQ(linkowners::LoadSheddingState(*meter, true), linkowners::TLoadSheddingState::On);
  ASSERT_NO_FATAL_FAILURE(Choose(Page.TriggerModuleComboBox, meter));
  Page.MsMeasure4PComboBox->SetItemIndex(0);
  ASSERT_NO_FATAL_FAILURE(Choose(Page.ActionModuleComboBox, outputs));
  ChooseEntity(Page.ActionEntityComboBox, 2);
  ASSERT_TRUE(IsOwnEnabled(Page.SaveButton));
  const auto before = AllRegisters();

  TMessageBox::SetNextAnswer(mrNo);
  Click(Page.SaveButton);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].rfind("Selected modules are involved in a Load Shedding configuration", 0), 0u);
  EXPECT_EQ(AllRegisters(), before);
  EXPECT_TRUE(SimLinks().empty());

  TMessageBox::SetNextAnswer(mrYes);
  Click(Page.SaveButton);
  EXPECT_EQ(Page.HintLabel->text(), "Link saved");
  EXPECT_EQ(SimLinks(), (std::vector<fieldsim::TSimLink>{{MeterId, OutputsId}}));
  EXPECT_EQ(SimRegister(OutputsId, position1), 0x8000);
  EXPECT_EQ(SimRegister(OutputsId, position2), Register(meter, "Event 1"));
  EXPECT_EQ(linkowners::LoadSheddingState(*meter, true), linkowners::TLoadSheddingState::Off);
  EXPECT_EQ(linkowners::MapPositionOwner(*outputs, "Map position 1", true).Kind, linkowners::TOwnerKind::None);
  for (const char* language : {"en-EN", "fr-FR", "it-IT"}) {
    UiTextHandler().SetLanguage(language, true);
    ExpectMessageWhole(GetUiText({"Link config", "IgnoreLsConflict", ""}),
                       std::string("link-loadshedding-question-") + language + ".png");
  }
  UiTextHandler().SetLanguage("en-EN", true);
}

// The installation's links are not known (their read failed, so the project lists none): input
// 2 of set 2 drives output 1 of set 2 by a link the project does not know. A new link that
// would take output 1, empty it, or clear input 2's trigger writes nothing and says why; a link
// between modules whose registers are known free is saved as always.
TEST_F(LinkCfgTest, WithTheLinksNotKnownASaveMeetingAnUnlistedLinkWritesNothing) {
  TModule* inputs = Add(2, InputModule, InputsId);
  TModule* outputs = Add(2, OutputModule, OutputsId);
  TModule* meter = Add(3, Meter3P, MeterId);
  TModule* freeOutputs = Add(3, OutputModule, 0x130004);
  auto hold = [&](size_t module, TModule* m, const char* name, uint16_t value) {
    Installation.Modules[module].Map.HoldingRegisters[Register(m, name)] = value;
  };
  hold(0, inputs, "Options 2", 0x30);
  for (const char* position : {"Map position 1", "Map position 2", "Map position 3"})
    hold(0, inputs, position, 0x8000);
  hold(1, outputs, "Map position 1", Register(inputs, "Input 2"));
  hold(1, outputs, "Map position 2", 0x8000);
  hold(2, meter, "Measure Ev1", 0x8000);
  hold(3, freeOutputs, "Map position 1", 0x8000);
  hold(3, freeOutputs, "Map position 2", 0x8000);
  Serve();
  ModuleSets().LinksKnown = false;
  const char* const refusal =
      "The installation's links were not read: the modules' settings this link writes may belong to another link. "
      "Links are saved once the links are read (Refresh on the Push and link page).";
  const struct {
    const char* Name;
    TModule* Trigger;
    TModule* Action;
    int32_t Output;
    bool Refused;
  } cases[] = {
      {"input 1 clears input 2's trigger", inputs, freeOutputs, 1, true},
      {"the event takes output 1", meter, outputs, 1, true},
      {"the event empties output 1", meter, outputs, 2, true},
      {"the event to a free output", meter, freeOutputs, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Open(nullptr, true);
    // The page's read has brought what the modules hold: their defaults are valid before it.
    ASSERT_TRUE(Eventually([&] {
      return HoldsInstallationValues(inputs, {"Options 1", "Options 2", "Options 3", "Map position 1", "Map position 2",
                                              "Map position 3"}) &&
             HoldsInstallationValues(outputs, {"Map position 1", "Map position 2"}) &&
             HoldsInstallationValues(meter, {"Measure Ev1"}) &&
             HoldsInstallationValues(freeOutputs, {"Map position 1", "Map position 2"});
    }));
    ASSERT_NO_FATAL_FAILURE(Choose(Page.TriggerModuleComboBox, c.Trigger));
    if (c.Trigger == meter)
      Page.MsMeasure4PComboBox->SetItemIndex(0);
    else
      ChooseEntity(Page.TriggerEntityComboBox, 1);
    ASSERT_NO_FATAL_FAILURE(Choose(Page.ActionModuleComboBox, c.Action));
    ChooseEntity(Page.ActionEntityComboBox, c.Output);
    ASSERT_TRUE(IsOwnEnabled(Page.SaveButton));
    const auto before = AllRegisters();
    const size_t shown = Messages().size();
    TMessageBox::SetNextAnswer(mrOk);
    Click(Page.SaveButton);
    if (c.Refused) {
      ASSERT_EQ(Messages().size(), shown + 1);
      EXPECT_EQ(Messages().back(), refusal);
      EXPECT_EQ(AllRegisters(), before);
      EXPECT_TRUE(SimLinks().empty());
      EXPECT_TRUE(ModuleSets().GetLinks().empty());
      EXPECT_TRUE(IsOwnEnabled(Page.SaveButton));
    } else {
      TMessageBox::ResetScript();
      EXPECT_EQ(Page.HintLabel->text(), "Link saved");
      EXPECT_EQ(SimLinks(), (std::vector<fieldsim::TSimLink>{{MeterId, 0x130004}}));
      EXPECT_EQ(SimRegister(0x130004, Register(freeOutputs, "Map position 2")), Register(meter, "Event 1"));
    }
  }
  for (const char* language : {"en-EN", "fr-FR", "it-IT"}) {
    UiTextHandler().SetLanguage(language, true);
    ExpectMessageWhole(GetUiText({"Link config", "LinksNotKnown", ""}), std::string("link-links-not-known-") + language + ".png",
                       mtError, mbOK);
  }
  UiTextHandler().SetLanguage("en-EN", true);
}

// Offline, the project of the installation above: input 2 of set 2 drives output 1 of set 2,
// and the project lists no link. Built offline, these are its user's own values and every save
// is made as always. Loaded from a file, which holds no links, they may be an installation's:
// a save that would take output 1, empty it or clear input 2's trigger stores nothing and says
// why in words that fit offline; one between registers known free is stored as always.
TEST_F(LinkCfgTest, OfflineAProjectFromAFileRefusesASaveMeetingAnUnlistedLinkAsOnline) {
  constexpr uint64_t FreeOutputsId = 0x130004;
  struct TProject {
    TModule* Inputs;
    TModule* Outputs;
    TModule* Meter;
    TModule* FreeOutputs;
  };
  auto find = [](uint8_t address, uint32_t objectCode) {
    return ModuleSets().FindSetByAddress(address)->FindModuleByModel(
        ModuleModels().FindByObjectCode(static_cast<int32_t>(objectCode)));
  };
  // The project as its user built it offline, or as a file holds it.
  auto build = [&](bool fromAFile) {
    ModuleSets().DeleteAllSets();
    Installation.Modules.clear();
    TModule* inputs = Add(2, InputModule, InputsId);
    TModule* outputs = Add(2, OutputModule, OutputsId);
    Add(3, Meter3P, MeterId);
    TModule* freeOutputs = Add(3, OutputModule, FreeOutputsId);
    inputs->FindVariable("Options 2")->SetInteger(0x30);
    outputs->FindVariable("Map position 1")->SetInteger(Register(inputs, "Input 2"));
    for (TModule* module : {outputs, freeOutputs})
      module->FindVariable("Map position 2")->SetInteger(0x8000);
    freeOutputs->FindVariable("Map position 1")->SetInteger(0x8000);
    if (fromAFile) {
      EXPECT_TRUE(ReopenProject("project.xml"));
    }
    ModuleSets().LinksKnown = false;
    return TProject{find(2, InputModule), find(2, OutputModule), find(3, Meter3P), find(3, OutputModule)};
  };
  // Every value of the project, to see that a refused save stores nothing.
  auto values = [] {
    std::vector<uint32_t> all;
    for (const auto& set : ModuleSets().GetSets())
      for (const auto& module : set->GetModules())
        for (const auto& variable : module->GetVariables())
          all.push_back(variable->GetUnsigned(TVariable::AllBits));
    return all;
  };
  const std::string refusal =
      "This project's values may come from an installation whose links were not read: the modules' settings this "
      "link writes may belong to another link. Links are saved once the links are read online (Refresh on the Push "
      "and link page).";
  const struct {
    const char* Name;
    TModule* TProject::*Trigger;
    TModule* TProject::*Action;
    int32_t Output;
    bool RefusedFromAFile;
  } cases[] = {
      {"input 1 clears input 2's trigger", &TProject::Inputs, &TProject::FreeOutputs, 1, true},
      {"the event takes output 1", &TProject::Meter, &TProject::Outputs, 1, true},
      {"the event empties output 1", &TProject::Meter, &TProject::Outputs, 2, true},
      {"the event to a free output", &TProject::Meter, &TProject::FreeOutputs, 2, false},
  };
  for (const bool fromAFile : {false, true})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(fromAFile ? "from a file: " : "built offline: ") + c.Name);
      const TProject project = build(fromAFile);
      Open(nullptr, false);
      ASSERT_NO_FATAL_FAILURE(Choose(Page.TriggerModuleComboBox, project.*c.Trigger));
      if (project.*c.Trigger == project.Meter)
        Page.MsMeasure4PComboBox->SetItemIndex(0);
      else
        ChooseEntity(Page.TriggerEntityComboBox, 1);
      ASSERT_NO_FATAL_FAILURE(Choose(Page.ActionModuleComboBox, project.*c.Action));
      ChooseEntity(Page.ActionEntityComboBox, c.Output);
      ASSERT_TRUE(IsOwnEnabled(Page.SaveButton));
      const auto before = values();
      TMessageBox::ResetScript();
      TMessageBox::SetNextAnswer(mrOk);
      Click(Page.SaveButton);
      if (fromAFile && c.RefusedFromAFile) {
        EXPECT_EQ(Messages(), std::vector<std::string>{refusal});
        EXPECT_EQ(values(), before);
        EXPECT_TRUE(ModuleSets().GetLinks().empty());
        EXPECT_TRUE(IsOwnEnabled(Page.SaveButton));
      } else {
        EXPECT_TRUE(Messages().empty());
        EXPECT_EQ(Page.HintLabel->text(), "Link saved");
        ASSERT_EQ(ModuleSets().GetLinks().size(), 1u);
        const uint32_t position =
            (project.*c.Action)->FindVariable("Map position " + std::to_string(c.Output))->GetUnsigned(TVariable::AllBits);
        EXPECT_EQ(position, Register(project.*c.Trigger, project.*c.Trigger == project.Meter ? "Event 1" : "Input 1"));
      }
      TMessageBox::ResetScript();
      MainForm().ShowHomePage();
    }
  for (const char* language : {"en-EN", "fr-FR", "it-IT"}) {
    UiTextHandler().SetLanguage(language, true);
    ExpectMessageWhole(GetUiText({"Link config", "LinksNotKnownOffline", ""}),
                       std::string("link-links-not-known-offline-") + language + ".png", mtError, mbOK);
  }
  UiTextHandler().SetLanguage("en-EN", true);
}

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

namespace {

// The frames of a request to a module set's address, as hex text: what the modules receive.
std::vector<std::string> FramesToSets(const std::vector<std::pair<uint8_t, fieldsim::TBytes>>& requests, size_t from) {
  std::vector<std::string> frames;
  for (size_t i = from; i < requests.size(); ++i) {
    const auto& [unit, pdu] = requests[i];
    if (unit == 248)
      continue;
    std::string text = std::to_string(unit) + ":";
    for (uint8_t byte : pdu) {
      char hex[4];
      std::snprintf(hex, sizeof hex, " %02X", byte);
      text += hex;
    }
    frames.push_back(text);
  }
  return frames;
}

// A link saved on modules whose settings the project holds writes what it always wrote, in the
// same order, frame for frame.
TEST_F(LinkCfgTest, ALinkOnKnownModulesWritesTheSameFramesAsAlways) {
  TModule* inputs = Add(2, InputModule, InputsId);
  TModule* outputs = Add(2, OutputModule, OutputsId);
  TModule* meter = Add(4, Meter3P, MeterId);
  TModule* otherOutputs = Add(5, OutputModule, 0x150001);
  // The meter's event watches I1 above 50 A, with a delay of 3 s and a hysteresis of 2 %.
  for (const auto& [address, value] :
       std::map<uint16_t, uint16_t>{{0x500D, 0x5000}, {0x500F, 50}, {0x5010, 3}, {0x5011, 20}, {0x5012, 0x02}})
    Installation.Modules[2].Map.HoldingRegisters[address] = value;
  Serve();
  struct TCase {
    const char* Name;
    TModule* Trigger;
    int32_t TriggerEntity;
    TModule* Action;
    int32_t ActionEntity;
    std::function<void()> Edit;
    std::vector<std::string> Frames;
  } cases[] = {
      {"input 2 drives output 1, N.C. and interlocked", inputs, 2, outputs, 1,
       [&] {
         Click(Page.Gc.NormalStateClosedRadioButton);
         ClickBox(Page.GcInterlockedCheckBox);
       },
       // Each masked write reads its register just before.
       {"2: 03 10 01 00 01", "2: 10 10 01 00 01 02 00 00", "2: 03 10 04 00 01", "2: 10 10 04 00 01 02 00 30",
        "2: 10 10 03 00 01 02 80 00", "2: 03 10 07 00 01", "2: 10 10 07 00 01 02 00 00", "2: 03 11 01 00 01",
        "2: 10 11 01 00 01 02 00 09", "2: 10 11 02 00 01 02 00 00", "2: 10 11 03 00 01 02 00 00",
        "2: 10 11 00 00 01 02 10 01", "2: 10 11 05 00 01 02 80 00"}},
      {"a meter's voltage below a threshold drives output 2, with an alarm", meter, 1, otherOutputs, 2,
       [&] {
         Page.MsMeasure4PComboBox->SetItemIndex(3);
         Page.MsThresholdTextBox->selectAll();
         QTest::keyClicks(Page.MsThresholdTextBox, "230");
         emit Page.MsThresholdTextBox->editingFinished();
         ClickBox(Page.AlarmCheckBox);
         QTest::keyClicks(Page.AlarmMessageTextBox, "High");
       },
       // The event's block: V1, 230, the meter's own 3 s and 2.0 %, alarm + link + below.
       {"4: 03 50 0D 00 06", "4: 10 50 0D 00 06 0C 50 0E 00 00 00 E6 00 03 00 14 00 07", "5: 03 11 06 00 01",
        "5: 10 11 06 00 01 02 00 00", "5: 10 11 07 00 01 02 00 00", "5: 10 11 08 00 01 02 00 00",
        "5: 10 11 00 00 01 02 80 00", "5: 10 11 05 00 01 02 50 00"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Open(nullptr, true);
    ASSERT_TRUE(Eventually([] { return !ModuleSets().IsFirstPass(); }));
    ASSERT_NO_FATAL_FAILURE(Choose(Page.TriggerModuleComboBox, c.Trigger));
    ChooseEntity(Page.TriggerEntityComboBox, c.TriggerEntity);
    ASSERT_NO_FATAL_FAILURE(Choose(Page.ActionModuleComboBox, c.Action));
    ChooseEntity(Page.ActionEntityComboBox, c.ActionEntity);
    c.Edit();
    ASSERT_TRUE(IsOwnEnabled(Page.SaveButton));
    const size_t from = Requests().size();
    Click(Page.SaveButton);
    EXPECT_EQ(Page.HintLabel->text(), "Link saved");
    EXPECT_EQ(FramesToSets(Requests(), from), c.Frames);
    MainForm().ShowHomePage();
  }
}

} // namespace

namespace {

// What a setting's control shows, as a person reads it: its text or its choice, "none" when
// it shows none (an empty box, no button chosen, a half-checked box), and "(off)" when it
// cannot be edited.
std::string Shows(const QWidget* control) {
  std::string text;
  if (const auto* radio = qobject_cast<const QRadioButton*>(control)) {
    for (const QRadioButton* button : radio->parentWidget()->findChildren<QRadioButton*>())
      if (button->isChecked())
        text = button->text().toStdString();
  } else if (const auto* combo = qobject_cast<const QComboBox*>(control)) {
    text = combo->currentText().toStdString();
  } else if (const auto* box = qobject_cast<const QCheckBox*>(control)) {
    if (box->checkState() != Qt::PartiallyChecked)
      text = box->isChecked() ? "yes" : "no";
  } else if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(control)) {
    text = spin->text().toStdString();
  } else if (const auto* edit = qobject_cast<const QLineEdit*>(control)) {
    text = edit->text().toStdString();
  }
  if (text.empty())
    text = "none";
  return IsOwnEnabled(control) ? text : text + " (off)";
}

std::string Shows(const std::vector<const QWidget*>& controls) {
  std::string text;
  for (const QWidget* control : controls)
    text += (text.empty() ? "" : ", ") + Shows(control);
  return text;
}

// An installation as a read of it finds it: no module has its type's defaults, so a setting is
// known once the variables loop has read it. The late modules do not answer until the test lets
// them; each shares its set's address with a module of another type that does, so that the
// loop's reads of it fail at once.
class UnknownSettingsTest : public LinkCfgTest {
protected:
  static constexpr uint64_t LateMeterId = 0x120009, LateInputsId = 0x130009, LateOutputsId = 0x140009;

  UnknownSettingsTest() {
    Inputs = Add(2, InputModule, InputsId, false);
    LateMeter = Add(2, Meter3P, LateMeterId, false);
    Outputs = Add(3, OutputModule, OutputsId, false);
    LateInputs = Add(3, InputModule, LateInputsId, false);
    Meter = Add(4, Meter3P, MeterId, false);
    LateOutputs = Add(4, OutputModule, LateOutputsId, false);
    const std::map<uint64_t, std::map<uint16_t, uint16_t>> held = {
        // Input 2: active OFF, alarm when OFF after 2.5 s; input 1 and 3 once triggers.
        {InputsId, {{0x1001, 0x21}, {0x1004, 0x07}, {0x1005, 25}, {0x1007, 0x24}}},
        {LateInputsId, {{0x1001, 0x21}, {0x1003, 0x1234}, {0x1004, 0x02}, {0x1005, 40}, {0x1007, 0x24}}},
        // Output 1: N.C., maintained, interlocked, 2.5 s, 3 s; output 2 impulsive, 0.5 s, no delay.
        {OutputsId, {{0x1100, 0x8000}, {0x1101, 0x0B}, {0x1102, 25}, {0x1103, 30}, {0x1105, 0x8000}, {0x1107, 5}}},
        // Output 1: N.C., impulsive, 1.2 s, 0.7 s; output 2 maps a trigger.
        {LateOutputsId, {{0x1101, 0x01}, {0x1102, 12}, {0x1103, 7}, {0x1105, 0x1002}}},
        // V1 below 230 V (V factor 10), 2.5 %, 4 s, with an alarm.
        {MeterId, {{0x5007, 10}, {0x500D, 0x500E}, {0x500F, 2300}, {0x5010, 4}, {0x5011, 25}, {0x5012, 0x07}}},
        // I1 above 50 A, 5 %, 10 s, without an alarm.
        {LateMeterId, {{0x5008, 1}, {0x500D, 0x5000}, {0x500F, 50}, {0x5010, 10}, {0x5011, 50}, {0x5012, 0x02}}}};
    for (fieldsim::TSimModule& device : Installation.Modules) {
      for (const auto& [address, value] : held.at(device.Id))
        device.Map.HoldingRegisters[address] = value;
      device.Silent = device.Id == LateMeterId || device.Id == LateInputsId || device.Id == LateOutputsId;
    }
    Serve();
  }

  void Answer(uint64_t id) {
    auto lock = Simulator.Lock();
    SimModule(id).Silent = false;
  }
  // The late module answers, but the variables loop takes its settings as read without their
  // values: they stay unknown for the rest of the test, as for a user quicker than the loop. The
  // page's loop stops meanwhile and starts again as it was.
  void HoldBack(TModule* module, uint64_t id) {
    ModuleSets().SetVariablesLoop(false, false, false, "");
    for (const auto& variable : module->GetVariables()) {
      ASSERT_FALSE(variable->IsKnown()) << variable->GetName();
      variable->SetReadResult(commresult::Success);
    }
    Answer(id);
    ModuleSets().SetVariablesLoop(true, true, false, global::Preferences().ComPort);
  }
  std::map<uint16_t, uint16_t> Held(uint64_t id) {
    auto lock = Simulator.Lock();
    return SimModule(id).Map.HoldingRegisters;
  }
  void ChooseEntities(TModule* trigger, int32_t triggerEntity, TModule* action, int32_t actionEntity) {
    ASSERT_NO_FATAL_FAILURE(Choose(Page.TriggerModuleComboBox, trigger));
    ChooseEntity(Page.TriggerEntityComboBox, triggerEntity);
    ASSERT_NO_FATAL_FAILURE(Choose(Page.ActionModuleComboBox, action));
    ChooseEntity(Page.ActionEntityComboBox, actionEntity);
  }
  void OpenOnline() {
    Open(nullptr, true);
    ASSERT_TRUE(Eventually([] { return !ModuleSets().IsFirstPass(); }));
  }

  std::vector<const QWidget*> OutputControls() const {
    return {Page.Gc.NormalStateOpenRadioButton, Page.Gc.ActivationComboBox, Page.GcInterlockedCheckBox,
            Page.Gc.ActivationTimeSpinBox, Page.Gc.DelaySpinBox};
  }
  std::vector<const QWidget*> InputControls() const {
    return {Page.GiTriggerActiveStateOnRadioButton, Page.AlarmCheckBox, Page.GiAlarmStateOnRadioButton,
            Page.GiAlarmTimeSpinBox};
  }
  std::vector<const QWidget*> EventControls() const {
    return {Page.MsMeasure4PComboBox, Page.MsThresholdTextBox, Page.MsHysteresisSpinBox, Page.MsDelaySpinBox,
            Page.AlarmCheckBox};
  }

  TModule* Inputs;
  TModule* LateMeter;
  TModule* Outputs;
  TModule* LateInputs;
  TModule* Meter;
  TModule* LateOutputs;
};

// Online, a module whose settings were not read yet shows them as not known and waiting,
// whatever the module chosen before showed; once the loop has read them they show, and an
// edit the user is making meanwhile elsewhere on the page stays.
TEST_F(UnknownSettingsTest, SettingsNotReadShowAsNotKnownUntilTheyArrive) {
  struct TCase {
    const char* Name;
    bool TriggerSide;
    TModule* Read;
    TModule* Late;
    uint64_t LateId;
    int32_t Entity;
    std::vector<const QWidget*> Controls;
    std::string ShownRead, ShownLate, ShownArrived;
    // Typed into the other side meanwhile, and not yet ended.
    QAbstractSpinBox* Typing;
  } cases[] = {
      {"outputs", false, Outputs, LateOutputs, LateOutputsId, 1, OutputControls(),
       "N.C., Maintained, yes, 2.5 (off), 3.0", "none (off), none (off), none (off), none (off), none (off)",
       "N.C., Impulsive, no, 1.2, 0.7", Page.GiAlarmTimeSpinBox},
      {"inputs", true, Inputs, LateInputs, LateInputsId, 2, InputControls(), "OFF, yes, OFF, 2.5",
       "none (off), none (off), none (off), none (off)", "ON, yes, ON, 4.0", Page.Gc.DelaySpinBox},
      {"meter event", true, Meter, LateMeter, LateMeterId, 1, EventControls(), "V1 ↓, 230.0, 2.5, 4.0, yes",
       "none (off), none (off), none (off), none (off), none (off)", "I1 ↑, 50.000, 5.0, 10.0, no",
       Page.Gc.DelaySpinBox},
  };
  MainForm().show(); // where the user's edit has the focus
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    OpenOnline();
    for (TModule* module : {c.Read, c.Late}) {
      if (c.TriggerSide)
        ChooseEntities(module, c.Entity, Outputs, 1);
      else
        ChooseEntities(Inputs, 2, module, c.Entity);
      EXPECT_EQ(Shows(c.Controls), module == c.Read ? c.ShownRead : c.ShownLate);
    }
    c.Typing->setFocus();
    c.Typing->selectAll();
    QTest::keyClicks(c.Typing, "7");
    Answer(c.LateId);
    EXPECT_TRUE(Eventually([&] { return Shows(c.Controls) == c.ShownArrived; })) << Shows(c.Controls);
    EXPECT_EQ(c.Typing->text(), "7");
    EXPECT_TRUE(c.Typing->hasFocus());
    MainForm().ShowHomePage();
  }
  MainForm().hide();
}

// A save writes what the page knows and nothing else: of both modules, every register that
// the save does not set stays as the module holds it.
TEST_F(UnknownSettingsTest, ASaveWritesNoSettingThePageDoesNotKnow) {
  struct TCase {
    const char* Name;
    TModule* Trigger;
    uint64_t TriggerId;
    int32_t TriggerEntity;
    TModule* Action;
    uint64_t ActionId;
    int32_t ActionEntity;
    // What the project knows of the trigger, and what the user sets.
    std::function<void()> Known, Edit;
    std::string ShownTrigger, ShownAction;
    std::map<uint16_t, uint16_t> TriggerWritten, ActionWritten; // the registers that change
  } cases[] = {
      {"an input drives an output, neither read", LateInputs, LateInputsId, 2, LateOutputs, LateOutputsId, 1, [] {},
       [] {}, "none (off), none (off), none (off), none (off)",
       "none (off), none (off), none (off), none (off), none (off)",
       // The link's own bits: input 2 triggers (its state and alarm bits kept), the others not.
       {{0x1001, 0x01}, {0x1003, 0x8000}, {0x1004, 0x32}, {0x1007, 0x04}},
       {{0x1100, 0x1001}, {0x1105, 0x8000}}},
      {"a meter event of which the project holds only the measure, with an alarm set by the user", LateMeter,
       LateMeterId, 1, Outputs, OutputsId, 2,
       [&] {
         // As a project file gives them.
         LateMeter->FindVariable("Measure Ev1")->StoreInteger(0x5000);
         LateMeter->FindVariable("Options Ev1")->StoreInteger(0x02);
       },
       [&] { ClickBox(Page.AlarmCheckBox); }, "I1 ↑ (off), none (off), none (off), none (off), yes",
       "N.O., Impulsive, no, 0.5, 0.0",
       // The event's block keeps the threshold, the delay and the hysteresis.
       {{0x5012, 0x03}}, {{0x1105, Register(LateMeter, "Event 1")}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    OpenOnline();
    ASSERT_NO_FATAL_FAILURE(HoldBack(c.Trigger, c.TriggerId));
    if (c.Action != Outputs) {
      ASSERT_NO_FATAL_FAILURE(HoldBack(c.Action, c.ActionId));
    }
    c.Known();
    ChooseEntities(c.Trigger, c.TriggerEntity, c.Action, c.ActionEntity);
    c.Edit();
    EXPECT_EQ(Shows(c.Trigger == LateMeter ? EventControls() : InputControls()), c.ShownTrigger);
    EXPECT_EQ(Shows(OutputControls()), c.ShownAction);
    std::map<uint16_t, uint16_t> trigger = Held(c.TriggerId), action = Held(c.ActionId);
    ASSERT_TRUE(IsOwnEnabled(Page.SaveButton));
    Click(Page.SaveButton);
    ASSERT_EQ(Page.HintLabel->text(), "Link saved");
    for (const auto& [address, value] : c.TriggerWritten)
      trigger[address] = value;
    for (const auto& [address, value] : c.ActionWritten)
      action[address] = value;
    EXPECT_EQ(Held(c.TriggerId), trigger);
    EXPECT_EQ(Held(c.ActionId), action);
    MainForm().ShowHomePage();
  }
}

// Offline, a setting the project does not know shows as not known and may be set; a save puts
// what the user set into the project and leaves the rest not known.
TEST_F(UnknownSettingsTest, OfflineASaveKeepsOnlyWhatTheUserSet) {
  ModuleSets().SetVariablesLoop(false, false, false, "");
  Open(nullptr, false);
  ChooseEntities(Inputs, 2, Outputs, 1);
  EXPECT_EQ(Shows(InputControls()), "none, none, none, none");
  // Without an activation, the time does not apply.
  EXPECT_EQ(Shows(OutputControls()), "none, none, none, none (off), none");
  SavePicture("link-unknown-offline");
  Click(Page.Gc.NormalStateClosedRadioButton);
  QTest::keyClicks(Page.Gc.DelaySpinBox, "1.5");
  QTest::keyClick(Page.Gc.DelaySpinBox, Qt::Key_Return);
  EXPECT_EQ(Shows(OutputControls()), "N.C., none, none, none (off), 1.5");
  ASSERT_TRUE(IsOwnEnabled(Page.SaveButton));
  Click(Page.SaveButton);
  ASSERT_EQ(Page.HintLabel->text(), "Link saved");

  EXPECT_EQ(Outputs->FindVariable("Options 1")->GetKnownBits(), 0x01u);
  EXPECT_EQ(Outputs->FindVariable("Options 1")->GetUnsigned(0x01), 0x01u);
  EXPECT_FALSE(Outputs->FindVariable("Time 1")->IsKnown());
  EXPECT_TRUE(Outputs->FindVariable("Delay 1")->IsValid());
  EXPECT_DOUBLE_EQ(Outputs->FindVariable("Delay 1")->GetReal(), 1.5);
  EXPECT_EQ(Outputs->FindVariable("Map position 1")->GetUnsigned(TVariable::AllBits), Register(Inputs, "Input 2"));
  EXPECT_TRUE(Outputs->FindVariable("Map position 2")->HoldsNoValue());
  // Of the trigger, the link's own bits.
  EXPECT_EQ(Inputs->FindVariable("Options 2")->GetKnownBits(), 0x30u);
  EXPECT_EQ(Inputs->FindVariable("Options 1")->GetKnownBits(), 0x20u);
  EXPECT_FALSE(Inputs->FindVariable("Alarm time 2")->IsKnown());
}

} // namespace

namespace {

// Pictures for a person to look at, in each sample language: a meter event driving an output,
// neither read yet (build/tests/pages/artefacts/link-unknown-<language>.png), then read
// (link-read-<language>.png).
class UnknownSettingsPictures : public UnknownSettingsTest, public testing::WithParamInterface<const char*> {};

TEST_P(UnknownSettingsPictures, BeforeAndAfterTheModulesAnswer) {
  UiTextHandler().SetLanguage(GetParam(), true);
  OpenOnline();
  ChooseEntities(LateMeter, 1, LateOutputs, 1);
  std::vector<const QWidget*> controls = EventControls();
  for (const QWidget* control : OutputControls())
    controls.push_back(control);
  for (const QWidget* control : controls)
    EXPECT_EQ(Shows(control), "none (off)") << control->objectName().toStdString();
  SavePicture(std::string("link-unknown-") + GetParam());
  Answer(LateMeterId);
  Answer(LateOutputsId);
  EXPECT_TRUE(Eventually([&] { return Shows(controls).find("none") == std::string::npos; })) << Shows(controls);
  SavePicture(std::string("link-read-") + GetParam());
  MainForm().hide();
  UiTextHandler().SetLanguage("en-EN", true);
}

INSTANTIATE_TEST_SUITE_P(Languages, UnknownSettingsPictures, testing::Values("en-EN", "fr-FR", "it-IT"));

} // namespace

namespace {

// The installation whose modules hold settings past the page's boxes, and a meter whose first
// event holds no measure (tools/fieldsim/beyond-range-installation.txt), read and open online.
class LinkBeyondRangeTest : public LinkCfgTest {
protected:
  static constexpr uint64_t BreakerCommandId = 0x110004, CtMeterId = 0x120005, FeederInputsId = 0x120003,
                            FeederOutputsId = 0x120004, LightingMeterId = 0x130001, ContactorId = 0x130002,
                            PumpsOutputsId = 0x140002, PumpsBreakerId = 0x140003;

  LinkBeyondRangeTest() {
    ServeAndRead("beyond-range-installation.txt");
    ModuleSets().LinksKnown = true; // as the links page reads them
    Open(nullptr, true);
    EXPECT_TRUE(Eventually([] { return !ModuleSets().IsFirstPass(); }));
  }
  static TModule* Module(uint64_t id) { return ModuleSets().FindModuleById(id); }
  void ChooseSide(bool trigger, uint64_t id, int32_t entity) {
    ASSERT_NO_FATAL_FAILURE(Choose(trigger ? Page.TriggerModuleComboBox : Page.ActionModuleComboBox, Module(id)));
    ChooseEntity(trigger ? Page.TriggerEntityComboBox : Page.ActionEntityComboBox, entity);
  }
  uint16_t Held(uint64_t id, uint16_t address) {
    auto lock = Simulator.Lock();
    return SimModule(id).Map.HoldingRegisters.at(address);
  }
  // The meter's first event as it holds it: measure, threshold (two registers), delay,
  // hysteresis, options.
  std::vector<uint16_t> EventBlock(uint64_t id) {
    std::vector<uint16_t> block;
    for (uint16_t address = 0x500D; address <= 0x5012; ++address)
      block.push_back(Held(id, address));
    return block;
  }
  std::string Hint() const { return Page.HintLabel->text().toStdString(); }
  static std::string HeldText(const char* held, const char* limit) {
    return std::string("The module holds ") + held + ", past the range: shown as " + limit +
           ", kept unless you change it.";
  }
  static std::string HeldInList(const char* held) {
    return std::string("The module holds ") + held + ", not offered here: kept unless you change it.";
  }
};

// Measure "P" with the arrow up: item 3 of the two-pole list.
constexpr int PowerUp2P = 3;

TEST_F(LinkBeyondRangeTest, ANewLinkOnAnEventWithoutAMeasureWritesTheDesignHysteresisAndDelay) {
  // The boxes showed another event's settings first: the event without a measure shows the
  // page's design values, greyed until a measure is chosen.
  ASSERT_NO_FATAL_FAILURE(ChooseSide(true, CtMeterId, 1));
  ASSERT_EQ(Page.MsHysteresisSpinBox->text(), "100.0");
  ASSERT_NO_FATAL_FAILURE(ChooseSide(true, LightingMeterId, 1));
  EXPECT_EQ(Page.MsMeasure2PComboBox->ItemIndex(), -1);
  EXPECT_EQ(Page.MsHysteresisSpinBox->text(), "5.0");
  EXPECT_EQ(Page.MsDelaySpinBox->text(), "1.0");
  EXPECT_FALSE(IsOwnEnabled(Page.MsHysteresisSpinBox));
  EXPECT_EQ(NumberState(Page.MsHysteresisSpinBox), TNumberState::Good);
  ASSERT_NO_FATAL_FAILURE(ChooseSide(false, FeederInputsId, 2));
  Page.MsMeasure2PComboBox->SetItemIndex(PowerUp2P);
  EXPECT_TRUE(IsOwnEnabled(Page.MsHysteresisSpinBox));
  EXPECT_EQ(Page.MsHysteresisSpinBox->text(), "5.0");
  ASSERT_TRUE(IsOwnEnabled(Page.SaveButton));

  Click(Page.SaveButton);

  // P up, the threshold the range's lower end (-66 kW), 1 s, 5.0 %, the link's option.
  EXPECT_EQ(EventBlock(LightingMeterId), (std::vector<uint16_t>{0x502A, 0x8000, 0x0042, 1, 50, 2}));
  EXPECT_EQ(SimLinks(), (std::vector<fieldsim::TSimLink>{{LightingMeterId, FeederInputsId}}));
  EXPECT_EQ(Hint(), "Link saved");
}

TEST_F(LinkBeyondRangeTest, EveryBoxPastWhichAModuleHoldsAValueSaysSo) {
  struct TCase {
    bool Trigger;
    uint64_t Id;
    int32_t Entity;
    QWidget* Box;
    std::string Reason;
  };
  const TCase cases[] = {
      {true, CtMeterId, 1, Page.MsThresholdTextBox, HeldText("7000.00", "6600.00")},
      {true, CtMeterId, 1, Page.MsHysteresisSpinBox, HeldText("150.0", "100.0")},
      {true, CtMeterId, 1, Page.MsDelaySpinBox, HeldText("40000.0", "30000.0")},
      {true, FeederInputsId, 1, Page.GiAlarmTimeSpinBox, HeldText("6200.0", "6000.0")},
      {false, FeederOutputsId, 2, Page.Gc.DelaySpinBox, HeldText("6550.0", "6000.0")},
      {false, BreakerCommandId, 1, Page.Bc.ActivationTimeSpinBox, HeldText("6300.0", "6000.0")},
      {false, BreakerCommandId, 2, Page.Bc.DelaySpinBox, HeldText("6400.0", "6000.0")},
      {false, BreakerCommandId, 3, Page.BcO.ActivationTimeSpinBox, HeldText("6300.0", "6000.0")},
      {false, BreakerCommandId, 3, Page.BcC.DelaySpinBox, HeldText("6400.0", "6000.0")},
      {false, ContactorId, 1, Page.Ccs.ActivationTimeSpinBox, HeldText("6500.0", "6000.0")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Box->objectName().toStdString());
    ASSERT_NO_FATAL_FAILURE(ChooseSide(c.Trigger, c.Id, c.Entity));
    EXPECT_EQ(NumberState(c.Box), TNumberState::Limited);
    EXPECT_EQ(c.Box->toolTip().toStdString(), c.Reason);
  }
  // What a value inside a box's range shows is not marked.
  EXPECT_EQ(NumberState(Page.Ccs.DelaySpinBox), TNumberState::Good);
}

// The marked boxes and list and the hint line, before and after Save, whole in each language
// (pictures: build/tests/pages/artefacts/link-held-*.png).
TEST_F(LinkBeyondRangeTest, TheHeldLimitIsSaidWholeInEveryLanguage) {
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "pictures are not painted under ThreadSanitizer";
#endif
  InEveryLanguage([this](const std::string& language) {
    Open(nullptr, true);
    ASSERT_NO_FATAL_FAILURE(ChooseSide(true, CtMeterId, 1));
    ASSERT_NO_FATAL_FAILURE(ChooseSide(false, ContactorId, 1));
    ExpectEveryTextWhole(MainForm(), "link-held-limit-" + language + ".png");
    // The meter's event is load shedding's: the question, answered No, leaves the page as it was.
    TMessageBox::SetNextAnswer(mrNo);
    Click(Page.SaveButton);
    ExpectEveryTextWhole(MainForm(), "link-held-limit-not-saved-" + language + ".png");
    // An activation the list does not offer.
    ASSERT_NO_FATAL_FAILURE(ChooseSide(true, LightingMeterId, 1));
    ASSERT_NO_FATAL_FAILURE(ChooseSide(false, PumpsOutputsId, 2));
    EXPECT_FALSE(Hint().empty());
    ExpectEveryTextWhole(MainForm(), "link-held-activation-" + language + ".png");
  });
}

TEST_F(LinkBeyondRangeTest, AnUnrelatedSaveLeavesTheValueTheModuleHolds) {
  ASSERT_NO_FATAL_FAILURE(ChooseSide(true, LightingMeterId, 1));
  Page.MsMeasure2PComboBox->SetItemIndex(PowerUp2P);
  ASSERT_NO_FATAL_FAILURE(ChooseSide(false, ContactorId, 1));
  EXPECT_EQ(Page.Ccs.ActivationTimeSpinBox->text(), "6000.0");
  EXPECT_EQ(Hint(), HeldText("6500.0", "6000.0"));
  const std::vector<uint16_t> event = EventBlock(LightingMeterId);

  // The user changes the delay only: the link is saved with it, and the command time stays as
  // the contactor holds it.
  Page.Ccs.DelaySpinBox->selectAll();
  QTest::keyClicks(Page.Ccs.DelaySpinBox, "20");
  QTest::keyClick(Page.Ccs.DelaySpinBox, Qt::Key_Return);
  Click(Page.SaveButton);
  EXPECT_EQ(Hint(), "Link saved");
  EXPECT_EQ(Held(ContactorId, 0x4901), 65000);
  EXPECT_EQ(Held(ContactorId, 0x4902), 200);
  EXPECT_EQ(EventBlock(LightingMeterId), (std::vector<uint16_t>{0x502A, 0x8000, 0x0042, 1, 50, 2}));
  EXPECT_EQ(SimLinks(), (std::vector<fieldsim::TSimLink>{{LightingMeterId, ContactorId}}));
  EXPECT_EQ(NumberState(Page.Ccs.ActivationTimeSpinBox), TNumberState::Limited);

  // Stepped by the user, the time is the user's own, written at the next save.
  Page.Ccs.ActivationTimeSpinBox->setFocus();
  QTest::keyClick(Page.Ccs.ActivationTimeSpinBox, Qt::Key_Down);
  EXPECT_EQ(NumberState(Page.Ccs.ActivationTimeSpinBox), TNumberState::Good);
  ASSERT_TRUE(IsOwnEnabled(Page.SaveButton));
  Click(Page.SaveButton);
  EXPECT_EQ(Held(ContactorId, 0x4901), 59999);
}

// An activation that the list does not offer (the pumps' output 2 holds 2, their breaker
// command's Open side 3) shows no item, marked, the hint line naming it; a save of the link
// leaves it as the module holds it until the user chooses one.
TEST_F(LinkBeyondRangeTest, AnActivationTheListDoesNotOfferIsMarkedAndKept) {
  ASSERT_NO_FATAL_FAILURE(ChooseSide(false, PumpsBreakerId, 1));
  EXPECT_EQ(Page.Bc.ActivationComboBox->ItemIndex(), -1);
  EXPECT_EQ(NumberState(Page.Bc.ActivationComboBox), TNumberState::Limited);
  EXPECT_EQ(Page.Bc.ActivationComboBox->toolTip().toStdString(), HeldInList("3"));
  ASSERT_NO_FATAL_FAILURE(ChooseSide(false, PumpsBreakerId, 2));
  EXPECT_EQ(Page.Bc.ActivationComboBox->ItemIndex(), 0);
  EXPECT_EQ(NumberState(Page.Bc.ActivationComboBox), TNumberState::Good);

  ASSERT_NO_FATAL_FAILURE(ChooseSide(true, LightingMeterId, 1));
  Page.MsMeasure2PComboBox->SetItemIndex(PowerUp2P);
  ASSERT_NO_FATAL_FAILURE(ChooseSide(false, PumpsOutputsId, 2));
  EXPECT_EQ(Page.Gc.ActivationComboBox->ItemIndex(), -1);
  EXPECT_EQ(NumberState(Page.Gc.ActivationComboBox), TNumberState::Limited);
  EXPECT_TRUE(IsOwnEnabled(Page.Gc.ActivationComboBox));
  EXPECT_EQ(Hint(), HeldInList("2"));

  Page.Gc.DelaySpinBox->selectAll();
  QTest::keyClicks(Page.Gc.DelaySpinBox, "20");
  QTest::keyClick(Page.Gc.DelaySpinBox, Qt::Key_Return);
  ASSERT_TRUE(IsOwnEnabled(Page.SaveButton));
  Click(Page.SaveButton);
  EXPECT_EQ(Hint(), "Link saved");
  EXPECT_EQ(Held(PumpsOutputsId, 0x1108), 200);
  EXPECT_EQ(Held(PumpsOutputsId, 0x1106) & 0x6, 0x4);

  // Chosen by the user (the first item, with the keyboard), the activation is written.
  Page.Gc.ActivationComboBox->setFocus();
  QTest::keyClick(Page.Gc.ActivationComboBox, Qt::Key_Down);
  EXPECT_EQ(Page.Gc.ActivationComboBox->ItemIndex(), 0);
  EXPECT_EQ(NumberState(Page.Gc.ActivationComboBox), TNumberState::Good);
  ASSERT_TRUE(IsOwnEnabled(Page.SaveButton));
  Click(Page.SaveButton);
  EXPECT_EQ(Held(PumpsOutputsId, 0x1106) & 0x6, 0);
}


// A link from a meter's first event to output 2 whose threshold is finer than the box shows
// (tools/fieldsim/held-event-installation.txt, set 6: raw 4321 with the power factor 1000, shown
// as 4.32 kW), read from the installation and opened online. The box shows it marked; an edit of
// the link writes the threshold only when the user typed one.
class LinkHeldThresholdTest : public LinkCfgTest {
protected:
  static constexpr uint64_t MeterId = 0x160001;
  static constexpr const char* Finer =
      "The module holds 4.321, more precise than the box: shown as 4.32, kept unless you change it.";

  LinkHeldThresholdTest() {
    ServeAndRead("held-event-installation.txt");
    // The modules' settings read (the page's loop, once), then the links read back from them.
    Open(nullptr, true);
    EXPECT_TRUE(Eventually([] { return !ModuleSets().IsFirstPass(); }));
    MainForm().ShowHomePage();
    ModuleSets().SetVariablesLoop(false, false, false, "");
    TFieldLinkTable links;
    EXPECT_EQ(ModuleSets().GetFieldLinks(links, global::Preferences().ComPort), 0u);
    ModuleSets().ImportFieldLinks(links);
  }
  // The link opened as the links page opens it, its event's settings arrived.
  void OpenTheLink() {
    ASSERT_EQ(ModuleSets().GetLinks().size(), 1u);
    Open(ModuleSets().GetLinks()[0].get(), true);
    ASSERT_TRUE(Eventually([this] { return IsOwnEnabled(Page.MsThresholdTextBox) && IsOwnEnabled(Page.MsHysteresisSpinBox); }));
  }
  std::string Hint() const { return Page.HintLabel->text().toStdString(); }
  // Typed over the box's text and entered, as a user does.
  static void TypeAndEnter(QWidget* box, const char* typed) {
    TypeOver(box, typed);
    QTest::keyClick(box, Qt::Key_Return);
  }
};

TEST_F(LinkHeldThresholdTest, AnEditWritesTheThresholdOnlyWhenTheUserTypedOne) {
  struct TCase {
    const char* Name;
    QWidget* Box;
    const char* Typed;
    std::vector<std::string> Changes;
  };
  const TCase cases[] = {
      {"hysteresis", Page.MsHysteresisSpinBox, "6", {"160001:5011 0032 -> 003C"}},
      {"threshold", Page.MsThresholdTextBox, "4.5", {"160001:500F 10E1 -> 1194"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_NO_FATAL_FAILURE(OpenTheLink());
    EXPECT_EQ(Page.MsThresholdTextBox->text(), "4.32");
    EXPECT_EQ(NumberState(Page.MsThresholdTextBox), TNumberState::Limited);
    EXPECT_EQ(Page.MsThresholdTextBox->toolTip().toStdString(), Finer);
    const TAllRegisters before = AllRegisters();
    TypeAndEnter(c.Box, c.Typed);
    ASSERT_TRUE(IsOwnEnabled(Page.SaveButton));
    // Until the user types into it, the threshold's mark is what the hint line says.
    EXPECT_EQ(Hint(), c.Box == Page.MsThresholdTextBox ? "" : Finer);
    Click(Page.SaveButton);
    EXPECT_EQ(Hint(), "Link saved");
    EXPECT_EQ(RegisterChanges(before, AllRegisters()), c.Changes);
    MainForm().ShowHomePage();
  }
}

// The marked threshold and the hint line saying it, whole in each language (pictures:
// build/tests/pages/artefacts/link-held-threshold-*.png).
TEST_F(LinkHeldThresholdTest, TheFinerThresholdIsSaidWholeInEveryLanguage) {
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "pictures are not painted under ThreadSanitizer";
#endif
  InEveryLanguage([this](const std::string& language) {
    ASSERT_NO_FATAL_FAILURE(OpenTheLink());
    EXPECT_EQ(Page.MsThresholdTextBox->text(), FormatUiNumber(4.32, 2));
    TypeAndEnter(Page.MsHysteresisSpinBox, "6");
    EXPECT_EQ(Hint(), NumberReason(Page.MsThresholdTextBox)().toStdString());
    ExpectEveryTextWhole(MainForm(), "link-held-threshold-" + language + ".png");
  });
}

} // namespace

namespace {

// A meter whose event 2 drives output 2 of the outputs module beside it and whose event 3
// drives a contactor's Open command (tools/fieldsim/held-trigger-installation.txt), read from
// the installation with its links as the links page reads them. The link page offers a meter's
// first event only: each link opens on its own event as the meter holds it, marked and named
// in the hint line, and its other settings can be edited and saved.
class LinkHeldTriggerTest : public LinkCfgTest {
protected:
  static constexpr uint64_t MeterId = 0x110001, OutputsId = 0x110002, ContactorId = 0x120001;

  LinkHeldTriggerTest() {
    ServeAndRead("held-trigger-installation.txt");
    // The modules' settings read (the page's loop, once), then the links read back from them.
    Open(nullptr, true);
    EXPECT_TRUE(Eventually([] { return !ModuleSets().IsFirstPass(); }));
    MainForm().ShowHomePage();
    ReadLinks();
  }
  // As the links page reads them, the page's loop stopped.
  static void ReadLinks() {
    ModuleSets().SetVariablesLoop(false, false, false, "");
    TFieldLinkTable links;
    EXPECT_EQ(ModuleSets().GetFieldLinks(links, global::Preferences().ComPort), 0u);
    ModuleSets().ImportFieldLinks(links);
  }
  // The project's link to the action module; null when none.
  static TModulesLink* LinkTo(uint64_t actionId) {
    for (const auto& link : ModuleSets().GetLinks())
      if (link->Action && link->Action->Id == actionId)
        return link.get();
    return nullptr;
  }
  // The link opened as the links page opens it, the box's setting arrived.
  void OpenTheLink(uint64_t actionId, QWidget* box) {
    TModulesLink* link = LinkTo(actionId);
    ASSERT_NE(link, nullptr);
    Open(link, true);
    ASSERT_TRUE(Eventually([box] { return IsOwnEnabled(box); }));
  }
  std::vector<std::string> TriggerEntities() const {
    std::vector<std::string> texts;
    for (int i = 0; i < Page.TriggerEntityComboBox->count(); ++i)
      texts.push_back(Page.TriggerEntityComboBox->itemText(i).toStdString());
    return texts;
  }
  std::string Hint() const { return Page.HintLabel->text().toStdString(); }
  static std::string HeldEvent(int event) {
    return "The module holds Event " + std::to_string(event) + ", not offered here: kept unless you change it.";
  }
};

TEST_F(LinkHeldTriggerTest, EachLinkOpensOnItsEventAndAnEditOfItsTimeWritesThatTimeAlone) {
  struct TCase {
    const char* Name;
    uint64_t Action;
    int32_t Event;
    QAbstractSpinBox* Box;
    const char* Typed;
    std::vector<std::string> Changes;
  };
  const TCase cases[] = {
      {"event 2 drives output 2: its activation time", OutputsId, 2, Page.Gc.ActivationTimeSpinBox, "2",
       {"110002:1107 000A -> 0014"}},
      {"event 3 drives the contactor's Open command: its delay", ContactorId, 3, Page.Ccs.DelaySpinBox, "3",
       {"120001:4902 0005 -> 001E"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_NO_FATAL_FAILURE(OpenTheLink(c.Action, c.Box));
    const std::string event = "Event " + std::to_string(c.Event);
    EXPECT_EQ(TriggerEntities(), (std::vector<std::string>{"Event", event}));
    EXPECT_EQ(Page.TriggerEntityComboBox->currentText().toStdString(), event);
    EXPECT_EQ(NumberState(Page.TriggerEntityComboBox), TNumberState::Limited);
    EXPECT_EQ(Page.TriggerEntityComboBox->toolTip().toStdString(), HeldEvent(c.Event));
    EXPECT_EQ(Hint(), HeldEvent(c.Event));
    // The meter's table has no settings of that event: none are shown, nor its alarm.
    EXPECT_FALSE(IsShown(Page.TriggerSettingsTabControl));
    EXPECT_FALSE(IsShown(Page.TriggerAlarmLayout));
    EXPECT_FALSE(IsOwnEnabled(Page.SaveButton));

    const TAllRegisters before = AllRegisters();
    c.Box->setFocus();
    c.Box->selectAll();
    QTest::keyClicks(c.Box, c.Typed);
    QTest::keyClick(c.Box, Qt::Key_Return);
    ASSERT_TRUE(IsOwnEnabled(Page.SaveButton));
    EXPECT_EQ(Hint(), HeldEvent(c.Event));
    Click(Page.SaveButton);
    EXPECT_EQ(Hint(), "Link saved");
    // Neither the meter's first event nor anything else of the meter changes.
    EXPECT_EQ(RegisterChanges(before, AllRegisters()), c.Changes);
    EXPECT_EQ(SimLinks(), (std::vector<fieldsim::TSimLink>{{MeterId, OutputsId}, {MeterId, ContactorId}}));
    EXPECT_EQ(Page.TriggerEntityComboBox->currentText().toStdString(), event);
    MainForm().ShowHomePage();

    // Read back, the link is whole on its event.
    ReadLinks();
    const TModulesLink* link = LinkTo(c.Action);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->TriggerIndex, c.Event);
    EXPECT_FALSE(link->NotWhole);
  }
}

// The event the user chooses in place of the held one is the user's own: the mark goes, and the
// first event's settings show.
TEST_F(LinkHeldTriggerTest, ChoosingAnotherEventTakesTheMarkOff) {
  ASSERT_NO_FATAL_FAILURE(OpenTheLink(OutputsId, Page.Gc.ActivationTimeSpinBox));
  ASSERT_EQ(NumberState(Page.TriggerEntityComboBox), TNumberState::Limited);
  Page.TriggerEntityComboBox->setFocus();
  QTest::keyClick(Page.TriggerEntityComboBox, Qt::Key_Up);
  EXPECT_EQ(Page.TriggerEntityComboBox->currentText().toStdString(), "Event");
  EXPECT_EQ(NumberState(Page.TriggerEntityComboBox), TNumberState::Good);
  EXPECT_NE(Hint(), HeldEvent(2));
  EXPECT_TRUE(IsShown(Page.TriggerSettingsTabControl));
  EXPECT_EQ(Page.TriggerSettingsTabControl->currentWidget(), Page.MeasureTabItem);
  MainForm().ShowHomePage();
}

// The marked event and the hint line naming it, before and after an edit, whole in each
// language (pictures: build/tests/pages/artefacts/link-held-trigger-*.png).
TEST_F(LinkHeldTriggerTest, TheHeldEventIsSaidWholeInEveryLanguage) {
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "pictures are not painted under ThreadSanitizer";
#endif
  InEveryLanguage([this](const std::string& language) {
    ASSERT_NO_FATAL_FAILURE(OpenTheLink(ContactorId, Page.Ccs.DelaySpinBox));
    EXPECT_EQ(Hint(), NumberReason(Page.TriggerEntityComboBox)().toStdString());
    EXPECT_NE(Page.TriggerEntityComboBox->currentText().toStdString(), "");
    ExpectEveryTextWhole(MainForm(), "link-held-trigger-" + language + ".png");
    Page.Ccs.DelaySpinBox->setFocus();
    QTest::keyClick(Page.Ccs.DelaySpinBox, Qt::Key_Up);
    ASSERT_TRUE(IsOwnEnabled(Page.SaveButton));
    EXPECT_EQ(Hint(), NumberReason(Page.TriggerEntityComboBox)().toStdString());
    ExpectEveryTextWhole(MainForm(), "link-held-trigger-edited-" + language + ".png");
  });
}

} // namespace

namespace {

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A save that stops at a write the module does not take says so, names that module and
// records nothing: Save stays enabled with the page's edits, leaving asks, and Save again
// writes it all. A write that changes nothing (the input's options the module holds already)
// or that the module refused leaves the modules unchanged; one whose answer never came may
// have been taken, so the link is marked as held only in part until saved again, and the box
// says that the modules may hold part of it: no write they answered changed anything.
TEST_F(DemoLinkJobTest, AnEditTheModulesDoNotTakeKeepsTheEditAndSaveAgainWritesIt) {
  const uint16_t time = Register(Module(ContactorId), "Time");
  const auto writesTime = WritesRegister(13, time);
  const std::string notWritten = "\nThe modules were not changed and the link is not saved.";
  const std::string maybePartly =
      "\nThe modules may hold part of the link, which is not saved: save again to write it all.";
  const std::string byContactor = "\nWrite not taken by: Group 13: Contactor command module";
  // A write whose answer never came is said so: the module may have taken it.
  const std::string contactorSilent = "\nNo answer from: Group 13: Contactor command module";
  const struct {
    const char* Name;
    std::function<void()> Cut, Restore;
    std::string State, Detail; // what the modules hold, and where the save stopped
    bool Partly;
  } cases[] = {
      {"the contactor refuses its time", [&] { RefuseWrites(ContactorId, {time}); }, [&] { RefuseWrites(ContactorId, {}); },
       notWritten, byContactor, false},
      {"the link cut", [&] { Front->SetStopped(true); }, [&] { Front->SetStopped(false); },
       notWritten, "\nNo answer from: Group 12: Input module", false},
      {"the link cut at the time's write", [&] { Front->StopAtRequest(writesTime); }, [&] { Front->SetStopped(false); },
       maybePartly, contactorSilent, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_NO_FATAL_FAILURE(EditRow(0));
    TypeInto(Page.Ccs.ActivationTimeSpinBox, "2.0");
    ASSERT_TRUE(IsOwnEnabled(Page.SaveButton));
    const auto before = AllRegisters();
    const TModulesLink record = *ModuleSets().GetLinks()[0];
    c.Cut();
    TMessageBox::SetNextAnswer(mrOk);
    Click(Page.SaveButton);
    c.Restore();
    ASSERT_FALSE(Messages().empty());
    EXPECT_EQ(Messages().back().rfind("Unable to write the link to the modules.\nError: 0001-", 0), 0u) << Messages().back();
    // The link as saved is named between them.
    EXPECT_TRUE(EndsWith(Messages().back(), c.State + "\n" + LinkLine(record) + c.Detail)) << Messages().back();
    EXPECT_EQ(LinkLine(record), "• Group 12: Input module → Group 13: Contactor command module (Input 1 → Open command)");
    EXPECT_THAT(RegisterChanges(before, AllRegisters()), testing::IsEmpty());
    EXPECT_EQ(SimLinks().size(), 1u);
    EXPECT_EQ(ModuleSets().GetLinks()[0]->TriggerIndex, record.TriggerIndex);
    EXPECT_EQ(ModuleSets().GetLinks()[0]->NotWhole, c.Partly);
    // With the edit kept, Save writes the link whole.
    EXPECT_EQ(Hint(), c.Partly ? "The modules hold only part of this link: save or delete it again." : "");
    EXPECT_TRUE(IsOwnEnabled(Page.SaveButton));
    EXPECT_TRUE(Page.IsEdited());
    TMessageBox::SetNextAnswer(mrNo);
    Click(Page.findChild<QPushButton*>("BackButton"));
    EXPECT_EQ(Messages().back().rfind("You have unsaved changes.", 0), 0u);
    ASSERT_EQ(MainForm().CurrentPage(), &Page);

    Click(Page.SaveButton);
    EXPECT_EQ(Hint(), "Link saved");
    EXPECT_FALSE(Page.IsEdited());
    EXPECT_FALSE(ModuleSets().GetLinks()[0]->NotWhole);
    char timeWritten[40];
    std::snprintf(timeWritten, sizeof timeWritten, "%llX:%04X 000A -> 0014", static_cast<unsigned long long>(ContactorId),
                  time);
    EXPECT_THAT(RegisterChanges(before, AllRegisters()), testing::ElementsAre(timeWritten));
    // The next case starts from the time the installation had, as the project read it.
    WithInstallation([&](fieldsim::TSimInstallation& i) { return i.FindModuleById(ContactorId)->Map.HoldingRegisters[time] = 10; });
    Module(ContactorId)->FindVariable("Time")->StoreReal(1.0);
    Click(Page.findChild<QPushButton*>("BackButton"));
  }
  EXPECT_TRUE(Unanswered.empty());
}

// A Delete the contactor does not take (it refuses its Open position, the first write) says so
// and stays on the link with the page's edits: Save is still there, leaving still asks.
TEST_F(DemoLinkJobTest, ADeleteTheModulesDoNotTakeKeepsThePagesEdits) {
  ASSERT_NO_FATAL_FAILURE(EditRow(0));
  TypeInto(Page.Ccs.ActivationTimeSpinBox, "2.0");
  ASSERT_TRUE(Page.IsEdited());
  const auto before = AllRegisters();
  RefuseWrites(ContactorId, {Register(Module(ContactorId), "Map position Open")});
  TMessageBox::SetNextAnswer(mrYes);
  TMessageBox::SetNextAnswer(mrOk);
  Click(Page.DeleteButton);
  RefuseWrites(ContactorId, {});
  EXPECT_EQ(Messages().back().rfind("Unable to delete modules link.\nError: 0001-", 0), 0u) << Messages().back();
  EXPECT_THAT(RegisterChanges(before, AllRegisters()), testing::IsEmpty());
  EXPECT_EQ(MainForm().CurrentPage(), &Page);
  EXPECT_EQ(Page.WorkingLink(), ModuleSets().GetLinks()[0].get());
  EXPECT_TRUE(Page.IsEdited());
  EXPECT_TRUE(IsOwnEnabled(Page.SaveButton));
  EXPECT_EQ(SimLinks().size(), 1u);
  TMessageBox::SetNextAnswer(mrNo);
  Click(Page.findChild<QPushButton*>("BackButton"));
  EXPECT_EQ(MainForm().CurrentPage(), &Page);
  EXPECT_TRUE(Unanswered.empty());
}

// A new link (the lighting meter's event drives feeders output 2) that did not complete: its
// output refuses its map position after the meter took its event, or the interface refuses to
// pair the modules once every write was taken. Either way the program wrote the link's
// registers, so the link stays listed and marked, across the links page's re-reads, until Save
// again completes it: it writes it all and pairs the modules.
TEST_F(DemoLinkJobTest, ANewLinkThatDidNotCompleteStaysListedUntilSavedAgain) {
  const uint16_t output2 = Register(Module(FeederOutputsId), "Map position 2");
  const uint16_t eventOptions = Register(Module(LightingMeterId), "Options Ev1");
  // The new link, wherever the project lists it.
  auto newLink = [] { return LinkFrom(LightingMeterId); };
  const struct {
    const char* Name;
    std::function<void()> Cut, Restore;
    std::string Message, Mark;
  } cases[] = {
      {"the output refuses its map position", [&] { RefuseWrites(FeederOutputsId, {output2}); },
       [&] { RefuseWrites(FeederOutputsId, {}); },
       "\nThe modules hold part of the link, which is listed as incomplete: save again to write it all, or delete "
       "it.\n• Group 13: Single-phase energy meter → Group 12: Output module (Event → Output 2)\nWrite not taken by: "
       "Group 12: Output module",
       "⚠ Incomplete in the modules"},
      {"the interface refuses to pair them",
       [&] { WithInstallation([](fieldsim::TSimInstallation& i) { return i.Interface.RefusedLinkRequests = 3; }); },
       [&] { WithInstallation([](fieldsim::TSimInstallation& i) { return i.Interface.RefusedLinkRequests = 0; }); },
       "", "⚠ Not paired by the interface"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_NO_FATAL_FAILURE(SaveNewMeterLinkOnOutput2(c.Cut, c.Restore));
    ASSERT_FALSE(Messages().empty());
    if (!c.Message.empty()) {
      EXPECT_EQ(Messages().back().rfind("Unable to write the link to the modules.\nError: 0001-", 0), 0u);
      EXPECT_TRUE(EndsWith(Messages().back(), c.Message)) << Messages().back();
    } else {
      EXPECT_EQ(Messages().back().rfind("Unable to create modules link.\nError: ", 0), 0u) << Messages().back();
    }
    // The meter took its event with the linked bit, whatever came after.
    EXPECT_NE(SimRegister(LightingMeterId, eventOptions) & 0x02, 0);
    EXPECT_EQ(SimLinks().size(), 1u);
    ASSERT_EQ(ModuleSets().GetLinks().size(), 2u);
    EXPECT_FALSE(Page.TriggerModuleComboBox->isEnabled());
    EXPECT_TRUE(IsOwnEnabled(Page.DeleteButton));

    // Listed and marked on the links page, also once it read the links again.
    ASSERT_NO_FATAL_FAILURE(LeaveAndExpectMarked(newLink, c.Mark));
    ASSERT_EQ(Links.ListBox->count(), 2);

    // Save again from the link page completes it.
    ASSERT_NO_FATAL_FAILURE(EditRow(RowOf(newLink())));
    EXPECT_NE(Hint(), "");
    TypeInto(Page.Gc.DelaySpinBox, "1.5");
    ASSERT_TRUE(Eventually([&] { return IsOwnEnabled(Page.SaveButton); }));
    Click(Page.SaveButton);
    EXPECT_EQ(Hint(), "Link saved");
    EXPECT_EQ(SimLinks(), (std::vector<fieldsim::TSimLink>{{FeederInputsId, ContactorId}, {LightingMeterId, FeederOutputsId}}));
    EXPECT_EQ(SimRegister(FeederOutputsId, output2), Register(Module(LightingMeterId), "Event 1"));
    Click(Page.findChild<QPushButton*>("BackButton"));
    Click(Links.RefreshButton);
    ASSERT_EQ(ModuleSets().GetLinks().size(), 2u);
    ASSERT_NE(newLink(), nullptr);
    EXPECT_FALSE(newLink()->NotWhole);
    EXPECT_FALSE(newLink()->Unpaired);

    // The next case begins without the new link.
    TMessageBox::SetNextAnswer(mrYes);
    Click(RowItem(RowOf(newLink()))->findChild<QPushButton*>("deletebutton"));
    ASSERT_EQ(ModuleSets().GetLinks().size(), 1u);
  }
  EXPECT_TRUE(Unanswered.empty());
}

// A new link from the lighting meter's event to feeders output 2, saved while the link is cut.
// Cut at the meter's event block, the first write, no write the modules answered changed
// anything: the box says that the modules may hold part of the link. Cut at output 2's map
// position, the meter having answered that it took its event, they do. Either way the link is
// listed as incomplete, and the page's Delete clears it.
TEST_F(DemoLinkJobTest, ANewLinkStoppedAtAnUnansweredWriteSaysWhetherTheModulesMayHoldPartOfIt) {
  const uint16_t measure = Register(Module(LightingMeterId), "Measure Ev1");
  const uint16_t eventOptions = Register(Module(LightingMeterId), "Options Ev1");
  const uint16_t output2 = Register(Module(FeederOutputsId), "Map position 2");
  const std::string link = "\n• Group 13: Single-phase energy meter → Group 12: Output module (Event → Output 2)\n";
  const struct {
    const char* Name;
    uint8_t Group;
    uint16_t Cut;
    std::string State, Silent; // what the modules hold, and who did not answer
    bool MeterTookItsEvent;
  } cases[] = {
      {"cut at the meter's event block", 13, measure,
       "The modules may hold part of the link, which is listed as incomplete: save again to write it all, or delete it.",
       "No answer from: Group 13: Single-phase energy meter", false},
      {"cut at output 2's map position", 12, output2,
       "The modules hold part of the link, which is listed as incomplete: save again to write it all, or delete it.",
       "No answer from: Group 12: Output module", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto before = AllRegisters();
    ASSERT_NO_FATAL_FAILURE(SaveNewMeterLinkOnOutput2([&] { Front->StopAtRequest(WritesRegister(c.Group, c.Cut)); },
                                                      [&] { Front->SetStopped(false); }));
    ASSERT_FALSE(Messages().empty());
    EXPECT_EQ(Messages().back().rfind("Unable to write the link to the modules.\nError: 0001-", 0), 0u) << Messages().back();
    EXPECT_TRUE(EndsWith(Messages().back(), "\n" + c.State + link + c.Silent)) << Messages().back();
    // Only the meter took anything: its event, linked.
    auto after = AllRegisters();
    EXPECT_EQ(after[LightingMeterId][eventOptions] & 0x02, c.MeterTookItsEvent ? 0x02 : 0);
    after[LightingMeterId] = before.at(LightingMeterId);
    EXPECT_EQ(after, before);
    EXPECT_EQ(SimLinks(), (std::vector<fieldsim::TSimLink>{{FeederInputsId, ContactorId}}));
    ASSERT_NE(LinkFrom(LightingMeterId), nullptr);
    EXPECT_TRUE(LinkFrom(LightingMeterId)->NotWhole);

    TMessageBox::SetNextAnswer(mrYes);
    Click(Page.DeleteButton);
    ASSERT_EQ(MainForm().CurrentPage(), &Links);
    EXPECT_EQ(LinkFrom(LightingMeterId), nullptr);
    ASSERT_EQ(ModuleSets().GetLinks().size(), 1u);
  }
  EXPECT_TRUE(Unanswered.empty());
}

// The boxes of a save stopped at an unanswered write after no answered write changed anything,
// as the page shows them in every language, whole: a new link cut at the meter's event block,
// and an edit of the contactor's time cut at that write (pictures:
// build/tests/pages/artefacts/link-save-maybe-partly-*.png, link-edit-maybe-partly-*.png).
TEST_F(DemoLinkJobTest, AStoppedSaveThatMayHaveChangedTheModulesIsSaidWholeInEveryLanguage) {
  const uint16_t measure = Register(Module(LightingMeterId), "Measure Ev1");
  const uint16_t time = Register(Module(ContactorId), "Time");
  const struct {
    const char* Language;
    std::string NewLink, Edit;
  } languages[] = {
      {"en-EN",
       "The modules may hold part of the link, which is listed as incomplete: save again to write it all, or delete it.",
       "The modules may hold part of the link, which is not saved: save again to write it all."},
      {"fr-FR",
       "Les modules portent peut-être une partie du lien, qui est listé comme incomplet : enregistrez de nouveau pour "
       "l’écrire en entier, ou supprimez-le.",
       "Les modules portent peut-être une partie du lien, qui n’est pas enregistré : enregistrez de nouveau pour l’écrire "
       "en entier."},
      {"it-IT",
       "I moduli potrebbero contenere una parte del link, che è elencato come incompleto: salvare di nuovo per scriverlo "
       "tutto, o eliminarlo.",
       "I moduli potrebbero contenere una parte del link, che non è salvato: salvare di nuovo per scriverlo tutto."},
  };
  MainForm().show();
  for (const auto& l : languages) {
    SCOPED_TRACE(l.Language);
    UiTextHandler().SetLanguage(l.Language, true);
    ASSERT_NO_FATAL_FAILURE(SaveNewMeterLinkOnOutput2([&] { Front->StopAtRequest(WritesRegister(13, measure)); },
                                                      [&] { Front->SetStopped(false); }));
    const std::string newLinkBox = Messages().back();
    EXPECT_NE(newLinkBox.find("\n" + l.NewLink + "\n"), std::string::npos) << newLinkBox;
    ExpectMessageWhole(newLinkBox, std::string("link-save-maybe-partly-") + l.Language + ".png", mtError, mbOK);
    TMessageBox::SetNextAnswer(mrYes);
    Click(Page.DeleteButton);
    ASSERT_EQ(ModuleSets().GetLinks().size(), 1u);

    ASSERT_NO_FATAL_FAILURE(EditRow(0));
    TypeInto(Page.Ccs.ActivationTimeSpinBox, "2"); // whatever the language's separator
    ASSERT_TRUE(IsOwnEnabled(Page.SaveButton));
    Front->StopAtRequest(WritesRegister(13, time));
    TMessageBox::SetNextAnswer(mrOk);
    Click(Page.SaveButton);
    Front->SetStopped(false);
    const std::string editBox = Messages().back();
    EXPECT_NE(editBox.find("\n" + l.Edit + "\n"), std::string::npos) << editBox;
    ExpectMessageWhole(editBox, std::string("link-edit-maybe-partly-") + l.Language + ".png", mtError, mbOK);
    TMessageBox::SetNextAnswer(mrYes);
    Click(Page.findChild<QPushButton*>("BackButton"));
    ASSERT_EQ(MainForm().CurrentPage(), &Links);
  }
  UiTextHandler().SetLanguage("en-EN", true);
  MainForm().hide();
  EXPECT_TRUE(Unanswered.empty());
}

// A new link from the lighting meter's event to feeders output 2 that did not complete (the
// interface refuses to pair the modules, or the link is cut at output 2's map position, a write
// that may have been taken) stays listed and marked after Home, Read + Continue, which builds
// every module anew, and the links page; then Save completes it (written whole, paired), or
// Delete clears it from both modules without an unlink.
TEST_F(DemoLinkJobTest, ANewLinkThatDidNotCompleteIsListedAfterReadAndContinue) {
  const uint16_t output2 = Register(Module(FeederOutputsId), "Map position 2");
  const uint16_t delay2 = Register(Module(FeederOutputsId), "Delay 2");
  const uint16_t eventOptions = Register(Module(LightingMeterId), "Options Ev1");
  const uint16_t event1 = Register(Module(LightingMeterId), "Event 1");
  auto refusePairing = [&](unsigned count) {
    WithInstallation([count](fieldsim::TSimInstallation& i) { return i.Interface.RefusedLinkRequests = count; });
  };
  const std::vector<fieldsim::TSimLink> contactorsLink = {{FeederInputsId, ContactorId}};
  const struct {
    const char* Name;
    std::function<void()> Cut, Restore;
    std::string Mark;
    bool Delete; // else Save
  } cases[] = {
      {"not paired, then saved", [&] { refusePairing(3); }, [&] { refusePairing(0); }, "⚠ Not paired by the interface", false},
      {"not paired, then deleted", [&] { refusePairing(3); }, [&] { refusePairing(0); }, "⚠ Not paired by the interface", true},
      {"cut at output 2, then saved", [&] { Front->StopAtRequest(WritesRegister(12, output2)); }, [&] { Front->SetStopped(false); },
       "⚠ Incomplete in the modules", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_NO_FATAL_FAILURE(SaveNewMeterLinkOnOutput2(c.Cut, c.Restore));
    ASSERT_NE(LinkFrom(LightingMeterId), nullptr);
    EXPECT_NE(SimRegister(LightingMeterId, eventOptions) & 0x02, 0);
    EXPECT_EQ(SimLinks(), contactorsLink);

    ASSERT_NO_FATAL_FAILURE(LeaveAndExpectMarked([] { return LinkFrom(LightingMeterId); }, c.Mark));
    auto held = AllRegisters();
    ASSERT_NO_FATAL_FAILURE(ReadContinueAndShowLinks());
    // Listed on the modules built anew, marked, also after Refresh.
    for (const bool refreshed : {false, true}) {
      SCOPED_TRACE(refreshed ? "after Refresh" : "as shown");
      if (refreshed)
        Click(Links.RefreshButton);
      ASSERT_EQ(Links.ListBox->count(), 2);
      const int row = RowOf(LinkFrom(LightingMeterId));
      ASSERT_GE(row, 0);
      EXPECT_EQ(LinkFrom(LightingMeterId)->Action, Module(FeederOutputsId));
      EXPECT_EQ(MarkOf(row), c.Mark);
      EXPECT_EQ(MarkOf(RowOf(LinkTo(ContactorId))), "");
    }
    EXPECT_THAT(RegisterChanges(held, AllRegisters()), testing::IsEmpty());

    if (c.Delete) {
      TMessageBox::SetNextAnswer(mrYes);
      Click(RowItem(RowOf(LinkFrom(LightingMeterId)))->findChild<QPushButton*>("deletebutton"));
      EXPECT_EQ(Links.HintLabel->text().toStdString(), "Module link deleted");
      // The meter's linked bit (and alarm bit, clear) and output 2's position cleared, nothing
      // else; nothing to unpair.
      EXPECT_THAT(RegisterChanges(held, AllRegisters()),
                  testing::UnorderedElementsAre(RegisterChange(LightingMeterId, eventOptions, held[LightingMeterId][eventOptions],
                                                               held[LightingMeterId][eventOptions] & ~0x03),
                                                RegisterChange(FeederOutputsId, output2, event1, 0x8000)));
      EXPECT_EQ(SimLinks(), contactorsLink);
      EXPECT_EQ(LinkFrom(LightingMeterId), nullptr);
    } else {
      ASSERT_NO_FATAL_FAILURE(EditRow(RowOf(LinkFrom(LightingMeterId))));
      TypeInto(Page.Gc.DelaySpinBox, "1.5");
      ASSERT_TRUE(Eventually([&] { return IsOwnEnabled(Page.SaveButton); }));
      Click(Page.SaveButton);
      EXPECT_EQ(Hint(), "Link saved");
      // Output 2 follows the event (once more, after a cut before its write) with its delay;
      // the interface pairs the modules.
      std::vector<std::string> changes;
      if (held[FeederOutputsId][delay2] != 15)
        changes.push_back(RegisterChange(FeederOutputsId, delay2, held[FeederOutputsId][delay2], 15));
      if (held[FeederOutputsId][output2] != event1)
        changes.push_back(RegisterChange(FeederOutputsId, output2, held[FeederOutputsId][output2], event1));
      EXPECT_THAT(RegisterChanges(held, AllRegisters()), testing::UnorderedElementsAreArray(changes));
      EXPECT_EQ(SimLinks(), (std::vector<fieldsim::TSimLink>{{FeederInputsId, ContactorId}, {LightingMeterId, FeederOutputsId}}));
      Click(Page.findChild<QPushButton*>("BackButton"));
      ASSERT_NE(LinkFrom(LightingMeterId), nullptr);
      EXPECT_EQ(MarkOf(RowOf(LinkFrom(LightingMeterId))), "");
      // The next case begins without the new link.
      TMessageBox::SetNextAnswer(mrYes);
      Click(RowItem(RowOf(LinkFrom(LightingMeterId)))->findChild<QPushButton*>("deletebutton"));
      ASSERT_EQ(SimLinks(), contactorsLink);
    }
    ASSERT_EQ(ModuleSets().GetLinks().size(), 1u);
  }
  EXPECT_TRUE(Unanswered.empty());
}

// Input 1 drives the contactor's Open and, in the field, feeders output 2 too: two links on one
// trigger, in either order of the interface's table (the parameter: the contactor's link
// first). An edit of the output's link writes only what it changes; moving the contactor's link
// to input 3 leaves input 1 the trigger bit the output's link uses.
class DemoTwoLinksOnOneInput : public DemoLinkJobTest, public testing::WithParamInterface<bool> {};

TEST_P(DemoTwoLinksOnOneInput, AnEditOfEitherLeavesWhatTheOtherUses) {
  TModule* inputs = Module(FeederInputsId);
  TModule* outputs = Module(FeederOutputsId);
  TModule* contactor = Module(ContactorId);
  DriveOutput2FromInput1(GetParam());
  auto rowOf = [&](const TModule* action) { return RowOf(LinkTo(action->Id)); };

  // The output's link: its delay only.
  Links.SetOnline(true);
  MainForm().ShowPage(Links.Scene());
  ASSERT_EQ(ModuleSets().GetLinks().size(), 2u);
  for (const auto& link : ModuleSets().GetLinks())
    EXPECT_FALSE(link->NotWhole);
  ASSERT_NO_FATAL_FAILURE(EditRow(rowOf(outputs)));
  ASSERT_EQ(Page.WorkingLink()->ActionIndex, 2);
  TypeInto(Page.Gc.DelaySpinBox, "1.5");
  auto before = AllRegisters();
  Click(Page.SaveButton);
  EXPECT_EQ(Hint(), "Link saved");
  EXPECT_THAT(RegisterChanges(before, AllRegisters()),
              testing::ElementsAre(RegisterChange(FeederOutputsId, Register(outputs, "Delay 2"), 0, 15)));
  Click(Page.findChild<QPushButton*>("BackButton"));

  // The contactor's link moved to input 3.
  ASSERT_NO_FATAL_FAILURE(EditRow(rowOf(contactor)));
  ChooseEntity(Page.TriggerEntityComboBox, 3);
  ASSERT_TRUE(Eventually([&] { return IsOwnEnabled(Page.SaveButton); }));
  before = AllRegisters();
  Click(Page.SaveButton);
  EXPECT_EQ(Hint(), "Link saved");
  EXPECT_THAT(RegisterChanges(before, AllRegisters()),
              testing::UnorderedElementsAre(RegisterChange(FeederInputsId, Register(inputs, "Options 3"), 0, 0x30),
                                            RegisterChange(ContactorId, Register(contactor, "Map position Open"), 0x1000,
                                                           Register(inputs, "Input 3"))));
  EXPECT_EQ(SimRegister(FeederInputsId, Register(inputs, "Options 1")), 0x30);
  EXPECT_TRUE(Unanswered.empty());
}

INSTANTIATE_TEST_SUITE_P(TableOrders, DemoTwoLinksOnOneInput, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "ContactorsLinkFirst" : "OutputsLinkFirst");
                         });

// An edit that stopped part-way leaves a field that holds the link only in part, which every
// read of the links says: the trigger moved from input 1 to input 2 stopped once input 1 lost
// its trigger bit, or "Open + close" stopped once Close followed input 1 without its automation.
// The link listed is the one saved, marked.
TEST_F(DemoLinkJobTest, AnEditThatStoppedPartWayIsMarkedOnEveryRead) {
  TModule* inputs = Module(FeederInputsId);
  TModule* contactor = Module(ContactorId);
  const struct {
    const char* Name;
    bool Trigger;     // the trigger entity chosen, else the action entity
    int32_t Entity;
    uint64_t Refusing;
    uint16_t Refused;
    std::string Changed;
    std::string Entities; // of the link as saved
  } cases[] = {
      {"Input 1 to Input 2, input 2's options refused", true, 2, FeederInputsId, Register(inputs, "Options 2"),
       RegisterChange(FeederInputsId, Register(inputs, "Options 1"), 0x30, 0x10), "Input 2 → Open command"},
      {"Open to Open + close, Automation Close refused", false, 3, ContactorId, Register(contactor, "Automation Close"),
       RegisterChange(ContactorId, Register(contactor, "Map position Close"), 0x8000, 0x1000),
       "Input 1 → Open + close command"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_NO_FATAL_FAILURE(EditRow(0));
    ChooseEntity(c.Trigger ? Page.TriggerEntityComboBox : Page.ActionEntityComboBox, c.Entity);
    ASSERT_TRUE(Eventually([&] { return IsOwnEnabled(Page.SaveButton); }));
    const auto before = AllRegisters();
    RefuseWrites(c.Refusing, {c.Refused});
    TMessageBox::SetNextAnswer(mrOk);
    Click(Page.SaveButton);
    RefuseWrites(c.Refusing, {});
    // The link is the one saved, listed as incomplete.
    EXPECT_TRUE(EndsWith(Messages().back(), "\nThe modules hold part of the link, which is listed as incomplete: save "
                                            "again to write it all, or delete it.\n• Group 12: Input module → Group "
                                            "13: Contactor command module (" + c.Entities + ")\nWrite not taken by: " +
                                                std::string(c.Refusing == ContactorId ? "Group 13: Contactor command module"
                                                                                      : "Group 12: Input module")))
        << Messages().back();
    EXPECT_THAT(RegisterChanges(before, AllRegisters()), testing::ElementsAre(c.Changed));
    ASSERT_NO_FATAL_FAILURE(LeaveAndExpectMarked([] { return ModuleSets().GetLinks()[0].get(); }, "⚠ Incomplete in the modules"));
    ASSERT_EQ(ModuleSets().GetLinks().size(), 1u);
    // Saved again whole, as it was, for the next case.
    ASSERT_NO_FATAL_FAILURE(EditRow(0));
    ChooseEntity(Page.TriggerEntityComboBox, 1);
    ChooseEntity(Page.ActionEntityComboBox, 1);
    TypeInto(Page.Ccs.DelaySpinBox, "0.5");
    ASSERT_TRUE(Eventually([&] { return IsOwnEnabled(Page.SaveButton); }));
    Click(Page.SaveButton);
    EXPECT_EQ(Hint(), "Link saved");
    Click(Page.findChild<QPushButton*>("BackButton"));
    ASSERT_EQ(ModuleSets().GetLinks().size(), 1u);
    EXPECT_FALSE(ModuleSets().GetLinks()[0]->NotWhole);
  }
  EXPECT_TRUE(Unanswered.empty());
}

// Input 1 drives the contactor's Open and feeders output 2, in either order of the interface's
// table (the parameter: the contactor's record first). The contactor's link moved to input 3
// stops at the contactor's Open position, refused, or the link cut at that write (which may
// have been taken): input 3 took its trigger bit, while the Open position still follows input
// 1, which keeps its bit for output 2. The link is the one saved, "Input 3 → Open command": it
// stays so, marked, after back, Refresh and Read + Continue, and its page says the modules hold
// part of the edit; Save of the link as listed finishes the move: the Open position follows
// input 3, input 1 keeps its bit for output 2. Moved back to input 1, input 3 lets go of its bit.
// The parameters: the table's order, and the way the save stops (a refusal, or the link cut).
class DemoEditStoppedOnASharedTrigger : public DemoLinkJobTest, public testing::WithParamInterface<std::tuple<bool, int>> {};

TEST_P(DemoEditStoppedOnASharedTrigger, StaysMarkedUntilASaveCompletesIt) {
  DriveOutput2FromInput1(std::get<0>(GetParam()));
  const uint16_t open = Register(Module(ContactorId), "Map position Open");
  const uint16_t delay = Register(Module(ContactorId), "Delay");
  const uint16_t options1 = Register(Module(FeederInputsId), "Options 1");
  const uint16_t options3 = Register(Module(FeederInputsId), "Options 3");
  const std::string stoppedHint = "An edit of this link stopped part-way: the modules hold part of it besides the link "
                                  "shown. Delete the link, or change a setting and save it.";
  const std::string marked = "⚠ Incomplete in the modules";
  const struct {
    const char* Name;
    std::function<void()> Cut, Restore;
    const char* Said; // of the contactor
  } cases[] = {
      {"the contactor refuses its Open position", [&] { RefuseWrites(ContactorId, {open}); },
       [&] { RefuseWrites(ContactorId, {}); }, "Write not taken by: "},
      {"the link cut at the Open position's write", [&] { Front->StopAtRequest(WritesRegister(13, open)); },
       [&] { Front->SetStopped(false); }, "No answer from: "},
  };
  auto contactorsLink = [] { return LinkTo(ContactorId); };
  {
    const auto& c = cases[std::get<1>(GetParam())];
    SCOPED_TRACE(c.Name);
    Links.SetOnline(true);
    MainForm().ShowPage(Links.Scene());
    ASSERT_EQ(ModuleSets().GetLinks().size(), 2u);
    ASSERT_NO_FATAL_FAILURE(EditRow(RowOf(contactorsLink())));
    ChooseEntity(Page.TriggerEntityComboBox, 3);
    ASSERT_TRUE(Eventually([&] { return IsOwnEnabled(Page.SaveButton); }));
    auto before = AllRegisters();
    c.Cut();
    TMessageBox::SetNextAnswer(mrOk);
    Click(Page.SaveButton);
    c.Restore();
    const TModule* contactor = Module(ContactorId);
    auto name = [](const TModule* module) { return module->GetSet()->GetName() + ": " + module->GetDisplayName(); };
    // The link as saved, then the contactor.
    EXPECT_TRUE(EndsWith(Messages().back(), "\nThe modules hold part of the link, which is listed as incomplete: "
                                            "save again to write it all, or delete it.\n• " +
                                                name(Module(FeederInputsId)) + " → " +
                                                name(contactor) + " (Input 3 → Open command)\n" + std::string(c.Said) +
                                                name(contactor)))
        << Messages().back();
    EXPECT_THAT(RegisterChanges(before, AllRegisters()),
                testing::ElementsAre(RegisterChange(FeederInputsId, options3, before[FeederInputsId][options3], 0x30)));

    // Back, and Refresh: the link as saved, marked.
    ASSERT_NO_FATAL_FAILURE(LeaveAndExpectMarked(contactorsLink, marked));
    EXPECT_EQ(contactorsLink()->TriggerIndex, 3);
    EXPECT_EQ(MarkOf(RowOf(LinkTo(FeederOutputsId))), "");
    ASSERT_NO_FATAL_FAILURE(EditRow(RowOf(contactorsLink())));
    EXPECT_EQ(Hint(), stoppedHint);
    Click(Page.findChild<QPushButton*>("BackButton"));
    ASSERT_EQ(MainForm().CurrentPage(), &Links);

    // Read + Continue builds every module anew: still marked.
    ASSERT_NO_FATAL_FAILURE(ReadContinueAndShowLinks());
    ASSERT_EQ(ModuleSets().GetLinks().size(), 2u);
    EXPECT_EQ(contactorsLink()->TriggerIndex, 3);
    EXPECT_EQ(MarkOf(RowOf(contactorsLink())), marked);
    EXPECT_EQ(MarkOf(RowOf(LinkTo(FeederOutputsId))), "");

    // Saved as listed, with another delay: the Open position follows input 3; input 1 keeps its
    // trigger bit for output 2.
    const uint16_t input1 = Register(Module(FeederInputsId), "Input 1");
    const uint16_t input3 = Register(Module(FeederInputsId), "Input 3");
    ASSERT_NO_FATAL_FAILURE(EditRow(RowOf(contactorsLink())));
    EXPECT_EQ(Hint(), stoppedHint);
    TypeInto(Page.Ccs.DelaySpinBox, "0.5");
    ASSERT_TRUE(Eventually([&] { return IsOwnEnabled(Page.SaveButton); }));
    before = AllRegisters();
    Click(Page.SaveButton);
    EXPECT_EQ(Hint(), "Link saved");
    std::vector<std::string> changes = {RegisterChange(ContactorId, open, input1, input3)};
    if (before[ContactorId][delay] != 5)
      changes.push_back(RegisterChange(ContactorId, delay, before[ContactorId][delay], 5));
    EXPECT_THAT(RegisterChanges(before, AllRegisters()), testing::UnorderedElementsAreArray(changes));
    EXPECT_EQ(SimRegister(FeederInputsId, options1), 0x30);
    EXPECT_EQ(SimLinks().size(), 2u);
    Click(Page.findChild<QPushButton*>("BackButton"));
    ASSERT_EQ(MainForm().CurrentPage(), &Links);
    for (const bool refreshed : {false, true}) {
      if (refreshed)
        Click(Links.RefreshButton);
      EXPECT_EQ(contactorsLink()->TriggerIndex, 3);
      EXPECT_EQ(MarkOf(RowOf(contactorsLink())), "");
      EXPECT_EQ(MarkOf(RowOf(LinkTo(FeederOutputsId))), "");
    }
  }
  EXPECT_TRUE(Unanswered.empty());
}

INSTANTIATE_TEST_SUITE_P(TableOrders, DemoEditStoppedOnASharedTrigger, testing::Combine(testing::Bool(), testing::Values(0, 1)),
                         [](const testing::TestParamInfo<std::tuple<bool, int>>& info) {
                           return std::string(std::get<0>(info.param) ? "ContactorsLinkFirst" : "OutputsLinkFirst") +
                                  (std::get<1>(info.param) ? "Cut" : "Refused");
                         });

// Load shedding of the feeders' meter holds output 1. A new link saved over it on Yes that then
// stops says, after the link and where it stopped, that load shedding's output 1 no longer
// follows the meter's event, once the output let go of it: a link from that meter's event to
// output 2 empties output 1 first, and one from the lighting meter to output 1 takes it. The
// link stays listed, marked.
enum class TStopOverLoadShedding { OutputRefused, CutAtTheMetersEvent, CutAfterOutput1Taken };

class DemoSaveOverLoadShedding : public DemoLinkJobTest, public testing::WithParamInterface<TStopOverLoadShedding> {
protected:
  static constexpr uint64_t FeederMeterId = 0x120005;

  // Load shedding of the feeders' meter on, as the field and the project hold it.
  void HoldLoadShedding() {
    TModule* meter = Module(FeederMeterId);
    TModule* outputs = Module(FeederOutputsId);
    const uint16_t output1 = Register(outputs, "Map position 1"), measure = Register(meter, "Measure Ev1");
    WithInstallation([&](fieldsim::TSimInstallation& i) {
      i.FindModuleById(FeederOutputsId)->Map.HoldingRegisters[output1] = 0x5000;
      i.FindModuleById(FeederMeterId)->Map.HoldingRegisters[measure] = 0x502A;
      return 0;
    });
    for (auto [module, name, value] :
         {std::tuple{outputs, "Map position 1", 0x5000u}, std::tuple{meter, "Measure Ev1", 0x502Au}}) {
      module->FindVariable(name)->SetInteger(value);
      module->FindVariable(name)->SetValid(true);
    }
  }
};

TEST_P(DemoSaveOverLoadShedding, SaysThatLoadSheddingsOutput1NoLongerFollowsTheMetersEvent) {
  TModule* outputs = Module(FeederOutputsId);
  const uint16_t output1 = Register(outputs, "Map position 1"), output2 = Register(outputs, "Map position 2");
  const uint16_t lightingEvent = Register(Module(LightingMeterId), "Event 1");
  struct TCase {
    uint64_t Trigger;
    int32_t Output; // the link's
    std::function<void()> Stop;
    std::string Line; // the module that did not take or answer its write
    uint16_t Output1; // what output 1 holds afterwards
  };
  const std::map<TStopOverLoadShedding, TCase> cases = {
      {TStopOverLoadShedding::OutputRefused,
       {FeederMeterId, 2, [&] { RefuseWrites(FeederOutputsId, {output2}); }, "Write not taken by: Group 12: Output module",
        0x8000}},
      {TStopOverLoadShedding::CutAtTheMetersEvent,
       {FeederMeterId, 2, [&] { Front->StopAtRequest(WritesRegister(12, Register(Module(FeederMeterId), "Measure Ev1"))); },
        "No answer from: Group 12: Three-phase energy meter", 0x8000}},
      {TStopOverLoadShedding::CutAfterOutput1Taken,
       {LightingMeterId, 1, [&] { Front->StopAtRequest(WritesRegister(12, output2)); },
        "No answer from: Group 12: Output module", lightingEvent}},
  };
  const TCase& c = cases.at(GetParam());
  HoldLoadShedding();
  Links.SetOnline(true);
  MainForm().ShowPage(Links.Scene());
  Click(Links.AddButton);
  ASSERT_NO_FATAL_FAILURE(Choose(Page.TriggerModuleComboBox, Module(c.Trigger)));
  (IsShown(Page.MsMeasure4PComboBox) ? Page.MsMeasure4PComboBox : Page.MsMeasure2PComboBox)->SetItemIndex(0);
  ASSERT_NO_FATAL_FAILURE(Choose(Page.ActionModuleComboBox, outputs));
  ChooseEntity(Page.ActionEntityComboBox, c.Output);
  ASSERT_TRUE(Eventually([&] { return IsOwnEnabled(Page.SaveButton); }));
  c.Stop();
  TMessageBox::SetNextAnswer(mrYes);
  TMessageBox::SetNextAnswer(mrOk);
  Click(Page.SaveButton);
  RefuseWrites(FeederOutputsId, {});
  Front->SetStopped(false);
  ASSERT_EQ(Messages().size(), 2u);
  EXPECT_EQ(Messages()[0].rfind("Selected modules are involved in a Load Shedding configuration", 0), 0u);
  // The link as saved, then where the save stopped.
  TModulesLink* saved = LinkFrom(c.Trigger);
  ASSERT_NE(saved, nullptr);
  const std::string lines = "\n" + LinkLine(*saved) + "\n" + c.Line +
                            "\nLoad shedding's output 1 (Group 12: Output module) no longer follows the meter's event.";
  EXPECT_TRUE(EndsWith(Messages()[1], "which is listed as incomplete: save again to write it all, or delete it." + lines))
      << Messages()[1];
  EXPECT_EQ(SimRegister(FeederOutputsId, output1), c.Output1);
  EXPECT_TRUE(saved->NotWhole);
  EXPECT_TRUE(Unanswered.empty());
}

INSTANTIATE_TEST_SUITE_P(Stops, DemoSaveOverLoadShedding,
                         testing::Values(TStopOverLoadShedding::OutputRefused, TStopOverLoadShedding::CutAtTheMetersEvent,
                                         TStopOverLoadShedding::CutAfterOutput1Taken),
                         [](const testing::TestParamInfo<TStopOverLoadShedding>& info) {
                           switch (info.param) {
                           case TStopOverLoadShedding::OutputRefused: return std::string("OutputRefused");
                           case TStopOverLoadShedding::CutAtTheMetersEvent: return std::string("CutAtTheMetersEvent");
                           default: return std::string("CutAfterOutput1Taken");
                           }
                         });

// The box of such a save in every language (pictures:
// build/tests/pages/artefacts/link-save-over-load-shedding-stopped-*.png).
TEST_F(DemoLinkJobTest, AStoppedSaveOverLoadSheddingIsSaidWholeInEveryLanguage) {
  MainForm().show();
  for (const char* language : {"en-EN", "fr-FR", "it-IT"}) {
    UiTextHandler().SetLanguage(language, true);
    const std::string text =
        FormatResultText({"Link config", "WriteNewLinkPartly",
                          "Unable to write the link to the modules.\nError: %04X-%04X\nThe modules hold part of the "
                          "link, which is listed as incomplete: save again to write it all, or delete it."},
                         0x00010303u) +
        "\n• Group 12: Three-phase energy meter → Group 12: Output module (Event → Output 2)\n" +
        FormatUiText({"Link config", "WriteNotTaken", "Write not taken by: %s"}, "Group 12: Output module") + "\n" +
        FormatUiText({"Link config", "LoadSheddingOutputLeft",
                      "Load shedding's output 1 (%s) no longer follows the meter's event."},
                     "Group 12: Output module");
    ExpectMessageWhole(text, std::string("link-save-over-load-shedding-stopped-") + language + ".png", mtError, mbOK);
  }
  UiTextHandler().SetLanguage("en-EN", true);
}

// The contactor's Open is driven by input 1 and its Close by the lighting meter's event, two
// links the field holds. Editing the meter's link offers no command that holds Open, and a
// save that would take it anyway writes nothing and names the input's link.
TEST_F(DemoLinkJobTest, AnEditOffersNoCommandAnotherLinkHoldsAndASaveTakingOneIsRefused) {
  TModule* contactor = Module(ContactorId);
  TModule* meter = Module(LightingMeterId);
  const uint16_t close = Register(contactor, "Map position Close");
  WithInstallation([&](fieldsim::TSimInstallation& i) {
    return i.FindModuleById(ContactorId)->Map.HoldingRegisters[close] = Register(meter, "Event 1");
  });
  contactor->FindVariable("Map position Close")->SetInteger(Register(meter, "Event 1"));
  contactor->FindVariable("Map position Close")->SetValid(true);
  ASSERT_EQ(ModuleSets().LinkModules(meter, contactor, TModuleSets::lmLink, global::Preferences().ComPort), 0u);
  ASSERT_NO_FATAL_FAILURE(EditRow(1));
  ASSERT_EQ(Page.WorkingLink()->Trigger, meter);
  ASSERT_EQ(Page.WorkingLink()->ActionIndex, 2);
  EXPECT_FALSE(ActionEntityEnabled(1));
  EXPECT_TRUE(ActionEntityEnabled(2));
  EXPECT_FALSE(ActionEntityEnabled(3));
  EXPECT_FALSE(ActionEntityEnabled(4));

  ChooseEntity(Page.ActionEntityComboBox, 3);
  Page.MsMeasure2PComboBox->SetItemIndex(0); // the event had none
  ASSERT_TRUE(Eventually([&] { return IsOwnEnabled(Page.SaveButton); }));
  const auto before = AllRegisters();
  TMessageBox::SetNextAnswer(mrOk);
  Click(Page.SaveButton);
  ASSERT_FALSE(Messages().empty());
  auto name = [](const TModule* module) { return module->GetSet()->GetName() + ": " + module->GetDisplayName(); };
  const std::string inputsLink =
      "\u2022 " + name(Module(FeederInputsId)) + " \u2192 " + name(contactor) + " (Input 1 \u2192 Open command)";
  EXPECT_EQ(Messages().back(), "This link would take settings of the modules that another link uses:\n" + inputsLink +
                                   "\nChoose another entity, or delete that link first.");
  EXPECT_THAT(RegisterChanges(before, AllRegisters()), testing::IsEmpty());
  EXPECT_TRUE(IsOwnEnabled(Page.SaveButton));
  for (const char* language : {"en-EN", "fr-FR", "it-IT"}) {
    UiTextHandler().SetLanguage(language, true);
    ExpectMessageWhole(FormatUiText({"Link config", "TakesOtherLink",
                                     "This link would take settings of the modules that another link uses:\n%s\nChoose "
                                     "another entity, or delete that link first."},
                                    inputsLink),
                       std::string("link-takes-other-link-") + language + ".png", mtError, mbOK);
    const TUiText writeErrors[] = {
        {"Link config", "WriteLinkError",
         "Unable to write the link to the modules.\nError: %04X-%04X\nThe modules were not changed and the link is "
         "not saved."},
        {"Link config", "WriteLinkPartly",
         "Unable to write the link to the modules.\nError: %04X-%04X\nThe modules hold part of the link, which is "
         "not saved: save again to write it all."}};
    for (const TUiText& text : writeErrors)
      ExpectMessageWhole(FormatResultText(text, 0x00010304u),
                         std::string("link-") + std::string(text.Key) + "-" + language + ".png", mtError, mbOK);
  }
  // The hint line of a link whose modules hold only part of it, or that the interface does not
  // pair, when the page shows it: without an edit Save is disabled, and the hint says what the
  // user can do.
  TModulesLink* link = Page.WorkingLink();
  using TStopped = TModulesLink::TStoppedJob;
  const struct {
    bool NotWhole, Unpaired;
    TStopped Stopped;
    const char* Key;
    const char* English;
  } marks[] = {
      {true, false, TStopped::None, "NotWholeNoEdit",
       "The modules hold only part of this link: delete it, or change a setting and save it."},
      {false, true, TStopped::None, "UnpairedNoEdit",
       "The interface does not pair this link's modules: delete it, or change a setting and save it."},
      {true, false, TStopped::Edit, "EditStoppedNoEdit",
       "An edit of this link stopped part-way: the modules hold part of it besides the link shown. Delete the link, "
       "or change a setting and save it."},
  };
  for (const auto& mark : marks) {
    link->NotWhole = mark.NotWhole;
    link->Unpaired = mark.Unpaired;
    link->Stopped = mark.Stopped;
    for (const char* language : {"en-EN", "fr-FR", "it-IT"}) {
      UiTextHandler().SetLanguage(language, true);
      MainForm().ShowHomePage();
      Open(link, true);
      EXPECT_FALSE(IsOwnEnabled(Page.SaveButton));
      EXPECT_EQ(Hint(), GetUiText({"Link config", mark.Key, ""}));
      ExpectEveryTextWhole(*Page.Scene(), std::string("link-") + mark.Key + "-" + language + ".png");
    }
    UiTextHandler().SetLanguage("en-EN", true);
    EXPECT_EQ(Hint(), mark.English);
  }
  link->Unpaired = false;
  link->NotWhole = false;
  link->Stopped = TStopped::None;
  EXPECT_TRUE(Unanswered.empty());
}


// The demonstration with automations of its own in the modules.
class DemoAutomationsTest : public DemoLinkJobTest {
protected:
  // The project and the simulated module hold the value, as a read of the module would.
  void HoldInBoth(TModule* module, const char* name, uint16_t value) {
    TVariable* variable = module->FindVariable(name);
    ASSERT_NE(variable, nullptr) << name;
    variable->SetInteger(value);
    variable->SetValid(value != 0x8000);
    WithInstallation([&](fieldsim::TSimInstallation& i) {
      return i.FindModuleById(module->Id)->Map.HoldingRegisters[variable->GetDefinition().Register] = value;
    });
  }
};

// The interface pairs the feeders' inputs with one action module once, and that module runs two
// automations of it: output 1 follows input 1 and output 2 input 2, or the contactor's Open
// input 1 and its Close input 2 (the parameters: the contactor, and the record naming the
// action module first). Each automation is a link of its own: an edit of one writes its delay
// alone; its removal clears only its own registers and keeps the pairing the other uses, whose
// removal then unpairs the modules.
class DemoTwoAutomationsUnderOnePairing : public DemoAutomationsTest,
                                          public testing::WithParamInterface<std::tuple<bool, bool>> {};

TEST_P(DemoTwoAutomationsUnderOnePairing, EachIsListedEditedAndDeletedOnItsOwn) {
  const auto [onContactor, actionFirst] = GetParam();
  TModule* inputs = Module(FeederInputsId);
  TModule* action = Module(onContactor ? ContactorId : FeederOutputsId);
  const char* positions[] = {onContactor ? "Map position Open" : "Map position 1",
                             onContactor ? "Map position Close" : "Map position 2"};
  const uint16_t input[] = {Register(inputs, "Input 1"), Register(inputs, "Input 2")};
  HoldInBoth(inputs, "Options 1", 0x30);
  HoldInBoth(inputs, "Options 2", 0x30);
  HoldInBoth(action, positions[0], input[0]);
  HoldInBoth(action, positions[1], input[1]);
  // The demonstration's own link, input 1 to the contactor, is the pairing itself on the
  // contactor; beside the outputs it is another link on input 1.
  std::vector<fieldsim::TSimLink> table;
  if (!onContactor)
    table.push_back({FeederInputsId, ContactorId});
  const fieldsim::TSimLink pairing = actionFirst ? fieldsim::TSimLink{action->Id, FeederInputsId}
                                                 : fieldsim::TSimLink{FeederInputsId, action->Id};
  table.push_back(pairing);
  WithInstallation([&](fieldsim::TSimInstallation& i) { return i.Interface.Links = table, 0; });
  auto linkOn = [&](int32_t actionIndex) -> const TModulesLink* {
    for (const auto& link : ModuleSets().GetLinks())
      if (link->Action == action && link->ActionIndex == actionIndex)
        return link.get();
    return nullptr;
  };

  Links.SetOnline(true);
  MainForm().ShowPage(Links.Scene());
  ASSERT_EQ(ModuleSets().GetLinks().size(), table.size() + 1);
  for (int32_t k : {1, 2}) {
    ASSERT_NE(linkOn(k), nullptr) << "action " << k;
    EXPECT_EQ(linkOn(k)->TriggerIndex, k);
    EXPECT_FALSE(linkOn(k)->NotWhole);
  }

  // The first automation's delay.
  ASSERT_NO_FATAL_FAILURE(EditRow(RowOf(linkOn(1))));
  ASSERT_EQ(Page.WorkingLink()->ActionIndex, 1);
  TypeInto(onContactor ? Page.Ccs.DelaySpinBox : Page.Gc.DelaySpinBox, "1.5");
  TAllRegisters before = AllRegisters();
  Click(Page.SaveButton);
  EXPECT_EQ(Hint(), "Link saved");
  const uint16_t delay = Register(action, onContactor ? "Delay" : "Delay 1");
  EXPECT_THAT(RegisterChanges(before, AllRegisters()), testing::ElementsAre(RegisterChange(action->Id, delay, 0, 15)));
  Click(Page.findChild<QPushButton*>("BackButton"));
  ASSERT_EQ(MainForm().CurrentPage(), &Links);

  // Each removal clears its own position and its input's trigger bit (input 1's stays while the
  // demonstration's contactor link uses it); only the last one unpairs the modules.
  for (int32_t k : {1, 2}) {
    SCOPED_TRACE("removing automation " + std::to_string(k));
    before = AllRegisters();
    TMessageBox::SetNextAnswer(mrYes);
    Click(RowItem(RowOf(linkOn(k)))->findChild<QPushButton*>("deletebutton"));
    EXPECT_EQ(Links.HintLabel->text().toStdString(), "Module link deleted");
    std::vector<std::string> changes = {RegisterChange(action->Id, Register(action, positions[k - 1]), input[k - 1], 0x8000)};
    if (k == 2 || onContactor)
      changes.push_back(RegisterChange(FeederInputsId, Register(inputs, k == 1 ? "Options 1" : "Options 2"), 0x30, 0x10));
    EXPECT_THAT(RegisterChanges(before, AllRegisters()), testing::UnorderedElementsAreArray(changes));
    std::vector<fieldsim::TSimLink> paired(table.begin(), table.end() - (k == 2 ? 1 : 0));
    EXPECT_EQ(SimLinks(), paired);
    Click(Links.RefreshButton);
    EXPECT_EQ(linkOn(k), nullptr);
    if (k == 1) {
      ASSERT_NE(linkOn(2), nullptr);
      EXPECT_FALSE(linkOn(2)->NotWhole);
    }
  }
  EXPECT_TRUE(Unanswered.empty());
}

INSTANTIATE_TEST_SUITE_P(Installations, DemoTwoAutomationsUnderOnePairing, testing::Combine(testing::Bool(), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<bool, bool>>& info) {
                           return std::string(std::get<0>(info.param) ? "Contactor" : "Outputs") +
                                  (std::get<1>(info.param) ? "NamedFirst" : "NamedSecond");
                         });

// Input 1 raises its alarm (options 0x32) and drives the contactor's Open, output 2 and the
// incoming breaker command's Open, in either order of the table: deleting the contactor's link
// leaves input 1 both its trigger and its alarm bit for the two links still listed.
class DemoOneAlarmingInputDrivesThree : public DemoAutomationsTest, public testing::WithParamInterface<bool> {};

TEST_P(DemoOneAlarmingInputDrivesThree, ADeletionLeavesTheInputsAlarmAndTriggerBits) {
  constexpr uint64_t BreakerCommandId = 0x110004;
  TModule* inputs = Module(FeederInputsId);
  TModule* contactor = Module(ContactorId);
  const uint16_t input1 = Register(inputs, "Input 1");
  HoldInBoth(inputs, "Options 1", 0x32);
  HoldInBoth(Module(FeederOutputsId), "Map position 2", input1);
  HoldInBoth(Module(BreakerCommandId), "Map position Open", input1);
  std::vector<fieldsim::TSimLink> table = {
      {FeederInputsId, ContactorId}, {FeederInputsId, FeederOutputsId}, {FeederInputsId, BreakerCommandId}};
  if (GetParam())
    std::reverse(table.begin(), table.end());
  WithInstallation([&](fieldsim::TSimInstallation& i) { return i.Interface.Links = table, 0; });

  Links.SetOnline(true);
  MainForm().ShowPage(Links.Scene());
  ASSERT_EQ(ModuleSets().GetLinks().size(), 3u);
  const TModulesLink* contactorLink = nullptr;
  for (const auto& link : ModuleSets().GetLinks()) {
    EXPECT_EQ(link->TriggerIndex, 1);
    EXPECT_FALSE(link->NotWhole);
    if (link->Action == contactor)
      contactorLink = link.get();
  }
  ASSERT_NE(contactorLink, nullptr);
  const TAllRegisters before = AllRegisters();
  TMessageBox::SetNextAnswer(mrYes);
  Click(RowItem(RowOf(contactorLink))->findChild<QPushButton*>("deletebutton"));
  EXPECT_EQ(Links.HintLabel->text().toStdString(), "Module link deleted");
  EXPECT_THAT(RegisterChanges(before, AllRegisters()),
              testing::ElementsAre(RegisterChange(ContactorId, Register(contactor, "Map position Open"), input1, 0x8000)));
  EXPECT_EQ(ModuleSets().GetLinks().size(), 2u);
  EXPECT_TRUE(Unanswered.empty());
}

INSTANTIATE_TEST_SUITE_P(TableOrders, DemoOneAlarmingInputDrivesThree, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Reversed" : "ContactorFirst");
                         });


// The feeders meter's event drives the contactor's Close through a link, and output 1 follows
// that event too: load shedding beside the link. The lighting meter's event drives feeders
// output 2 (output 1 holds the same register, every meter's first event, but it is the feeders
// meter's load shedding). The lighting link is whole and its page offers output 1 as it does
// beside load shedding alone; deleting the feeders meter's link empties the contactor's Close
// and leaves the event's linked bit, which output 1 still needs; deleting the lighting link
// empties output 2 alone and takes its event's linked bit: that deletion unpairs the lighting
// meter and the outputs module, so nothing routes the lighting meter's event to output 1 any
// more. In either order of the table.
class DemoAPositionNoLinkCanBeListedOn : public DemoAutomationsTest, public testing::WithParamInterface<bool> {};

TEST_P(DemoAPositionNoLinkCanBeListedOn, IsLoadSheddingBesideTheLinkOnItsEvent) {
  constexpr uint64_t FeederMeterId = 0x120005;
  TModule* feederMeter = Module(FeederMeterId);
  TModule* lightingMeter = Module(LightingMeterId);
  TModule* outputs = Module(FeederOutputsId);
  TModule* contactor = Module(ContactorId);
  const uint16_t event1 = Register(lightingMeter, "Event 1");
  HoldInBoth(feederMeter, "Measure Ev1", 0x502A);
  HoldInBoth(feederMeter, "Options Ev1", 0x02);
  HoldInBoth(lightingMeter, "Options Ev1", 0x02);
  HoldInBoth(contactor, "Map position Close", event1);
  HoldInBoth(outputs, "Map position 1", event1);
  HoldInBoth(outputs, "Map position 2", event1);
  std::vector<fieldsim::TSimLink> table = {
      {FeederInputsId, ContactorId}, {FeederMeterId, ContactorId}, {LightingMeterId, FeederOutputsId}};
  if (GetParam())
    std::reverse(table.begin(), table.end());
  WithInstallation([&](fieldsim::TSimInstallation& i) { return i.Interface.Links = table, 0; });
  auto linkOf = [](const TModule* trigger) -> const TModulesLink* {
    for (const auto& link : ModuleSets().GetLinks())
      if (link->Trigger == trigger)
        return link.get();
    return nullptr;
  };
  auto markOf = [&](const TModulesLink* link) {
    const QLabel* mark = RowItem(RowOf(link))->findChild<QLabel*>("notwhole");
    return mark && IsShown(mark) ? mark->text().toStdString() : std::string();
  };
  auto deleteLinkOf = [&](const TModule* trigger) {
    TMessageBox::SetNextAnswer(mrYes);
    Click(RowItem(RowOf(linkOf(trigger)))->findChild<QPushButton*>("deletebutton"));
    EXPECT_EQ(Links.HintLabel->text().toStdString(), "Module link deleted");
  };

  Links.SetOnline(true);
  MainForm().ShowPage(Links.Scene());
  ASSERT_EQ(ModuleSets().GetLinks().size(), 3u);
  const TModulesLink* lighting = linkOf(lightingMeter);
  ASSERT_NE(lighting, nullptr);
  EXPECT_EQ(lighting->ActionIndex, 2);
  EXPECT_EQ(markOf(lighting), "");
  EXPECT_EQ(markOf(linkOf(feederMeter)), "");
  EXPECT_EQ(linkowners::LoadSheddingState(*feederMeter, true), linkowners::TLoadSheddingState::OnBesideLinks);
  ASSERT_NO_FATAL_FAILURE(EditRow(RowOf(lighting)));
  EXPECT_TRUE(ActionEntityEnabled(1));
  EXPECT_TRUE(ActionEntityEnabled(2));
  Click(Page.findChild<QPushButton*>("BackButton"));
  ASSERT_EQ(MainForm().CurrentPage(), &Links);

  // The feeders meter's link: its own position; output 1 and the event's linked bit stay.
  TAllRegisters before = AllRegisters();
  deleteLinkOf(feederMeter);
  EXPECT_THAT(RegisterChanges(before, AllRegisters()),
              testing::ElementsAre(RegisterChange(ContactorId, Register(contactor, "Map position Close"), event1, 0x8000)));
  // Output 1 is the feeders meter's load shedding alone now: the lighting link holds its own whole.
  Click(Links.RefreshButton);
  ASSERT_EQ(ModuleSets().GetLinks().size(), 2u);
  EXPECT_EQ(markOf(linkOf(lightingMeter)), "");

  // Its deletion empties output 2 alone and takes its event's linked bit.
  before = AllRegisters();
  deleteLinkOf(lightingMeter);
  EXPECT_THAT(RegisterChanges(before, AllRegisters()),
              testing::UnorderedElementsAre(RegisterChange(FeederOutputsId, Register(outputs, "Map position 2"), event1, 0x8000),
                                            RegisterChange(LightingMeterId, Register(lightingMeter, "Options Ev1"), 0x02, 0)));
  EXPECT_TRUE(Unanswered.empty());
}

INSTANTIATE_TEST_SUITE_P(TableOrders, DemoAPositionNoLinkCanBeListedOn, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Reversed" : "InputsLinkFirst");
                         });

// The contactor's Open follows input 1 and its Close input 2, one side's automation at 0 (the
// parameter: Close, else Open). The link of that side is shown as the module holds it: its
// action is marked and the hint line names the automation held, then says that the contactor's
// times are shared with the other side's link, whole in every language; an edit of its delay
// writes the delay alone, leaving the automation, whichever side it is. The action chosen again
// is the user's: the note stays, on its own.
class DemoACommandSideHeldAtAutomation0 : public DemoAutomationsTest, public testing::WithParamInterface<bool> {};

TEST_P(DemoACommandSideHeldAtAutomation0, IsNamedAndKeptThroughAnEdit) {
  const bool closeHeld = GetParam();
  TModule* inputs = Module(FeederInputsId);
  TModule* contactor = Module(ContactorId);
  HoldInBoth(inputs, "Options 1", 0x30);
  HoldInBoth(inputs, "Options 2", 0x30);
  HoldInBoth(contactor, "Map position Open", Register(inputs, "Input 1"));
  HoldInBoth(contactor, "Map position Close", Register(inputs, "Input 2"));
  HoldInBoth(contactor, "Automation Open", closeHeld ? 1 : 0);
  HoldInBoth(contactor, "Automation Close", closeHeld ? 0 : 1);
  WithInstallation([&](fieldsim::TSimInstallation& i) {
    return i.Interface.Links = {{FeederInputsId, ContactorId}}, 0;
  });

  Links.SetOnline(true);
  MainForm().ShowPage(Links.Scene());
  ASSERT_EQ(ModuleSets().GetLinks().size(), 2u);
  // The held side's link, as the links page read it last.
  auto heldLink = [closeHeld]() -> const TModulesLink* {
    for (const auto& link : ModuleSets().GetLinks())
      if (link->ActionIndex == (closeHeld ? 2 : 1))
        return link.get();
    return nullptr;
  };
  const TModulesLink* held = heldLink();
  ASSERT_NE(held, nullptr);
  const QLabel* mark = RowItem(RowOf(held))->findChild<QLabel*>("notwhole");
  ASSERT_NE(mark, nullptr);
  EXPECT_EQ(mark->text().toStdString(), "⚠ Held automation");
  [[maybe_unused]] const std::string side = closeHeld ? "close-" : "open-";
  // Pictures: build/tests/pages/artefacts/link*-held-automation-*.png (none under ThreadSanitizer).
  auto inEveryLanguage = [&]([[maybe_unused]] const std::string& picture) {
#ifndef __SANITIZE_THREAD__
    for (const char* language : {"fr-FR", "it-IT", "en-EN"}) {
      UiTextHandler().SetLanguage(language, true);
      ExpectEveryTextWhole(MainForm(), picture + side + language + ".png");
    }
#endif
  };
  inEveryLanguage("links-held-automation-");
  ASSERT_NO_FATAL_FAILURE(EditRow(RowOf(held)));
  EXPECT_TRUE(Eventually([&] { return Hint().find("holds automation 0") != std::string::npos; }));
  const std::string shared = std::string("Activation time and delay are the contactor's: its other link (") +
                             (closeHeld ? "Input 1 → Open command" : "Input 2 → Close command") + ") shares them.";
  EXPECT_EQ(Hint(), std::string(closeHeld ? "Close" : "Open") +
                        " command: the module holds automation 0, not the 1 this action writes; kept unless you "
                        "change the action. " +
                        shared);
  inEveryLanguage("link-held-automation-");
  EXPECT_THAT(Hint(), testing::EndsWith(shared));

  TypeInto(Page.Ccs.DelaySpinBox, "1.5");
  const TAllRegisters before = AllRegisters();
  Click(Page.SaveButton);
  if (Hint() != "Link saved")
    Click(Page.SaveButton); // the held automation is kept: a second press confirms
  EXPECT_EQ(Hint(), "Link saved");
  EXPECT_THAT(RegisterChanges(before, AllRegisters()),
              testing::ElementsAre(RegisterChange(ContactorId, Register(contactor, "Delay"), 0, 15)));

  // Opened again, the action chosen again from its list as it stands.
  Click(Page.findChild<QPushButton*>("BackButton"));
  ASSERT_NO_FATAL_FAILURE(EditRow(RowOf(heldLink())));
  EXPECT_TRUE(Eventually([&] { return HoldsUnconfirmedLimit(Page.ActionEntityComboBox); }));
  MainForm().show();
  Page.ActionEntityComboBox->showPopup();
  QTest::keyClick(Page.ActionEntityComboBox->view(), Qt::Key_Return);
  MainForm().hide();
  EXPECT_FALSE(HoldsUnconfirmedLimit(Page.ActionEntityComboBox));
  EXPECT_EQ(Hint(), shared);
  EXPECT_TRUE(Unanswered.empty());
}

INSTANTIATE_TEST_SUITE_P(Sides, DemoACommandSideHeldAtAutomation0, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Close" : "Open");
                         });

// The demonstration's contactor Open follows input 1 with its automation at 0, its Close free.
// The user chooses the Close command instead: the save writes what that action writes, both
// sides' positions and automations, as for any change of action.
TEST_F(DemoAutomationsTest, AHeldAutomationGoesWithAnActionTheUserChooses) {
  TModule* inputs = Module(FeederInputsId);
  TModule* contactor = Module(ContactorId);
  const uint16_t input1 = Register(inputs, "Input 1");
  HoldInBoth(contactor, "Automation Open", 0);
  Links.SetOnline(true);
  MainForm().ShowPage(Links.Scene());
  ASSERT_EQ(ModuleSets().GetLinks().size(), 1u);
  ASSERT_NO_FATAL_FAILURE(EditRow(0));
  EXPECT_TRUE(Eventually([&] { return Hint().find("holds automation 0") != std::string::npos; }));

  Page.ActionEntityComboBox->setFocus();
  QTest::keyClick(Page.ActionEntityComboBox, Qt::Key_Down);
  ASSERT_EQ(Page.ActionEntityComboBox->currentText().toStdString(), "Close command");
  const TAllRegisters before = AllRegisters();
  Click(Page.SaveButton);
  if (Hint() != "Link saved")
    Click(Page.SaveButton);
  EXPECT_EQ(Hint(), "Link saved");
  EXPECT_THAT(RegisterChanges(before, AllRegisters()),
              testing::UnorderedElementsAre(RegisterChange(ContactorId, Register(contactor, "Map position Open"), input1, 0x8000),
                                            RegisterChange(ContactorId, Register(contactor, "Automation Open"), 0, 1),
                                            RegisterChange(ContactorId, Register(contactor, "Map position Close"), 0x8000, input1)));
  EXPECT_TRUE(Unanswered.empty());
}

} // namespace

