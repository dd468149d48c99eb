// The modules page: the list in type order with its limits, new and delete, what each kind's
// settings save writes (in order), load shedding, the online save against the simulated
// installation and what a fresh read then shows, the user's decimal separator, and the leaving
// buttons with the variables loop.
#include "tests/pages/PageFixture.h"
#include "tests/support/WaitFor.h"

#include "field/Module.h"
#include "field/FieldLinks.h"
#include "field/FieldStructure.h"
#include "field/ModuleModels.h"
#include "field/ModuleSet.h"
#include "field/ModuleSets.h"
#include "field/ModulesLink.h"
#include "field/RecursiveLock.h"
#include "field/Variable.h"
#include "pages/automation/Links.h"
#include "pages/commissioning/ModSets.h"
#include "pages/commissioning/Modules.h"
#include "shellcore/GlobalRecords.h"
#include "shell/top/Main.h"
#include "shell/top/Menu.h"
#include "shell/MessageBox.h"
#include "shell/ModalBackdrop.h"
#include "updates/ReportWorkbook.h"

#include <gmock/gmock.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPropertyAnimation>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>



#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <tuple>

namespace {

using testing::ElementsAre;
using testing::UnorderedElementsAre;
using testsupport::TPageTest;
using testsupport::WaitFor;
using TWrite = TModulesForm::TSettingWrite;

constexpr uint32_t Inputs = 0x4101;       // type 22
constexpr uint32_t BreakerState = 0x4102; // type 23, no advanced tab
constexpr uint32_t Outputs = 0x410A;      // type 30
constexpr uint32_t BreakerCommand = 0x410B;
constexpr uint32_t ContactorCommand = 0x410C; // type 32
constexpr uint32_t Contactor = 0x410D;        // type 33
constexpr uint32_t PulseCounter = 0x410E;
constexpr uint32_t Contacts = 0x410F; // type 37
constexpr uint32_t SinglePhaseMeter = 0x5001;
constexpr uint32_t Meter = 0x5002;
constexpr uint32_t CtMeter = 0x5003;

} // namespace

void PrintTo(const TModulesForm::TSettingWrite& write, std::ostream* out) {
  *out << write.Variable << "=";
  if (write.Real)
    *out << write.RealValue;
  else
    *out << std::hex << "0x" << write.Value << "/0x" << write.Mask << std::dec;
}

namespace {

TWrite W(const char* name, uint32_t value, uint32_t mask = TVariable::AllBits) { return {name, false, value, mask, 0}; }
TWrite R(const char* name, double value) { return {name, true, 0, 0, value}; }

class ModulesPage : public TPageTest {
protected:
  TModulesForm& Page = ModulesForm();

