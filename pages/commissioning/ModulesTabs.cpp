// The advanced layouts of the modules page: one per kind of module, filled from the module's
// variables and tags and taken back by the save.
#include "pages/commissioning/Modules.h"

#include "field/Module.h"
#include "field/ModuleModels.h"
#include "field/Variable.h"
#include "pages/commissioning/ModulesUi.h"
#include "shell/ExceptionGuard.h"

#include <QRegularExpressionValidator>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string_view>

using namespace modulesui;

namespace {

// Network codes sit in the high byte of the meter's "Options" register: LoadMeter shifts them down
// by 8 and PlanAdvancedSettings shifts them back up. Each network combo box carries them as item
// data, so an item's index is not its code.
constexpr uint32_t NetworkSinglePhase = 0x11;
constexpr uint32_t NetworkThreePhase = 0x33;
constexpr uint32_t NetworkThreePhaseNeutral = 0x34;
// The upper bound of each pulse weight box. KeepAsRegister later ties the box to a register that
// may hold less than this.
constexpr double MaxWeight = 10000000;
// The range of the current transformer ratio box, which shows no decimals. LoadMeter and
// PlanAdvancedSettings read and write the whole "CT Ratio" register.
constexpr int MinCtRatio = 1, MaxCtRatio = 10000;

// The position of each unit is its code in a "Unit n" register: LoadPulseCounters shows the code
// as the item index, and the save writes ItemIndex back. Reordering the list changes what is
// written. A code of 25 or more shows item 0, marked.
const char* const PulseUnits[] = {"Wh",  "kWh", "MWh", "varh", "kvarh", "Mvarh", "VAh", "kVAh", "MVAh",
                                  "m³",  "km³", "Mm³", "Nm³",  "kNm³",  "MNm³",  "J",   "kJ",   "MJ",
                                  "cal", "kcal", "g",  "kg",   "T",     "L",     "dm³"};

// Fills %1 with n, for example ("Gi%1", 2) gives "Gi2". The format is read as Latin-1, so names
// built here must be ASCII.
QString Numbered(const char* format, int n) { return QString::fromLatin1(format).arg(n); }

// Sets one enabled state on several controls. Radio pairs use it so both buttons follow the first
// one's state.
void SetEnabled(std::initializer_list<QWidget*> controls, bool enabled) {
  for (QWidget* control : controls)
    control->setEnabled(enabled);
}

// The mark of a check box or a number box that shows a setting not known.
constexpr const char* UnknownProperty = "settingUnknown";

} // namespace

// ---- Settings not known ----

namespace modulesui {

// A seconds box that can show no value: while NoValue is set, textFromValue gives an empty text
// over the minimum it holds. The first valueChanged after that makes the held number show again.
// At the end of an edit, TellRevealed reports a value the user typed into an empty box.
TSettingSpinBox::TSettingSpinBox(QWidget* parent) : TRealSpinBox(parent) {
  // Another value set by code is shown.
  connect(this, &QDoubleSpinBox::valueChanged, this, [this] {
    if (NoValue) {
      NoValue = false;
      Rewrite();
    }
  });
  connect(this, &QAbstractSpinBox::editingFinished, this, [this] { TellRevealed(); });
}

// The minimum is set with signals blocked, so no form handler takes it as an edit. NoValue is set
// only afterwards, and Rewrite then redraws the text as empty.
void TSettingSpinBox::ShowNoValue() {
  {
    const QSignalBlocker quiet(this);
    setValue(minimum());
  }
  NoValue = true;
  Rewrite();
}

// NoValue is cleared before setValue so the new value's text is drawn. Rewrite redraws even when
// the value equals the one already held, such as the minimum left by ShowNoValue.
void TSettingSpinBox::ShowValue(double value) {
  NoValue = false;
  setValue(value);
  Rewrite();
}

QString TSettingSpinBox::textFromValue(double value) const {
  return NoValue ? QString() : TRealSpinBox::textFromValue(value);
}

// Called while the user types. The first text typed into an empty box ends NoValue and sets
// Revealed, so the end of the edit emits valueChanged. Without this, typing the held minimum (for
// example 0 into a blank box that holds 0) would change no value and would tell no handler.
double TSettingSpinBox::valueFromText(const QString& text) const {
  if (NoValue) {
    NoValue = false;
    Revealed = true;
  }
  return TRealSpinBox::valueFromText(text);
}

// An unknown setting left blank stays blank instead of being corrected to a number, so it keeps
// showing no value.
void TSettingSpinBox::fixup(QString& input) const {
  if (NoValue && input.trimmed().isEmpty()) {
    input.clear();
    return;
  }
  TRealSpinBox::fixup(input);
}

// Arrows or the wheel on a blank box start from the held minimum. The reveal is told at once,
// because no end of an edit may follow a step.
void TSettingSpinBox::stepBy(int steps) {
  if (NoValue) {
    NoValue = false;
    Revealed = true;
  }
  TRealSpinBox::stepBy(steps);
  TellRevealed();
}

void TSettingSpinBox::Rewrite() {
  // Setting the special text again is the spin box's one public way to write its value anew.
  setSpecialValueText(specialValueText());
}

// Revealed is cleared before the emit, so each reveal is reported once even if a handler edits the
// box again.
void TSettingSpinBox::TellRevealed() {
  if (!Revealed)
    return;
  Revealed = false;
  Rewrite();
  emit valueChanged(value());
}

// Puts a control into its "not known" state with signals blocked, so handlers do not take the
// clearing as a user edit. Radios, combo boxes and setting spin boxes show it through their own
// state. Check boxes and number edits are cleared and carry UnknownProperty, which Known reads
// back.
void ShowUnknown(QWidget* control) {
  const QSignalBlocker quiet(control);
  if (auto* radio = qobject_cast<QRadioButton*>(control)) {
    QButtonGroup* group = radio->group();
    // A radio without a group only unchecks itself. An exclusive group would not let its last
    // checked button go, so exclusivity is lifted while every button is unchecked and then
    // restored.
    if (!group)
      return radio->setChecked(false);
    group->setExclusive(false);
    for (QAbstractButton* button : group->buttons()) {
      const QSignalBlocker quietButton(button);
      button->setChecked(false);
    }
    group->setExclusive(true);
  } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
    // Index -1 shows no item, and any earlier note of a value held outside the list is dropped.
    combo->setCurrentIndex(-1);
    SayHeldOutsideList(combo, {});
  } else if (auto* spin = dynamic_cast<TSettingSpinBox*>(control)) {
    spin->ShowNoValue();
  } else {
    if (auto* box = qobject_cast<QCheckBox*>(control))
      box->setChecked(false);
    else if (auto* edit = qobject_cast<TNumberEdit*>(control)) {
      // The value is first set to the minimum, so what the edit holds is in range, and then the
      // text is emptied.
      edit->SetValue(edit->Minimum);
      edit->clear();
    }
    control->setProperty(UnknownProperty, true);
  }
}

// Whether the save may take a control's value: it must be known, and must not be
// HoldsUnconfirmedLimit. The save checks this before planning most registers.
bool Takes(const QWidget* box) { return Known(box) && !HoldsUnconfirmedLimit(box); }

// A radio is known once its group has any checked button, or, without a group, once it is checked.
// Other controls with no own state are known unless UnknownProperty is set, because an unset
// property reads as false.
bool Known(const QWidget* control) {
  if (const auto* radio = qobject_cast<const QRadioButton*>(control))
    return radio->group() ? radio->group()->checkedButton() != nullptr : radio->isChecked();
  // A value held that the list does not offer is known, though no item may show it.
  if (const auto* combo = qobject_cast<const QComboBox*>(control))
    return combo->currentIndex() >= 0 || HoldsUnconfirmedLimit(combo);
  // For a setting spin box the answer comes from HoldsValue, not from the mark.
  if (const auto* spin = dynamic_cast<const TSettingSpinBox*>(control))
    return spin->HoldsValue();
  return !control->property(UnknownProperty).toBool();
}

// Clears the mark. Radios, combo boxes and setting spin boxes do not read it in Known, so for them
// this changes nothing.
void MarkKnown(QWidget* control) { control->setProperty(UnknownProperty, false); }

} // namespace modulesui

// ---- Building ----

void TModulesForm::BuildInputsTab(QWidget* tab) {
  // Object names are built from a numbered prefix, for example n = 2 gives "Gi2NameTextBox".
  // ApplyLayoutTexts finds the labels by these names, so they must match the entries of
  // LayoutTexts.
  GenericInputTabControl = AddSubTabControl(tab, "GenericInputTabControl");
  for (int n = 1; n <= 3; ++n) {
    QWidget* page = AddTabItem(GenericInputTabControl, Numbered("GiInput%1TabItem", n).toLatin1());
    const QString p = Numbered("Gi%1", n);
    // The controls are indexed from 0 while the inputs are numbered from 1.
    TInputControls& c = Gi[n - 1];
    AddRowLabel(page, p + "NameLabel", 14);
    c.Name = AddTextBox(page, p + "NameTextBox", 14, 32);
    AddRowLabel(page, p + "ActiveStateLabel", 14 + RowStep);
    std::tie(c.On, c.Off) = AddRadioPair(page, p + "ActiveStateOnRadioButton", p + "ActiveStateOffRadioButton",
                                         14 + RowStep);
    for (QWidget* control : {static_cast<QWidget*>(c.Name), static_cast<QWidget*>(c.On), static_cast<QWidget*>(c.Off)})
      WatchEdits(control);
  }
}

void TModulesForm::BuildOutputsTab(QWidget* tab) {
  GenericCommandTabControl = AddSubTabControl(tab, "GenericCommandTabControl");
  // The activation combo gets two blank items that ApplyLayoutTexts names later. The item index is
  // the activation code in bits 1 and 2 of "Options n".
  for (int n = 1; n <= 2; ++n) {
    QWidget* page = AddTabItem(GenericCommandTabControl, Numbered("GcOutput%1TabItem", n).toLatin1());
    const QString p = Numbered("Gc%1", n);
    TOutputControls& c = Gc[n - 1];
    int y = 14;
    AddRowLabel(page, p + "NameLabel", y);
    c.Name = AddTextBox(page, p + "NameTextBox", y, 32);
    AddRowLabel(page, p + "NormalStateLabel", y += RowStep);
    std::tie(c.Open, c.Closed) =
        AddRadioPair(page, p + "NormalStateOpenRadioButton", p + "NormalStateClosedRadioButton", y);
    QLabel* activation = AddRowLabel(page, p + "ActivationLabel", y += RowStep);
    c.Activation = AddComboBox(page, p + "ActivationComboBox", y);
    c.Activation->AddItem(QString());
    c.Activation->AddItem(QString());
    QLabel* time = AddRowLabel(page, p + "ActivationTimeLabel", y += RowStep);
    c.Time = AddSecondsSpinBox(page, p + "ActivationTimeSpinBox", y, 6000, 0.1, 1);
    QLabel* delay = AddRowLabel(page, p + "DelayLabel", y += RowStep);
    c.Delay = AddSecondsSpinBox(page, p + "DelaySpinBox", y, 6000, 0.1, 1);
    activation->setBuddy(c.Activation);
    time->setBuddy(c.Time);
    delay->setBuddy(c.Delay);
    AddRowLabel(page, p + "InterlockedLabel", y += RowStep);
    c.Interlocked = new TCheckBox(page);
    c.Interlocked->setObjectName(p + "InterlockedCheckBox");
    c.Interlocked->setGeometry(ControlX, y, 30, RowHeight);
    for (QWidget* control : {static_cast<QWidget*>(c.Name), static_cast<QWidget*>(c.Open), static_cast<QWidget*>(c.Closed)})
      WatchEdits(control);
    // The names here match the registers that LoadOutputs reads and PlanAdvancedSettings writes,
    // for example "Time 1".
    KeepAsRegister(c.Time, "Time " + std::to_string(n));
    KeepAsRegister(c.Delay, "Delay " + std::to_string(n));
    // The output's 0-based index is captured. GcInterlockedControlsChange takes 1 - output as the
    // other output, so exactly two outputs are assumed.
    const int output = n - 1;
    // A change of activation, time, delay or interlock goes to one handler with its sender, which
    // both copies settings between interlocked outputs and picks the follow-up.
    c.Activation->OnChange = [this, output, combo = c.Activation] { GcInterlockedControlsChange(output, combo); };
    for (QDoubleSpinBox* spin : {c.Time, c.Delay})
      connect(spin, &QDoubleSpinBox::valueChanged, this,
              Guarded([this, output, spin] { GcInterlockedControlsChange(output, spin); }));
    connect(c.Interlocked, &QCheckBox::toggled, this,
            Guarded([this, output, box = c.Interlocked] { GcInterlockedControlsChange(output, box); }));
  }
}

// Builds one command side; the breaker uses it twice and the contactor once. The tail is added to
// the register names: " Open" gives "Time Open", and "" gives "Time". It must match the tail that
// LoadCommandSide builds from its suffix.
TModulesForm::TCommandControls TModulesForm::BuildCommandSide(QWidget* parent, const QString& prefix,
                                                              int activationItems, const std::string& tail) {
  TCommandControls c;
  int y = 14;
  AddRowLabel(parent, prefix + "NormalStateLabel", y);
  std::tie(c.Open, c.Closed) =
      AddRadioPair(parent, prefix + "NormalStateOpenRadioButton", prefix + "NormalStateClosedRadioButton", y);
  QLabel* activation = AddRowLabel(parent, prefix + "ActivationLabel", y += RowStep);
  c.Activation = AddComboBox(parent, prefix + "ActivationComboBox", y);
  for (int i = 0; i < activationItems; ++i)
    c.Activation->AddItem(QString());
  QLabel* time = AddRowLabel(parent, prefix + "ActivationTimeLabel", y += RowStep);
  const double design = prefix == "Ccs" ? 1 : 0;
  c.Time = AddSecondsSpinBox(parent, prefix + "ActivationTimeSpinBox", y, 6000, 0.1, design);
  QLabel* delay = AddRowLabel(parent, prefix + "DelayLabel", y += RowStep);
  c.Delay = AddSecondsSpinBox(parent, prefix + "DelaySpinBox", y, 6000, 0.1, design);
  activation->setBuddy(c.Activation);
  time->setBuddy(c.Time);
  delay->setBuddy(c.Delay);
  KeepAsRegister(c.Time, "Time" + tail);
  KeepAsRegister(c.Delay, "Delay" + tail);
  // State and activation are shown only.
  SetEnabled({c.Open, c.Closed, c.Activation}, false);
  // Only the time and delay are watched, since the state and activation cannot be edited here.
  WatchEdits(c.Time);
  WatchEdits(c.Delay);
  return c;
}