  void Open(TModuleSet* set, bool online = false) {
    // Shown anew, as from another page.
    if (MainForm().CurrentPage() == &Page)
      MainForm().ShowHomePage();
    Page.Prepare(set, online);
    MainForm().ShowPage(Page.Scene());
  }
  // The model names of the list, in list order.
  std::vector<std::string> Listed() const {
    std::vector<std::string> names;
    for (int row = 0; row < Page.ListBox->count(); ++row)
      names.push_back(Page.ListBox->itemWidget(Page.ListBox->item(row))->findChild<QLabel*>("name")->text().toStdString());
    return names;
  }
  static std::string ModelName(uint32_t objectCode) {
    return ModuleModels().FindByObjectCode(static_cast<int32_t>(objectCode))->GetDisplayName();
  }
  void SelectModule(uint32_t objectCode) {
    for (int row = 0; row < Page.ListBox->count(); ++row)
      if (TModulesForm::ItemModule(Page.ListBox->item(row))->GetObjectCode() == static_cast<int32_t>(objectCode)) {
        Page.ListBox->SetItemIndex(row);
        return;
      }
    FAIL() << "no module " << std::hex << objectCode;
  }
  // Saves and returns the error box's text, "" when none was shown.
  std::string Save() { return ClickForMessage(Page.SaveButton); }
  static void Type(QLineEdit* edit, const QString& text) {
    edit->clear();
    QTest::keyClicks(edit, text);
    emit edit->editingFinished();
  }
  // Keys into a spin box over its text, then Enter.
  static void Type(QDoubleSpinBox* spin, const QString& text) {
    spin->selectAll();
    QTest::keyClicks(spin, text);
    QTest::keyClick(spin, Qt::Key_Return);
  }
  // Clicks a radio button where a user aims: its round box.
  static void Choose(QRadioButton* radio) {
    QStyleOptionButton option;
    option.initFrom(radio);
    const QRect box = radio->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, radio);
    QTest::mouseClick(radio, Qt::LeftButton, {}, box.center());
    ASSERT_TRUE(radio->isChecked()) << radio->objectName().toStdString();
  }
  static TModule* ModuleOf(TModuleSet* set, uint32_t objectCode) {
    for (const auto& module : set->GetModules())
      if (module->GetObjectCode() == static_cast<int32_t>(objectCode))
        return module.get();
    return nullptr;
  }
  // The setting controls of a layout (choices, radio buttons, check boxes, spin and number
  // boxes; not the names) that it shows, on whichever of its sub-tabs.
  static std::vector<QWidget*> SettingControls(QWidget* layout) {
    auto shown = [layout](const QWidget* control) {
      for (const QWidget* widget = control; widget && widget != layout; widget = widget->parentWidget())
        if (!IsShown(widget) && !qobject_cast<const QStackedWidget*>(widget->parentWidget()))
          return false;
      return true;
    };
    std::vector<QWidget*> controls;
    for (QWidget* control : layout->findChildren<QWidget*>()) {
      const bool setting = qobject_cast<QRadioButton*>(control) || qobject_cast<QCheckBox*>(control) ||
                           qobject_cast<QAbstractSpinBox*>(control) || qobject_cast<TNumberEdit*>(control) ||
                           (qobject_cast<QComboBox*>(control) && control->objectName() != "LsMeasureComboBox");
      if (setting && shown(control))
        controls.push_back(control);
    }
    return controls;
  }
  // Those that show a value: a choice made, a number, a check.
  static std::vector<std::string> ShowingValues(QWidget* layout) {
    std::vector<std::string> names;
    for (QWidget* control : SettingControls(layout)) {
      const auto* button = qobject_cast<QAbstractButton*>(control);
      const auto* combo = qobject_cast<QComboBox*>(control);
      const auto* spin = qobject_cast<QAbstractSpinBox*>(control);
      const auto* edit = qobject_cast<QLineEdit*>(control);
      if ((button && button->isChecked()) || (combo && combo->currentIndex() >= 0) || (spin && !spin->text().isEmpty()) ||
          (edit && !edit->text().isEmpty()))
        names.push_back(control->objectName().toStdString());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // Those the user can change.
  static std::vector<std::string> Changeable(QWidget* layout) {
    std::vector<std::string> names;
    for (QWidget* control : SettingControls(layout))
      if (IsOwnEnabled(control))
        names.push_back(control->objectName().toStdString());
    return names;
  }
  QWidget* Layout(int tab) const { return Page.TabControl->widget(tab); }
  // As the user gets online: the module sets page online, a set selected, then its Modules
  // button.
  void OpenFromModuleSets(int row) {
    ModuleSetsForm().Prepare(true);
    MainForm().ShowPage(ModuleSetsForm().Scene());
    ModuleSetsForm().ListBox->SetItemIndex(row);
    Click(ModuleSetsForm().ModulesButton);
  }
};

TEST_F(ModulesPage, TheListIsInTypeOrderAndTheModelChoiceOffersTheSelectableModels) {
  TModuleSet* set = AddSet(11, "Main", {Meter, Inputs, Outputs});
  Open(set);

  EXPECT_THAT(Listed(), ElementsAre(ModelName(Inputs), ModelName(Outputs), ModelName(Meter)));
  EXPECT_EQ(Page.ListBox->currentRow(), 0);
  EXPECT_EQ(Page.ListBox->itemWidget(Page.ListBox->item(0))->findChild<QLabel*>("id")->text(), "0000-0000-0000-0B02");
  EXPECT_EQ(Page.LeftTitleLabel->text(), "Modules of group\nMain");
  EXPECT_TRUE(OfflineEditing.load());
  EXPECT_FALSE(IsShown(Page.OnlineIconPanel));
  EXPECT_EQ(Page.ModelComboBox->currentText().toStdString(), ModelName(Inputs));
  EXPECT_FALSE(IsOwnEnabled(Page.ModelComboBox));
  EXPECT_FALSE(IsOwnEnabled(Page.SaveButton));
  EXPECT_TRUE(IsOwnEnabled(Page.DeleteButton));
  EXPECT_TRUE(IsShown(Page.AdvancedButton));
  // Only models with a selectable value not below 0.
  for (int i = 0; i < Page.ModelComboBox->count(); ++i)
    EXPECT_GE(reinterpret_cast<const TModuleModel*>(Page.ModelComboBox->itemData(i).value<quintptr>())->Selectable, 0);
  EXPECT_EQ(Page.ModelComboBox->findText(QString::fromStdString(ModelName(0x4001))), -1);

  // The Advanced tab stays chosen while it exists.
  Click(Page.AdvancedButton);
  EXPECT_EQ(Page.TabControl->ItemIndex(), TModulesForm::InputsTab);
  Page.ListBox->SetItemIndex(2);
  EXPECT_EQ(Page.TabControl->ItemIndex(), TModulesForm::MeterTab);
  EXPECT_TRUE(Page.AdvancedButton->isChecked());
  EXPECT_FALSE(Page.SettingsButton->isChecked());
}

TEST_F(ModulesPage, AnEmptySetOffersOnlyANewModuleAndSixAreTheMost) {
  TModuleSet* set = AddSet(11, "Empty");
  Open(set);
  EXPECT_EQ(Page.ListBox->count(), 0);
  EXPECT_EQ(Page.ModelComboBox->ItemIndex(), -1);
  EXPECT_FALSE(IsShown(Page.AdvancedButton));
  EXPECT_FALSE(IsShown(Page.LoadSheddingLayout));
  EXPECT_FALSE(IsOwnEnabled(Page.DeleteButton));
  EXPECT_FALSE(IsOwnEnabled(Page.SaveButton));
  EXPECT_TRUE(IsOwnEnabled(Page.AddButton));
  EXPECT_FALSE(Page.DuplicateListBoxItem->isEnabled());

  // A new module of the first offered model, with its type's defaults.
  Page.AddListBoxItem->trigger();
  EXPECT_TRUE(IsOwnEnabled(Page.ModelComboBox));
  EXPECT_TRUE(IsOwnEnabled(Page.SaveButton));
  EXPECT_FALSE(IsOwnEnabled(Page.ModuleSetsButton));
  Page.ModelComboBox->SetItemIndex(Page.ModelComboBox->findText(QString::fromStdString(ModelName(Outputs))));
  EXPECT_EQ(Save(), "");
  ASSERT_EQ(set->GetModules().size(), 1u);
  EXPECT_EQ(set->GetModules()[0]->GetObjectCode(), static_cast<int32_t>(Outputs));
  EXPECT_TRUE(set->GetModules()[0]->FindVariable("Options 1")->IsValid());
  EXPECT_EQ(Page.HintLabel->text(), "Module saved");
  EXPECT_TRUE(IsOwnEnabled(Page.ModuleSetsButton));
  EXPECT_TRUE(ModuleSets().Modified);

  // The same model again is refused; nothing is added and the edit stays.
  Page.AddListBoxItem->trigger();
  Page.ModelComboBox->SetItemIndex(Page.ModelComboBox->findText(QString::fromStdString(ModelName(Outputs))));
  EXPECT_EQ(Save(), "An error occurred saving device configuration.\nA module of the same model is already "
                    "present.\nPlease select a different model.");
  EXPECT_EQ(set->GetModules().size(), 1u);
  EXPECT_TRUE(IsOwnEnabled(Page.SaveButton));

  // Two more of the same type: the one added last goes first among them.
  for (uint32_t code : {Meter, SinglePhaseMeter, Inputs, PulseCounter, CtMeter}) {
    ResetMessageBoxes();
    TMessageBox::SetNextAnswer(mrYes); // drop the refused edit
    Page.AddListBoxItem->trigger();
    Page.ModelComboBox->SetItemIndex(Page.ModelComboBox->findText(QString::fromStdString(ModelName(code))));
    ASSERT_EQ(Save(), "");
  }
  EXPECT_THAT(Listed(), ElementsAre(ModelName(Inputs), ModelName(Outputs), ModelName(PulseCounter),
                                    ModelName(SinglePhaseMeter), ModelName(Meter), ModelName(CtMeter)));
  EXPECT_EQ(Page.SelectedModule()->GetObjectCode(), static_cast<int32_t>(CtMeter));
  EXPECT_FALSE(Page.AddListBoxItem->isEnabled());
  EXPECT_FALSE(IsOwnEnabled(Page.AddButton));
}

TEST_F(ModulesPage, AModuleSavedLastGoesBeforeOthersOfItsType) {
  TModuleSet* set = AddSet(11, "Main", {0x1302, Inputs});
  Open(set);
  Page.AddListBoxItem->trigger();
  Page.ModelComboBox->SetItemIndex(Page.ModelComboBox->findText(QString::fromStdString(ModelName(0x1304))));
  ASSERT_EQ(Save(), "");
  EXPECT_THAT(Listed(), ElementsAre(ModelName(Inputs), ModelName(0x1304), ModelName(0x1302)));
  EXPECT_EQ(Page.ListBox->currentRow(), 1);
  // Saving the older one moves it before the newer.
  Page.ListBox->SetItemIndex(2);
  Page.SaveButton->setEnabled(true); // a trip unit has no settings here to edit
  ASSERT_EQ(Save(), "");
  EXPECT_THAT(Listed(), ElementsAre(ModelName(Inputs), ModelName(0x1302), ModelName(0x1304)));
}

TEST_F(ModulesPage, DeleteAsksAndSelectsTheModuleAtTheSamePlace) {
  TModuleSet* set = AddSet(11, "Main", {Inputs, Outputs, Meter});
  Open(set);
  Page.ListBox->SetItemIndex(1);
  TMessageBox::SetNextAnswer(mrNo);
  Click(Page.DeleteButton);
  EXPECT_EQ(set->GetModules().size(), 3u);

  // The outputs module is driven by the inputs module: the link goes with it.
  auto link = std::make_unique<TModulesLink>();
  link->Trigger = ModuleOf(set, Inputs);
  link->Action = ModuleOf(set, Outputs);
  link->DrivesAction = true;
  ModuleSets().AddLink(std::move(link));
  TMessageBox::SetNextAnswer(mrYes);
  Click(Page.DeleteButton);
  EXPECT_TRUE(ModuleSets().GetLinks().empty());
  EXPECT_TRUE(ModuleOf(set, Inputs)->GetLinks().empty());
  EXPECT_THAT(Listed(), ElementsAre(ModelName(Inputs), ModelName(Meter)));
  EXPECT_EQ(set->GetModules().size(), 2u);
  EXPECT_EQ(Page.ListBox->currentRow(), 1);
  EXPECT_EQ(Page.HintLabel->text(), "Module deleted");
  TMessageBox::SetNextAnswer(mrYes);
  Click(Page.DeleteButton);
  TMessageBox::SetNextAnswer(mrYes);
  Click(Page.DeleteButton);
  EXPECT_EQ(Page.ListBox->count(), 0);
  EXPECT_FALSE(IsShown(Page.AdvancedButton));
  EXPECT_FALSE(IsOwnEnabled(Page.DeleteButton));
}

TEST_F(ModulesPage, ModulesWithoutAdvancedSettingsShowTheSettingsTab) {
  // A breaker state module's type has no advanced tab; a universal module set up as a generic
  // command is not a model the box offers, so its Advanced button would lead nowhere.
  uint8_t address = 11;
  for (uint32_t without : {BreakerState, 0x420Au}) {
    TModuleSet* set = AddSet(address++, "Main", {Inputs, without});
    Open(set);
    SelectModule(Inputs);
    ASSERT_TRUE(IsShown(Page.AdvancedButton));
    Click(Page.AdvancedButton);
    SelectModule(without);
    EXPECT_FALSE(IsShown(Page.AdvancedButton)) << std::hex << without;
    EXPECT_EQ(Page.TabControl->ItemIndex(), 0);
    EXPECT_TRUE(Page.SettingsButton->isChecked());
  }
}

// ---- What a save writes, kind by kind ----

struct TSaveCase {
  const char* Kind;
  uint32_t ObjectCode;
  std::function<void(TModulesForm&)> Edit;
  std::vector<TWrite> Writes;
};

// Modules created offline, their settings their type's defaults: every setting is known and
// a save writes each of them whole, as the layouts show it.
TEST_F(ModulesPage, EachKindSavesItsSettingsInOrder) {
  const TSaveCase cases[] = {
      {"inputs", Inputs,
       [](TModulesForm& p) {
         p.Gi[0].Off->setChecked(true);
         p.Gi[1].Name->setText("Door");
       },
       {W("Options 1", 0x11, 0x11), W("Options 2", 0x10, 0x11), W("Options 3", 0x10, 0x11)}},
      {"outputs", Outputs,
       [](TModulesForm& p) {
         p.Gc[0].Closed->setChecked(true);
         p.Gc[0].Activation->SetItemIndex(1);
         p.Gc[0].Delay->setValue(2.5);
         p.Gc[1].Interlocked->setChecked(false);
         p.Gc[1].Time->setValue(3);
       },
       {W("Options 1", 3), R("Time 1", 1), R("Delay 1", 2.5), W("Options 2", 0), R("Time 2", 3), R("Delay 2", 0)}},
      {"interlocked outputs", Outputs,
       [](TModulesForm& p) {
         p.Gc[0].Interlocked->setChecked(true);
         p.Gc[1].Delay->setValue(4);
       },
       {W("Options 1", 8), R("Time 1", 1), R("Delay 1", 4), W("Options 2", 8), R("Time 2", 1), R("Delay 2", 4)}},
      {"breaker command", BreakerCommand,
       [](TModulesForm& p) {
         p.Bc[0].Time->setValue(1.5);
         p.Bc[1].Delay->setValue(0.3);
       },
       {R("Time Open", 1.5), R("Delay Open", 0), R("Time Close", 1), R("Delay Close", 0.3)}},
      {"contactor command", ContactorCommand, [](TModulesForm& p) { p.Ccs.Time->setValue(2); },
       {R("Time", 2), R("Delay", 0)}},
      // The defaults of a contactor with contacts give one contact in use, and none to its
      // command's time and delay: the time the user sets is written, the delay not known is not.
      {"contactor with contacts", Contactor,
       [](TModulesForm& p) {
         p.Ccs.Time->setValue(2);
         Click(p.CcsContactAddButton);
         p.CcsContact[1].Closed->setChecked(true);
       },
       {R("Time", 2), W("Contacts", 2), W("Options 1", 0), W("Options 2", 1)}},
      {"contacts", Contacts, [](TModulesForm& p) { Click(p.CcsContactAddButton); },
       {W("Contacts", 2), W("Options 1", 0), W("Options 2", 0)}},
      {"pulse counters", PulseCounter,
       [](TModulesForm& p) {
         Type(p.Pc[0].Weight, "12345678");
         p.Pc[0].Unit->SetItemIndex(1);
         Type(p.Pc[2].Weight, "0.5");
       },
       // 12345678 is limited to the box's 10000000 and kept as the most its register holds.
       {R("Weight 1", 655.35), W("Unit 1", 1), R("Weight 2", 1), W("Unit 2", 1), R("Weight 3", 0.5),
        W("Unit 3", 1)}},
      {"meter with CT", CtMeter,
       [](TModulesForm& p) {
         Type(p.MsCtRatioTextBox, "0");
         p.MsNetwork1Ph3PhComboBox->SetItemIndex(2);
         p.MsSupplyComboBox->SetItemIndex(1);
       },
       {W("CT Ratio", 1), W("Options", 0x3401)}},
      {"single-phase meter", SinglePhaseMeter, [](TModulesForm& p) { p.MsNetwork1PhComboBox->SetItemIndex(0); },
       {W("Options", 0x1100)}},
  };
  for (const TSaveCase& c : cases) {
    SCOPED_TRACE(c.Kind);
    ModuleSets().DeleteAllSets();
    TModuleSet* set = AddSet(11, "Main", {c.ObjectCode});
    set->GetModules()[0]->ApplyTypeDefaults();
    Open(set);
    Click(Page.AdvancedButton);
    c.Edit(Page);
    EXPECT_TRUE(IsOwnEnabled(Page.SaveButton));
    ASSERT_EQ(Save(), "");
    EXPECT_EQ(Page.LastSaveWrites(), c.Writes);
    EXPECT_FALSE(IsOwnEnabled(Page.SaveButton));
    // The saved values are the module's and come back when it is shown again; of a register
    // never read, the bits saved are known.
    TModule* module = set->GetModules()[0].get();
    for (const TWrite& write : c.Writes) {
      const TVariable* variable = module->FindVariable(write.Variable);
      EXPECT_EQ(variable->GetKnownBits() & write.Mask, write.Mask) << write.Variable;
      if (write.Real)
        EXPECT_DOUBLE_EQ(variable->GetReal(), write.RealValue) << write.Variable;
      else
        EXPECT_EQ(variable->GetUnsigned(write.Mask), write.Value & write.Mask) << write.Variable;
    }
  }
}

TEST_F(ModulesPage, SettingsLimitsAndTagsAsTheLayoutsShowThem) {
  TModuleSet* set = AddSet(11, "Main", {Inputs, Outputs, PulseCounter, Contactor, CtMeter});
  ModuleOf(set, Inputs)->FindVariable("Options 2")->StoreInteger(0x25);
  ModuleOf(set, Inputs)->SetTag("Input 2 Tag", "Door <b>");
  ModuleOf(set, PulseCounter)->FindVariable("Unit 2")->StoreInteger(25);
  ModuleOf(set, Contactor)->FindVariable("Contacts")->StoreInteger(2);
  ModuleOf(set, Contactor)->SetTag("Contact 3 Tag", "kept");
  ModuleOf(set, CtMeter)->FindVariable("Options")->StoreInteger(0x1102);
  Open(set);

  SelectModule(Inputs);
  EXPECT_TRUE(Page.Gi[1].Off->isChecked());
  EXPECT_EQ(Page.Gi[1].Name->text(), "Door <b>");
  Page.Gi[1].On->setChecked(true);
  ASSERT_EQ(Save(), "");
  EXPECT_EQ(ModuleOf(set, Inputs)->FindVariable("Options 2")->GetUnsigned(TVariable::AllBits), 0x34u);

  // Maintained disables the activation time.
  SelectModule(Outputs);
  Page.Gc[0].Activation->SetItemIndex(1);
  EXPECT_FALSE(Page.Gc[0].Time->isEnabled());
  Page.Gc[0].Activation->SetItemIndex(0);
  EXPECT_TRUE(Page.Gc[0].Time->isEnabled());

  SelectModule(PulseCounter);
  EXPECT_EQ(Page.Pc[1].Unit->currentText(), "Wh");
  // A letter is let in and the end of the edit refuses the text: the last good value stays.
  const double weight = Page.Pc[0].Weight->Value();
  Type(Page.Pc[0].Weight, "x");
  EXPECT_EQ(Page.Pc[0].Weight->text(), "x");
  EXPECT_EQ(NumberState(Page.Pc[0].Weight), TNumberState::Invalid);
  EXPECT_FALSE(Page.Pc[0].Weight->toolTip().isEmpty());
  EXPECT_DOUBLE_EQ(Page.Pc[0].Weight->Value(), weight);

  // Two contacts in use: tabs 3 and 4 are off until "+"; removing selects the one before.
  SelectModule(Contactor);
  EXPECT_TRUE(IsShown(Page.ContactorStateTabControl));
  EXPECT_FALSE(Page.ContactorStateTabControl->isTabEnabled(2));
  Click(Page.CcsContactAddButton);
  EXPECT_TRUE(Page.ContactorStateTabControl->isTabEnabled(2));
  EXPECT_EQ(Page.ContactorStateTabControl->ItemIndex(), 2);
  Click(Page.CcsContactRemoveButton);
  EXPECT_EQ(Page.ContactorStateTabControl->ItemIndex(), 1);
  ASSERT_EQ(Save(), "");
  EXPECT_EQ(ModuleOf(set, Contactor)->GetTag("Contact 3 Tag"), "kept");

  // A meter of type 44 offers every network; a supply byte of 2 shows downstream.
  SelectModule(CtMeter);
  EXPECT_TRUE(IsShown(Page.MsNetwork1Ph3PhComboBox));
  EXPECT_FALSE(IsShown(Page.MsNetwork3PhComboBox));
  EXPECT_EQ(Page.MsNetwork1Ph3PhComboBox->ItemIndex(), 0);
  EXPECT_EQ(Page.MsSupplyComboBox->ItemIndex(), 0);
  EXPECT_TRUE(IsShown(Page.MsCtRatioTextBox));
  struct {
    const char* Typed;
    const char* Shown;
    TNumberState State;
  } ratios[] = {{"99999", "10000", TNumberState::Limited}, {"", "", TNumberState::Invalid}, {"1.5", "1.5", TNumberState::Invalid}};
  for (const auto& c : ratios) {
    Type(Page.MsCtRatioTextBox, c.Typed);
    EXPECT_EQ(Page.MsCtRatioTextBox->text(), c.Shown) << c.Typed;
    EXPECT_EQ(NumberState(Page.MsCtRatioTextBox), c.State) << c.Typed;
  }
}

// ---- Load shedding ----

TEST_F(ModulesPage, LoadSheddingIsActivatedWithTheFactorAndDeactivatedAgain) {
  TModuleSet* set = AddSet(11, "Main", {Outputs, Meter});
  TModule* meter = ModuleOf(set, Meter);
  TModule* outputs = ModuleOf(set, Outputs);
  meter->ApplyTypeDefaults();
  outputs->ApplyTypeDefaults();
  meter->FindVariable("3P factor")->SetInteger(3);
  Open(set);
  SelectModule(Meter);

  ASSERT_TRUE(IsShown(Page.LoadSheddingLayout));
  EXPECT_FALSE(IsShown(Page.LoadSheddingDataLayout));
  EXPECT_EQ(Page.LsThresholdTextBox->text(), "25.00");
  EXPECT_EQ(Page.LsHysteresisSpinBox->value(), 5);
  EXPECT_EQ(Page.LsDelaySpinBox->value(), 1);
  EXPECT_FALSE(Page.LoadSheddingActive);

  Click(Page.LoadSheddingEnableButton);
  EXPECT_TRUE(IsShown(Page.LoadSheddingDataLayout));
  Type(Page.LsThresholdTextBox, "10");
  ASSERT_EQ(Save(), "");
  EXPECT_EQ(Page.LastSaveWrites(),
            (std::vector<TWrite>{W("Measure Ev1", 0x502A), W("Map position 1", 0x5000), R("Threshold Ev1", 30),
                                 R("Delay Ev1", 1), R("Hysteresis Ev1", 5), W("Options Ev1", 2), W("Options", 0x3300)}));
  EXPECT_EQ(outputs->FindVariable("Map position 1")->GetUnsigned(TVariable::AllBits), 0x5000u);
  // Shown again: active, the threshold divided by the factor.
  EXPECT_TRUE(Page.LoadSheddingActive);
  EXPECT_TRUE(IsShown(Page.LoadSheddingDataLayout));
  EXPECT_EQ(Page.LsThresholdTextBox->text(), "10.00");

  // A threshold above the range of the power is lowered to its top.
  double minimum = 0, maximum = 0;
  ASSERT_TRUE(meter->GetMeasureRange("P", minimum, maximum));
  Type(Page.LsThresholdTextBox, "99999999");
  EXPECT_EQ(Page.LsThresholdTextBox->text(), FormatUiNumber(maximum, 2));

  // Hidden and saved: 0x8000 to both; saved again: nothing for load shedding.
  Click(Page.LoadSheddingEnableButton);
  ASSERT_EQ(Save(), "");
  EXPECT_EQ(Page.LastSaveWrites(),
            (std::vector<TWrite>{W("Measure Ev1", 0x8000), W("Map position 1", 0x8000), W("Options", 0x3300)}));
  EXPECT_FALSE(Page.LoadSheddingActive);
  Page.MsSupplyComboBox->SetItemIndex(0);
  ASSERT_EQ(Save(), "");
  EXPECT_EQ(Page.LastSaveWrites(), (std::vector<TWrite>{W("Options", 0x3300)}));
}

// Offline, a project read from an installation whose links were not read: where the meter's
// event and every output hold nothing ("no value", as read), no link can hold them, and load
// shedding is offered as in a project built offline; once saved here it stays the user's, and
// switching it off clears what it set. Where they hold something, nothing is offered.
TEST_F(ModulesPage, OfflineLoadSheddingOnRegistersThatHoldNothingIsOfferedThoughTheLinksAreNotKnown) {
  TModuleSet* set = AddSet(11, "Main", {Outputs, Meter});
  TModule* meter = ModuleOf(set, Meter);
  TModule* outputs = ModuleOf(set, Outputs);
  meter->ApplyTypeDefaults();
  outputs->ApplyTypeDefaults();
  for (TVariable* free : {meter->FindVariable("Measure Ev1"), outputs->FindVariable("Map position 1"),
                          outputs->FindVariable("Map position 2")})
    free->SetNoValue();
  // The project stands for a read of the installation whose links' read failed.
  ModuleSets().MayHoldFieldLinks = true;
  ModuleSets().LinksKnown = false;
  Open(set);
  SelectModule(Meter);
  EXPECT_FALSE(IsShown(Page.LsLinksUnknownLabel));
  ASSERT_TRUE(IsOwnEnabled(Page.LoadSheddingEnableButton));
  Click(Page.LoadSheddingEnableButton);
  Type(Page.LsThresholdTextBox, "10");
  ASSERT_EQ(Save(), "");
  EXPECT_EQ(outputs->FindVariable("Map position 1")->GetUnsigned(TVariable::AllBits), 0x5000u);
  EXPECT_TRUE(Page.LoadSheddingActive);
  // Shown again, it is the user's load shedding, and switched off it clears what it set.
  Open(set);
  SelectModule(Meter);
  EXPECT_FALSE(IsShown(Page.LsLinksUnknownLabel));
  EXPECT_TRUE(IsShown(Page.LoadSheddingDataLayout));
  Click(Page.LoadSheddingEnableButton);
  ASSERT_EQ(Save(), "");
  EXPECT_EQ(Page.LastSaveWrites(),
            (std::vector<TWrite>{W("Measure Ev1", 0x8000), W("Map position 1", 0x8000), W("Options", 0x3300)}));

  // Output 2 holds a trigger: it may be an unlisted link's, so nothing is offered.
  ModuleSets().DeleteAllSets(); // forgets what the user saved
  set = AddSet(11, "Main", {Outputs, Meter});
  ModuleOf(set, Meter)->ApplyTypeDefaults();
  ModuleOf(set, Outputs)->ApplyTypeDefaults();
  ModuleOf(set, Outputs)->FindVariable("Map position 2")->SetInteger(0x1001);
  ModuleOf(set, Outputs)->FindVariable("Map position 2")->SetValid(true);
  ModuleSets().MayHoldFieldLinks = true;
  Open(set);
  SelectModule(Meter);
  EXPECT_TRUE(IsShown(Page.LsLinksUnknownLabel));
  EXPECT_FALSE(IsOwnEnabled(Page.LoadSheddingEnableButton));
}

TEST_F(ModulesPage, LoadSheddingIsOfferedOnlyToMetersBesideAFreeOutputsModule) {
  struct TCase {
    const char* Name;
    std::vector<uint32_t> Modules;
    uint8_t OutputsCode;
    uint32_t Selected;
    bool Offered;
  } cases[] = {
      {"meter with outputs", {Outputs, Meter}, 0, Meter, true},
      {"outputs of default settings", {Outputs, Meter}, 255, Meter, true},
      {"outputs configured otherwise", {Outputs, Meter}, 3, Meter, false},
      {"no outputs module", {Inputs, Meter}, 0, Meter, false},
      {"not a meter", {Outputs, Inputs}, 0, Inputs, false},
      {"trip unit with measures", {Outputs, 0x1035}, 0, 0x1035, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ModuleSets().DeleteAllSets();
    TModuleSet* set = AddSet(11, "Main");
    for (uint32_t code : c.Modules) {
      auto module = std::make_unique<TModule>();
      module->SetModel(ModuleModels().FindByObjectCode(static_cast<int32_t>(code)), true);
      module->ConfigurationCode = code == Outputs ? c.OutputsCode : 0;
      set->AddModule(std::move(module));
    }
    Open(set);
    SelectModule(c.Selected);
    EXPECT_EQ(IsShown(Page.LoadSheddingLayout), c.Offered);
  }
}

// ---- Settings the project does not know ----

// Offline, a module whose settings the project does not know (imported, never read): after a
// module with values, each layout shows no value, yet lets the user set one. A save stores what
// the user set, only in the bits of the parts set, and nothing else: what the user left stays
// unknown, and shows no value when the module is shown again.
TEST_F(ModulesPage, OfflineOnlyTheSettingsTheUserSetsAreStored) {
  struct TCase {
    const char* Kind;
    uint32_t Module;
    int Tab;
    std::function<void(TModulesForm&)> Edit;
    std::vector<TWrite> Writes;
  } cases[] = {
      {"a name only", Outputs, TModulesForm::OutputsTab, [](TModulesForm& p) { Type(p.Gc[0].Name, "Pump"); }, {}},
      {"an input's active state", Inputs, TModulesForm::InputsTab,
       [](TModulesForm& p) {
         p.GenericInputTabControl->SetItemIndex(1);
         Choose(p.Gi[1].Off);
       },
       {W("Options 2", 0x11, 0x11)}},
      {"an output's normal state and activation", Outputs, TModulesForm::OutputsTab,
       [](TModulesForm& p) {
         Choose(p.Gc[0].Closed);
         p.Gc[0].Activation->SetItemIndex(1);
       },
       {W("Options 1", 3, 0x7)}},
      // The interlock is both outputs' setting; what output 1 does not show is not passed on.
      {"the outputs' interlock", Outputs, TModulesForm::OutputsTab, [](TModulesForm& p) { Click(p.Gc[0].Interlocked); },
       {W("Options 1", 8, 0x8), W("Options 2", 8, 0x8)}},
      {"an output's delay", Outputs, TModulesForm::OutputsTab,
       [](TModulesForm& p) {
         p.GenericCommandTabControl->SetItemIndex(1);
         Type(p.Gc[1].Delay, "2.5");
       },
       {R("Delay 2", 2.5)}},
      {"a breaker's close delay", BreakerCommand, TModulesForm::BreakerCommandTab,
       [](TModulesForm& p) {
         p.BreakerCommandTabControl->SetItemIndex(1);
         Type(p.Bc[1].Delay, "0.3");
       },
       {R("Delay Close", 0.3)}},
      // A count not known starts from none.
      {"a contact", Contacts, TModulesForm::ContactorTab,
       [](TModulesForm& p) {
         Click(p.CcsContactAddButton);
         Choose(p.CcsContact[0].Closed);
       },
       {W("Contacts", 1), W("Options 1", 1, 0x1)}},
      {"a pulse unit and weight", PulseCounter, TModulesForm::PulseCounterTab,
       [](TModulesForm& p) {
         p.Pc[2].Unit->SetItemIndex(1);
         Type(p.Pc[1].Weight, "2.5");
       },
       {R("Weight 2", 2.5), W("Unit 3", 1)}},
      {"a meter's supply", Meter, TModulesForm::MeterTab, [](TModulesForm& p) { p.MsSupplyComboBox->SetItemIndex(1); },
       {W("Options", 1, 0xFF)}},
      {"a CT ratio", CtMeter, TModulesForm::MeterTab, [](TModulesForm& p) { Type(p.MsCtRatioTextBox, "250"); },
       {W("CT Ratio", 250)}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Kind);
    ModuleSets().DeleteAllSets();
    TModuleSet* known = AddSet(11, "Known", {c.Module});
    known->GetModules()[0]->ApplyTypeDefaults();
    TModuleSet* set = AddSet(12, "Imported", {c.Module});
    // The project stands for an import of the installation's structure.
    ModuleSets().MayHoldFieldLinks = true;
    TModule* module = set->GetModules()[0].get();
    Open(known);
    Click(Page.AdvancedButton);
    ASSERT_FALSE(ShowingValues(Layout(c.Tab)).empty());

    Open(set);
    Click(Page.AdvancedButton);
    EXPECT_THAT(ShowingValues(Layout(c.Tab)), testing::IsEmpty());
    ASSERT_NO_FATAL_FAILURE(c.Edit(Page));
    const std::vector<std::string> chosen = ShowingValues(Layout(c.Tab));
    ASSERT_EQ(Save(), "");
    EXPECT_EQ(Page.LastSaveWrites(), c.Writes);
    for (const auto& variable : module->GetVariables()) {
      uint32_t stored = 0;
      for (const TWrite& write : c.Writes)
        if (write.Variable == variable->GetName())
          stored |= write.Real ? TVariable::AllBits : write.Mask;
      if (stored == TVariable::AllBits)
        EXPECT_TRUE(variable->IsValid()) << variable->GetName();
      else
        EXPECT_EQ(variable->GetKnownBits(), stored) << variable->GetName();
    }

    // Shown again: what was set, and nothing else.
    Open(known);
    Open(set);
    Click(Page.AdvancedButton);
    EXPECT_EQ(ShowingValues(Layout(c.Tab)), chosen);
  }
}

// ---- The project ----

TEST_F(ModulesPage, OfflineEditsSurviveSavingAndReloadingTheProject) {
  TModuleSet* set = AddSet(11, "Main", {Inputs, PulseCounter});
  // Modules created offline, with their type's defaults.
  for (const auto& module : set->GetModules())
    module->ApplyTypeDefaults();
  Open(set);
  SelectModule(Inputs);
  Page.Gi[2].Off->setChecked(true);
  Page.Gi[2].Name->setText("Spare");
  ASSERT_EQ(Save(), "");
  SelectModule(PulseCounter);
  Type(Page.Pc[1].Weight, "2.75");
  Page.Pc[1].Unit->SetItemIndex(9);
  ASSERT_EQ(Save(), "");

  ASSERT_TRUE(ReopenProject("modules.xml"));
  Open(ModuleSets().GetSets()[0].get());
  SelectModule(Inputs);
  EXPECT_TRUE(Page.Gi[2].Off->isChecked());
  EXPECT_TRUE(Page.Gi[0].On->isChecked());
  EXPECT_EQ(Page.Gi[2].Name->text(), "Spare");
  SelectModule(PulseCounter);
  EXPECT_EQ(Page.Pc[1].Weight->text(), "2.75");
  EXPECT_EQ(Page.Pc[1].Unit->currentText(), "m³");
}

TEST_F(ModulesPage, NumbersUseTheUsersDecimalSeparator) {
  const QLocale previous;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  TModuleSet* set = AddSet(11, "Main", {PulseCounter, Outputs, Meter});
  ModuleOf(set, PulseCounter)->FindVariable("Weight 1")->StoreReal(1.5);
  Open(set);
  SelectModule(PulseCounter);
  EXPECT_EQ(Page.Pc[0].Weight->text(), "1,50");
  Type(Page.Pc[0].Weight, "2,25");
  EXPECT_EQ(Page.Pc[0].Weight->text(), "2,25");
  ASSERT_EQ(Save(), "");
  EXPECT_DOUBLE_EQ(ModuleOf(set, PulseCounter)->FindVariable("Weight 1")->GetReal(), 2.25);

  SelectModule(Meter);
  EXPECT_EQ(Page.LsThresholdTextBox->text(), "25,00");
  Click(Page.LoadSheddingEnableButton);
  Type(Page.LsThresholdTextBox, "12,5");
  ASSERT_EQ(Save(), "");
  EXPECT_DOUBLE_EQ(ModuleOf(set, Meter)->FindVariable("Threshold Ev1")->GetReal(), 13);
  EXPECT_EQ(Page.LsThresholdTextBox->text(), "13,00");
  QLocale::setDefault(previous);
}

TEST_F(ModulesPage, UnsavedEditsAreLostOnlyWhenTheUserAgrees) {
  TModuleSet* set = AddSet(11, "Main", {Inputs});
  ModuleSetsForm().Prepare(false);
  Open(set);
  Page.Gi[0].Name->setText("Edited");
  TMessageBox::SetNextAnswer(mrNo);
  Click(Page.ModuleSetsButton);
  EXPECT_EQ(MainForm().CurrentPage(), &Page);
  EXPECT_EQ(Page.Gi[0].Name->text(), "Edited");
  TMessageBox::SetNextAnswer(mrYes);
  Click(Page.ModuleSetsButton);
  EXPECT_EQ(MainForm().CurrentPage(), &ModuleSetsForm());
  EXPECT_EQ(set->GetModules()[0]->GetTag("Input 1 Tag"), "Input 1");
}

TEST_F(ModulesPage, EveryTextOfEachSettingsLayoutIsWholeInItsPicture) {
#ifdef __SANITIZE_THREAD__
  // Painting the tab panes makes Qt's raster engine fill on its own thread pool, whose
  // synchronisation ThreadSanitizer cannot see in the uninstrumented Qt library.
  GTEST_SKIP() << "pictures are not painted under ThreadSanitizer";
#endif
  LoadSampleResources();
  TModuleSet* set = AddSet(11, "Main switchboard", {Inputs, Outputs, BreakerCommand, Contactor, PulseCounter, CtMeter});
  for (const auto& module : set->GetModules())
    module->ApplyTypeDefaults();
  MainForm().show();
  Open(set);
  const std::pair<uint32_t, const char*> layouts[] = {{Inputs, "inputs"},       {Outputs, "outputs"},
                                                      {BreakerCommand, "breaker"}, {Contactor, "contactor"},
                                                      {PulseCounter, "pulse"},  {CtMeter, "meter"}};
  for (auto [code, name] : layouts) {
    SelectModule(code);
    Click(Page.AdvancedButton);
    Page.AdvancedTabControlAnimation->setCurrentTime(500);
    ExpectEveryTextWhole(MainForm(), "modules-" + std::string(name) + ".png");
  }
  SelectModule(CtMeter);
  Click(Page.SettingsButton);
  Click(Page.LoadSheddingEnableButton);
  ExpectEveryTextWhole(MainForm(), "modules-loadshedding.png");
}

// ---- Online, against the simulated installation ----

// Every number box of the page and of load shedding, typed into in English and in French: the
// language's separator is taken (a "." in French is no decimal point), nothing typed is lost, a
// value past the range is limited and said, and the save writes what the box shows.
TEST_F(ModulesPage, NumberBoxesTakeWhatIsTypedInEnglishAndFrench) {
  LoadSampleResources();
  TModuleSet* set = AddSet(11, "Main", {PulseCounter, Outputs, Meter});
  for (const auto& module : set->GetModules())
    module->ApplyTypeDefaults();
  struct {
    const char* Language;
    uint32_t Module;
    const char* Box;
    const char* Typed;
    const char* Shown;
    TNumberState State;
    const char* Variable;
    double Written;
  } cases[] = {
      {"fr-FR", PulseCounter, "Pc1WeightTextBox", "2,25", "2,25", TNumberState::Good, "Weight 1", 2.25},
      {"fr-FR", PulseCounter, "Pc1WeightTextBox", "2.5", "2.5", TNumberState::Invalid, "Weight 1", 2.25},
      {"en-EN", PulseCounter, "Pc1WeightTextBox", "2.5", "2.50", TNumberState::Good, "Weight 1", 2.5},
      // More decimals than the box shows: rounded, a half away from zero, and said.
      {"fr-FR", PulseCounter, "Pc1WeightTextBox", "7,125", "7,13", TNumberState::Limited, "Weight 1", 7.13},
      {"fr-FR", PulseCounter, "Pc1WeightTextBox", "12,345", "12,35", TNumberState::Limited, "Weight 1", 12.35},
      {"fr-FR", PulseCounter, "Pc1WeightTextBox", "12,35", "12,35", TNumberState::Good, "Weight 1", 12.35},
      // Limited to the box's 10000000, and then to what the weight's register holds.
      {"en-EN", PulseCounter, "Pc1WeightTextBox", "12345678", "655.35", TNumberState::Limited, "Weight 1", 655.35},
      // The meter keeps whole kilowatts: the box shows what it will hold, a half away from zero.
      {"fr-FR", Meter, "LsThresholdTextBox", "3,5", "4,00", TNumberState::Limited, "Threshold Ev1", 4},
      {"en-EN", Meter, "LsThresholdTextBox", "12.5", "13.00", TNumberState::Limited, "Threshold Ev1", 13},
      {"en-EN", Meter, "LsThresholdTextBox", "30.49", "30.00", TNumberState::Limited, "Threshold Ev1", 30},
      {"it-IT", Meter, "LsThresholdTextBox", "-2,5", "-3,00", TNumberState::Limited, "Threshold Ev1", -3},
      {"en-EN", Meter, "LsThresholdTextBox", "7", "7.00", TNumberState::Good, "Threshold Ev1", 7},
      {"fr-FR", Meter, "LsThresholdTextBox", "3,5,", "3,5,", TNumberState::Invalid, "Threshold Ev1", 7},
      // And whole seconds of delay.
      {"fr-FR", Meter, "LsDelaySpinBox", "2,5", "3,0", TNumberState::Limited, "Delay Ev1", 3},
      {"en-EN", Meter, "LsDelaySpinBox", "2.4", "2.0", TNumberState::Limited, "Delay Ev1", 2},
      {"en-EN", Meter, "LsDelaySpinBox", "12", "12.0", TNumberState::Good, "Delay Ev1", 12},
      {"fr-FR", Outputs, "Gc1ActivationTimeSpinBox", "99999", "6000,0", TNumberState::Limited, "Time 1", 6000},
      {"fr-FR", Outputs, "Gc1ActivationTimeSpinBox", "2,5", "2,5", TNumberState::Good, "Time 1", 2.5},
      {"fr-FR", Outputs, "Gc1ActivationTimeSpinBox", "2,55", "2,6", TNumberState::Limited, "Time 1", 2.6},
      {"en-EN", Outputs, "Gc1DelaySpinBox", "12.5", "12.5", TNumberState::Good, "Delay 1", 12.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Language) + " " + c.Box + " " + c.Typed);
    UiTextHandler().SetLanguage(c.Language, true);
    Open(set);
    SelectModule(c.Module);
    Click(Page.AdvancedButton);
    if (c.Module == Meter && !IsShown(Page.LoadSheddingDataLayout))
      Click(Page.LoadSheddingEnableButton);
    QWidget* box = Page.findChild<QWidget*>(c.Box);
    ASSERT_NE(box, nullptr);
    if (auto* edit = qobject_cast<QLineEdit*>(box)) {
      Type(edit, c.Typed);
      EXPECT_EQ(edit->text(), c.Shown);
    } else {
      auto* spin = qobject_cast<QDoubleSpinBox*>(box);
      ASSERT_NE(spin, nullptr);
      spin->setFocus();
      spin->selectAll();
      QTest::keyClicks(spin, c.Typed);
      EXPECT_EQ(spin->text(), c.Typed) << "no digit dropped while typing";
      QTest::keyClick(spin, Qt::Key_Return);
      EXPECT_EQ(spin->text(), c.Shown);
    }
    EXPECT_EQ(NumberState(box), c.State);
    EXPECT_EQ(box->toolTip().isEmpty(), c.State == TNumberState::Good) << box->toolTip().toStdString();
    ASSERT_EQ(Save(), "");
    EXPECT_DOUBLE_EQ(ModuleOf(set, c.Module)->FindVariable(c.Variable)->GetReal(), c.Written);
    // The box shows what was saved; a text that is no number is not saved.
    if (auto* edit = qobject_cast<QLineEdit*>(box); edit && c.State != TNumberState::Invalid) {
      EXPECT_EQ(edit->text(), FormatUiNumber(c.Written, 2));
    }
  }
  UiTextHandler().SetLanguage("fr-FR", true);
  SelectModule(Outputs);
  Page.Gc[0].Time->setFocus();
  Page.Gc[0].Time->selectAll();
  QTest::keyClicks(Page.Gc[0].Time, "99999");
  QTest::keyClick(Page.Gc[0].Time, Qt::Key_Return);
  EXPECT_EQ(Page.Gc[0].Time->toolTip(), "99999 est hors limites : ramené à 6000,0.");
  EXPECT_EQ(Page.HintLabel->text(), Page.Gc[0].Time->toolTip());
  Page.Gc[0].Name->setFocus();
  SavePicture("modules-limited-fr");
  UiTextHandler().SetLanguage("en-EN", true);
}

class ModulesOnline : public ModulesPage {
protected:
  // The project the tests build stands for an installation read whole: its links too (none).
  ModulesOnline() { ModuleSets().LinksKnown = true; }

  TModuleSet* Set = nullptr;

  void SetUp() override {
    Set = AddSet(1, "Incomer", {Inputs, Outputs, PulseCounter});
    Serve();
  }
  // As the user gets there: the module sets page online, then its Modules button.
  void OpenOnline() {
    OpenFromModuleSets(0);
    ASSERT_EQ(MainForm().CurrentPage(), &Page);
    ASSERT_TRUE(WaitFor([&] {
      return Set->GetCommStatus() == commstate::Succeeded &&
             std::all_of(Set->GetModules().begin(), Set->GetModules().end(),
                         [](const auto& m) { return m->FindVariable("Options 1") == nullptr || m->FindVariable("Options 1")->IsValid(); });
    }));
    ASSERT_TRUE(WaitFor([&] { return ModuleOf(Set, PulseCounter)->FindVariable("Weight 3")->IsValid(); }));
  }
  std::map<uint16_t, uint16_t> Registers(uint32_t objectCode) {
    return WithInstallation([&](auto& i) {
      for (const auto& m : i.Modules)
        if (m.ObjectCode == objectCode)
          return m.Map.HoldingRegisters;
      return std::map<uint16_t, uint16_t>{};
    });
  }
  void SetRegister(uint32_t objectCode, uint16_t address, uint16_t value) {
    WithInstallation([&](auto& i) {
      for (auto& m : i.Modules)
        if (m.ObjectCode == objectCode)
          m.Map.HoldingRegisters[address] = value;
      return 0;
    });
  }
  // Whether every module's icon in the list shows that style.
  bool EveryIconShows(const char* style) {
    for (int row = 0; row < Page.ListBox->count(); ++row) {
      const QLabel* icon = Page.ListBox->itemWidget(Page.ListBox->item(row))->findChild<QLabel*>("commstatus");
      if (!IsShown(icon) || StyleLookup(icon) != style)
        return false;
    }
    return true;
  }
};

TEST_F(ModulesOnline, AnInputsSettingIsWrittenToTheInstallationAndNothingElse) {
  SetRegister(Inputs, 0x1001, 0x24);
  ASSERT_NO_FATAL_FAILURE(OpenOnline());
  EXPECT_TRUE(IsShown(Page.OnlineIconPanel));
  EXPECT_FALSE(OfflineEditing.load());
  EXPECT_FALSE(IsOwnEnabled(Page.AddButton));
  EXPECT_FALSE(IsOwnEnabled(Page.DeleteButton));
  QWidget* item = Page.ListBox->itemWidget(Page.ListBox->item(0));
  EXPECT_TRUE(IsShown(item->findChild<QWidget*>("lightbutton")));
  EXPECT_FALSE(IsShown(item->findChild<QLabel*>("arrow")));
  EXPECT_EQ(ModuleOf(Set, Inputs)->GetViewMask(), TModulesForm::FastPollViewMask);

  SelectModule(Inputs);
  Click(Page.AdvancedButton);
  EXPECT_TRUE(Page.Gi[0].On->isChecked());
  EXPECT_TRUE(Page.Gi[0].Off->isEnabled());
  const auto before = Registers(Inputs);
  const auto othersBefore = Registers(Outputs);
  Page.Gi[0].Off->setChecked(true);
  ASSERT_EQ(Save(), "");

  auto after = Registers(Inputs);
  EXPECT_EQ(after[0x1001], 0x35);
  EXPECT_EQ(after[0x1004], before.at(0x1004) | 0x10);
  EXPECT_EQ(after[0x1007], before.at(0x1007) | 0x10);
  after[0x1001] = before.at(0x1001);
  after[0x1004] = before.at(0x1004);
  after[0x1007] = before.at(0x1007);
  EXPECT_EQ(after, before);
  EXPECT_EQ(Registers(Outputs), othersBefore);
  EXPECT_TRUE(ModuleSets().IsVariablesLoopRunning());
}

TEST_F(ModulesOnline, ASaveWhoseWritesFailedSaysSoAndKeepsTheEdit) {
  ASSERT_NO_FATAL_FAILURE(OpenOnline());
  SelectModule(Inputs);
  Click(Page.AdvancedButton);
  ASSERT_TRUE(Page.Gi[0].On->isChecked());
  const auto before = Registers(Inputs);
  Unplug();
  Page.Gi[0].Off->setChecked(true);
  const std::string box = Save();

  EXPECT_EQ(box.rfind("An error occurred saving device configuration.\nSome settings could not be written to the "
                      "module.\nError: ",
                      0),
            0u)
      << box;
  EXPECT_EQ(box.find("Error: 0000"), std::string::npos) << "the write's result: " << box;
  EXPECT_NE(Page.HintLabel->text().toStdString(), "Module saved");
  // The edit is still there to be saved again, and the installation has its old value.
  EXPECT_TRUE(Page.Gi[0].Off->isChecked());
  EXPECT_TRUE(Page.SaveButton->isEnabled());
  EXPECT_EQ(Registers(Inputs), before);
}

TEST_F(ModulesOnline, SettingsCannotBeChangedWhileTheSetsLastExchangeFailed) {
  ASSERT_NO_FATAL_FAILURE(OpenOnline());
  ModuleOf(Set, Inputs)->SetCommStatus(commstate::Failed);
  SelectModule(Outputs);
  Click(Page.AdvancedButton);
  for (QWidget* control : std::initializer_list<QWidget*>{Page.Gc[0].Open, Page.Gc[0].Activation, Page.Gc[0].Delay,
                                                          Page.Gc[0].Interlocked})
    EXPECT_FALSE(IsOwnEnabled(control)) << control->objectName().toStdString();
  // The activation rule enables the time of an impulsive output; names stay editable.
  EXPECT_TRUE(IsOwnEnabled(Page.Gc[0].Time));
  EXPECT_TRUE(IsOwnEnabled(Page.Gc[0].Name));
  SelectModule(PulseCounter);
  EXPECT_FALSE(IsOwnEnabled(Page.Pc[0].Weight));
  EXPECT_FALSE(IsOwnEnabled(Page.Pc[0].Unit));
}

TEST_F(ModulesOnline, GroupsKeepsTheLoopAndHomeStopsIt) {
  ASSERT_NO_FATAL_FAILURE(OpenOnline());
  Click(Page.ModuleSetsButton);
  EXPECT_EQ(MainForm().CurrentPage(), &ModuleSetsForm());
  EXPECT_TRUE(ModuleSets().IsVariablesLoopRunning());
  Click(ModuleSetsForm().ModulesButton);
  Click(Page.findChild<QPushButton*>("HomeButton"));
  EXPECT_EQ(MainForm().CurrentPage(), &MenuForm());
  EXPECT_FALSE(ModuleSets().IsVariablesLoopRunning());
}

TEST_F(ModulesOnline, TheLedButtonQueuesAToggleForItsModuleOnly) {
  ASSERT_NO_FATAL_FAILURE(OpenOnline());
  auto* light = Page.ListBox->itemWidget(Page.ListBox->item(1))->findChild<TCheckBox*>("lightbutton");
  light->click();
  EXPECT_TRUE(WaitFor([&] { return WithInstallation([](auto& i) { return i.Modules[1].LedOn; }); }));
  EXPECT_TRUE(WaitFor([&] { return light->isChecked(); }));
  EXPECT_FALSE(WithInstallation([](auto& i) { return i.Modules[0].LedOn; }));
}

// The LED button shows the device's LED: a click changes nothing by itself; a request that
// nothing answers leaves the lamp as it was, also once the installation answers again; one
// that the device takes lights it, and one that fails then leaves it lit.
TEST_F(ModulesOnline, TheLedButtonShowsTheDevicesLedNotTheClick) {
  LoadSampleResources();
  global::Preferences().ComPort = Front->SlavePath();
  MainForm().show();
  ASSERT_NO_FATAL_FAILURE(OpenOnline());
  ASSERT_TRUE(WaitFor([] { return !ModuleSets().IsFirstPass(); }));
  ASSERT_TRUE(WaitFor([&] { return EveryIconShows("IconCommunicationOk"); }));
  auto* light = Page.ListBox->itemWidget(Page.ListBox->item(1))->findChild<TCheckBox*>("lightbutton");
  TModule* module = TModulesForm::ItemModule(Page.ListBox->item(1));
  auto ledOn = [&] { return WithInstallation([](auto& i) { return i.Modules[1].LedOn; }); };

  for (const bool lit : {false, true}) {
    SCOPED_TRACE(lit ? "lit" : "dark");
    Front->SetStopped(true);
    Click(light);
    EXPECT_EQ(light->isChecked(), lit) << "the click itself";
    EXPECT_TRUE(WaitFor([&] { return module->GetCommStatus() == commstate::Failed && EveryIconShows("IconCommunicationKo"); }));
    EXPECT_EQ(light->isChecked(), lit);
    Front->SetStopped(false);
    EXPECT_TRUE(WaitFor([&] { return EveryIconShows("IconCommunicationOk"); }));
    EXPECT_EQ(light->isChecked(), lit);
    EXPECT_EQ(ledOn(), lit);
    if (!lit) {
      Click(light);
      EXPECT_TRUE(WaitFor(ledOn));
      EXPECT_TRUE(WaitFor([&] { return light->isChecked(); }));
    }
  }
  ASSERT_TRUE(SaveGrab(MainForm(), "modules-online-led-lit.png"));
}

// A module that refuses a written value is there and talking: the save says so in its own
// words, the module and the link stay shown answering, and the settings stay editable so that
// the user can correct them and save again.
TEST_F(ModulesOnline, ASaveThatTheModuleRefusesKeepsTheSettingsEditable) {
  LoadSampleResources();
  global::Preferences().ComPort = Front->SlavePath();
  MainForm().show();
  ASSERT_NO_FATAL_FAILURE(OpenOnline());
  auto refuse = [&](bool refused) {
    WithInstallation([&](auto& i) {
      for (auto& m : i.Modules)
        if (m.ObjectCode == Inputs)
          m.Map.RefusedWrites = refused ? std::set<uint16_t>{0x1001} : std::set<uint16_t>{};
      return 0;
    });
  };
  const struct {
    const char* Language;
    const char* Box;
  } cases[] = {
      {"en-EN", "An error occurred saving device configuration.\nThe module refused some settings.\nPlease correct "
                "them and save again.\nError: 0303."},
      {"fr-FR", "Une erreur est survenue en enregistrant la configuration du module.\nLe module a refusé certains "
                "réglages.\nVeuillez les corriger et enregistrer à nouveau.\nErreur : 0303."},
      {"it-IT", "Si è verificato un errore salvando la configurazione del modulo.\nIl modulo ha rifiutato alcune "
                "impostazioni.\nCorreggerle e salvare di nuovo.\nErrore: 0303."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Language);
    UiTextHandler().SetLanguage(c.Language, true);
    SelectModule(Outputs);
    SelectModule(Inputs);
    Click(Page.AdvancedButton);
    ASSERT_TRUE(Page.Gi[0].On->isChecked());
    const auto before = Registers(Inputs);
    refuse(true);
    Page.Gi[0].Off->setChecked(true);
    EXPECT_EQ(Save(), c.Box);
    EXPECT_EQ(Registers(Inputs).at(0x1001), before.at(0x1001));
    EXPECT_EQ(Set->GetCommStatus(), commstate::Succeeded);
    EXPECT_FALSE(ModuleSets().IsLinkLost());
    // Shown again, the module's settings can still be changed.
    SelectModule(Outputs);
    SelectModule(Inputs);
    Click(Page.AdvancedButton);
    EXPECT_TRUE(IsOwnEnabled(Page.Gi[0].Off));
    EXPECT_TRUE(WaitFor([&] { return EveryIconShows("IconCommunicationOk"); }));
    EXPECT_EQ(StyleLookup(Page.OnlineIconPanel), "iconOnline");
    // Corrected (here: the module takes the value now), the save goes through.
    refuse(false);
    Page.Gi[0].Off->setChecked(true);
    EXPECT_EQ(Save(), "");
    EXPECT_EQ(Registers(Inputs)[0x1001] & 0x11, 0x11);
    Page.Gi[0].On->setChecked(true);
    ASSERT_EQ(Save(), "");
  }
  UiTextHandler().SetLanguage("en-EN", true);
}

} // namespace

namespace {

TEST_F(ModulesPage, TextsFollowTheLanguage) {
  WriteSettings(platform::TRegistryPart::User, R"({"LanguageId": "it-IT"})");
  LoadSampleResources();
  TModuleSet* set = AddSet(11, "Uno", {Outputs});
  Open(set);
  EXPECT_EQ(Page.findChild<QLabel*>("HeaderTitleLabel")->text(), "Moduli");
  EXPECT_EQ(Page.LeftTitleLabel->text(), "Moduli del gruppo\nUno");
  EXPECT_EQ(Page.SaveButton->text(), "Salva");
  EXPECT_EQ(Page.ModuleSetsButton->text(), "Gruppi");
  EXPECT_EQ(Page.GenericCommandTabControl->tabText(1), "Uscita 2");
  EXPECT_EQ(Page.Gc[1].Activation->itemText(0), "Impulsiva");
  EXPECT_EQ(Page.findChild<QLabel*>("Gc2InterlockedLabel")->text(), "Uscite interbloccate :");
  EXPECT_EQ(Page.LoadSheddingEnableButton->text(), "Fare clic per attivare il distacco carichi");
  EXPECT_EQ(Page.MsNetwork3PhComboBox->itemText(1), "3P + N");
}

} // namespace

namespace {

// What a user of scripts/run does once the installation is read and continued online: the
// modules of a set, an input's active state and the meter's load shedding changed and saved;
// the installation takes them.
TEST_F(ModulesPage, TheDemonstrationInstallationTakesSettingsSavedOnline) {
  UseDemoInstallation();
  Serve();
  TModuleSets& project = ModuleSets();
  TFieldStructure structure;
  ASSERT_EQ(project.GetFieldStructure(structure, global::Preferences().ComPort), 0u);
  project.ImportFieldStructure(structure, false);
  // The links, as Continue reads them.
  TFieldLinkTable links;
  ASSERT_EQ(project.GetFieldLinks(links, global::Preferences().ComPort), 0u);
  project.ImportFieldLinks(links);
  OpenFromModuleSets(1);
  ASSERT_EQ(MainForm().CurrentPage(), &Page);
  TModuleSet* set = Page.ModuleSet;
  TModule* inputs = ModuleOf(set, Inputs);
  ASSERT_NE(inputs, nullptr);
  ASSERT_TRUE(WaitFor([&] {
    return set->GetCommStatus() == commstate::Succeeded && inputs->FindVariable("Options 3")->IsValid();
  }));
  SelectModule(Inputs);
  Click(Page.AdvancedButton);
  ASSERT_TRUE(Page.Gi[1].Off->isEnabled());
  Page.Gi[1].Off->setChecked(true);
  ASSERT_EQ(Save(), "");
  const uint16_t options2 = WithInstallation([](auto& i) {
    for (const auto& m : i.Modules)
      if (m.Id == 0x120003)
        return m.Map.HoldingRegisters.at(0x1004);
    return uint16_t{0};
  });
  EXPECT_EQ(options2 & 0x11, 0x11);

  // The feeders' meter takes load shedding: the section can be changed once the page has read
  // whether it is active; the outputs module's map position, holding no trigger, is tied to it.
  SelectModule(Meter);
  Click(Page.SettingsButton);
  ASSERT_TRUE(IsShown(Page.LoadSheddingLayout));
  ASSERT_TRUE(WaitFor([&] { return IsOwnEnabled(Page.LoadSheddingEnableButton); }));
  Click(Page.LoadSheddingEnableButton);
  Type(Page.LsThresholdTextBox, "40");
  ASSERT_EQ(Save(), "");
  SavePicture("modules-online-load-shedding");
  const auto registers = [&](uint64_t id, uint16_t address) {
    return WithInstallation([&](auto& i) {
      for (const auto& m : i.Modules)
        if (m.Id == id)
          return m.Map.HoldingRegisters.at(address);
      return uint16_t{0};
    });
  };
  EXPECT_EQ(registers(0x120005, 0x500D), 0x502A);
  EXPECT_EQ(registers(0x120005, 0x500F), 40);
  EXPECT_EQ(registers(0x120004, 0x1100), 0x5000);
  EXPECT_TRUE(Page.LoadSheddingActive);
  EXPECT_EQ(Page.LsThresholdTextBox->text(), "40.00");
  EXPECT_TRUE(project.IsVariablesLoopRunning());
}

} // namespace

namespace {

class ModulesOnlineAdapter : public ModulesOnline {
protected:
  void SetUp() override {
    Set = AddSet(1, "Incomer", {0x4109, 0x1302});
    Serve();
  }
};

TEST_F(ModulesOnlineAdapter, TheLedButtonOfAnAdapterAlsoSwitchesItsTripUnitsButton) {
  OpenFromModuleSets(0);
  auto light = [&](int row) {
    return Page.ListBox->itemWidget(Page.ListBox->item(row))->findChild<TCheckBox*>("lightbutton");
  };
  ASSERT_EQ(Page.ListBox->count(), 2);
  ASSERT_EQ(TModulesForm::ItemModule(Page.ListBox->item(0))->GetObjectCode(), 0x4109);
  light(0)->click();
  EXPECT_TRUE(WaitFor([&] { return WithInstallation([](auto& i) { return i.Modules[0].LedOn; }); }));
  EXPECT_TRUE(WaitFor([&] { return light(0)->isChecked() && light(1)->isChecked(); }));
  EXPECT_FALSE(WithInstallation([](auto& i) { return i.Modules[1].LedOn; }));
  // Both show the LED of the module clicked last.
  light(1)->click();
  EXPECT_TRUE(WaitFor([&] { return WithInstallation([](auto& i) { return i.Modules[1].LedOn; }); }));
  light(1)->click();
  EXPECT_TRUE(WaitFor([&] { return !WithInstallation([](auto& i) { return i.Modules[1].LedOn; }); }));
  EXPECT_TRUE(WaitFor([&] { return !light(0)->isChecked() && !light(1)->isChecked(); }));
}

} // namespace

namespace {

class ModulesOnlineMeter : public ModulesOnline {
protected:
  void SetUp() override {
    Set = AddSet(1, "Incomer", {CtMeter, BreakerCommand});
    Serve();
  }
};

TEST_F(ModulesOnlineMeter, AnUnchangedNetworkIsNotWrittenButTheRatioIs) {
  SetRegister(CtMeter, 0x5000, 0x3401);
  SetRegister(CtMeter, 0x5001, 100);
  OpenFromModuleSets(0);
  TModule* meter = ModuleOf(Set, CtMeter);
  ASSERT_TRUE(WaitFor([&] {
    return Set->GetCommStatus() == commstate::Succeeded && meter->FindVariable("Options")->IsValid() &&
           meter->FindVariable("CT Ratio")->IsValid() && ModuleOf(Set, BreakerCommand)->FindVariable("Delay Close")->IsValid();
  }));
  SelectModule(CtMeter);
  EXPECT_EQ(Page.MsNetwork1Ph3PhComboBox->ItemIndex(), 2);
  EXPECT_EQ(Page.MsSupplyComboBox->ItemIndex(), 1);
  EXPECT_EQ(Page.MsCtRatioTextBox->text(), "100");
  Type(Page.MsCtRatioTextBox, "250");
  ASSERT_EQ(Save(), "");
  EXPECT_EQ(Page.LastSaveWrites(), (std::vector<TWrite>{W("CT Ratio", 250)}));
  EXPECT_EQ(Registers(CtMeter)[0x5001], 250);

  // The breaker's delays are written with its times.
  SelectModule(BreakerCommand);
  Page.Bc[1].Delay->setValue(0.5);
  ASSERT_EQ(Save(), "");
  EXPECT_EQ(Page.LastSaveWrites(), (std::vector<TWrite>{R("Time Open", 0), R("Delay Open", 0), R("Time Close", 0),
                                                         R("Delay Close", 0.5)}));
  EXPECT_EQ(Registers(BreakerCommand)[0x4805], 5);
}

// A save that meets a cut link: every module's icon and the header's online dot show the link
// lost within a refresh.
TEST_F(ModulesOnline, AfterASaveMeetsACutLinkEveryModuleAndTheOnlineDotShowIt) {
  ASSERT_NO_FATAL_FAILURE(OpenOnline());
  ASSERT_TRUE(WaitFor([&] { return EveryIconShows("IconCommunicationOk"); }));
  EXPECT_EQ(StyleLookup(Page.OnlineIconPanel), "iconOnline");
  SelectModule(Inputs);
  Click(Page.AdvancedButton);
  ASSERT_TRUE(Page.Gi[0].On->isChecked());
  Unplug();
  Page.Gi[0].Off->setChecked(true);
  EXPECT_NE(Save(), "");
  EXPECT_TRUE(WaitFor([&] { return EveryIconShows("IconCommunicationKo"); }));
  EXPECT_TRUE(WaitFor([&] { return StyleLookup(Page.OnlineIconPanel) == "IconCommunicationKo"; }));
}

// A save that nothing answers, the port still open (a cable pulled on the installation's
// side): the module that did not take its settings, every other module and the online dot
// show the failure within a refresh; once the installation answers again, every icon shows
// it within a pass of the loop, though the page reads once and nothing of it is due.
TEST_F(ModulesOnline, ASaveThatNothingAnswersShowsUntilTheInstallationAnswersAgain) {
  ASSERT_NO_FATAL_FAILURE(OpenOnline());
  ASSERT_TRUE(WaitFor([&] { return EveryIconShows("IconCommunicationOk"); }));
  // The first pass has read everything: nothing is due any more.
  ASSERT_TRUE(WaitFor([] { return !ModuleSets().IsFirstPass(); }));
  SelectModule(Inputs);
  Click(Page.AdvancedButton);
  ASSERT_TRUE(Page.Gi[0].On->isChecked());
  Front->SetStopped(true);
  Page.Gi[0].Off->setChecked(true);
  EXPECT_NE(Save(), "");
  EXPECT_EQ(ModuleOf(Set, Inputs)->GetCommStatus(), commstate::Failed);
  EXPECT_TRUE(WaitFor([&] { return EveryIconShows("IconCommunicationKo"); }));
  EXPECT_TRUE(WaitFor([&] { return StyleLookup(Page.OnlineIconPanel) == "IconCommunicationKo"; }));

  Front->SetStopped(false);
  EXPECT_TRUE(WaitFor([&] { return EveryIconShows("IconCommunicationOk"); }));
  EXPECT_TRUE(WaitFor([&] { return StyleLookup(Page.OnlineIconPanel) == "iconOnline"; }));
  // The save can be made again.
  Page.Gi[0].Off->setChecked(true);
  EXPECT_EQ(Save(), "");
}

} // namespace

namespace {

// Online, a setting the project no longer holds (forgotten as a fresh read begins, and not yet
// read again) shows no value and cannot be changed; a save leaves it as the module holds it.
// Once the loop reads it the page shows it, keeping the edit the user makes meanwhile.
TEST_F(ModulesOnline, ASettingNotKnownWaitsForItsValueAndTheUsersEditStays) {
  LoadSampleResources();
  global::Preferences().ComPort = Front->SlavePath();
  MainForm().show();
  SetRegister(Outputs, 0x1103, 25);
  SetRegister(Outputs, 0x1106, 0x03);
  ASSERT_NO_FATAL_FAILURE(OpenOnline());
  TModule* outputs = ModuleOf(Set, Outputs);
  for (const char* name : {"Delay 1", "Options 2"})
    outputs->FindVariable(name)->SetValid(false);
  SelectModule(Outputs);
  Click(Page.AdvancedButton);
  EXPECT_THAT(ShowingValues(Layout(TModulesForm::OutputsTab)),
              UnorderedElementsAre("Gc1NormalStateOpenRadioButton", "Gc1ActivationComboBox", "Gc1ActivationTimeSpinBox",
                                   "Gc2ActivationTimeSpinBox", "Gc2DelaySpinBox"));
  EXPECT_THAT(Changeable(Layout(TModulesForm::OutputsTab)),
              UnorderedElementsAre("Gc1NormalStateOpenRadioButton", "Gc1NormalStateClosedRadioButton", "Gc1ActivationComboBox",
                          "Gc1ActivationTimeSpinBox", "Gc1InterlockedCheckBox", "Gc2DelaySpinBox"));
  Page.AdvancedTabControlAnimation->setCurrentTime(500);
  SavePicture("modules-not-known-beside-known");
  const auto before = Registers(Outputs);
  Choose(Page.Gc[0].Closed);
  ASSERT_EQ(Save(), "");
  // Output 2's activation is not known: its time is kept in the project only.
  EXPECT_EQ(Page.LastSaveWrites(), (std::vector<TWrite>{W("Options 1", 1), R("Time 1", 0), R("Time 2", 0), R("Delay 2", 0)}));
  auto after = Registers(Outputs);
  EXPECT_EQ(after[0x1101], 1);
  after[0x1101] = before.at(0x1101);
  EXPECT_EQ(after, before);

  // The module read again, output 1's options with it: what the user chose stays.
  Choose(Page.Gc[0].Open);
  for (const auto& variable : outputs->GetVariables())
    variable->ClearReadOnce();
  ASSERT_TRUE(WaitFor([&] { return Page.Gc[1].Closed->isChecked() && IsOwnEnabled(Page.Gc[1].Closed); }));
  EXPECT_EQ(Page.Gc[1].Activation->ItemIndex(), 1);
  EXPECT_EQ(Page.Gc[0].Delay->text(), "2.5");
  EXPECT_TRUE(IsOwnEnabled(Page.Gc[0].Delay));
  EXPECT_TRUE(Page.Gc[0].Open->isChecked()) << "the user's edit";
  EXPECT_TRUE(IsOwnEnabled(Page.SaveButton));
}

// An outputs module holding N.C., maintained and interlocked outputs, and a meter with a CT,
// whose values the page could not read: the link was cut before the variables loop read them.
class ModulesOnlineNotRead : public ModulesOnline {
protected:
  void SetUp() override {
    Set = AddSet(1, "Feeders", {Outputs, CtMeter});
    Serve();
    LoadSampleResources();
    global::Preferences().ComPort = Front->SlavePath();
    MainForm().show();
    for (uint16_t first : {uint16_t{0x1101}, uint16_t{0x1106}}) {
      SetRegister(Outputs, first, 0x0B);
      SetRegister(Outputs, static_cast<uint16_t>(first + 1), 12);
      SetRegister(Outputs, static_cast<uint16_t>(first + 2), 30);
    }
    SetRegister(CtMeter, 0x5000, 0x3401);
    SetRegister(CtMeter, 0x5001, 200);
  }
  void TearDown() override { UiTextHandler().SetLanguage("en-EN", true); }
  // Pictures of the outputs and the meter in each language.
  void Pictures(const std::string& state) {
    for (const char* language : {"en-EN", "fr-FR", "it-IT"}) {
      UiTextHandler().SetLanguage(language, true);
      for (auto [module, name] : {std::pair{Outputs, "outputs"}, std::pair{CtMeter, "meter"}}) {
        SelectModule(module);
        Click(Page.AdvancedButton);
        Page.AdvancedTabControlAnimation->setCurrentTime(500);
        SavePicture("modules-" + state + "-" + name + "-" + language);
      }
      Click(Page.SettingsButton);
      SavePicture("modules-" + state + "-loadshedding-" + language);
    }
    UiTextHandler().SetLanguage("en-EN", true);
  }
};

TEST_F(ModulesOnlineNotRead, SettingsShowNothingUntilReadAndASaveWritesNoneOfThemMeanwhile) {
  const auto outputsBefore = Registers(Outputs);
  const auto meterBefore = Registers(CtMeter);
  Front->SetStopped(true);
  OpenFromModuleSets(0);
  ASSERT_EQ(MainForm().CurrentPage(), &Page);
  ASSERT_TRUE(WaitFor([&] { return EveryIconShows("IconCommunicationKo"); }));
  for (auto [module, tab] : {std::pair{Outputs, int{TModulesForm::OutputsTab}}, std::pair{CtMeter, int{TModulesForm::MeterTab}}}) {
    SCOPED_TRACE(tab);
    SelectModule(module);
    Click(Page.AdvancedButton);
    EXPECT_THAT(ShowingValues(Layout(tab)), testing::IsEmpty());
    EXPECT_THAT(Changeable(Layout(tab)), testing::IsEmpty());
  }
  Click(Page.SettingsButton);
  EXPECT_FALSE(IsShown(Page.LoadSheddingDataLayout));
  EXPECT_FALSE(IsOwnEnabled(Page.LoadSheddingEnableButton));
  Pictures("not-read");

  // Output 1 renamed and saved: its name, and nothing of what the page did not read.
  SelectModule(Outputs);
  Click(Page.AdvancedButton);
  Type(Page.Gc[0].Name, "Pump");
  ASSERT_EQ(Save(), "");
  EXPECT_THAT(Page.LastSaveWrites(), testing::IsEmpty());
  EXPECT_EQ(ModuleOf(Set, Outputs)->GetTag("Output 1 Tag"), "Pump");

  // The link comes back while output 2 is being renamed: the values read are shown, the name
  // typed stays.
  Page.GenericCommandTabControl->SetItemIndex(1);
  Page.Gc[1].Name->setFocus();
  Page.Gc[1].Name->selectAll();
  QTest::keyClicks(Page.Gc[1].Name, "Fan");
  Front->SetStopped(false);
  ASSERT_TRUE(WaitFor([&] { return Page.Gc[0].Closed->isChecked() && IsOwnEnabled(Page.Gc[0].Closed); }));
  for (const TModulesForm::TOutputControls& c : Page.Gc) {
    EXPECT_TRUE(c.Closed->isChecked());
    EXPECT_EQ(c.Activation->ItemIndex(), 1);
    EXPECT_TRUE(c.Interlocked->isChecked());
    EXPECT_EQ(c.Time->text(), "1.2");
    EXPECT_EQ(c.Delay->text(), "3.0");
  }
  // A maintained output's activation time is not taken.
  EXPECT_THAT(Changeable(Layout(TModulesForm::OutputsTab)),
              UnorderedElementsAre("Gc1NormalStateOpenRadioButton", "Gc1NormalStateClosedRadioButton", "Gc1ActivationComboBox",
                          "Gc1DelaySpinBox", "Gc1InterlockedCheckBox", "Gc2NormalStateOpenRadioButton",
                          "Gc2NormalStateClosedRadioButton", "Gc2ActivationComboBox", "Gc2DelaySpinBox",
                          "Gc2InterlockedCheckBox"));
  EXPECT_EQ(Page.Gc[1].Name->text(), "Fan");
  EXPECT_TRUE(IsOwnEnabled(Page.SaveButton));
  EXPECT_EQ(Registers(Outputs), outputsBefore);

  // Read whole, the module saves every setting as the page shows it; the installation keeps
  // what it held.
  ASSERT_EQ(Save(), "");
  EXPECT_EQ(Page.LastSaveWrites(), (std::vector<TWrite>{W("Options 1", 0x0B), R("Time 1", 1.2), R("Delay 1", 3),
                                                         W("Options 2", 0x0B), R("Time 2", 1.2), R("Delay 2", 3)}));
  EXPECT_EQ(ModuleOf(Set, Outputs)->GetTag("Output 2 Tag"), "Fan");
  EXPECT_EQ(Registers(Outputs), outputsBefore);

  SelectModule(CtMeter);
  ASSERT_TRUE(WaitFor([&] { return Page.MsNetwork1Ph3PhComboBox->ItemIndex() == 2; }));
  EXPECT_EQ(Page.MsSupplyComboBox->ItemIndex(), 1);
  EXPECT_EQ(Page.MsCtRatioTextBox->text(), "200");
  EXPECT_TRUE(IsOwnEnabled(Page.MsSupplyComboBox));
  EXPECT_TRUE(IsOwnEnabled(Page.LoadSheddingEnableButton));
  EXPECT_EQ(Registers(CtMeter), meterBefore);
  Pictures("read");
}

// Every kind of module the page edits, online against the simulated installation.
class ModulesOnlineKinds : public ModulesOnline {
protected:
  void SetUp() override {
    Set = AddSet(1, "Incomer", {Inputs, Outputs, BreakerCommand, Contactor, PulseCounter, Meter});
    AddSet(2, "Feeders", {CtMeter, ContactorCommand});
    Serve();
  }
  // The page left for the menu (which stops the loop), what the project held of the set's
  // values forgotten, and the set opened online again, its settings read anew.
  void FreshRead(int row) {
    if (MainForm().CurrentPage() == &Page)
      Click(Page.findChild<QPushButton*>("HomeButton"));
    TModuleSet* set = ModuleSets().GetSets()[static_cast<size_t>(row)].get();
    for (const auto& module : set->GetModules())
      for (const auto& variable : module->GetVariables()) {
        variable->SetValid(false);
        variable->ClearReadOnce();
        if (variable->GetDefinition().Format == varformat::Real)
          variable->SetReal(-77);
        else if (variable->GetDefinition().Format != varformat::Bit)
          variable->SetInteger(0x7777);
      }
    OpenFromModuleSets(row);
    ASSERT_EQ(MainForm().CurrentPage(), &Page);
    ASSERT_TRUE(WaitFor([&] {
      for (const auto& module : set->GetModules())
        for (const auto& variable : module->GetVariables())
          if ((variable->GetDefinition().ViewMask & TModulesForm::FastPollViewMask) != 0 && !variable->IsReadOnce())
            return false;
      return set->GetCommStatus() == commstate::Succeeded;
    }));
  }
  std::string NetworkInReport(uint32_t objectCode) {
    for (const auto& set : ModuleSets().GetSets())
      if (TModule* module = ModuleOf(set.get(), objectCode))
        return NetworkConfigurationText(module->FindVariable("Options")->GetUnsigned(TVariable::AllBits));
    return "";
  }
};

// A register of a module's device.
struct TRegister {
  uint32_t Module;
  uint16_t Address;
  uint16_t Value;
};

// What is typed and chosen is in the installation's registers after the save (a write of some
// bits keeps the device's others, also those it changed since the page read them; the outputs
// module's map position read holding no trigger is taken by load shedding), and the page shows
// it when it shows the module again after the save and after a fresh read; the report reads
// the meters' networks the same.
TEST_F(ModulesOnlineKinds, EachKindSavedOnlineReadsBackAsSaved) {
  struct TCase {
    const char* Kind;
    int Row;
    uint32_t Module;
    std::vector<TRegister> Before;
    std::function<void()> Edit;
    std::vector<TRegister> After;
    std::function<void()> Shows;
  } cases[] = {
      {"inputs", 0, Inputs, {{Inputs, 0x1001, 0x24}, {Inputs, 0x1004, 0x2E}, {Inputs, 0x1007, 0x00}},
       [&] {
         Page.Gi[0].Off->setChecked(true);
         // The device sets bits of input 3 after the page read them.
         SetRegister(Inputs, 0x1007, 0x0B);
         Page.Gi[2].On->setChecked(true);
       },
       {{Inputs, 0x1001, 0x35}, {Inputs, 0x1004, 0x3E}, {Inputs, 0x1007, 0x1A}},
       [&] {
         EXPECT_TRUE(Page.Gi[0].Off->isChecked());
         EXPECT_TRUE(Page.Gi[1].On->isChecked());
         EXPECT_TRUE(Page.Gi[2].On->isChecked());
       }},
      {"outputs", 0, Outputs, {{Outputs, 0x1101, 0}, {Outputs, 0x1102, 10}, {Outputs, 0x1106, 0x41}},
       [&] {
         Page.Gc[0].Closed->setChecked(true);
         Page.Gc[0].Activation->SetItemIndex(1);
         Page.Gc[0].Delay->setValue(2.5);
         Page.Gc[1].Time->setValue(3.2);
         Page.Gc[1].Open->setChecked(true);
         // What the project held of output 2's options is gone since the page showed them:
         // the parts the page shows are written, over the module's other bits.
         ModuleOf(Set, Outputs)->FindVariable("Options 2")->SetValid(false);
       },
       // A maintained output's activation time is not written.
       {{Outputs, 0x1101, 3}, {Outputs, 0x1102, 10}, {Outputs, 0x1103, 25}, {Outputs, 0x1106, 0x40}, {Outputs, 0x1107, 32}},
       [&] {
         EXPECT_TRUE(Page.Gc[0].Closed->isChecked());
         EXPECT_EQ(Page.Gc[0].Activation->ItemIndex(), 1);
         EXPECT_DOUBLE_EQ(Page.Gc[0].Delay->value(), 2.5);
         EXPECT_TRUE(Page.Gc[1].Open->isChecked());
         EXPECT_DOUBLE_EQ(Page.Gc[1].Time->value(), 3.2);
       }},
      {"breaker command", 0, BreakerCommand, {},
       [&] {
         Page.Bc[0].Time->setValue(1.5);
         Page.Bc[1].Delay->setValue(0.3);
       },
       {{BreakerCommand, 0x4801, 15}, {BreakerCommand, 0x4805, 3}},
       [&] {
         EXPECT_DOUBLE_EQ(Page.Bc[0].Time->value(), 1.5);
         EXPECT_DOUBLE_EQ(Page.Bc[1].Delay->value(), 0.3);
       }},
      {"contactor and its contacts", 0, Contactor, {{Contactor, 0x4100, 0}},
       [&] {
         Page.Ccs.Time->setValue(2);
         Click(Page.CcsContactAddButton);
         Click(Page.CcsContactAddButton);
         Page.CcsContact[1].Closed->setChecked(true);
       },
       {{Contactor, 0x4901, 20}, {Contactor, 0x4100, 2}, {Contactor, 0x4101, 0}, {Contactor, 0x4102, 1}},
       [&] {
         EXPECT_DOUBLE_EQ(Page.Ccs.Time->value(), 2);
         EXPECT_EQ(Page.ContactsInUse, 2);
         EXPECT_TRUE(Page.CcsContact[1].Closed->isChecked());
       }},
      {"contactor command", 1, ContactorCommand, {}, [&] { Page.Ccs.Delay->setValue(1.5); },
       {{ContactorCommand, 0x4902, 15}}, [&] { EXPECT_DOUBLE_EQ(Page.Ccs.Delay->value(), 1.5); }},
      {"pulse counters", 0, PulseCounter, {},
       [&] {
         Type(Page.Pc[0].Weight, "2.5");
         Page.Pc[0].Unit->SetItemIndex(1);
         Type(Page.Pc[2].Weight, "0.5");
       },
       {{PulseCounter, 0x7400, 1}, {PulseCounter, 0x7401, 250}, {PulseCounter, 0x7409, 50}},
       [&] {
         EXPECT_EQ(Page.Pc[0].Weight->text(), "2.50");
         EXPECT_EQ(Page.Pc[0].Unit->ItemIndex(), 1);
         EXPECT_EQ(Page.Pc[2].Weight->text(), "0.50");
       }},
      {"meter network and supply", 0, Meter, {{Meter, 0x5000, 0x3300}},
       [&] {
         Page.MsNetwork3PhComboBox->SetItemIndex(1);
         Page.MsSupplyComboBox->SetItemIndex(1);
       },
       {{Meter, 0x5000, 0x3401}},
       [&] {
         EXPECT_EQ(Page.MsNetwork3PhComboBox->ItemIndex(), 1);
         EXPECT_EQ(Page.MsSupplyComboBox->ItemIndex(), 1);
         EXPECT_EQ(NetworkInReport(Meter), "3N3E");
       }},
      {"meter with CT ratio", 1, CtMeter, {{CtMeter, 0x5000, 0x3300}, {CtMeter, 0x5001, 50}},
       [&] {
         Type(Page.MsCtRatioTextBox, "250");
         Page.MsNetwork1Ph3PhComboBox->SetItemIndex(0);
       },
       {{CtMeter, 0x5000, 0x1100}, {CtMeter, 0x5001, 250}},
       [&] {
         EXPECT_EQ(Page.MsCtRatioTextBox->text(), "250");
         EXPECT_EQ(Page.MsNetwork1Ph3PhComboBox->ItemIndex(), 0);
         EXPECT_EQ(NetworkInReport(CtMeter), "1N1E");
       }},
      // The outputs module's map position holds "none", which never reads as valid.
      {"load shedding activated", 0, Meter, {{Meter, 0x5009, 2}, {Meter, 0x500D, 0x8000}, {Outputs, 0x1100, 0x8000}},
       [&] {
         Click(Page.SettingsButton);
         Click(Page.LoadSheddingEnableButton);
         Type(Page.LsThresholdTextBox, "12.5");
         Page.LsHysteresisSpinBox->setValue(7.5);
         // Whole seconds in the meter.
         Page.LsDelaySpinBox->setValue(2.4);
       },
       {{Meter, 0x500D, 0x502A}, {Outputs, 0x1100, 0x5000}, {Meter, 0x500E, 0}, {Meter, 0x500F, 25},
        {Meter, 0x5010, 2}, {Meter, 0x5011, 75}, {Meter, 0x5012, 2}},
       [&] {
         EXPECT_TRUE(Page.LoadSheddingActive);
         EXPECT_TRUE(IsShown(Page.LoadSheddingDataLayout));
         EXPECT_EQ(Page.LsThresholdTextBox->text(), "12.50");
         EXPECT_DOUBLE_EQ(Page.LsHysteresisSpinBox->value(), 7.5);
         EXPECT_DOUBLE_EQ(Page.LsDelaySpinBox->value(), 2);
       }},
      {"load shedding deactivated", 0, Meter, {{Meter, 0x500D, 0x502A}, {Outputs, 0x1100, 0x5000}},
       [&] {
         Click(Page.SettingsButton);
         ASSERT_TRUE(IsShown(Page.LoadSheddingDataLayout));
         Click(Page.LoadSheddingEnableButton);
       },
       {{Meter, 0x500D, 0x8000}, {Outputs, 0x1100, 0x8000}},
       [&] {
         EXPECT_FALSE(Page.LoadSheddingActive);
         EXPECT_FALSE(IsShown(Page.LoadSheddingDataLayout));
         EXPECT_EQ(Page.LsThresholdTextBox->text(), "25.00");
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Kind);
    for (const TRegister& r : c.Before)
      SetRegister(r.Module, r.Address, r.Value);
    ASSERT_NO_FATAL_FAILURE(FreshRead(c.Row));
    SelectModule(c.Module);
    if (IsShown(Page.AdvancedButton))
      Click(Page.AdvancedButton);
    c.Edit();
    ASSERT_EQ(Save(), "");
    EXPECT_EQ(Page.HintLabel->text(), "Module saved");
    for (const TRegister& r : c.After)
      EXPECT_EQ(Registers(r.Module)[r.Address], r.Value) << std::hex << r.Module << " " << r.Address;
    {
      SCOPED_TRACE("shown again after the save");
      c.Shows();
    }
    ASSERT_NO_FATAL_FAILURE(FreshRead(c.Row));
    SelectModule(c.Module);
    {
      SCOPED_TRACE("shown after a fresh read");
      c.Shows();
    }
  }
}

// Hiding an active load shedding clears what it set: output 1's map position while it holds
// the meter's power; one that the loop has read holding a link's trigger since keeps it.
TEST_F(ModulesOnlineKinds, DeactivatingLoadSheddingClearsOnlyWhatItSet) {
  const struct {
    const char* Name;
    uint16_t MapAtSave;
    uint16_t MapAfter;
  } cases[] = {{"load shedding's", 0x5000, 0x8000}, {"a link's trigger", 0x1001, 0x1001}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    SetRegister(Meter, 0x500D, 0x502A);
    SetRegister(Outputs, 0x1100, 0x5000);
    ASSERT_NO_FATAL_FAILURE(FreshRead(0));
    SelectModule(Meter);
    Click(Page.SettingsButton);
    ASSERT_TRUE(Page.LoadSheddingActive);
    SetRegister(Outputs, 0x1100, c.MapAtSave);
    TModule* outputs = ModuleOf(Set, Outputs);
    for (const auto& variable : outputs->GetVariables())
      variable->ClearReadOnce();
    const TVariable* map = outputs->FindVariable("Map position 1");
    ASSERT_TRUE(WaitFor([&] { return map->IsReadOnce() && map->GetUnsigned(TVariable::AllBits) == c.MapAtSave; }));
    Click(Page.LoadSheddingEnableButton);
    ASSERT_EQ(Save(), "");
    EXPECT_EQ(Registers(Meter)[0x500D], 0x8000);
    EXPECT_EQ(Registers(Outputs)[0x1100], c.MapAfter);
  }
}

// The link cut in the middle of deactivating load shedding: the error says the write's result,
// the edit stays, and saving again makes the same writes.
TEST_F(ModulesOnlineKinds, ALoadSheddingSaveWithTheLinkCutKeepsTheEdit) {
  SetRegister(Meter, 0x500D, 0x502A);
  SetRegister(Outputs, 0x1100, 0x5000);
  ASSERT_NO_FATAL_FAILURE(FreshRead(0));
  SelectModule(Meter);
  ASSERT_TRUE(Page.LoadSheddingActive);
  Click(Page.LoadSheddingEnableButton);
  Unplug();
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    const std::string box = Save();
    EXPECT_EQ(box.rfind("An error occurred saving device configuration.\nSome settings could not be written", 0), 0u)
        << box;
    EXPECT_EQ(box.find("Error: 0000"), std::string::npos) << box;
    EXPECT_EQ(Page.LastSaveWrites(), (std::vector<TWrite>{W("Measure Ev1", 0x8000), W("Map position 1", 0x8000)}));
    EXPECT_FALSE(IsShown(Page.LoadSheddingDataLayout));
    EXPECT_TRUE(Page.LoadSheddingActive);
    EXPECT_TRUE(IsOwnEnabled(Page.SaveButton));
  }
  EXPECT_EQ(Registers(Meter)[0x500D], 0x502A);
  EXPECT_EQ(Registers(Outputs)[0x1100], 0x5000);
}

} // namespace

namespace {

// The feeders' set online, read whole: its modules' values and the interface's link table, with
// the links that the test programs. The registers are compared with what they held before.
class ModulesLoadSheddingBesideLinks : public ModulesOnline {
protected:
  using TRegisters = std::map<uint32_t, std::map<uint16_t, uint16_t>>;