// Side 0 is the open side and side 1 the close side. Their objects are named "BcO..." and
// "BcC...", which ComponentName makes from the "Bc%1" patterns.
void TModulesForm::BuildBreakerTab(QWidget* tab) {
  BreakerCommandTabControl = AddSubTabControl(tab, "BreakerCommandTabControl");
  Bc[0] = BuildCommandSide(AddTabItem(BreakerCommandTabControl, "BcOpenTabItem"), "BcO", 3, " Open");
  Bc[1] = BuildCommandSide(AddTabItem(BreakerCommandTabControl, "BcCloseTabItem"), "BcC", 3, " Close");
}

void TModulesForm::BuildContactorTab(QWidget* tab) {
  // The command side sits on top and the contact tabs below. LoadContactor shows one or both of
  // them according to the model type.
  ContactorCommandLayout = new QWidget(tab);
  ContactorCommandLayout->setObjectName("ContactorCommandLayout");
  ContactorCommandLayout->setGeometry(0, 0, 420, 180);
  Ccs = BuildCommandSide(ContactorCommandLayout, "Ccs", 2, "");

  ContactorStateTabControl = AddSubTabControl(tab, "ContactorStateTabControl");
  ContactorStateTabControl->setGeometry(0, 186, 410, 200);
  // Four contact pages are built. Only the first ContactsInUse of them are enabled, and only those
  // are saved.
  for (int i = 1; i <= 4; ++i) {
    QWidget* page = AddTabItem(ContactorStateTabControl, Numbered("CcsContact%1TabItem", i).toLatin1());
    const QString p = Numbered("Ccs%1", i);
    TContactControls& c = CcsContact[i - 1];
    AddRowLabel(page, p + "NameLabel", 14);
    c.Name = AddTextBox(page, p + "NameTextBox", 14, 32);
    AddRowLabel(page, p + "NormalStateLabel", 14 + RowStep);
    std::tie(c.Open, c.Closed) =
        AddRadioPair(page, p + "NormalStateOpenRadioButton", p + "NormalStateClosedRadioButton", 14 + RowStep);
    for (QWidget* control : {static_cast<QWidget*>(c.Name), static_cast<QWidget*>(c.Open), static_cast<QWidget*>(c.Closed)})
      WatchEdits(control);
  }
  // The buttons change ContactsInUse one at a time through CcsAddRemoveContactsButtonsClick, which
  // tells the two buttons apart by their sender.
  CcsContactAddButton = NewButton(tab, "CcsContactAddButton", {310, 392, 44, 32});
  CcsContactAddButton->setText(QStringLiteral("+"));
  CcsContactRemoveButton = NewButton(tab, "CcsContactRemoveButton", {360, 392, 44, 32});
  CcsContactRemoveButton->setText(QStringLiteral("-"));
  for (QPushButton* button : {CcsContactAddButton, CcsContactRemoveButton})
    connect(button, &QPushButton::clicked, this, Guarded([this, button] { CcsAddRemoveContactsButtonsClick(button); }));
}

void TModulesForm::BuildPulseCounterTab(QWidget* tab) {
  PulseCounterTabControl = AddSubTabControl(tab, "PulseCounterTabControl");
  for (int n = 1; n <= 3; ++n) {
    QWidget* page = AddTabItem(PulseCounterTabControl, Numbered("PcInput%1TabItem", n).toLatin1());
    const QString p = Numbered("Pc%1", n);
    TPulseControls& c = Pc[n - 1];
    QLabel* weight = AddRowLabel(page, p + "WeightLabel", 14);
    c.Weight = AddNumberBox(page, p + "WeightTextBox", 14, 11, 0, MaxWeight, 2);
    weight->setBuddy(c.Weight);
    // The register holds less than the box allows: the end of an edit shows what it keeps.
    KeepAsRegister(c.Weight, "Weight " + std::to_string(n));
    QLabel* unit = AddRowLabel(page, p + "UnitLabel", 14 + RowStep);
    c.Unit = AddComboBox(page, p + "UnitComboBox", 14 + RowStep);
    unit->setBuddy(c.Unit);
    // Items are added in list order, so item index equals unit code.
    for (const char* unit : PulseUnits)
      c.Unit->AddItem(QString::fromUtf8(unit));
    WatchEdits(c.Weight);
    c.Unit->OnChange = [this] { EditControlsChange(); };
    // A weight is committed at the end of its edit rather than on each keystroke, and only then
    // counts as the user's setting.
    connect(c.Weight, &QLineEdit::editingFinished, this, Guarded([this, edit = c.Weight] { PcWeightTextBoxChange(edit); }));
  }
}

// Three network combo boxes share one row, and LoadMeter shows one of them per model type. Each
// item carries its network code as data, so the same code can sit at different indexes in
// different boxes.
void TModulesForm::BuildMeterTab(QWidget* tab) {
  MsNetworkLabel = AddRowLabel(tab, "MsNetworkLabel", 14);
  auto network = [&](const char* name, std::initializer_list<uint32_t> codes) {
    TComboBox* combo = AddComboBox(tab, name, 14);
    for (uint32_t code : codes)
      combo->AddItem(QString(), code);
    combo->OnChange = [this] { EditControlsChange(); };
    return combo;
  };
  MsNetwork1PhComboBox = network("MsNetwork1PhComboBox", {NetworkSinglePhase});
  MsNetwork3PhComboBox = network("MsNetwork3PhComboBox", {NetworkThreePhase, NetworkThreePhaseNeutral});
  MsNetwork1Ph3PhComboBox =
      network("MsNetwork1Ph3PhComboBox", {NetworkSinglePhase, NetworkThreePhase, NetworkThreePhaseNeutral});
  QLabel* supply = AddRowLabel(tab, "MsSupplyLabel", 14 + RowStep);
  MsSupplyComboBox = AddComboBox(tab, "MsSupplyComboBox", 14 + RowStep);
  supply->setBuddy(MsSupplyComboBox);
  // Two blank items, named later by ApplyLayoutTexts. The index is the supply value in the low
  // byte of "Options".
  MsSupplyComboBox->AddItem(QString());
  MsSupplyComboBox->AddItem(QString());
  MsSupplyComboBox->OnChange = [this] { EditControlsChange(); };
  MsCtRatioLabel = AddRowLabel(tab, "MsCtRatioLabel", 14 + 2 * RowStep);
  MsCtRatioTextBox = AddNumberBox(tab, "MsCtRatioTextBox", 14 + 2 * RowStep, 5, MinCtRatio, MaxCtRatio, 0);
  MsCtRatioLabel->setBuddy(MsCtRatioTextBox);
  WatchEdits(MsCtRatioTextBox);
  connect(MsCtRatioTextBox, &QLineEdit::editingFinished, this, Guarded([this] { MsCtRatioTextBoxChange(); }));
}

// ---- Texts ----

namespace {

// A text of the layouts: the component (with %1 for the number of the input, output, contact
// or side it belongs to), how many there are, and the text.
struct TLayoutText {
  // The object name pattern, with %1 where a number or breaker side goes.
  const char* Component;
  // How many objects the pattern names, numbered 1 to Count. When it is 1, the name is used as it
  // stands.
  int Count;
  TUiText Text;
};

// "Gi%1NameLabel" with count 3 names Gi1NameLabel to Gi3NameLabel. An entry whose object is not
// found is skipped, and the load-shedding entries name widgets built outside this file.
const TLayoutText LayoutTexts[] = {
    {"Gi%1NameLabel", 3, {Section, "InputName", "Name :"}},
    {"Gi%1ActiveStateLabel", 3, {Section, "InputActiveState", "Active state :"}},
    {"Gi%1ActiveStateOnRadioButton", 3, {Section, "InputActiveStateOn", "ON"}},
    {"Gi%1ActiveStateOffRadioButton", 3, {Section, "InputActiveStateOff", "OFF"}},
    {"CcsNormalStateLabel", 1, {Section, "ContactorNormalState", "Normal state :"}},
    {"CcsNormalStateOpenRadioButton", 1, {Section, "ContactorNormalStateNo", "N.O."}},
    {"CcsNormalStateClosedRadioButton", 1, {Section, "ContactorNormalStateNc", "N.C."}},
    {"CcsActivationLabel", 1, {Section, "ContactorActivation", "Activation :"}},
    {"CcsActivationTimeLabel", 1, {Section, "ContactorTime", "Activation time [s] :"}},
    {"CcsDelayLabel", 1, {Section, "ContactorDelay", "Delay [s] :"}},
    {"Ccs%1NameLabel", 4, {Section, "ContactName", "Name :"}},
    {"Ccs%1NormalStateLabel", 4, {Section, "ContactNormalState", "Normal state :"}},
    {"Ccs%1NormalStateOpenRadioButton", 4, {Section, "ContactNormalStateNO", "N.O."}},
    {"Ccs%1NormalStateClosedRadioButton", 4, {Section, "ContactNormalStateNC", "N.C."}},
    {"Bc%1NormalStateLabel", 2, {Section, "BreakerNormalState", "Normal state :"}},
    {"Bc%1NormalStateOpenRadioButton", 2, {Section, "BreakerNormalStateNO", "N.O."}},
    {"Bc%1NormalStateClosedRadioButton", 2, {Section, "BreakerNormalStateNC", "N.C."}},
    {"Bc%1ActivationLabel", 2, {Section, "BreakerActivation", "Activation :"}},
    {"Bc%1ActivationTimeLabel", 2, {Section, "BreakerTime", "Activation time [s] :"}},
    {"Bc%1DelayLabel", 2, {Section, "BreakerDelay", "Delay [s] :"}},
    {"Gc%1NameLabel", 2, {Section, "OutputName", "Name :"}},
    {"Gc%1NormalStateLabel", 2, {Section, "OutputNormalState", "Normal state :"}},
    {"Gc%1NormalStateOpenRadioButton", 2, {Section, "OutputNormalStateNO", "N.O."}},
    {"Gc%1NormalStateClosedRadioButton", 2, {Section, "OutputNormalStateNC", "N.C."}},
    {"Gc%1InterlockedLabel", 2, {Section, "OutputInterlocked", "Interlocked outputs :"}},
    {"Gc%1ActivationLabel", 2, {Section, "OutputActivation", "Activation :"}},
    {"Gc%1ActivationTimeLabel", 2, {Section, "OutputTime", "Activation time [s] :"}},
    {"Gc%1DelayLabel", 2, {Section, "OutputDelay", "Delay [s] :"}},
    {"Pc%1WeightLabel", 3, {Section, "PulseWeight", "Weight :"}},
    {"Pc%1UnitLabel", 3, {Section, "PulseUnit", "Unit :"}},
    {"MsNetworkLabel", 1, {Section, "MeasureNetwork", "Network :"}},
    {"MsSupplyLabel", 1, {Section, "MeasureSupply", "Supply :"}},
    {"MsCtRatioLabel", 1, {Section, "MeasureCtRatio", "Current transformer ratio :"}},
    {"LoadSheddingEnableButton", 1, {Section, "LoadSheddingEnable", "Click to activate load shedding"}},
    {"LsHintLabel", 1,
     {Section, "LoadSheddingHint",
      "set the threshold of activation of the load shedding on the command module with the same address"}},
    {"LsMeasureLabel", 1, {Section, "LoadSheddingMeasure", "Measure :"}},
    {"LsHysteresisLabel", 1, {Section, "LoadSheddingHysteresis", "Hysteresis [%] :"}},
    {"LsDelayLabel", 1, {Section, "LoadSheddingDelay", "Delay [s] :"}},
};

// The tabs of the sub-tab controls.
const TLayoutText TabTexts[] = {
    {"GiInput%1TabItem", 3, {Section, "Input%1", "Input %1"}},
    {"GcOutput%1TabItem", 2, {Section, "Output%1", "Output %1"}},
    {"CcsContact%1TabItem", 4, {Section, "Contact%1", "Contact %1"}},
    {"PcInput%1TabItem", 3, {Section, "PulseInput%1", "Pulse input %1"}},
    {"BcOpenTabItem", 1, {Section, "BreakerOpen", "Open"}},
    {"BcCloseTabItem", 1, {Section, "BreakerClose", "Close"}},
};

// The component of number n: the Open and Close sides of the breaker are "O" and "C".
QString ComponentName(const TLayoutText& text, int n) {
  // For example ("Gi%1NameLabel", 3) gives "Gi3NameLabel", and ("Bc%1DelayLabel", 2) gives
  // "BcCDelayLabel". Names with a count of 1 carry no %1 and are not passed through arg.
  const QString name = QString::fromLatin1(text.Component);
  if (name.startsWith("Bc%1"))
    return QString(name).replace("%1", n == 1 ? "O" : "C");
  return text.Count > 1 ? name.arg(n) : name;
}

// Fills %1 in a key or an English text with n, for example ("Input %1", 2) gives "Input 2".
std::string Filled(std::string_view text, int n) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).arg(n).toStdString();
}

} // namespace