  // Each test builds its own set.
  void SetUp() override {}

  // The project's module of the object code, in whichever set.
  static TModule* AnyModuleOf(uint32_t objectCode) {
    for (const auto& set : ModuleSets().GetSets())
      if (TModule* module = ModuleOf(set.get(), objectCode))
        return module;
    return nullptr;
  }
  // Programs the links (trigger and action object codes) and reads the installation with them,
  // as the module list's Continue or the links page does.
  void ReadWithLinks(const std::vector<std::pair<uint32_t, uint32_t>>& links) {
    Serve();
    LoadSampleResources();
    global::Preferences().ComPort = Front->SlavePath();
    MainForm().show();
    TModuleSets& project = ModuleSets();
    for (auto [trigger, action] : links)
      ASSERT_EQ(project.LinkModules(AnyModuleOf(trigger), AnyModuleOf(action), TModuleSets::lmLink, Front->SlavePath()),
                0u);
    TFieldLinkTable table;
    ASSERT_EQ(project.GetFieldLinks(table, Front->SlavePath()), 0u);
    OpenFromModuleSets(0);
    ASSERT_EQ(MainForm().CurrentPage(), &Page);
    TModule* outputs = ModuleOf(Set, Outputs);
    ASSERT_TRUE(WaitFor([&] {
      return outputs->FindVariable("Map position 1")->IsKnown() && outputs->FindVariable("Map position 2")->IsKnown() &&
             ModuleOf(Set, Meter)->FindVariable("Measure Ev1")->IsKnown() &&
             ModuleOf(Set, Inputs)->FindVariable("Options 2")->IsValid();
    }));
    project.ImportFieldLinks(table);
    ASSERT_EQ(project.GetLinks().size(), links.size());
    Before = AllRegisters();
  }
  // The "Feeders" set whose outputs module's output 1 follows the meter's power event, linked,
  // as load shedding writes it; output 2 follows nothing.
  void HoldLoadSheddingOnFeeders() {
    Set = AddSet(1, "Feeders", {Inputs, Outputs, Meter});
    SetRegister(Outputs, 0x1100, 0x5000);
    SetRegister(Outputs, 0x1105, 0x8000);
    SetRegister(Meter, 0x500D, 0x502A);
    SetRegister(Meter, 0x5012, 0x02);
  }
  // The meter's settings tab, shown anew.
  void ShowMeter() {
    SelectModule(Inputs);
    SelectModule(Meter);
    Click(Page.SettingsButton);
    ASSERT_TRUE(IsShown(Page.LoadSheddingLayout));
  }
  // Activates load shedding with a threshold of 40 kW (the save still to press).
  void Activate() {
    ASSERT_TRUE(IsOwnEnabled(Page.LoadSheddingEnableButton));
    ASSERT_FALSE(IsShown(Page.LoadSheddingDataLayout));
    Click(Page.LoadSheddingEnableButton);
    Type(Page.LsThresholdTextBox, "40");
  }
  void TearDown() override { UiTextHandler().SetLanguage("en-EN", true); }