// Labels and buttons are found by name under Root() and given the translated text, and tab
// captions and combo items are named by position. This runs after the Build methods, since it only
// finds widgets that already exist.
void TModulesForm::ApplyLayoutTexts() {
  for (const TLayoutText& text : LayoutTexts)
    for (int n = 1; n <= text.Count; ++n) {
      // A missing object gives nullptr, and both casts of nullptr are null, so the entry does
      // nothing.
      QWidget* widget = Root()->findChild<QWidget*>(ComponentName(text, n));
      if (auto* label = qobject_cast<QLabel*>(widget))
        label->setText(UiQString(text.Text));
      else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        button->setText(UiQString(text.Text));
    }
  for (const TLayoutText& text : TabTexts)
    for (int n = 1; n <= text.Count; ++n) {
      QWidget* tab = Root()->findChild<QWidget*>(ComponentName(text, n));
      // A tab widget keeps its pages inside an inner stack, so the tab widget is the page's
      // grandparent.
      auto* control = tab ? qobject_cast<QTabWidget*>(tab->parentWidget()->parentWidget()) : nullptr;
      if (!control)
        continue;
      // Numbered tab texts carry %1 in both the key and the English text. For example
      // PcInput2TabItem gets key "PulseInput2" and text "Pulse input 2".
      const std::string key = text.Count > 1 ? Filled(text.Text.Key, n) : std::string(text.Text.Key);
      const std::string english = text.Count > 1 ? Filled(text.Text.English, n) : std::string(text.Text.English);
      control->setTabText(control->indexOf(tab), UiQString({Section, key, english}));
    }
  // Texts go to items by position: the first text names item 0. For activation, item 0 must stay
  // impulsive, because UpdateEnabling enables the time only at index 0.
  auto setItems = [](TComboBox* combo, std::initializer_list<TUiText> texts) {
    int i = 0;
    for (const TUiText& text : texts)
      combo->setItemText(i++, UiQString(text));
  };
  for (TOutputControls& c : Gc)
    setItems(c.Activation, {{Section, "OutputActivationImpulsive", "Impulsive"},
                            {Section, "OutputActivationMaintained", "Maintained"}});
  for (TCommandControls& c : Bc)
    setItems(c.Activation, {{Section, "BreakerActivationImpulsive", "Impulsive"},
                            {Section, "BreakerActivationMaintained", "Maintained"}});
  setItems(Ccs.Activation, {{Section, "ContactorActivationImpulsive", "Impulsive"},
                            {Section, "ContactorActivationMaintained", "Maintained"}});
  setItems(MsSupplyComboBox, {{Section, "SupplyUpToDown", "downstream"}, {Section, "SupplyDownToUp", "upstream"}});
  // Network items are named by their code, not their index, since each box holds a different set.
  // Any code other than the first two gets the third text.
  for (TComboBox* network : {MsNetwork1PhComboBox, MsNetwork3PhComboBox, MsNetwork1Ph3PhComboBox})
    for (int i = 0; i < network->count(); ++i) {
      const uint32_t code = network->itemData(i).toUInt();
      network->setItemText(i, UiQString(code == NetworkSinglePhase ? TUiText{Section, "Network2V2I", "2P"}
                                        : code == NetworkThreePhase ? TUiText{Section, "Network3V3I", "3P"}
                                                                    : TUiText{Section, "Network3V4I", "3P + N"}));
    }
  setItems(LsMeasureComboBox, {{Section, "LoadSheddingPower", "Power"}});
}

// ---- Loading ----

namespace modulesui {

// Returns nothing when the register is missing, holds its no-value marker, or has any bit of the
// mask not yet known. For example, mask 6 needs bits 1 and 2 both known. The bits come back in
// place, so callers shift them: Activation by 1, LoadMeter by 8.
std::optional<uint32_t> KnownBits(const TModule& module, std::string_view name, uint32_t mask) {
  const TVariable* variable = module.FindVariable(name);
  // A register read holding its marker has no bits to show.
  if (!variable || variable->HoldsNoValue() || (variable->GetKnownBits() & mask) != mask)
    return std::nullopt;
  return variable->GetUnsigned(mask);
}

// Returns nothing for a missing or invalid register, so the box shows the setting as unknown.
std::optional<double> KnownReal(const TModule& module, std::string_view name) {
  const TVariable* variable = module.FindVariable(name);
  if (!variable || !variable->IsValid())
    return std::nullopt;
  return variable->GetReal();
}

} // namespace modulesui

namespace {

// Whether a known value equals x.
std::optional<bool> Is(std::optional<uint32_t> value, uint32_t x) {
  // An unknown value stays unknown, and a known one becomes a yes or no. For example, a known bit
  // 0 of 1 with x = 1 gives true.
  return value ? std::optional<bool>(*value == x) : std::nullopt;
}

// The activation choice of a command's options (bits 1 and 2).
std::optional<int> Activation(const TModule& module, const std::string& options) {
  // Mask 6 keeps bits 1 and 2. For example, Options 0x3 gives bits 0x2 and index 1, the second
  // item.
  const std::optional<uint32_t> bits = KnownBits(module, options, 6);
  return bits ? std::optional<int>(static_cast<int>(*bits >> 1)) : std::nullopt;
}

} // namespace

// A first load fills every control. A refresh fills only those still unknown, so values the user
// has changed are not overwritten.
bool TModulesForm::Fills(const QWidget* control) const { return !Refreshing || !Known(control); }

// An unknown value shows as unknown. A known one is shown with signals blocked and then marked
// known, so a later refresh skips it.
void TModulesForm::Fill(QWidget* control, bool known, const std::function<void()>& show) {
  if (!Fills(control))
    return;
  if (!known)
    return ShowUnknown(control);
  const QSignalBlocker quiet(control);
  show();
  MarkKnown(control);
}

// The blocker in Fill covers only the first button, so the second is blocked here too. A true
// choice checks the second button: Off for inputs, and Closed for outputs and contacts.
void TModulesForm::ShowChoice(QRadioButton* first, QRadioButton* second, std::optional<bool> secondChosen) {
  Fill(first, secondChosen.has_value(), [&] {
    const QSignalBlocker quiet(second);
    second->setChecked(*secondChosen);
    first->setChecked(!*secondChosen);
  });
}

void TModulesForm::ShowIndex(TComboBox* box, std::optional<int> index, int instead, const QString& held) {
  Fill(box, index.has_value(), [&] { ShowHeldItem(box, *index, instead, held); });
}

void TModulesForm::ShowChecked(QCheckBox* box, std::optional<bool> checked) {
  Fill(box, checked.has_value(), [&] { box->setChecked(*checked); });
}

// A value past the box's range is shown limited to it, and said (SayHeldBeyondRange).
void TModulesForm::ShowReal(QDoubleSpinBox* box, std::optional<double> value) {
  Fill(box, value.has_value(), [&] {
    static_cast<TSettingSpinBox*>(box)->ShowValue(*value);
    SayHeldBeyondRange(box, *value);
  });
}

void TModulesForm::ShowNumber(TNumberEdit* box, std::optional<double> value) {
  Fill(box, value.has_value(), [&] {
    box->SetValue(*value);
    SayHeldBeyondRange(box, *value);
  });
}

// Loading is read by GcInterlockedControlsChange, so showing the module's values is not copied
// between interlocked outputs. A model type not listed loads nothing here.
void TModulesForm::LoadAdvancedSettings(TModule& module) {
  Loading = true;
  switch (module.GetModelType()) {
  case 22: LoadInputs(module); break;
  case 30: LoadOutputs(module); break;
  case 31:
    LoadCommandSide(module, Bc[0], "Open");
    LoadCommandSide(module, Bc[1], "Close");
    break;
  case 32: case 33: case 37: LoadContactor(module, module.GetModelType()); break;
  case 34: LoadPulseCounters(module); break;
  case 35: case 36: case 44: case 49: case 50: case 51: case 52: case 53: case 54:
    LoadMeter(module, module.GetModelType());
    break;
  default: break;
  }
  Loading = false;
}

void TModulesForm::LoadInputs(TModule& module) {
  for (int n = 1; n <= 3; ++n) {
    TInputControls& c = Gi[n - 1];
    const std::string number = std::to_string(n);
    // Names are tags of the module and are set only on a full load, so a refresh keeps what the
    // user typed.
    if (!Refreshing)
      c.Name->setText(ToQString(module.GetTag("Input " + number + " Tag")));
    // Bit 0 of "Options n" set checks Off; clear checks On; unknown shows neither.
    ShowChoice(c.On, c.Off, Is(KnownBits(module, "Options " + number, 1), 1));
  }
}

void TModulesForm::LoadOutputs(TModule& module) {
  for (int n = 1; n <= 2; ++n) {
    TOutputControls& c = Gc[n - 1];
    const std::string number = std::to_string(n);
    const std::string options = "Options " + number;
    if (!Refreshing)
      c.Name->setText(ToQString(module.GetTag("Output " + number + " Tag")));
    // From "Options n": bit 0 chooses Closed, bits 1 and 2 give the activation index, and bit 3 is
    // the interlock.
    ShowChoice(c.Open, c.Closed, Is(KnownBits(module, options, 1), 1));
    ShowIndex(c.Activation, Activation(module, options));
    ShowReal(c.Time, KnownReal(module, "Time " + number));
    ShowReal(c.Delay, KnownReal(module, "Delay " + number));
    ShowChecked(c.Interlocked, Is(KnownBits(module, options, 8), 8));
  }
}

void TModulesForm::LoadCommandSide(TModule& module, TCommandControls& side, const std::string& suffix) {
  // A suffix of "Open" gives "Options Open" and "Time Open"; an empty suffix gives "Options" and
  // "Time".
  const std::string tail = suffix.empty() ? "" : " " + suffix;
  ShowChoice(side.Open, side.Closed, Is(KnownBits(module, "Options" + tail, 1), 1));
  ShowIndex(side.Activation, Activation(module, "Options" + tail));
  ShowReal(side.Time, KnownReal(module, "Time" + tail));
  ShowReal(side.Delay, KnownReal(module, "Delay" + tail));
}

void TModulesForm::LoadContactor(TModule& module, int type) {
  if (!Refreshing) {
    // Visibility is set only on a full load. The later IsShown tests read it, so a refresh loads
    // the same parts.
    ContactorCommandLayout->setVisible(type == 32 || type == 33);
    ContactorStateTabControl->setVisible(type == 33 || type == 37);
    CcsContactAddButton->setVisible(IsShown(ContactorStateTabControl));
    CcsContactRemoveButton->setVisible(IsShown(ContactorStateTabControl));
  }
  if (IsShown(ContactorCommandLayout))
    LoadCommandSide(module, Ccs, "");
  if (!IsShown(ContactorStateTabControl))
    return;
  for (int i = 1; i <= 4; ++i) {
    TContactControls& c = CcsContact[i - 1];
    const std::string number = std::to_string(i);
    if (!Refreshing)
      c.Name->setText(ToQString(module.GetTag("Contact " + number + " Tag")));
    ShowChoice(c.Open, c.Closed, Is(KnownBits(module, "Options " + number, 1), 1));
  }
  // The count in use, -1 while it is not known; a count the user set stays.
  if (Refreshing && ContactsInUse >= 0)
    return;
  // The whole "Contacts" register is read. It may be missing during a refresh, in which case the
  // count waits for a later read.
  const std::optional<uint32_t> count = KnownBits(module, "Contacts", TVariable::AllBits);
  if (Refreshing && !count)
    return;
  // A count above the tabs is clamped: held 6 shows 4 tabs and notes "6 contacts". A missing count
  // makes ContactsInUse -1.
  const auto held = static_cast<int32_t>(count.value_or(0));
  ContactsInUse = count ? std::clamp(held, 0, 4) : -1;
  // A count past the tabs shows as many as there are, and stays as the module holds it.
  TUiTextWriter said;
  if (count && held != ContactsInUse)
    said = [held] { return ToQString(FormatUiText({Section, "ContactsHeld", "%d contacts"}, held)); };
  SayHeldOutsideList(ContactorStateTabControl, std::move(said), [shown = ContactsInUse] { return QString::number(shown); });
  // With no sender this selects the first tab, or none when the count is 0, and sets which tabs
  // are enabled.
  CcsAddRemoveContactsButtonsClick(nullptr);
}

void TModulesForm::LoadPulseCounters(TModule& module) {
  for (int n = 1; n <= 3; ++n) {
    TPulseControls& c = Pc[n - 1];
    const std::string number = std::to_string(n);
    ShowNumber(c.Weight, KnownReal(module, "Weight " + number));
    // A unit code past the list shows the first unit, marked.
    const std::optional<uint32_t> code = KnownBits(module, "Unit " + number, TVariable::AllBits);
    // The unit code is taken as the item index; ShowIndex shows item 0 in place of one the list
    // does not have.
    ShowIndex(c.Unit, code ? std::optional(static_cast<int>(*code)) : std::nullopt, 0);
  }
}

// Returns the first network box that is shown. Before any meter load none is shown, and the
// three-phase box is returned.
TComboBox* TModulesForm::VisibleNetworkComboBox() const {
  for (TComboBox* combo : {MsNetwork1PhComboBox, MsNetwork3PhComboBox, MsNetwork1Ph3PhComboBox})
    if (IsShown(combo))
      return combo;
  return MsNetwork3PhComboBox;
}

void TModulesForm::LoadMeter(TModule& module, int type) {
  if (!Refreshing) {
    MsNetwork1PhComboBox->setVisible(type == 35 || type == 49);
    MsNetwork1Ph3PhComboBox->setVisible(type == 44);
    MsNetwork3PhComboBox->setVisible(!IsShown(MsNetwork1PhComboBox) && !IsShown(MsNetwork1Ph3PhComboBox));
    MsNetworkLabel->setBuddy(VisibleNetworkComboBox());
    MsCtRatioTextBox->setVisible(type == 44);
    MsCtRatioLabel->setVisible(type == 44);
  }
  // A network code that the type does not offer shows no network, marked; a supply direction
  // other than the two shows "downstream", marked.
  TComboBox* network = VisibleNetworkComboBox();
  // Options 0x3401 gives the network 0x34 (after the shift) and the supply 1, which is item 1. A
  // code not in the visible box makes findData return -1, so no item shows, and the note gives it
  // in hex: 0x7 becomes "0x07".
  const std::optional<uint32_t> code = KnownBits(module, "Options", 0xFF00);
  // Set whenever the network bits are known, even when no item offers them, so UpdateEnabling can
  // still enable the network boxes.
  MeterNetworkKnown = code.has_value();
  ShowIndex(network, code ? std::optional<int>(network->findData(*code >> 8)) : std::nullopt, -1,
            code ? "0x" + QString::number(*code >> 8, 16).toUpper().rightJustified(2, QChar('0')) : QString());
  const std::optional<uint32_t> supply = KnownBits(module, "Options", 0xFF);
  ShowIndex(MsSupplyComboBox, supply ? std::optional(static_cast<int>(*supply)) : std::nullopt, 0);
  if (type == 44) {
    const std::optional<uint32_t> ratio = KnownBits(module, "CT Ratio", TVariable::AllBits);
    ShowNumber(MsCtRatioTextBox, ratio ? std::optional<double>(*ratio) : std::nullopt);
  }
}