  TRegisters AllRegisters() {
    return WithInstallation([](auto& i) {
      TRegisters all;
      for (const auto& m : i.Modules)
        all[m.ObjectCode] = m.Map.HoldingRegisters;
      return all;
    });
  }
  // The registers that changed since the link was set up: module, address and value now.
  std::vector<TRegister> Changed() {
    std::vector<TRegister> changed;
    for (const auto& [module, registers] : AllRegisters())
      for (const auto& [address, value] : registers)
        if (Before.at(module).at(address) != value)
          changed.push_back({module, address, value});
    return changed;
  }
  std::vector<fieldsim::TSimLink> SimLinks() {
    return WithInstallation([](auto& i) { return i.Interface.Links; });
  }
  // The question as it stands over the page, saved as a picture.
  void QuestionPicture(const std::string& text, const std::string& language) {
    ExpectMessageWhole(text, "modules-loadshedding-takes-link-" + language + ".png");
  }

  TRegisters Before;
};

// Input 2 of the feeders' input module drives output 1 of their output module: the output's
// "Map position 1" holds the input's register, the interface's link table pairs the two
// modules, and the project holds the link as the links page imports it. The meter beside them
// is given load shedding, which takes output 1: Save asks first.
class ModulesLoadSheddingOverALink : public ModulesLoadSheddingBesideLinks {
protected:
  void SetUp() override {
    Set = AddSet(1, "Feeders", {Inputs, Outputs, Meter});
    SetRegister(Outputs, 0x1100, 0x1001);
    SetRegister(Outputs, 0x1105, 0x8000);
    SetRegister(Inputs, 0x1004, 0x30);
    SetRegister(Meter, 0x500D, 0x8000);
    ASSERT_NO_FATAL_FAILURE(ReadWithLinks({{Inputs, Outputs}}));
    ASSERT_EQ(ModuleSets().GetLinks()[0]->ActionIndex, 1);
    ASSERT_NO_FATAL_FAILURE(ShowMeter());
    ASSERT_NO_FATAL_FAILURE(Activate());
  }
};

bool operator==(const TRegister& a, const TRegister& b) {
  return a.Module == b.Module && a.Address == b.Address && a.Value == b.Value;
}

void PrintTo(const TRegister& r, std::ostream* out) {
  *out << std::hex << r.Module << ":" << r.Address << "=" << r.Value << std::dec;
}

// Answered No, in each language: nothing is written, the link stays everywhere and the edit
// stays to be saved.
TEST_F(ModulesLoadSheddingOverALink, AnsweredNoNothingIsWritten) {
  const auto links = SimLinks();
  ASSERT_EQ(links.size(), 1u);
  const struct {
    const char* Language;
    const char* Question;
  } cases[] = {
      {"en-EN", "Load shedding takes the output module (output 1) and the event of this meter, which these links "
                "use:\n\u2022 Feeders: Input module \u2192 Feeders: Output module (Input 2 \u2192 Output 1)\nThe links are deleted. Delete them "
                "and save?"},
      {"fr-FR", "Le délestage prend le module de sorties (sortie 1) et l’événement de ce compteur, qu’utilisent ces "
                "liaisons :\n\u2022 Feeders: Module d'entrées \u2192 Feeders: Module de sorties (Input 2 \u2192 Output 1)\nLes liaisons sont "
                "supprimées. Les supprimer et enregistrer ?"},
      {"it-IT", "Il distacco carichi prende il modulo uscite (uscita 1) e l'evento di questo contatore, usati da questi "
                "collegamenti:\n\u2022 Feeders: Modulo ingressi \u2192 Feeders: Modulo uscite (Input 2 \u2192 Output 1)\nI collegamenti vengono "
                "eliminati. Eliminarli e salvare?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Language);
    UiTextHandler().SetLanguage(c.Language, true);
    ResetMessageBoxes();
    TMessageBox::SetNextAnswer(mrNo);
    Click(Page.SaveButton);
    EXPECT_THAT(Boxes(), ElementsAre(c.Question));
    EXPECT_THAT(Changed(), testing::IsEmpty());
    EXPECT_EQ(SimLinks(), links);
    EXPECT_EQ(ModuleSets().GetLinks().size(), 1u);
    EXPECT_TRUE(IsShown(Page.LoadSheddingDataLayout));
    EXPECT_TRUE(IsOwnEnabled(Page.SaveButton));
    ASSERT_NO_FATAL_FAILURE(QuestionPicture(c.Question, c.Language));
  }
}

// The installation's links are not known (their read failed): the page claims neither output 1
// nor the event. A save of what was being activated is refused with the reason; shown again,
// the section says so and offers nothing; nothing is written, in each language.
TEST_F(ModulesLoadSheddingOverALink, WithTheLinksNotKnownLoadSheddingIsNotOffered) {
  ModuleSets().FieldLinksReadable = false;
  ModuleSets().ImportFieldLinks(TFieldLinkTable());
  const auto links = SimLinks();
  const struct {
    const char* Language;
    const char* Message;
  } cases[] = {
      {"en-EN", "The installation's links were not read: output 1 and the meter's event may belong to a link. Load "
                "shedding is offered once the links are read (Push and link)."},
      {"fr-FR", "Les liaisons de l’installation n’ont pas été lues : la sortie 1 et l’événement du compteur peuvent "
                "appartenir à une liaison. Le délestage est proposé une fois les liaisons lues (Push and link)."},
      {"it-IT", "I collegamenti dell'impianto non sono stati letti: l'uscita 1 e l'evento del contatore possono "
                "appartenere a un collegamento. Il distacco carichi è proposto una volta letti i collegamenti (Push and "
                "link)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Language);
    UiTextHandler().SetLanguage(c.Language, true);
    const TBoxMark mark = BoxMark();
    Click(Page.SaveButton);
    EXPECT_THAT(BoxesSince(mark), ElementsAre(c.Message));
    EXPECT_THAT(Changed(), testing::IsEmpty());
    EXPECT_EQ(SimLinks(), links);
    EXPECT_TRUE(IsOwnEnabled(Page.SaveButton));
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Language);
    UiTextHandler().SetLanguage(c.Language, true);
    Open(Set, true);
    ASSERT_NO_FATAL_FAILURE(ShowMeter());
    EXPECT_TRUE(IsShown(Page.LsLinksUnknownLabel));
    EXPECT_EQ(Page.LsLinksUnknownLabel->text().toStdString(), c.Message);
    EXPECT_FALSE(IsShown(Page.LoadSheddingDataLayout));
    EXPECT_FALSE(IsOwnEnabled(Page.LoadSheddingEnableButton));
    SavePicture(std::string("modules-loadshedding-links-unknown-") + c.Language);
  }
  EXPECT_THAT(Changed(), testing::IsEmpty());
}

// Answered Yes: the link is removed as the links page removes it (out of the output and the
// input, out of the interface's link table and the project), then load shedding is saved; the
// links page, reading the interface again, lists no link.
TEST_F(ModulesLoadSheddingOverALink, AnsweredYesTheLinkGoesAndLoadSheddingIsSaved) {
  ResetMessageBoxes();
  TMessageBox::SetNextAnswer(mrYes);
  Click(Page.SaveButton);
  EXPECT_EQ(Boxes().size(), 1u);
  EXPECT_THAT(Unanswered, testing::IsEmpty());
  EXPECT_EQ(Page.HintLabel->text(), "Module saved");
  EXPECT_THAT(SimLinks(), testing::IsEmpty());
  EXPECT_TRUE(ModuleSets().GetLinks().empty());
  // The input no longer triggers; the output's map position takes the meter's power.
  EXPECT_THAT(Changed(), UnorderedElementsAre(TRegister{Inputs, 0x1004, 0x10}, TRegister{Outputs, 0x1100, 0x5000},
                                              TRegister{Meter, 0x500D, 0x502A}, TRegister{Meter, 0x500F, 40},
                                              TRegister{Meter, 0x5010, 1}, TRegister{Meter, 0x5011, 50},
                                              TRegister{Meter, 0x5012, 2}));
  EXPECT_TRUE(Page.LoadSheddingActive);

  Click(Page.findChild<QPushButton*>("HomeButton"));
  LinksForm().SetOnline(true);
  MainForm().ShowPage(LinksForm().Scene());
  EXPECT_EQ(LinksForm().ListBox->count(), 0);
}

// The meter's own event drives the feeders' outputs through a link the project lists, on output 1
// or on output 2 (V1 above 230 V, with an alarm): the page does not take the event for load
// shedding, and activating load shedding asks first. No writes nothing; Yes removes the link
// (from the modules, the interface and the project), then writes load shedding.
class ModulesLoadSheddingOverTheEventsLink : public ModulesLoadSheddingBesideLinks,
                                             public testing::WithParamInterface<int> {
protected:
  // The link on the output, read with the installation, and the meter's settings shown.
  void ReadTheEventsLink(int output) {
    const uint16_t driven = output == 1 ? 0x1100 : 0x1105, other = output == 1 ? 0x1105 : 0x1100;
    Set = AddSet(1, "Feeders", {Inputs, Outputs, Meter});
    const auto v1 = static_cast<uint16_t>(ModuleOf(Set, Meter)->FindVariable("V1")->GetDefinition().Register);
    for (auto [address, value] : std::map<uint16_t, uint16_t>{{0x500D, v1}, {0x500F, 230}, {0x5012, 0x03}})
      SetRegister(Meter, address, value);
    SetRegister(Outputs, driven, 0x5000);
    SetRegister(Outputs, other, 0x8000);
    ASSERT_NO_FATAL_FAILURE(ReadWithLinks({{Meter, Outputs}}));
    ASSERT_EQ(ModuleSets().GetLinks()[0]->ActionIndex, output);
    ASSERT_NO_FATAL_FAILURE(ShowMeter());
  }
};

TEST_P(ModulesLoadSheddingOverTheEventsLink, IsNotShownAsLoadSheddingAndIsTakenOnlyOnYes) {
  const int output = GetParam();
  ASSERT_NO_FATAL_FAILURE(ReadTheEventsLink(output));
  EXPECT_FALSE(IsShown(Page.LoadSheddingDataLayout));
  EXPECT_FALSE(Page.LoadSheddingActive);
  ASSERT_NO_FATAL_FAILURE(Activate());

  ResetMessageBoxes();
  TMessageBox::SetNextAnswer(mrNo);
  Click(Page.SaveButton);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_THAT(Boxes()[0], testing::HasSubstr("\u2022 Feeders: " + ModelName(Meter) + " \u2192 Feeders: Output module"));
  EXPECT_THAT(Changed(), testing::IsEmpty());
  EXPECT_EQ(SimLinks().size(), 1u);
  EXPECT_EQ(ModuleSets().GetLinks().size(), 1u);
  EXPECT_TRUE(IsOwnEnabled(Page.SaveButton));

  TMessageBox::SetNextAnswer(mrYes);
  Click(Page.SaveButton);
  EXPECT_EQ(Page.HintLabel->text(), "Module saved");
  EXPECT_THAT(SimLinks(), testing::IsEmpty());
  EXPECT_TRUE(ModuleSets().GetLinks().empty());
  std::vector<TRegister> expected = {{Meter, 0x500D, 0x502A}, {Meter, 0x500F, 40}, {Meter, 0x5010, 1},
                                     {Meter, 0x5011, 50},     {Meter, 0x5012, 2}};
  if (output == 2)
    expected.insert(expected.end(), {TRegister{Outputs, 0x1100, 0x5000}, TRegister{Outputs, 0x1105, 0x8000}});
  EXPECT_THAT(Changed(), testing::UnorderedElementsAreArray(expected));
  EXPECT_TRUE(Page.LoadSheddingActive);
  EXPECT_THAT(Unanswered, testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Outputs, ModulesLoadSheddingOverTheEventsLink, testing::Values(1, 2));

// Yes, but the removal of the link does not complete: the link is cut while its registers are
// cleared, or the interface refuses the unlink once they are. The page says so and writes no
// load shedding; the link stays in the project, so that the next Save, the link back, asks
// again before it takes anything, and its Yes removes the link and saves load shedding.
TEST_F(ModulesLoadSheddingOverTheEventsLink, ARemovalThatDidNotCompleteIsAskedAgain) {
  ASSERT_NO_FATAL_FAILURE(ReadTheEventsLink(1));
  ASSERT_NO_FATAL_FAILURE(Activate());
  const auto links = SimLinks();
  const std::vector<TRegister> cleared = {{Meter, 0x5012, 0x00}, {Outputs, 0x1100, 0x8000}};
  const struct {
    const char* Name;
    std::function<void()> Cut, Restore;
    std::vector<TRegister> Changed;
  } cases[] = {
      {"the link cut", [&] { Front->SetStopped(true); }, [&] { Front->SetStopped(false); }, {}},
      {"the unlink refused",
       [&] { WithInstallation([](auto& i) { return i.Interface.RefusedLinkRequests = 3; }); },
       [&] { WithInstallation([](auto& i) { return i.Interface.RefusedLinkRequests = 0; }); }, cleared},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ResetMessageBoxes();
    const TBoxMark failed = BoxMark();
    TMessageBox::SetNextAnswer(mrYes);
    c.Cut();
    Click(Page.SaveButton);
    c.Restore();
    ASSERT_EQ(BoxesSince(failed).size(), 2u);
    EXPECT_THAT(BoxesSince(failed)[1], testing::StartsWith("Unable to delete modules link.\nError: "));
    EXPECT_THAT(Changed(), testing::UnorderedElementsAreArray(c.Changed));
    EXPECT_EQ(SimLinks(), links);
    EXPECT_EQ(ModuleSets().GetLinks().size(), 1u);
    EXPECT_FALSE(Page.LoadSheddingActive);
    EXPECT_TRUE(IsOwnEnabled(Page.SaveButton));
    EXPECT_NE(Page.HintLabel->text(), "Module saved");
    // The link back, the next Save meets the link again.
    ASSERT_TRUE(WaitFor([&] { return ModuleOf(Set, Meter)->GetCommStatus() == commstate::Succeeded; }));
    ResetMessageBoxes();
    const TBoxMark again = BoxMark();
    TMessageBox::SetNextAnswer(mrNo);
    Click(Page.SaveButton);
    ASSERT_EQ(BoxesSince(again).size(), 1u);
    EXPECT_THAT(BoxesSince(again)[0], testing::HasSubstr("\u2022 Feeders: " + ModelName(Meter) + " \u2192 Feeders: Output module"));
    EXPECT_THAT(Changed(), testing::UnorderedElementsAreArray(c.Changed));
  }
  ResetMessageBoxes();
  TMessageBox::SetNextAnswer(mrYes);
  Click(Page.SaveButton);
  EXPECT_EQ(Page.HintLabel->text(), "Module saved");
  EXPECT_THAT(SimLinks(), testing::IsEmpty());
  EXPECT_TRUE(ModuleSets().GetLinks().empty());
  EXPECT_THAT(Changed(), testing::UnorderedElementsAre(TRegister{Meter, 0x500D, 0x502A}, TRegister{Meter, 0x500F, 40},
                                                       TRegister{Meter, 0x5010, 1}, TRegister{Meter, 0x5011, 50},
                                                       TRegister{Meter, 0x5012, 2}));
  EXPECT_TRUE(Page.LoadSheddingActive);
}

// Where the project of the installation above comes from once it was read online with its link.
enum TOrigin : int {
  ReopenedFromAFile, // saved to a file and opened again: a file holds no links
  LinksReadFailed,   // read again, its links' read failed
};

// Offline, the project of that installation without its link: output 1 and the meter's event,
// whose values look like load shedding, may be the link's. The section says why it offers
// nothing, in each language, and its button does nothing; a save of the meter stores nothing of
// load shedding, and writing the project to the installation ("Edit configuration online")
// changes only the setting edited, leaving the link's registers and the link as they are.
class ModulesOfflineOverTheEventsLink : public ModulesLoadSheddingOverTheEventsLink {};

TEST_P(ModulesOfflineOverTheEventsLink, LoadSheddingIsNotOfferedAndWritingTheProjectLeavesTheLink) {
  ASSERT_NO_FATAL_FAILURE(ReadTheEventsLink(1));
  const auto links = SimLinks();
  GoHome();
  if (GetParam() == ReopenedFromAFile) {
    ASSERT_TRUE(ReopenProject("read.xml"));
    Set = ModuleSets().GetSets()[0].get();
  } else {
    ModuleSets().FieldLinksReadable = false;
    ModuleSets().ImportFieldLinks(TFieldLinkTable());
  }
  ASSERT_TRUE(ModuleSets().GetLinks().empty());
  Open(Set);
  ASSERT_NO_FATAL_FAILURE(ShowMeter());
  const struct {
    const char* Language;
    const char* Message;
  } cases[] = {
      {"en-EN", "This project's values may come from an installation whose links were not read: output 1 and the "
                "meter's event may belong to a link. Load shedding is offered once the links are read online (Push "
                "and link)."},
      {"fr-FR", "Les valeurs de ce projet peuvent venir d’une installation dont les liaisons n’ont pas été lues : la "
                "sortie 1 et l’événement du compteur peuvent appartenir à une liaison. Le délestage est proposé une "
                "fois les liaisons lues en ligne (Push and link)."},
      {"it-IT", "I valori di questo progetto possono venire da un impianto i cui collegamenti non sono stati letti: "
                "l'uscita 1 e l'evento del contatore possono appartenere a un collegamento. Il distacco carichi è "
                "proposto una volta letti i collegamenti online (Push and link)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Language);
    UiTextHandler().SetLanguage(c.Language, true);
    EXPECT_TRUE(IsShown(Page.LsLinksUnknownLabel));
    EXPECT_EQ(Page.LsLinksUnknownLabel->text().toStdString(), c.Message);
    EXPECT_FALSE(IsShown(Page.LoadSheddingDataLayout));
    EXPECT_FALSE(IsOwnEnabled(Page.LoadSheddingEnableButton));
    if (GetParam() == ReopenedFromAFile)
      ExpectEveryTextWhole(MainForm(), std::string("modules-offline-links-unknown-") + c.Language + ".png");
  }
  UiTextHandler().SetLanguage("en-EN", true);
  Click(Page.LoadSheddingEnableButton);
  EXPECT_FALSE(IsShown(Page.LoadSheddingDataLayout));

  // The meter's supply changed and saved: only its options are stored.
  TModule* meter = ModuleOf(Set, Meter);
  const TVariable* options = meter->FindVariable("Options");
  const uint32_t before = options->GetUnsigned(TVariable::AllBits);
  Click(Page.AdvancedButton);
  Page.MsSupplyComboBox->SetItemIndex(1 - Page.MsSupplyComboBox->ItemIndex());
  ASSERT_EQ(Save(), "");
  const uint32_t after = options->GetUnsigned(TVariable::AllBits);
  ASSERT_NE(after, before);
  EXPECT_EQ(Page.LastSaveWrites(), (std::vector<TWrite>{W("Options", after)}));

  // The rotary switches set as the basic scheme wants them, so that the project is written.
  WithInstallation([](fieldsim::TSimInstallation& i) {
    i.Interface.RotaryAddress = 10;
    for (fieldsim::TSimModule& module : i.Modules)
      module.RotaryAddress = module.Address;
    return 0;
  });
  ASSERT_NO_FATAL_FAILURE(EditOnline());
  EXPECT_THAT(Changed(), testing::ElementsAre(TRegister{Meter, static_cast<uint16_t>(options->GetDefinition().Register),
                                                        static_cast<uint16_t>(after)}));
  EXPECT_EQ(SimLinks(), links);
  EXPECT_THAT(Unanswered, testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Origins, ModulesOfflineOverTheEventsLink, testing::Values(ReopenedFromAFile, LinksReadFailed),
                         [](const testing::TestParamInfo<int>& info) {
                           return info.param == ReopenedFromAFile ? "ReopenedFromAFile" : "LinksReadFailed";
                         });

// With no link, load shedding switched on, off and on again: each save writes the meter's event
// and output 1, and what a switch-off leaves is no one's, so the next activation takes it.
// Load shedding holds output 1 and the meter's event, and the interface pairs the inputs module
// with the outputs module, whose positions hold nothing of that link (a removal that stopped
// part-way, an installation set up by hand): the link has no known place, so output 1 and the
// event may be its. The section names the link and offers nothing, and a save of the meter's
// other settings writes none of load shedding's registers, in each language.
TEST_F(ModulesLoadSheddingBesideLinks, ALinkWithNoKnownPlaceOnTheOutputsModuleLeavesLoadSheddingAlone) {
  HoldLoadSheddingOnFeeders();
  ASSERT_NO_FATAL_FAILURE(ReadWithLinks({{Inputs, Outputs}}));
  ASSERT_EQ(ModuleSets().GetLinks()[0]->ActionIndex, 0);
  ASSERT_TRUE(ModuleSets().GetLinks()[0]->NotWhole);
  const struct {
    const char* Language;
    const char* Label;
  } cases[] = {
      {"en-EN", "A listed link has no known place in this set's outputs module or meter event:\n\u2022 Feeders: Input "
                "module \u2192 Feeders: Output module (entity not known \u2192 entity not known)\nOutput 1 and the meter's event may be that link's. Load "
                "shedding is offered once that link is saved or deleted (Push and link)."},
      {"fr-FR", "Une liaison listée n’a pas de place connue dans le module de sorties ou l’événement du compteur de ce "
                "groupe :\n\u2022 Feeders: Module d'entrées \u2192 Feeders: Module de sorties (entité inconnue \u2192 entité inconnue)\nLa sortie 1 et "
                "l’événement du compteur peuvent appartenir à cette liaison. Le délestage est proposé une fois cette "
                "liaison enregistrée ou supprimée (Push and link)."},
      {"it-IT", "Un collegamento elencato non ha una posizione nota nel modulo uscite o nell’evento del contatore di "
                "questo gruppo:\n\u2022 Feeders: Modulo ingressi \u2192 Feeders: Modulo uscite (entità sconosciuta \u2192 entità sconosciuta)\nL’uscita 1 e "
                "l’evento del contatore possono appartenere a quel collegamento. Il distacco carichi è proposto una "
                "volta salvato o eliminato quel collegamento (Push and link)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Language);
    UiTextHandler().SetLanguage(c.Language, true);
    ASSERT_NO_FATAL_FAILURE(ShowMeter());
    EXPECT_TRUE(IsShown(Page.LsLinksUnknownLabel));
    EXPECT_EQ(Page.LsLinksUnknownLabel->text().toStdString(), c.Label);
    EXPECT_FALSE(IsShown(Page.LoadSheddingDataLayout));
    EXPECT_FALSE(IsOwnEnabled(Page.LoadSheddingEnableButton));
    ExpectEveryTextWhole(*Page.Scene(), std::string("modules-loadshedding-link-not-placed-") + c.Language + ".png");
    // The meter's supply changed and saved: only "Options" is written.
    Click(Page.AdvancedButton);
    Page.MsSupplyComboBox->SetItemIndex(Page.MsSupplyComboBox->ItemIndex() == 1 ? 0 : 1);
    ASSERT_EQ(Save(), "");
    const uint16_t options = ModuleOf(Set, Meter)->FindVariable("Options")->GetDefinition().Register;
    for (const TRegister& changed : Changed())
      EXPECT_TRUE(changed.Module == Meter && changed.Address == options)
          << std::hex << changed.Module << ":" << changed.Address;
    EXPECT_EQ(Registers(Outputs).at(0x1100), 0x5000);
    EXPECT_EQ(Registers(Meter).at(0x500D), 0x502A);
  }
  EXPECT_THAT(Unanswered, testing::IsEmpty());
}

// Input 1 of the feeders drives output 2 beside them and the lighting contactor's Open: two
// links on one trigger, in either order of the interface's table (the parameter: the
// contactor's link first). Load shedding takes the outputs module: its question names the
// output's link alone, and Yes removes that link while input 1 keeps the trigger bit the
// contactor's link uses.
class ModulesLoadSheddingBesideASharedInput : public ModulesLoadSheddingBesideLinks,
                                              public testing::WithParamInterface<bool> {};

TEST_P(ModulesLoadSheddingBesideASharedInput, YesRemovesOnlyTheLinkInTheWayAndTheInputKeepsItsBit) {
  Set = AddSet(1, "Feeders", {Inputs, Outputs, Meter});
  AddSet(2, "Lighting", {ContactorCommand});
  SetRegister(Inputs, 0x1001, 0x30);
  SetRegister(Outputs, 0x1100, 0x8000);
  SetRegister(Outputs, 0x1105, 0x1000);
  SetRegister(ContactorCommand, 0x4903, 0x1000);
  SetRegister(ContactorCommand, 0x4904, 0x8000);
  SetRegister(Meter, 0x500D, 0x8000);
  std::vector<std::pair<uint32_t, uint32_t>> links = {{Inputs, ContactorCommand}, {Inputs, Outputs}};
  if (!GetParam())
    std::swap(links[0], links[1]);
  ASSERT_NO_FATAL_FAILURE(ReadWithLinks(links));
  for (const auto& link : ModuleSets().GetLinks())
    ASSERT_FALSE(link->NotWhole);
  ASSERT_NO_FATAL_FAILURE(ShowMeter());
  ASSERT_NO_FATAL_FAILURE(Activate());
  ResetMessageBoxes();
  TMessageBox::SetNextAnswer(mrYes);
  Click(Page.SaveButton);
  EXPECT_THAT(Boxes(), ElementsAre("Load shedding takes the output module (output 1) and the event of this meter, "
                                   "which these links use:\n\u2022 Feeders: Input module \u2192 Feeders: Output "
                                   "module (Input 1 \u2192 Output 2)\nThe links are deleted. Delete them and save?"));
  EXPECT_EQ(Page.HintLabel->text(), "Module saved");
  EXPECT_EQ(Registers(Inputs).at(0x1001), 0x30);
  EXPECT_EQ(Registers(ContactorCommand).at(0x4903), 0x1000);
  EXPECT_EQ(Registers(Outputs).at(0x1105), 0x8000);
  EXPECT_EQ(Registers(Outputs).at(0x1100), 0x5000);
  EXPECT_EQ(SimLinks(), (std::vector<fieldsim::TSimLink>{{ModuleOf(Set, Inputs)->Id, AnyModuleOf(ContactorCommand)->Id}}));
  ASSERT_EQ(ModuleSets().GetLinks().size(), 1u);
  EXPECT_EQ(ModuleSets().GetLinks()[0]->Action, AnyModuleOf(ContactorCommand));
  EXPECT_THAT(Unanswered, testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(TableOrders, ModulesLoadSheddingBesideASharedInput, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "ContactorsLinkFirst" : "OutputsLinkFirst");
                         });

// The meter's event drives input 1 of the inputs module through a link, and output 1 follows the
// event as well: load shedding beside the link. The section shows it on, its switch naming the
// link whose event it shares; switched off, the save empties output 1 alone, the event staying
// the link's, linked.
TEST_F(ModulesLoadSheddingBesideLinks, BesideALinkOnItsEventItIsShownOnAndSwitchedOffAlone) {
  HoldLoadSheddingOnFeeders();
  SetRegister(Inputs, 0x1000, 0x5000);
  ASSERT_NO_FATAL_FAILURE(ReadWithLinks({{Meter, Inputs}}));
  ASSERT_EQ(ModuleSets().GetLinks()[0]->Action, ModuleOf(Set, Inputs));
  ASSERT_NO_FATAL_FAILURE(ShowMeter());
  EXPECT_TRUE(IsShown(Page.LoadSheddingDataLayout));
  EXPECT_TRUE(Page.LoadSheddingActive);
  EXPECT_THAT(Page.LoadSheddingEnableButton->toolTip().toStdString(),
              testing::HasSubstr("Output 1 follows this event, which a link drives too"));
  // Beside another value held (the fixture's network), the hint line gives the reason whole.
  EXPECT_THAT(Page.HintLabel->text().toStdString(),
              testing::HasSubstr("Load shedding: Output 1 follows this event, which a link drives too"));
#ifndef __SANITIZE_THREAD__
  // Pictures: build/tests/pages/artefacts/modules-loadshedding-beside-link-*.png.
  for (const char* language : {"fr-FR", "it-IT", "en-EN"}) {
    UiTextHandler().SetLanguage(language, true);
    ASSERT_NO_FATAL_FAILURE(ShowMeter());
    // The link load shedding shares its event with is named in every language.
    EXPECT_THAT(Page.HintLabel->text().toStdString(), testing::HasSubstr("(Feeders: "));
    ExpectEveryTextWhole(MainForm(), std::string("modules-loadshedding-beside-link-") + language + ".png");
  }
#endif

  Click(Page.LoadSheddingEnableButton);
  ASSERT_EQ(Save(), "");
  EXPECT_FALSE(Page.LoadSheddingActive);
  EXPECT_THAT(Changed(), testing::ElementsAre(TRegister{Outputs, 0x1100, 0x8000}));
  EXPECT_THAT(Unanswered, testing::IsEmpty());
}

TEST_F(ModulesLoadSheddingBesideLinks, SwitchesOnOffAndOnAgain) {
  Set = AddSet(1, "Feeders", {Inputs, Outputs, Meter});
  SetRegister(Outputs, 0x1100, 0x8000);
  SetRegister(Outputs, 0x1105, 0x8000);
  SetRegister(Meter, 0x500D, 0x8000);
  ASSERT_NO_FATAL_FAILURE(ReadWithLinks({}));
  ASSERT_NO_FATAL_FAILURE(ShowMeter());
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_NO_FATAL_FAILURE(Activate());
    ASSERT_EQ(Save(), "");
    EXPECT_TRUE(Page.LoadSheddingActive);
    EXPECT_EQ(Registers(Outputs).at(0x1100), 0x5000);
    EXPECT_EQ(Registers(Meter).at(0x500D), 0x502A);
    if (round == 2)
      break;
    Click(Page.LoadSheddingEnableButton);
    ASSERT_EQ(Save(), "");
    EXPECT_FALSE(Page.LoadSheddingActive);
    EXPECT_EQ(Registers(Outputs).at(0x1100), 0x8000);
    EXPECT_EQ(Registers(Meter).at(0x500D), 0x8000);
  }
  EXPECT_THAT(Unanswered, testing::IsEmpty());
}


} // namespace

namespace {

// An installation whose modules hold settings past what the boxes show
// (tools/fieldsim/beyond-range-installation.txt), read and edited online: each such box shows
// its limit, marked, the hint line naming the value held; a save writes nothing until the user
// has pressed again, then the limits.
class ModulesBeyondRange : public ModulesPage {
protected:
  static constexpr uint64_t BreakerCommandId = 0x110004, MeterId = 0x120005, OutputsId = 0x120004,
                            ContactorId = 0x130002;
  // Sets 4 and 5 hold values that the page's lists and counts do not offer.
  static constexpr int PumpsRow = 3, CountingRow = 4;
  static constexpr uint64_t PumpsMeterId = 0x140001, PumpsOutputsId = 0x140002, PumpsBreakerId = 0x140003,
                            ContactsId = 0x150001, PulseCounterId = 0x150002, CountingMeterId = 0x150003;

  // The installation file of tools/fieldsim the fixture reads.
  virtual const char* InstallationFile() const { return "beyond-range-installation.txt"; }
  void SetUp() override {
    UseInstallationFile(InstallationFile());
    Serve();
    TFieldStructure structure;
    ASSERT_EQ(ModuleSets().GetFieldStructure(structure, global::Preferences().ComPort), 0u);
    ModuleSets().ImportFieldStructure(structure, false);
    // The links, as Continue reads them.
    TFieldLinkTable links;
    ASSERT_EQ(ModuleSets().GetFieldLinks(links, global::Preferences().ComPort), 0u);
    ModuleSets().ImportFieldLinks(links);
  }
  // The modules of the set at the row of the module sets page, online, the module shown once
  // the page has read its settings.
  void ShowModule(int setRow, uint64_t id) {
    OpenFromModuleSets(setRow);
    ASSERT_EQ(MainForm().CurrentPage(), &Page);
    TModule* module = nullptr;
    for (const auto& each : Page.ModuleSet->GetModules())
      if (each->Id == id)
        module = each.get();
    ASSERT_NE(module, nullptr);
    // Every setting of the set (load shedding's state is the outputs module's too).
    ASSERT_TRUE(WaitFor([&] {
      if (Page.ModuleSet->GetCommStatus() != commstate::Succeeded)
        return false;
      for (const auto& each : Page.ModuleSet->GetModules())
        for (const auto& variable : each->GetVariables())
          if ((variable->GetDefinition().ViewMask & 0x100) != 0 && !variable->IsKnown())
            return false;
      return true;
    }));
    SelectModule(static_cast<uint32_t>(module->GetObjectCode()));
    if (IsShown(Page.AdvancedButton))
      Click(Page.AdvancedButton);
  }
  uint16_t Held(uint64_t id, uint16_t address) {
    return WithInstallation([&](auto& installation) {
      return installation.FindModuleById(id)->Map.HoldingRegisters.at(address);
    });
  }
  std::string Hint() const { return Page.HintLabel->text().toStdString(); }
  // The window as the program shows it, with its style and texts, for pictures.
  void ShowWithSampleResources() {
    LoadSampleResources();
    Serve(); // at the port the preferences just read named
    MainForm().show();
  }
  static std::string Held(double held, double limit, int decimals) {
    return "The module holds " + QString::number(held, 'f', decimals).toStdString() +
           ", past the range: shown as " + QString::number(limit, 'f', decimals).toStdString() +
           ", kept unless you change it.";
  }
  // A hint line naming several values held, "~" for the spaces where no line ends (within a
  // setting and its value, before the French colon).
  static std::string Unbroken(const std::string& text) {
    return QString::fromStdString(text).replace(QChar('~'), QChar(QChar::Nbsp)).toStdString();
  }
  // The text a number box shows.
  static std::string Shown(const QWidget* box) {
    if (const auto* edit = qobject_cast<const QLineEdit*>(box))
      return edit->text().toStdString();
    return static_cast<const QAbstractSpinBox*>(box)->text().toStdString();
  }
};

TEST_F(ModulesBeyondRange, AnUnrelatedSaveLeavesTheValueTheModuleHolds) {
  ASSERT_NO_FATAL_FAILURE(ShowModule(2, ContactorId));
  QDoubleSpinBox* time = Page.Ccs.Time;
  EXPECT_EQ(time->text(), "6000.0");
  EXPECT_EQ(NumberState(time), TNumberState::Limited);
  EXPECT_EQ(time->toolTip().toStdString(), Held(6500, 6000, 1));
  // The hint line names the setting.
  EXPECT_EQ(Hint(), "Activation time [s]: " + Held(6500, 6000, 1));
  EXPECT_EQ(NumberState(Page.Ccs.Delay), TNumberState::Good);

  // The user changes the delay only: the delay is written, the time stays as the module holds it.
  Type(Page.Ccs.Delay, "20");
  ASSERT_EQ(Save(), "");
  EXPECT_EQ(Hint(), "Module saved");
  EXPECT_EQ(Held(ContactorId, 0x4901), 65000);
  EXPECT_EQ(Held(ContactorId, 0x4902), 200);
  EXPECT_EQ(NumberState(Page.Ccs.Time), TNumberState::Limited);
}

TEST_F(ModulesBeyondRange, AValueTheUserStepsToIsWrittenAndTheOthersLeft) {
  ASSERT_NO_FATAL_FAILURE(ShowModule(1, OutputsId));
  QDoubleSpinBox* time = Page.Gc[0].Time;
  ASSERT_EQ(NumberState(time), TNumberState::Limited);
  time->setFocus();
  QTest::keyClick(time, Qt::Key_Down);
  EXPECT_EQ(NumberState(time), TNumberState::Good);
  // Output 2's delay, still held past its box, stays as the module holds it.
  ASSERT_EQ(Save(), "");
  EXPECT_EQ(Hint(), "Module saved");
  EXPECT_EQ(Held(OutputsId, 0x1102), 59999);
  EXPECT_EQ(Held(OutputsId, 0x1108), 65500);
}

// The marked boxes, lists and count and the hint line, before and after a save, whole in each
// language (pictures: build/tests/pages/artefacts/modules-held-*.png).
TEST_F(ModulesBeyondRange, TheHeldLimitIsSaidWholeInEveryLanguage) {
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "pictures are not painted under ThreadSanitizer";
#endif
  ShowWithSampleResources();
  for (const char* language : {"en-EN", "fr-FR", "it-IT"}) {
    SCOPED_TRACE(language);
    UiTextHandler().SetLanguage(language, true);
    ASSERT_NO_FATAL_FAILURE(ShowModule(2, ContactorId));
    Page.AdvancedTabControlAnimation->setCurrentTime(500);
    ExpectEveryTextWhole(MainForm(), "modules-held-limit-" + std::string(language) + ".png");
    Type(Page.Ccs.Delay, "20");
    ASSERT_EQ(Save(), "");
    ExpectEveryTextWhole(MainForm(), "modules-held-limit-saved-" + std::string(language) + ".png");
    MainForm().ShowHomePage();
    // The lists and the count that do not offer the value held.
    for (auto [name, id] : {std::pair{"unit", PulseCounterId}, {"contacts", ContactsId}, {"network", CountingMeterId}}) {
      ASSERT_NO_FATAL_FAILURE(ShowModule(CountingRow, id));
      Page.AdvancedTabControlAnimation->setCurrentTime(500);
      EXPECT_FALSE(Hint().empty());
      ExpectEveryTextWhole(MainForm(), "modules-held-" + std::string(name) + "-" + language + ".png");
      MainForm().ShowHomePage();
    }
  }
  UiTextHandler().SetLanguage("en-EN", true);
  MainForm().hide();
}

// Set 2's meter holds four settings past their boxes, on both of its tabs, and set 1's breaker
// command two, one on each side: the boxes show their limits, marked, and the hint line names
// each setting with the value held, in the language's number format, whichever tab is shown;
// whole in each language (pictures: build/tests/pages/artefacts/modules-held-values-*.png).
TEST_F(ModulesBeyondRange, TheHintLineNamesEveryValueHeldPastABoxWithTheValue) {
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "pictures are not painted under ThreadSanitizer";
#endif
  ShowWithSampleResources();
  struct TCase {
    const char* Language;
    std::string Meter;
    std::string Breaker;
  };
  const TCase cases[] = {
      {"en-EN",
       "Threshold~[kW]~7000.00, Hysteresis~[%]~150.0, Delay~[s]~40000.0, Current~transformer~ratio~20000: the "
       "module's values, kept unless you change them.",
       "Activation~time~[s]~(Open)~6300.0, Delay~[s]~(Close)~6400.0: the module's values, kept unless you change "
       "them."},
      {"fr-FR",
       "Seuil~[kW]~7000,00, Hystérésis~[%]~150,0, Retard~[s]~40000,0, Rapport~du~transformateur~20000~: valeurs du "
       "module, gardées si vous n’y touchez pas.",
       "Durée~d'activation~[s]~(Ouverture)~6300,0, Retard~[s]~(Fermeture)~6400,0~: valeurs du module, gardées si vous n’y "
       "touchez pas."},
      {"it-IT",
       "Soglia~[kW]~7000,00, Isteresi~[%]~150,0, Ritardo~[s]~40000,0, Rapporto~del~trasformatore~20000: valori del "
       "modulo, tenuti se non li si cambia.",
       "Tempo~di~attivazione~[s]~(Apertura)~6300,0, Ritardo~[s]~(Chiusura)~6400,0: valori del modulo, tenuti se non li si "
       "cambia."},
  };
  auto expectLimits = [](std::initializer_list<std::pair<const QWidget*, QString>> boxes) {
    for (auto [box, limit] : boxes) {
      SCOPED_TRACE(box->objectName().toStdString());
      EXPECT_EQ(Shown(box), limit.toStdString());
      EXPECT_EQ(NumberState(box), TNumberState::Limited);
    }
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Language);
    UiTextHandler().SetLanguage(c.Language, true);
    ASSERT_NO_FATAL_FAILURE(ShowModule(1, MeterId));
    expectLimits({{Page.MsCtRatioTextBox, "10000"},
                  {Page.LsThresholdTextBox, FormatUiNumber(6600, 2)},
                  {Page.LsHysteresisSpinBox, FormatUiNumber(100, 1)},
                  {Page.LsDelaySpinBox, FormatUiNumber(30000, 1)}});
    for (QPushButton* tab : {Page.AdvancedButton, Page.SettingsButton}) {
      Click(tab);
      Page.AdvancedTabControlAnimation->setCurrentTime(500);
      EXPECT_EQ(Hint(), Unbroken(c.Meter));
      ExpectEveryTextWhole(MainForm(), "modules-held-values-meter-" + tab->objectName().toStdString() + "-" +
                                           c.Language + ".png");
    }
    MainForm().ShowHomePage();
    ASSERT_NO_FATAL_FAILURE(ShowModule(0, BreakerCommandId));
    expectLimits({{Page.Bc[0].Time, FormatUiNumber(6000, 1)}, {Page.Bc[1].Delay, FormatUiNumber(6000, 1)}});
    for (int side : {0, 1}) {
      Page.BreakerCommandTabControl->SetItemIndex(side);
      Page.AdvancedTabControlAnimation->setCurrentTime(500);
      EXPECT_EQ(Hint(), Unbroken(c.Breaker));
      ExpectEveryTextWhole(MainForm(), "modules-held-values-breaker-" + std::to_string(side) + "-" + c.Language +
                                           ".png");
    }
    // The line follows a change of language, its numbers too.
    if (&c == &cases[0]) {
      UiTextHandler().SetLanguage("fr-FR", true);
      EXPECT_EQ(Hint(), Unbroken(cases[1].Breaker));
    }
    MainForm().ShowHomePage();
  }
  UiTextHandler().SetLanguage("en-EN", true);
  MainForm().hide();
}

TEST_F(ModulesBeyondRange, EveryBoxPastWhichAModuleHoldsAValueSaysSo) {
  struct TCase {
    int SetRow;
    uint64_t Id;
    const char* Box;
    std::string Reason;
  };
  const TCase cases[] = {
      {0, BreakerCommandId, "BcOActivationTimeSpinBox", Held(6300, 6000, 1)},
      {0, BreakerCommandId, "BcCDelaySpinBox", Held(6400, 6000, 1)},
      {1, OutputsId, "Gc1ActivationTimeSpinBox", Held(6100, 6000, 1)},
      {1, OutputsId, "Gc2DelaySpinBox", Held(6550, 6000, 1)},
      {1, MeterId, "MsCtRatioTextBox", Held(20000, 10000, 0)},
      {1, MeterId, "LsThresholdTextBox", Held(7000, 6600, 2)},
      {1, MeterId, "LsHysteresisSpinBox", Held(150, 100, 1)},
      {1, MeterId, "LsDelaySpinBox", Held(40000, 30000, 1)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Box);
    ASSERT_NO_FATAL_FAILURE(ShowModule(c.SetRow, c.Id));
    auto* box = Page.findChild<QWidget*>(c.Box);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(NumberState(box), TNumberState::Limited);
    EXPECT_EQ(box->toolTip().toStdString(), c.Reason);
  }
  // The meter's supply saved: the ratio and load shedding's event stay as the meter holds them.
  ASSERT_NO_FATAL_FAILURE(ShowModule(1, MeterId));
  EXPECT_FALSE(IsOwnEnabled(Page.SaveButton));
  std::map<uint16_t, uint16_t> before;
  for (uint16_t address : {0x5001, 0x500E, 0x500F, 0x5010, 0x5011})
    before[address] = Held(MeterId, address);
  Page.MsSupplyComboBox->SetItemIndex(1);
  ASSERT_EQ(Save(), "");
  EXPECT_EQ(Hint(), "Module saved");
  EXPECT_EQ(Held(MeterId, 0x5000), 0x3401);
  for (auto [address, value] : before)
    EXPECT_EQ(Held(MeterId, address), value) << std::hex << address;
  EXPECT_EQ(Held(MeterId, 0x5001), 20000);
}

// Sets 4 and 5 of that installation hold values that the page's lists and counts do not offer:
// each such list shows it is marked, the hint line naming the value held; a save of the other
// settings leaves it as the module holds it, and a choice of the user's is written.
class ModulesHeldOutsideList : public ModulesBeyondRange {
protected:
  static std::string HeldInList(const std::string& held, const std::string& shown) {
    return "The module holds " + held + ", not offered here: " + (shown.empty() ? "" : "shown as " + shown + ", ") +
           "kept unless you change it.";
  }
  // A choice as the user makes it, with the keyboard: each key chooses the next or the
  // previous item.
  static void ChooseWithKeys(QComboBox* combo, std::initializer_list<Qt::Key> keys) {
    combo->setFocus();
    for (Qt::Key key : keys)
      QTest::keyClick(combo, key);
  }
};

TEST_F(ModulesHeldOutsideList, EveryListOrCountThatDoesNotOfferTheValueHeldSaysSo) {
  struct TCase {
    int SetRow;
    uint64_t Id;
    const char* Control;
    std::string Reason; // empty: the value is offered, nothing is marked
  };
  const TCase cases[] = {
      {PumpsRow, PumpsMeterId, "MsSupplyComboBox", HeldInList("2", "downstream")},
      {PumpsRow, PumpsMeterId, "MsNetwork3PhComboBox", ""},
      {PumpsRow, PumpsOutputsId, "Gc2ActivationComboBox", HeldInList("2", "")},
      {PumpsRow, PumpsOutputsId, "Gc1ActivationComboBox", ""},
      {PumpsRow, PumpsBreakerId, "BcOActivationComboBox", HeldInList("3", "")},
      {PumpsRow, PumpsBreakerId, "BcCActivationComboBox", ""},
      {CountingRow, ContactsId, "ContactorStateTabControl", HeldInList("6 contacts", "4")},
      {CountingRow, PulseCounterId, "Pc1UnitComboBox", HeldInList("30", "Wh")},
      {CountingRow, PulseCounterId, "Pc2UnitComboBox", ""},
      {CountingRow, CountingMeterId, "MsNetwork1PhComboBox", HeldInList("0x33", "")},
      {CountingRow, CountingMeterId, "MsSupplyComboBox", HeldInList("5", "downstream")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Control);
    ASSERT_NO_FATAL_FAILURE(ShowModule(c.SetRow, c.Id));
    auto* control = Page.findChild<QWidget*>(c.Control);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(NumberState(control), c.Reason.empty() ? TNumberState::Good : TNumberState::Limited);
    EXPECT_EQ(control->toolTip().toStdString(), c.Reason);
  }
  // The contacts in use are the four tabs; the unit shown is the first.
  EXPECT_TRUE(Page.ContactorStateTabControl->isTabEnabled(3));
  ASSERT_NO_FATAL_FAILURE(ShowModule(CountingRow, PulseCounterId));
  EXPECT_EQ(Page.Pc[0].Unit->currentText(), "Wh");
  EXPECT_EQ(Hint(), "Unit (Pulse input 1): " + HeldInList("30", "Wh"));
  // Online, a list holding a value it does not offer can be changed.
  EXPECT_TRUE(IsOwnEnabled(Page.Pc[0].Unit));
}

TEST_F(ModulesHeldOutsideList, ASaveOfOtherSettingsLeavesWhatTheListHoldsAndTheUsersChoiceIsWritten) {
  struct TCase {
    const char* Name;
    int SetRow;
    uint64_t Id;
    std::function<void()> Edit;
    std::map<uint16_t, uint16_t> Registers; // as the module holds them after the save
  };
  const TCase cases[] = {
      {"pulse weight", CountingRow, PulseCounterId, [this] { Type(Page.Pc[0].Weight, "2.00"); },
       {{0x7400, 30}, {0x7401, 200}}},
      {"pulse unit chosen, the one shown", CountingRow, PulseCounterId,
       [this] { ChooseWithKeys(Page.Pc[0].Unit, {Qt::Key_Down, Qt::Key_Up}); }, {{0x7400, 0}}},
      {"contact name", CountingRow, ContactsId, [this] { Type(Page.CcsContact[0].Name, "Pump"); },
       {{0x4100, 6}, {0x4101, 0}, {0x4102, 1}}},
      {"contact removed", CountingRow, ContactsId, [this] { Click(Page.CcsContactRemoveButton); },
       {{0x4100, 3}}},
      {"load shedding switched on", PumpsRow, PumpsMeterId,
       [this] { Click(Page.LoadSheddingEnableButton); }, {{0x5000, 0x3402}}},
      {"supply chosen", CountingRow, CountingMeterId,
       [this] { ChooseWithKeys(Page.MsSupplyComboBox, {Qt::Key_Down}); }, {{0x5000, 0x3301}}},
      {"output 1's delay", PumpsRow, PumpsOutputsId, [this] { Type(Page.Gc[0].Delay, "20"); },
       {{0x1103, 200}, {0x1106, 0x0004}}},
      {"output 2's activation chosen", PumpsRow, PumpsOutputsId,
       [this] { ChooseWithKeys(Page.Gc[1].Activation, {Qt::Key_Down}); }, {{0x1106, 0x0000}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_NO_FATAL_FAILURE(ShowModule(c.SetRow, c.Id));
    c.Edit();
    ASSERT_TRUE(IsOwnEnabled(Page.SaveButton));
    ASSERT_EQ(Save(), "");
    EXPECT_EQ(Hint(), "Module saved");
    for (auto [address, value] : c.Registers)
      EXPECT_EQ(Held(c.Id, address), value) << std::hex << address;
  }
}


// With several values held that the page does not show, the hint line names the settings of
// them all, each with its value (set 5's single-phase meter holds a three-phase network and the
// supply direction 5); whole in each language (pictures: build/tests/pages/artefacts/modules-held-several-*.png and
// modules-held-four-*.png).
TEST_F(ModulesHeldOutsideList, TheHintLineNamesEveryValueHeldOfTheModuleShown) {
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "pictures are not painted under ThreadSanitizer";
#endif
  ShowWithSampleResources();
  const std::pair<const char*, const char*> cases[] = {
      {"en-EN", "Network~0x33, Supply~5: the module's values, kept unless you change them."},
      {"fr-FR", "Réseau~0x33, Alimentation~5~: valeurs du module, gardées si vous n’y touchez pas."},
      {"it-IT", "Rete~0x33, Alimentazione~5: valori del modulo, tenuti se non li si cambia."},
  };
  for (auto [language, hint] : cases) {
    SCOPED_TRACE(language);
    UiTextHandler().SetLanguage(language, true);
    ASSERT_NO_FATAL_FAILURE(ShowModule(CountingRow, CountingMeterId));
    Page.AdvancedTabControlAnimation->setCurrentTime(500);
    EXPECT_EQ(Hint(), Unbroken(hint));
    ExpectEveryTextWhole(MainForm(), "modules-held-several-" + std::string(language) + ".png");
    // The supply chosen, the network alone is held: the line says it whole again.
    ChooseWithKeys(Page.MsSupplyComboBox, {Qt::Key_Down});
    EXPECT_EQ(NumberState(Page.MsSupplyComboBox), TNumberState::Good);
    EXPECT_EQ(Hint(), NamedReason(Page.MsNetwork1PhComboBox)().toStdString());
    MainForm().ShowHomePage();
    // Set 2's meter holds four settings past their boxes, on both tabs.
    ASSERT_NO_FATAL_FAILURE(ShowModule(1, MeterId));
    Page.AdvancedTabControlAnimation->setCurrentTime(500);
    ExpectEveryTextWhole(MainForm(), "modules-held-four-" + std::string(language) + ".png");
    MainForm().ShowHomePage();
  }
  UiTextHandler().SetLanguage("en-EN", true);
  MainForm().hide();
}

// Meters whose first event holds what the load-shedding section cannot show
// (tools/fieldsim/held-event-installation.txt): the V1 measure (its threshold raw 2300 with the
// voltage factor 10: 230.0 V; another's 50.0 V), options with the event's own bits (below: 6,
// alarm: 3), a threshold finer than the box (raw 4321, the power factor 1000); power events
// that output 1 follows whose options lack the linked bit (0, 1, 4); and one holding just what
// load shedding writes. The section shows what it cannot show marked, and a save writes only
// what the user changed in it.
class ModulesHeldEvent : public ModulesHeldOutsideList {
protected:
  const char* InstallationFile() const override { return "held-event-installation.txt"; }
  static constexpr int VoltageRow = 0, BelowRow = 1, AlarmRow = 2, FineRow = 3, PlainRow = 4, LevelRow = 6,
                       UnlinkedRow = 7, AlarmOnlyRow = 8, BelowOnlyRow = 9;
  static constexpr uint64_t VoltageId = 0x110001, BelowId = 0x120001, AlarmId = 0x130001, FineId = 0x140001,
                            PlainId = 0x150001, LevelId = 0x170001, UnlinkedId = 0x180001, AlarmOnlyId = 0x190001,
                            BelowOnlyId = 0x200001;
  static constexpr const char* FineThreshold =
      "The module holds 4.321, more precise than the box: shown as 4.32, kept unless you change it.";
  static constexpr const char* HeldByV1 = "The event watches V1: the meter's value, kept until you choose a measure.";
  // The measure, the threshold and the hysteresis (5.0 %) held, each named with its value; the
  // threshold and hysteresis locked until a measure is chosen.
  static std::string V1Held(const char* threshold) {
    return Unbroken(std::string("Measure~V1, Threshold~(V1)~") + threshold +
                    ", Hysteresis~[%]~5.0: the module's values, kept unless you change them.") +
           " Choosing a measure unlocks the threshold and hysteresis.";
  }
  static std::string NotLinked(const char* options) {
    return std::string("Event not linked (options ") + options + "): stays so unless you switch it off and on.";
  }
  // The meter on its Settings tab, where the section is.
  void ShowSection(int row, uint64_t id) {
    ASSERT_NO_FATAL_FAILURE(ShowModule(row, id));
    Click(Page.SettingsButton);
    ASSERT_TRUE(IsShown(Page.LoadSheddingDataLayout));
  }
  // The edits of the save cases, as a user makes them.
  std::function<void()> Supply() {
    return [this] {
      Click(Page.AdvancedButton);
      ChooseWithKeys(Page.MsSupplyComboBox, {Qt::Key_Down});
    };
  }
  std::function<void()> Threshold(const char* typed) {
    return [this, typed] { Type(Page.LsThresholdTextBox, typed); };
  }
  std::function<void()> Delay(const char* typed) {
    return [this, typed] { Type(Page.LsDelaySpinBox, typed); };
  }
  std::function<void()> Switch(int clicks) {
    return [this, clicks] {
      for (int i = 0; i < clicks; ++i)
        Click(Page.LoadSheddingEnableButton);
    };
  }
  // Keys typed into the threshold box of a measure held go nowhere; then the delay.
  std::function<void()> ThresholdTypedWhileHeld() {
    return [this] {
      const QString shown = Page.LsThresholdTextBox->text();
      TypeOver(Page.LsThresholdTextBox, "60");
      QTest::keyClick(Page.LsThresholdTextBox, Qt::Key_Return);
      EXPECT_EQ(Page.LsThresholdTextBox->text(), shown);
      EXPECT_FALSE(IsOwnEnabled(Page.SaveButton));
      Delay("3")();
    };
  }
  // Power chosen in place of the measure held: the threshold and hysteresis become the
  // power's, what an activation proposes for the threshold.
  std::function<void()> PowerChosen() {
    return [this] {
      ChooseWithKeys(Page.LsMeasureComboBox, {Qt::Key_Down});
      EXPECT_EQ(Page.findChild<QLabel*>("LsThresholdLabel")->text(), "Threshold [kW] :");
      EXPECT_EQ(Page.LsThresholdTextBox->text(), "25.00");
      for (QWidget* box : std::initializer_list<QWidget*>{Page.LsThresholdTextBox, Page.LsHysteresisSpinBox}) {
        EXPECT_TRUE(IsOwnEnabled(box));
        EXPECT_EQ(NumberState(box), TNumberState::Good);
      }
      EXPECT_EQ(Hint(), "");
    };
  }
  struct TSaveCase {
    const char* Name;
    int Row;
    uint64_t Id;
    std::vector<std::function<void()>> Edits; // each saved
    std::vector<std::string> Changes;         // of every register of every module
  };
  // Switching load shedding off and saving clears the event's measure and output 1; switching it
  // on and saving writes the power, what the section proposes (25 kW) and options 2. Switched off
  // and on before one save, the section stays active and the event is linked.
  std::vector<TSaveCase> LinkedBitCases() {
    return {
        {"not linked (0), supply", UnlinkedRow, UnlinkedId, {Supply()}, {"180001:5000 3400 -> 3401"}},
        {"not linked (1), supply", AlarmOnlyRow, AlarmOnlyId, {Supply()}, {"190001:5000 3400 -> 3401"}},
        {"not linked (4), supply", BelowOnlyRow, BelowOnlyId, {Supply()}, {"200001:5000 3400 -> 3401"}},
        {"not linked (0), delay", UnlinkedRow, UnlinkedId, {Delay("3")}, {"180001:5010 0001 -> 0003"}},
        {"not linked (1), delay", AlarmOnlyRow, AlarmOnlyId, {Delay("3")}, {"190001:5010 0001 -> 0003"}},
        {"not linked (4), delay", BelowOnlyRow, BelowOnlyId, {Delay("3")}, {"200001:5010 0001 -> 0003"}},
        {"not linked (0), threshold typed", UnlinkedRow, UnlinkedId, {Threshold("60")}, {"180001:500F 0032 -> 003C"}},
        {"not linked (0), switched off and on", UnlinkedRow, UnlinkedId, {Switch(2)}, {"180001:5012 0000 -> 0002"}},
        {"not linked (1), switched off and on", AlarmOnlyRow, AlarmOnlyId, {Switch(2)}, {"190001:5012 0001 -> 0003"}},
        {"not linked (4), switched off, then on", BelowOnlyRow, BelowOnlyId, {Switch(1), Switch(1)},
         {"200001:500F 0032 -> 0019", "200001:5010 0003 -> 0001", "200001:5012 0004 -> 0002"}},
        {"V1 (230.0 V), supply", VoltageRow, VoltageId, {Supply()}, {"110001:5000 3400 -> 3401"}},
        {"V1 (230.0 V), threshold typed while held, delay", VoltageRow, VoltageId, {ThresholdTypedWhileHeld()},
         {"110001:5010 0001 -> 0003"}},
        {"V1 (230.0 V), power chosen", VoltageRow, VoltageId, {PowerChosen()},
         {"110001:500D 500E -> 502A", "110001:500F 08FC -> 0019"}},
        {"power chosen before, threshold typed", VoltageRow, VoltageId, {Threshold("40")}, {"110001:500F 0019 -> 0028"}},
        {"V1 (50.0 V), switched off", LevelRow, LevelId, {Switch(1)},
         {"170001:500D 500E -> 8000", "170002:1100 5000 -> 8000"}},
        {"as load shedding writes it, supply", PlainRow, PlainId, {Supply()}, {"150001:5000 3400 -> 3401"}},
    };
  }
  // Each case's edits, each saved, and every register of every simulated module compared with
  // what it held before the case.
  void RunSaveCase(const TSaveCase& c, const std::function<void(int row, uint64_t id)>& show,
                   const std::function<void()>& afterSaves) {
    SCOPED_TRACE(c.Name);
    ASSERT_NO_FATAL_FAILURE(show(c.Row, c.Id));
    const TAllRegisters before = AllRegisters();
    for (const auto& edit : c.Edits) {
      edit();
      ASSERT_TRUE(IsOwnEnabled(Page.SaveButton));
      ASSERT_EQ(Save(), "");
      EXPECT_EQ(Hint(), "Module saved");
    }
    if (afterSaves) {
      ASSERT_NO_FATAL_FAILURE(afterSaves());
    }
    EXPECT_EQ(RegisterChanges(before, AllRegisters()), c.Changes);
  }
};

TEST_F(ModulesHeldEvent, WhatTheSectionCannotShowIsMarkedAndNamed) {
  struct TCase {
    int Row;
    uint64_t Id;
    int Measure;            // the item shown
    std::string Held;       // the measure's mark, empty for none
    const char* Label;      // the threshold's
    const char* Threshold;
    std::string ThresholdMark;
    std::string HysteresisMark; // with the threshold's, the boxes cannot be changed
    std::string SwitchMark;     // the section's switch: the event not linked
    std::string Hint;
  };
  const TCase cases[] = {
      {VoltageRow, VoltageId, -1, HeldInList("V1", ""), "Threshold (V1) :", "230.0", HeldByV1, HeldByV1, "",
       V1Held("230.0")},
      {LevelRow, LevelId, -1, HeldInList("V1", ""), "Threshold (V1) :", "50.0", HeldByV1, HeldByV1, "", V1Held("50.0")},
      {FineRow, FineId, 0, "", "Threshold [kW] :", "4.32", FineThreshold, "", "",
       std::string("Threshold [kW]: ") + FineThreshold},
      {BelowRow, BelowId, 0, "", "Threshold [kW] :", "50.00", "", "", "", ""},
      {AlarmRow, AlarmId, 0, "", "Threshold [kW] :", "50.00", "", "", "", ""},
      {PlainRow, PlainId, 0, "", "Threshold [kW] :", "50.00", "", "", "", ""},
      {UnlinkedRow, UnlinkedId, 0, "", "Threshold [kW] :", "50.00", "", "", NotLinked("0x0000"),
       "Load shedding: " + NotLinked("0x0000")},
      {AlarmOnlyRow, AlarmOnlyId, 0, "", "Threshold [kW] :", "50.00", "", "", NotLinked("0x0001"),
       "Load shedding: " + NotLinked("0x0001")},
      {BelowOnlyRow, BelowOnlyId, 0, "", "Threshold [kW] :", "50.00", "", "", NotLinked("0x0004"),
       "Load shedding: " + NotLinked("0x0004")},
  };
  auto expectMark = [](const QWidget* control, const std::string& mark) {
    SCOPED_TRACE(control->objectName().toStdString());
    EXPECT_EQ(NumberState(control), mark.empty() ? TNumberState::Good : TNumberState::Limited);
    EXPECT_EQ(control->toolTip().toStdString(), mark);
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Row);
    ASSERT_NO_FATAL_FAILURE(ShowSection(c.Row, c.Id));
    EXPECT_EQ(Page.LsMeasureComboBox->currentIndex(), c.Measure);
    expectMark(Page.LsMeasureComboBox, c.Held);
    EXPECT_EQ(Page.findChild<QLabel*>("LsThresholdLabel")->text().toStdString(), c.Label);
    EXPECT_EQ(Page.LsThresholdTextBox->text().toStdString(), c.Threshold);
    expectMark(Page.LsThresholdTextBox, c.ThresholdMark);
    expectMark(Page.LsHysteresisSpinBox, c.HysteresisMark);
    expectMark(Page.LoadSheddingEnableButton, c.SwitchMark);
    const bool heldByMeasure = !c.HysteresisMark.empty();
    EXPECT_EQ(IsOwnEnabled(Page.LsThresholdTextBox), !heldByMeasure);
    EXPECT_EQ(IsOwnEnabled(Page.LsHysteresisSpinBox), !heldByMeasure);
    EXPECT_TRUE(IsOwnEnabled(Page.LsDelaySpinBox));
    EXPECT_TRUE(IsOwnEnabled(Page.LsMeasureComboBox));
    EXPECT_EQ(Hint(), c.Hint);
    EXPECT_FALSE(IsOwnEnabled(Page.SaveButton));
  }
}

// Each save compared with every register of every simulated module before it: the changes are
// the user's; switching load shedding off clears the event's measure and output 1, switching it
// on writes the power, the section's values and options 2. The cases go on from what the ones
// before saved.
TEST_F(ModulesHeldEvent, ASaveWritesWhatTheUserChangedInTheSectionAndKeepsTheRest) {
  std::vector<TSaveCase> cases = {
      {"below, supply", BelowRow, BelowId, {Supply()}, {"120001:5000 3400 -> 3401"}},
      {"alarm, supply", AlarmRow, AlarmId, {Supply()}, {"130001:5000 3400 -> 3401"}},
      {"finer threshold, supply", FineRow, FineId, {Supply()}, {"140001:5000 3400 -> 3401"}},
      {"finer threshold, typed", FineRow, FineId, {Threshold("4.5")}, {"140001:500F 10E1 -> 1194"}},
      // The meter's alarm switched on since the page read the event: the save keeps it.
      {"below, alarm on at the meter, threshold typed", BelowRow, BelowId,
       {[this] {
         WithInstallation([](auto& installation) {
           return installation.FindModuleById(BelowId)->Map.HoldingRegisters[0x5012] = 7;
         });
         Threshold("60")();
       }},
       {"120001:500F 0032 -> 003C", "120001:5012 0006 -> 0007"}},
      {"alarm, threshold typed", AlarmRow, AlarmId, {Threshold("60")}, {"130001:500F 0032 -> 003C"}},
      {"below, switched off", BelowRow, BelowId, {Switch(1)}, {"120001:500D 502A -> 8000", "120002:1100 5000 -> 8000"}},
      {"alarm, switched off, then on", AlarmRow, AlarmId, {Switch(1), Switch(1)},
       {"130001:500F 003C -> 0019", "130001:5012 0003 -> 0002"}},
  };
  for (TSaveCase& c : LinkedBitCases())
    cases.push_back(std::move(c));
  for (const TSaveCase& c : cases)
    RunSaveCase(c, [this](int row, uint64_t id) { ShowSection(row, id); }, {});
}

// A meter whose event holds what load shedding writes saves the whole event again with another
// setting (the same values), as a save of an active section does; an event that is not linked
// gets the same writes but its options.
TEST_F(ModulesHeldEvent, ASaveOfAnActiveSectionWritesTheWholeEventButAnOptionsNotLinked) {
  using W = TModulesForm::TSettingWrite;
  const std::vector<W> event = {{"Measure Ev1", false, 0x502A, 0xFFFFFFFFu, 0},
                                {"Map position 1", false, 0x5000, 0xFFFFFFFFu, 0},
                                {"Threshold Ev1", true, 0, 0, 50},
                                {"Delay Ev1", true, 0, 0, 1},
                                {"Hysteresis Ev1", true, 0, 0, 5}};
  const W linked{"Options Ev1", false, 2, 0xFFFFFFFFu, 0}, supply{"Options", false, 0x3401, 0xFFFFFFFFu, 0};
  for (auto [row, id, options] : {std::tuple{PlainRow, PlainId, true}, {UnlinkedRow, UnlinkedId, false}}) {
    SCOPED_TRACE(row);
    ASSERT_NO_FATAL_FAILURE(ShowSection(row, id));
    Supply()();
    ASSERT_EQ(Save(), "");
    std::vector<W> expected = event;
    if (options)
      expected.push_back(linked);
    expected.push_back(supply);
    EXPECT_EQ(Page.LastSaveWrites(), expected);
  }
}

// The same saves through the project: the values read online, then the meter edited offline
// ("Edit configuration") and saved into the project, and the project written to the
// installation ("Edit configuration online"). Every register of every module is compared with
// what it held before the case.
TEST_F(ModulesHeldEvent, OfflineTheProjectWrittenToTheInstallationChangesWhatTheUserChanged) {
  const std::vector<TSaveCase> cases = LinkedBitCases();
  // The values of the sets as the modules page reads them online.
  std::set<std::pair<int, uint64_t>> meters;
  for (const TSaveCase& c : cases)
    meters.insert({c.Row, c.Id});
  for (auto [row, id] : meters)
    ASSERT_NO_FATAL_FAILURE(ShowSection(row, id));
  GoHome();
  // The rotary switches set as the basic scheme wants them, so that the project is written.
  WithInstallation([](fieldsim::TSimInstallation& i) {
    i.Interface.RotaryAddress = 10;
    for (fieldsim::TSimModule& module : i.Modules)
      module.RotaryAddress = module.Address;
    return 0;
  });
  auto showOffline = [this](int, uint64_t id) {
    TModuleSet* set = nullptr;
    for (const auto& each : ModuleSets().GetSets())
      for (const auto& module : each->GetModules())
        if (module->Id == id)
          set = each.get();
    ASSERT_NE(set, nullptr);
    Open(set);
    SelectModule(Meter);
    Click(Page.SettingsButton);
    ASSERT_TRUE(IsShown(Page.LoadSheddingDataLayout));
  };
  for (const TSaveCase& c : cases)
    RunSaveCase(c, showOffline, [this] { EditOnline(); });
  EXPECT_THAT(Unanswered, testing::IsEmpty());
}

// The held measure, threshold and hysteresis, the finer threshold and the event not linked,
// with the hint line naming them, whole in each language (pictures:
// build/tests/pages/artefacts/modules-held-measure-*.png, modules-held-threshold-*.png and
// modules-not-linked-*.png).
TEST_F(ModulesHeldEvent, TheHeldMeasureThresholdAndLinkedBitAreSaidWholeInEveryLanguage) {
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "pictures are not painted under ThreadSanitizer";
#endif
  ShowWithSampleResources();
  struct TCase {
    const char* Language;
    std::string Measure;
    const char* Label;
    const char* HeldByMeasure;
    const char* Threshold;
    const char* NotLinked;
  };
  const TCase cases[] = {
      {"en-EN", V1Held("230.0"), "Threshold (V1) :", HeldByV1,
       "Threshold [kW]: The module holds 4.321, more precise than the box: shown as 4.32, kept unless you change it.",
       "Load shedding: Event not linked (options 0x0004): stays so unless you switch it off and on."},
      {"fr-FR", Unbroken("Mesure~V1, Seuil~(V1)~230,0, Hystérésis~[%]~5,0~: valeurs du module, gardées si vous n’y "
                         "touchez pas.") +
                    " Choisir une mesure déverrouille le seuil et l’hystérésis.",
       "Seuil (V1) :", "L’événement surveille V1 : valeur du compteur, gardée jusqu’au choix d’une mesure.",
       "Seuil [kW] : Le module a 4,321, plus précis que la case : affiché 4,32, gardé si vous n’y touchez pas.",
       "Délestage : Événement non lié (options 0x0004) : reste ainsi sauf si vous le désactivez puis le réactivez."},
      {"it-IT", Unbroken("Misura~V1, Soglia~(V1)~230,0, Isteresi~[%]~5,0: valori del modulo, tenuti se non li si cambia.") +
                    " Scegliere una misura sblocca soglia e isteresi.",
       "Soglia (V1) :",
       "L’evento sorveglia V1: valore del contatore, tenuto finché non si sceglie una misura.",
       "Soglia [kW]: Il modulo ha 4,321, più preciso della casella: mostrato 4,32, tenuto se non lo si cambia.",
       "Distacco carichi: Evento non collegato (opzioni 0x0004): resta così salvo disattivarlo e riattivarlo."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Language);
    UiTextHandler().SetLanguage(c.Language, true);
    ASSERT_NO_FATAL_FAILURE(ShowSection(VoltageRow, VoltageId));
    EXPECT_EQ(Hint(), c.Measure);
    EXPECT_EQ(Page.findChild<QLabel*>("LsThresholdLabel")->text().toStdString(), c.Label);
    EXPECT_EQ(Page.LsThresholdTextBox->text(), FormatUiNumber(230, 1));
    EXPECT_EQ(Page.LsThresholdTextBox->toolTip().toStdString(), c.HeldByMeasure);
    ExpectEveryTextWhole(MainForm(), "modules-held-measure-" + std::string(c.Language) + ".png");
    MainForm().ShowHomePage();
    ASSERT_NO_FATAL_FAILURE(ShowSection(FineRow, FineId));
    EXPECT_EQ(Hint(), c.Threshold);
    EXPECT_EQ(Page.LsThresholdTextBox->text(), FormatUiNumber(4.32, 2));
    ExpectEveryTextWhole(MainForm(), "modules-held-threshold-" + std::string(c.Language) + ".png");
    MainForm().ShowHomePage();
    ASSERT_NO_FATAL_FAILURE(ShowSection(BelowOnlyRow, BelowOnlyId));
    EXPECT_EQ(Hint(), c.NotLinked);
    ExpectEveryTextWhole(MainForm(), "modules-not-linked-" + std::string(c.Language) + ".png");
    MainForm().ShowHomePage();
  }
  UiTextHandler().SetLanguage("en-EN", true);
  MainForm().hide();
}

// The outputs module of that installation (set 2): output 1's activation time is 6100.0 s and
// output 2's delay 6550.0 s, both past their boxes. The interlock passes on what an output
// stands for, the user's value or the module's, never the limit a box shows in place of a
// value past it; a value passed on is the other output's own, saved as it stands.
class ModulesInterlockBeyondRange : public ModulesBeyondRange {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ModulesBeyondRange::SetUp());
    // Keystrokes reach a box with the focus of an active window.
    MainForm().show();
    QApplication::setActiveWindow(&MainForm());
  }
  void TearDown() override { MainForm().hide(); }

  // The outputs' registers, "Options 1" (0x1101) to "Interlock 2" (0x1109).
  std::map<uint16_t, uint16_t> OutputsRegisters() {
    std::map<uint16_t, uint16_t> registers;
    for (uint16_t address = 0x1101; address <= 0x1109; ++address)
      registers[address] = Held(OutputsId, address);
    return registers;
  }
  void SetOutputsRegisters(const std::map<uint16_t, uint16_t>& registers) {
    WithInstallation([&](auto& installation) {
      for (auto [address, value] : registers)
        installation.FindModuleById(OutputsId)->Map.HoldingRegisters[address] = value;
      return 0;
    });
  }
  // What the user does on the page: clicks the output's tab, its interlock, types into a box
  // and leaves it.
  void ShowOutput(int n) {
    QTabBar* tabs = Page.GenericCommandTabControl->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(n - 1).center());
  }
  void ClickInterlock(int n) {
    ShowOutput(n);
    Click(Page.Gc[n - 1].Interlocked);
  }
  void TypeAndLeave(int n, QDoubleSpinBox* box, const char* typed) {
    ShowOutput(n);
    box->setFocus();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, typed);
    QTest::keyClick(box, Qt::Key_Tab);
    ASSERT_FALSE(box->hasFocus());
  }
  // The register a time or delay box is saved into, as the page shows it before the save: the
  // value it stands for (a value past the box, or its own) in tenths of a second.
  static uint16_t Tenths(const QDoubleSpinBox* box) {
    return static_cast<uint16_t>(std::lround(ValueBeyondRange(box).value_or(box->value()) * 10));
  }
};

class ModulesInterlock;

struct TInterlockCase {
  const char* Name;
  std::map<uint16_t, uint16_t> Before; // registers the module holds before it is read
  std::function<void(ModulesInterlock&)> Edit;
  std::map<uint16_t, uint16_t> Changed; // registers that differ after the save
};

class ModulesInterlock : public ModulesInterlockBeyondRange, public testing::WithParamInterface<TInterlockCase> {
public:
  // Access for the cases' edits.
  using ModulesInterlockBeyondRange::ClickInterlock;
  using ModulesInterlockBeyondRange::TypeAndLeave;
  TModulesForm& Form() { return Page; }
};

constexpr uint16_t Interlocked = 0x8;
const std::map<uint16_t, uint16_t> BothInterlocked{{0x1101, Interlocked}, {0x1106, Interlocked}};

TEST_P(ModulesInterlock, ASaveWritesOnlyWhatTheUserOrTheModuleSetAndThePageShowedIt) {
  const TInterlockCase& c = GetParam();
  SetOutputsRegisters(c.Before);
  std::map<uint16_t, uint16_t> expected = OutputsRegisters();
  for (auto [address, value] : c.Changed)
    expected[address] = value;
  ASSERT_NO_FATAL_FAILURE(ShowModule(1, OutputsId));
  ASSERT_NO_FATAL_FAILURE(c.Edit(*this));
  ASSERT_TRUE(IsOwnEnabled(Page.SaveButton));
  // What the boxes show before the save: their own value, a value past them they stand for,
  // or (marked as held) what the module keeps.
  std::map<uint16_t, uint16_t> shown;
  for (int n = 1; n <= 2; ++n) {
    const uint16_t base = n == 1 ? 0x1102 : 0x1107;
    shown[base] = Tenths(Page.Gc[n - 1].Time);
    shown[base + 1] = Tenths(Page.Gc[n - 1].Delay);
  }
  ASSERT_EQ(Save(), "");
  EXPECT_EQ(Hint(), "Module saved");
  EXPECT_EQ(OutputsRegisters(), expected);
  for (auto [address, value] : shown)
    EXPECT_EQ(Held(OutputsId, address), value) << std::hex << address << " as the page showed it";
}

// Outputs not interlocked unless the case's registers say so; output 1's activation time
// (0x1102) and output 2's delay (0x1108) are past their boxes.
INSTANTIATE_TEST_SUITE_P(
    HeldPastTheBoxes, ModulesInterlock,
    testing::Values(
        // Output 1's time passes on as the 6100.0 s it holds, its delay as 1.0 s over output
        // 2's 6550.0 s; output 1's own time stays as the module holds it.
        TInterlockCase{"TickedOnOutput1", {}, [](ModulesInterlock& t) { t.ClickInterlock(1); },
                       {{0x1101, Interlocked}, {0x1106, Interlocked}, {0x1107, 61000}, {0x1108, 10}}},
        TInterlockCase{"TickedOnOutput2", {}, [](ModulesInterlock& t) { t.ClickInterlock(2); },
                       {{0x1101, Interlocked}, {0x1106, Interlocked}, {0x1102, 10}, {0x1103, 65500}}},
        // Ticked and unticked again: what the tick passed on stays the user's.
        TInterlockCase{"TickedAndUntickedOnOutput1", {},
                       [](ModulesInterlock& t) {
                         t.ClickInterlock(1);
                         t.ClickInterlock(1);
                       },
                       {{0x1107, 61000}, {0x1108, 10}}},
        TInterlockCase{"UntickedOnOutput1", BothInterlocked, [](ModulesInterlock& t) { t.ClickInterlock(1); },
                       {{0x1101, 0}, {0x1106, 0}}},
        TInterlockCase{"UntickedOnOutput2", BothInterlocked, [](ModulesInterlock& t) { t.ClickInterlock(2); },
                       {{0x1101, 0}, {0x1106, 0}}},
        TInterlockCase{"Output1DelayTypedWhileInterlocked", BothInterlocked,
                       [](ModulesInterlock& t) { t.TypeAndLeave(1, t.Form().Gc[0].Delay, "2"); },
                       {{0x1103, 20}, {0x1107, 61000}, {0x1108, 20}}},
        TInterlockCase{"Output2TimeTypedWhileInterlocked", BothInterlocked,
                       [](ModulesInterlock& t) { t.TypeAndLeave(2, t.Form().Gc[1].Time, "5"); },
                       {{0x1102, 50}, {0x1103, 65500}, {0x1107, 50}}},
        TInterlockCase{"Output2DelayTypedWhileInterlocked", BothInterlocked,
                       [](ModulesInterlock& t) { t.TypeAndLeave(2, t.Form().Gc[1].Delay, "3"); },
                       {{0x1102, 10}, {0x1103, 30}, {0x1108, 30}}},
        // The value passed on is the box's until the user types another.
        TInterlockCase{"TickedThenTheTimePassedOnTyped", {},
                       [](ModulesInterlock& t) {
                         t.ClickInterlock(1);
                         t.TypeAndLeave(2, t.Form().Gc[1].Time, "7");
                       },
                       {{0x1101, Interlocked}, {0x1106, Interlocked}, {0x1102, 70}, {0x1107, 70}, {0x1108, 10}}},
        // Both outputs hold the same time past the box: it stays as they hold it.
        TInterlockCase{"BothHoldTheTimePastTheBox", {{0x1101, Interlocked}, {0x1106, Interlocked}, {0x1107, 61000}},
                       [](ModulesInterlock& t) { t.TypeAndLeave(1, t.Form().Gc[0].Delay, "2"); },
                       {{0x1103, 20}, {0x1108, 20}}}),
    [](const testing::TestParamInfo<TInterlockCase>& info) { return std::string(info.param.Name); });

// With settings of both outputs marked the hint line names the ones it speaks of: output 1's
// time and output 2's delay, both held past their boxes, each with its value, then the time the
// interlock passed on to output 2; whole in each language (pictures:
// build/tests/pages/artefacts/modules-interlock-*.png).
TEST_F(ModulesInterlockBeyondRange, TheHintLineNamesTheSettingItSpeaksOf) {
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "pictures are not painted under ThreadSanitizer";
#endif
  ShowWithSampleResources();
  QApplication::setActiveWindow(&MainForm());
  struct TCase {
    const char* Language;
    std::string Held;  // output 1's time and output 2's delay, held past their boxes
    const char* Given; // output 2's time, passed on by the interlock
  };
  const TCase cases[] = {
      {"en-EN",
       Unbroken("Activation~time~[s]~(Output~1)~6100.0, Delay~[s]~(Output~2)~6550.0: the module's values, kept "
                "unless you change them."),
       "Activation time [s] (Output 2): Set to 6100.0, past the range: shown as 6000.0, saved unless you change it."},
      {"fr-FR",
       Unbroken("Durée~d'activation~[s]~(Sortie~1)~6100,0, Retard~[s]~(Sortie~2)~6550,0~: valeurs du module, "
                "gardées si vous n’y touchez pas."),
       "Durée d'activation [s] (Sortie 2) : Réglé à 6100,0, hors limites : affiché 6000,0, enregistré si vous n’y "
       "touchez pas."},
      {"it-IT",
       Unbroken("Tempo~di~attivazione~[s]~(Uscita~1)~6100,0, Ritardo~[s]~(Uscita~2)~6550,0: valori del modulo, "
                "tenuti se non li si cambia."),
       "Tempo di attivazione [s] (Uscita 2): Impostato a 6100,0, fuori intervallo: mostrato 6000,0, salvato se non "
       "lo si cambia."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Language);
    UiTextHandler().SetLanguage(c.Language, true);
    ASSERT_NO_FATAL_FAILURE(ShowModule(1, OutputsId));
    Page.AdvancedTabControlAnimation->setCurrentTime(500);
    EXPECT_EQ(Hint(), c.Held);
    ExpectEveryTextWhole(MainForm(), "modules-interlock-held-" + std::string(c.Language) + ".png");
    ClickInterlock(1);
    EXPECT_EQ(Hint(), c.Given);
    EXPECT_EQ(Page.Gc[1].Time->text(), FormatUiNumber(6000, 1));
    EXPECT_EQ(NumberState(Page.Gc[1].Time), TNumberState::Limited);
    ShowOutput(2);
    Page.AdvancedTabControlAnimation->setCurrentTime(500);
    ExpectEveryTextWhole(MainForm(), "modules-interlock-given-" + std::string(c.Language) + ".png");
    MainForm().ShowHomePage();
  }
  UiTextHandler().SetLanguage("en-EN", true);
}

} // namespace