// ---- Which controls can be changed ----

void TModulesForm::UpdateEnabling() {
  // Online, a setting not known yet waits for the module's value.
  auto settable = [this](const QWidget* control) { return !Online || Known(control); };
  // A control can be changed when the form is Editable and the control is settable: offline
  // always, and online only once its value is known.
  auto editable = [&](const QWidget* control) { return Editable && settable(control); };
  for (TInputControls& c : Gi)
    SetEnabled({c.On, c.Off}, editable(c.On));
  for (TOutputControls& c : Gc) {
    SetEnabled({c.Open, c.Closed}, editable(c.Open));
    c.Activation->setEnabled(editable(c.Activation));
    c.Interlocked->setEnabled(editable(c.Interlocked));
    // An activation time is taken for an impulsive output only.
    c.Time->setEnabled(c.Activation->ItemIndex() == 0 && settable(c.Time));
    c.Delay->setEnabled(editable(c.Delay));
  }
  for (TCommandControls* side : {&Bc[0], &Bc[1], &Ccs}) {
    side->Time->setEnabled(editable(side->Time));
    side->Delay->setEnabled(editable(side->Delay));
  }
  // Contact tabs are enabled up to the count: ContactsInUse 2 enables the first two tabs. A count
  // of -1 enables none of them.
  const bool countKnown = ContactsInUse >= 0;
  for (int i = 1; i <= 4; ++i) {
    ContactorStateTabControl->setTabEnabled(i - 1, Editable && countKnown && ContactsInUse >= i);
    SetEnabled({CcsContact[i - 1].Open, CcsContact[i - 1].Closed}, settable(CcsContact[i - 1].Open));
  }
  CcsContactRemoveButton->setEnabled(Editable && countKnown && ContactsInUse > 0);
  // Offline a count not known starts from none.
  CcsContactAddButton->setEnabled(Editable && (countKnown ? ContactsInUse < 4 : !Online));
  for (TPulseControls& c : Pc) {
    c.Weight->setEnabled(editable(c.Weight));
    c.Unit->setEnabled(editable(c.Unit));
  }
  // A network code the type does not offer is known too, though no choice shows it.
  for (TComboBox* network : {MsNetwork1PhComboBox, MsNetwork3PhComboBox, MsNetwork1Ph3PhComboBox})
    network->setEnabled(Editable && (!Online || MeterNetworkKnown));
  MsSupplyComboBox->setEnabled(editable(MsSupplyComboBox));
  MsCtRatioTextBox->setEnabled(settable(MsCtRatioTextBox));
  // Offline the section is offered unless the links that may hold its registers are not known.
  LoadSheddingEnableButton->setEnabled(LoadSheddingKnown || (!Online && !IsShown(LsLinksUnknownLabel)));
  for (QWidget* box : std::initializer_list<QWidget*>{LsThresholdTextBox, LsHysteresisSpinBox, LsDelaySpinBox})
    box->setEnabled(settable(box));
  // The threshold and hysteresis of a measure the list does not offer wait for the user's choice
  // of a measure.
  if (!LsHeldMeasure.isEmpty())
    SetEnabled({LsThresholdTextBox, LsHysteresisSpinBox}, false);
}

// ---- Rules between controls ----

// The activation time follows the activation (UpdateEnabling).
void TModulesForm::GcActivationComboBoxesChange() {
  // Enabling is updated first because the save reads it: planTime writes a disabled time to the
  // model only.
  UpdateEnabling();
  EditControlsChange();
}

// output is 0 or 1, and other is the remaining output. Both interlock boxes are kept equal, so
// Gc[0]'s stands for both.
void TModulesForm::GcInterlockedControlsChange(int output, QObject* sender) {
  TOutputControls& self = Gc[static_cast<size_t>(output)];
  TOutputControls& other = Gc[static_cast<size_t>(1 - output)];
  if (!Loading) {
    if (sender == self.Interlocked) {
      // Both outputs are interlocked or neither: the user's choice for both.
      MarkKnown(self.Interlocked);
      const QSignalBlocker blocker(other.Interlocked);
      other.Interlocked->setChecked(self.Interlocked->isChecked());
      MarkKnown(other.Interlocked);
    }
    // Interlocked outputs share what this one stands for: the user's value or the module's,
    // never a limit shown in place of a value past the box; what it does not know, or holds past
    // its list, is not passed on. What is passed on is the other output's own, to be saved.
    if (Gc[0].Interlocked->isChecked()) {
      // Only an activation that is known and not an unconfirmed limit is copied, and the copy
      // drops the other box's outside-list note.
      if (Takes(self.Activation)) {
        other.Activation->SetItemIndexSilently(self.Activation->ItemIndex());
        SayHeldOutsideList(other.Activation, {});
      }
      GcActivationComboBoxesChange();
      for (auto [from, to] : {std::pair{self.Time, other.Time}, std::pair{self.Delay, other.Delay}})
        GcCopySetting(from, to);
    }
  }
  // An activation change also needs the enabling updated; other changes only report an edit. With
  // interlock on, an activation change updates the enabling twice.
  if (sender == self.Activation)
    GcActivationComboBoxesChange();
  else
    EditControlsChange();
}

// The value taken is the one the source stands for: its held beyond-range value, or else its shown
// value. For example, 8000 past a maximum of 6000 is given as 8000; the target shows the clamped
// 6000, says 8000, and warns through Hint. An unknown source is not copied.
void TModulesForm::GcCopySetting(QDoubleSpinBox* from, QDoubleSpinBox* to) {
  if (!Known(from))
    return;
  const double value = ValueBeyondRange(from).value_or(from->value());
  // A value past the box that the other output stands for already stays as it is: one its
  // module holds is kept.
  if (ValueBeyondRange(to) == value)
    return;
  const QSignalBlocker blocker(to);
  static_cast<TSettingSpinBox*>(to)->ShowValue(value);
  if (SayGivenBeyondRange(to, value))
    Hint.Warn(NamedReason(to), true);
}

// Add: a count of 2 selects tab index 2, the new third contact, and becomes 3; an unknown count
// starts from 0. Remove: 3 becomes 2, and if tab index 2 was selected, tab 1 is selected instead.
// Add at 4 or remove at 0 changes no count but still updates the enabling.
void TModulesForm::CcsAddRemoveContactsButtonsClick(QPushButton* sender) {
  int count = ContactsInUse;
  // The user's count is no longer the one the module holds.
  if (sender)
    SayHeldOutsideList(ContactorStateTabControl, {});
  if (sender == CcsContactAddButton && count < 4) {
    // A count not known starts from none.
    count = std::max(count, 0);
    ContactorStateTabControl->SetItemIndex(count);
    EditControlsChange();
    ++count;
  } else if (sender == CcsContactRemoveButton && count > 0) {
    --count;
    if (ContactorStateTabControl->ItemIndex() == count)
      ContactorStateTabControl->SetItemIndex(count - 1);
    EditControlsChange();
  } else if (!sender) {
    ContactorStateTabControl->SetItemIndexSilently(count > 0 ? 0 : -1);
  }
  ContactsInUse = count;
  UpdateEnabling();
}

// The end of a number box's edit. A box of a setting not known that the user leaves empty
// stays without a value, saying nothing; a number it takes is the user's setting.
bool TModulesForm::CommitSetting(TNumberEdit* box) {
  // Returns true only when the box now holds the user's committed number. A blank unknown box is
  // set back to the good state with no message, and stays unknown.
  if (!Known(box) && box->text().trimmed().isEmpty()) {
    SetNumberState(box, TNumberState::Good, {});
    return false;
  }
  // A text Commit refuses leaves the box unmarked, so it keeps its earlier known state.
  if (!box->Commit())
    return false;
  MarkKnown(box);
  return true;
}

void TModulesForm::PcWeightTextBoxChange(TNumberEdit* sender) {
  CommitSetting(sender);
  EditControlsChange();
}

// The ratio's result only changes the box's state; no edit is reported here.
void TModulesForm::MsCtRatioTextBoxChange() { CommitSetting(MsCtRatioTextBox); }

// ---- Saving ----

void TModulesForm::PlanAdvancedSettings(TModule& module, std::vector<TPlannedWrite>& plan) {
  // Activation times and delays: written online only while their box can be changed, else
  // kept in the model; a box without a value is neither. A value given past the box is
  // written itself, not the limit shown.
  auto planTime = [&](const std::string& name, QDoubleSpinBox* box, bool onlyWhenEnabled) {
    // A box that Takes nothing is not planned. A box that is disabled while onlyWhenEnabled is set
    // is written to the model only.
    if (Takes(box))
      PlanReal(plan, module, name.c_str(), ValueBeyondRange(box).value_or(box->value()),
               onlyWhenEnabled && !box->isEnabled() ? TWriteWay::ModelOnly : TWriteWay::Setting);
  };
  switch (module.GetModelType()) {
  case 22:
    for (int n = 1; n <= 3; ++n) {
      const std::string number = std::to_string(n);
      module.SetTag("Input " + number + " Tag", ToStdString(Gi[n - 1].Name->text()));
      // The value always sets 0x10, with bit 0 added for Off: Off gives 0x11, On gives 0x10. Both
      // bits are written only when the choice is known.
      PlanParts(plan, module, ("Options " + number).c_str(), 0x10u | (Gi[n - 1].Off->isChecked() ? 1u : 0u), 0x11,
                {{Known(Gi[n - 1].On), 0x11}});
    }
    break;
  case 30:
    for (int n = 1; n <= 2; ++n) {
      const std::string number = std::to_string(n);
      TOutputControls& c = Gc[n - 1];
      module.SetTag("Output " + number + " Tag", ToStdString(c.Name->text()));
      // For example Closed, activation index 1 and interlock give 1 | 2 | 8 = 0xB. Each bit group
      // is written only when its control is known or taken. An index of -1 writes activation 0.
      const uint32_t options = (c.Closed->isChecked() ? 1u : 0u) |
                               static_cast<uint32_t>(std::max(c.Activation->ItemIndex(), 0)) << 1 |
                               (c.Interlocked->isChecked() ? 8u : 0u);
      PlanParts(plan, module, ("Options " + number).c_str(), options, TVariable::AllBits,
                {{Known(c.Open), 0x1}, {Takes(c.Activation), 0x6}, {Known(c.Interlocked), 0x8}});
      planTime("Time " + number, c.Time, true);
      planTime("Delay " + number, c.Delay, true);
    }
    break;
  case 31:
    planTime("Time Open", Bc[0].Time, true);
    planTime("Delay Open", Bc[0].Delay, false);
    planTime("Time Close", Bc[1].Time, true);
    planTime("Delay Close", Bc[1].Delay, false);
    break;
  case 32: case 33: case 37:
    if (IsShown(ContactorCommandLayout)) {
      planTime("Time", Ccs.Time, true);
      planTime("Delay", Ccs.Delay, true);
    }
    // The contacts in use, when their count is known; a count past the tabs that the user left
    // stays as the module holds it.
    if (IsShown(ContactorStateTabControl) && ContactsInUse >= 0) {
      // The count is written unless it is an unconfirmed limit. Tags and options are written only
      // for contacts 1 to ContactsInUse; the others are left as they are.
      if (!HoldsUnconfirmedLimit(ContactorStateTabControl))
        Plan(plan, module, "Contacts", static_cast<uint32_t>(ContactsInUse));
      for (int i = 1; i <= ContactsInUse; ++i) {
        const std::string number = std::to_string(i);
        const TContactControls& c = CcsContact[i - 1];
        module.SetTag("Contact " + number + " Tag", ToStdString(c.Name->text()));
        PlanParts(plan, module, ("Options " + number).c_str(), c.Closed->isChecked() ? 1u : 0u, TVariable::AllBits,
                  {{Known(c.Open), 0x1}});
      }
    }
    break;
  case 34:
    for (int n = 1; n <= 3; ++n) {
      const std::string number = std::to_string(n);
      TPulseControls& c = Pc[n - 1];
      if (Takes(c.Weight))
        PlanReal(plan, module, ("Weight " + number).c_str(), c.Weight->Settle());
      if (Takes(c.Unit))
        Plan(plan, module, ("Unit " + number).c_str(), static_cast<uint32_t>(c.Unit->ItemIndex()));
    }
    break;
  case 35: case 36: case 44: case 49: case 50: case 51: case 52: case 53: case 54: {
    // The ratio is saved only where the box is shown, which is type 44.
    if (IsShown(MsCtRatioTextBox) && Takes(MsCtRatioTextBox))
      Plan(plan, module, "CT Ratio", static_cast<uint32_t>(MsCtRatioTextBox->Settle()));
    PlanLoadShedding(module, plan);
    TComboBox* network = VisibleNetworkComboBox();
    const TVariable* options = module.FindVariable("Options");
    // A known network code the type does not offer is kept.
    const std::optional<uint32_t> held = KnownBits(module, "Options", 0xFF00);
    // The network is the chosen item's code; else a known code the box does not offer; else 0.
    const uint32_t code = network->ItemIndex() >= 0 ? network->itemData(network->ItemIndex()).toUInt()
                          : held                    ? *held >> 8
                                                    : 0;
    // A supply direction the choice does not offer, left by the user, is kept.
    const std::optional<uint32_t> heldSupply = KnownBits(module, "Options", 0xFF);
    const uint32_t supply = Takes(MsSupplyComboBox) || !heldSupply
                                ? static_cast<uint32_t>(std::max(MsSupplyComboBox->ItemIndex(), 0))
                                : *heldSupply;
    // The code takes the high byte and the supply the low byte: code 0x34 with supply 1 gives
    // 0x3401.
    const uint32_t value = code << 8 | supply;
    // Online an unchanged network and supply are not written again.
    if (options && options->IsValid()) {
      // A valid register is written whole: offline always, and online only when the value differs.
      if (!Online || value != options->GetUnsigned(TVariable::AllBits))
        Plan(plan, module, "Options", value);
    } else {
      // Without a valid register, the network byte is written only when it is chosen or held, and
      // the supply byte only when it is known.
      PlanParts(plan, module, "Options", value, TVariable::AllBits,
                {{network->ItemIndex() >= 0 || held, 0xFF00}, {Known(MsSupplyComboBox), 0xFF}});
    }
    break;
  }
  default: break;
  }
}
