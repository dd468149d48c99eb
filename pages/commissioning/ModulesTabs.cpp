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

using namespace modulesui;

namespace {

constexpr uint32_t NetworkSinglePhase = 0x11;
constexpr uint32_t NetworkThreePhase = 0x33;
constexpr uint32_t NetworkThreePhaseNeutral = 0x34;
constexpr double MaxWeight = 10000000;
constexpr int MinCtRatio = 1, MaxCtRatio = 10000;

const char* const PulseUnits[] = {"Wh",  "kWh", "MWh", "varh", "kvarh", "Mvarh", "VAh", "kVAh", "MVAh",
                                  "m³",  "km³", "Mm³", "Nm³",  "kNm³",  "MNm³",  "J",   "kJ",   "MJ",
                                  "cal", "kcal", "g",  "kg",   "T",     "L",     "dm³"};

QString Numbered(const char* format, int n) { return QString::fromLatin1(format).arg(n); }

// A variable of the module that counts as valid; null otherwise.
TVariable* ValidVariable(const TModule& module, const std::string& name) {
  TVariable* variable = module.FindVariable(name);
  return variable && variable->CountsAsValid() ? variable : nullptr;
}

void SetEnabled(std::initializer_list<QWidget*> controls, bool enabled) {
  for (QWidget* control : controls)
    control->setEnabled(enabled);
}


} // namespace

// ---- Building ----

void TModulesForm::BuildInputsTab(QWidget* tab) {
  GenericInputTabControl = AddSubTabControl(tab, "GenericInputTabControl");
  for (int n = 1; n <= 3; ++n) {
    QWidget* page = AddTabItem(GenericInputTabControl, Numbered("GiInput%1TabItem", n).toLatin1());
    const QString p = Numbered("Gi%1", n);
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
    AddRowLabel(page, p + "ActivationLabel", y += RowStep);
    c.Activation = AddComboBox(page, p + "ActivationComboBox", y);
    c.Activation->AddItem(QString());
    c.Activation->AddItem(QString());
    AddRowLabel(page, p + "ActivationTimeLabel", y += RowStep);
    c.Time = AddSecondsSpinBox(page, p + "ActivationTimeSpinBox", y, 6000, 0.1, 1);
    AddRowLabel(page, p + "DelayLabel", y += RowStep);
    c.Delay = AddSecondsSpinBox(page, p + "DelaySpinBox", y, 6000, 0.1, 1);
    AddRowLabel(page, p + "InterlockedLabel", y += RowStep);
    c.Interlocked = new TCheckBox(page);
    c.Interlocked->setObjectName(p + "InterlockedCheckBox");
    c.Interlocked->setGeometry(ControlX, y, 30, RowHeight);
    for (QWidget* control : {static_cast<QWidget*>(c.Name), static_cast<QWidget*>(c.Open), static_cast<QWidget*>(c.Closed)})
      WatchEdits(control);
    KeepAsRegister(c.Time, "Time " + std::to_string(n));
    KeepAsRegister(c.Delay, "Delay " + std::to_string(n));
    const int output = n - 1;
    c.Activation->OnChange = [this, output, combo = c.Activation] { GcInterlockedControlsChange(output, combo); };
    for (QDoubleSpinBox* spin : {c.Time, c.Delay})
      connect(spin, &QDoubleSpinBox::valueChanged, this,
              Guarded([this, output, spin] { GcInterlockedControlsChange(output, spin); }));
    connect(c.Interlocked, &QCheckBox::toggled, this,
            Guarded([this, output, box = c.Interlocked] { GcInterlockedControlsChange(output, box); }));
  }
}

TModulesForm::TCommandControls TModulesForm::BuildCommandSide(QWidget* parent, const QString& prefix,
                                                              int activationItems, const std::string& tail) {
  TCommandControls c;
  int y = 14;
  AddRowLabel(parent, prefix + "NormalStateLabel", y);
  std::tie(c.Open, c.Closed) =
      AddRadioPair(parent, prefix + "NormalStateOpenRadioButton", prefix + "NormalStateClosedRadioButton", y);
  AddRowLabel(parent, prefix + "ActivationLabel", y += RowStep);
  c.Activation = AddComboBox(parent, prefix + "ActivationComboBox", y);
  for (int i = 0; i < activationItems; ++i)
    c.Activation->AddItem(QString());
  AddRowLabel(parent, prefix + "ActivationTimeLabel", y += RowStep);
  const double design = prefix == "Ccs" ? 1 : 0;
  c.Time = AddSecondsSpinBox(parent, prefix + "ActivationTimeSpinBox", y, 6000, 0.1, design);
  AddRowLabel(parent, prefix + "DelayLabel", y += RowStep);
  c.Delay = AddSecondsSpinBox(parent, prefix + "DelaySpinBox", y, 6000, 0.1, design);
  KeepAsRegister(c.Time, "Time" + tail);
  KeepAsRegister(c.Delay, "Delay" + tail);
  // State and activation are shown only.
  SetEnabled({c.Open, c.Closed, c.Activation}, false);
  WatchEdits(c.Time);
  WatchEdits(c.Delay);
  return c;
}

void TModulesForm::BuildBreakerTab(QWidget* tab) {
  BreakerCommandTabControl = AddSubTabControl(tab, "BreakerCommandTabControl");
  Bc[0] = BuildCommandSide(AddTabItem(BreakerCommandTabControl, "BcOpenTabItem"), "BcO", 3, " Open");
  Bc[1] = BuildCommandSide(AddTabItem(BreakerCommandTabControl, "BcCloseTabItem"), "BcC", 3, " Close");
}

void TModulesForm::BuildContactorTab(QWidget* tab) {
  ContactorCommandLayout = new QWidget(tab);
  ContactorCommandLayout->setObjectName("ContactorCommandLayout");
  ContactorCommandLayout->setGeometry(0, 0, 420, 180);
  Ccs = BuildCommandSide(ContactorCommandLayout, "Ccs", 2, "");

  ContactorStateTabControl = AddSubTabControl(tab, "ContactorStateTabControl");
  ContactorStateTabControl->setGeometry(0, 186, 410, 200);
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
    AddRowLabel(page, p + "WeightLabel", 14);
    c.Weight = AddNumberBox(page, p + "WeightTextBox", 14, 11, 0, MaxWeight, 2);
    // The register holds less than the box allows: the end of an edit shows what it keeps.
    KeepAsRegister(c.Weight, "Weight " + std::to_string(n));
    AddRowLabel(page, p + "UnitLabel", 14 + RowStep);
    c.Unit = AddComboBox(page, p + "UnitComboBox", 14 + RowStep);
    for (const char* unit : PulseUnits)
      c.Unit->AddItem(QString::fromUtf8(unit));
    WatchEdits(c.Weight);
    c.Unit->OnChange = [this] { EditControlsChange(); };
    connect(c.Weight, &QLineEdit::editingFinished, this, Guarded([this, edit = c.Weight] { PcWeightTextBoxChange(edit); }));
  }
}

void TModulesForm::BuildMeterTab(QWidget* tab) {
  AddRowLabel(tab, "MsNetworkLabel", 14);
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
  AddRowLabel(tab, "MsSupplyLabel", 14 + RowStep);
  MsSupplyComboBox = AddComboBox(tab, "MsSupplyComboBox", 14 + RowStep);
  MsSupplyComboBox->AddItem(QString());
  MsSupplyComboBox->AddItem(QString());
  MsSupplyComboBox->OnChange = [this] { EditControlsChange(); };
  MsCtRatioLabel = AddRowLabel(tab, "MsCtRatioLabel", 14 + 2 * RowStep);
  MsCtRatioTextBox = AddNumberBox(tab, "MsCtRatioTextBox", 14 + 2 * RowStep, 5, MinCtRatio, MaxCtRatio, 0);
  WatchEdits(MsCtRatioTextBox);
  connect(MsCtRatioTextBox, &QLineEdit::editingFinished, this, Guarded([this] { MsCtRatioTextBoxChange(); }));
}

// ---- Texts ----

namespace {

// A text of the layouts: the component (with %1 for the number of the input, output, contact
// or side it belongs to), how many there are, and the text.
struct TLayoutText {
  const char* Component;
  int Count;
  TUiText Text;
};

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
    {"LsThresholdLabel", 1, {Section, "LoadSheddingThreshold", "Threshold [kW] :"}},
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
  const QString name = QString::fromLatin1(text.Component);
  if (name.startsWith("Bc%1"))
    return QString(name).replace("%1", n == 1 ? "O" : "C");
  return text.Count > 1 ? name.arg(n) : name;
}

std::string Filled(std::string_view text, int n) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).arg(n).toStdString();
}

} // namespace

void TModulesForm::ApplyLayoutTexts() {
  for (const TLayoutText& text : LayoutTexts)
    for (int n = 1; n <= text.Count; ++n) {
      QWidget* widget = Root()->findChild<QWidget*>(ComponentName(text, n));
      if (auto* label = qobject_cast<QLabel*>(widget))
        label->setText(UiQString(text.Text));
      else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        button->setText(UiQString(text.Text));
    }
  for (const TLayoutText& text : TabTexts)
    for (int n = 1; n <= text.Count; ++n) {
      QWidget* tab = Root()->findChild<QWidget*>(ComponentName(text, n));
      auto* control = tab ? qobject_cast<QTabWidget*>(tab->parentWidget()->parentWidget()) : nullptr;
      if (!control)
        continue;
      const std::string key = text.Count > 1 ? Filled(text.Text.Key, n) : std::string(text.Text.Key);
      const std::string english = text.Count > 1 ? Filled(text.Text.English, n) : std::string(text.Text.English);
      control->setTabText(control->indexOf(tab), UiQString({Section, key, english}));
    }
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

void TModulesForm::LoadAdvancedSettings(TModule& module) {
  Editable = IsEditable();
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
    c.Name->setText(ToQString(module.GetTag("Input " + std::to_string(n) + " Tag")));
    if (TVariable* options = ValidVariable(module, "Options " + std::to_string(n))) {
      const bool off = options->GetUnsigned(1) == 1;
      c.Off->setChecked(off);
      c.On->setChecked(!off);
      SetEnabled({c.On, c.Off}, Editable);
    }
  }
}

void TModulesForm::LoadOutputs(TModule& module) {
  for (int n = 1; n <= 2; ++n) {
    TOutputControls& c = Gc[n - 1];
    const std::string number = std::to_string(n);
    c.Name->setText(ToQString(module.GetTag("Output " + number + " Tag")));
    TVariable* options = ValidVariable(module, "Options " + number);
    if (options) {
      const bool closed = options->GetUnsigned(1) == 1;
      c.Closed->setChecked(closed);
      c.Open->setChecked(!closed);
      SetEnabled({c.Open, c.Closed}, Editable);
      c.Activation->SetItemIndex(static_cast<int>(options->GetUnsigned(6) >> 1));
      c.Activation->setEnabled(Editable);
    }
    if (TVariable* time = ValidVariable(module, "Time " + number)) {
      c.Time->setValue(time->GetReal());
      c.Time->setEnabled(Editable);
    } else {
      c.Time->setEnabled(false);
    }
    GcActivationComboBoxesChange(n - 1);
    if (TVariable* delay = ValidVariable(module, "Delay " + number)) {
      c.Delay->setValue(delay->GetReal());
      c.Delay->setEnabled(Editable);
    } else {
      c.Delay->setEnabled(false);
    }
    if (options) {
      c.Interlocked->setChecked(options->GetUnsigned(8) == 8);
      c.Interlocked->setEnabled(Editable);
    }
  }
}

void TModulesForm::LoadCommandSide(TModule& module, TCommandControls& side, const std::string& suffix) {
  const std::string tail = suffix.empty() ? "" : " " + suffix;
  if (TVariable* options = ValidVariable(module, "Options" + tail)) {
    const bool closed = options->GetUnsigned(1) == 1;
    side.Closed->setChecked(closed);
    side.Open->setChecked(!closed);
    side.Activation->SetItemIndex(static_cast<int>(options->GetUnsigned(6) >> 1));
  }
  for (auto [box, name] : {std::pair{side.Time, "Time"}, std::pair{side.Delay, "Delay"}}) {
    TVariable* variable = ValidVariable(module, name + tail);
    if (variable)
      box->setValue(variable->GetReal());
    box->setEnabled(Editable && variable);
  }
}

void TModulesForm::LoadContactor(TModule& module, int type) {
  ContactorCommandLayout->setVisible(type == 32 || type == 33);
  ContactorStateTabControl->setVisible(type == 33 || type == 37);
  CcsContactAddButton->setVisible(IsShown(ContactorStateTabControl));
  CcsContactRemoveButton->setVisible(IsShown(ContactorStateTabControl));
  if (IsShown(ContactorCommandLayout))
    LoadCommandSide(module, Ccs, "");
  if (!IsShown(ContactorStateTabControl))
    return;
  // The count is shown even when it was never read.
  TVariable* contacts = module.FindVariable("Contacts");
  ContactsInUse = contacts ? std::clamp(contacts->GetSigned(TVariable::AllBits), 0, 4) : 0;
  for (int i = 1; i <= 4; ++i) {
    TContactControls& c = CcsContact[i - 1];
    c.Name->setText(ToQString(module.GetTag("Contact " + std::to_string(i) + " Tag")));
    if (TVariable* options = ValidVariable(module, "Options " + std::to_string(i))) {
      const bool closed = options->GetUnsigned(1) == 1;
      c.Closed->setChecked(closed);
      c.Open->setChecked(!closed);
    }
  }
  CcsAddRemoveContactsButtonsClick(nullptr);
}

void TModulesForm::LoadPulseCounters(TModule& module) {
  for (int n = 1; n <= 3; ++n) {
    TPulseControls& c = Pc[n - 1];
    // The weight and the unit are shown even when never read.
    if (TVariable* weight = module.FindVariable("Weight " + std::to_string(n)))
      c.Weight->SetValue(weight->GetReal());
    c.Weight->setEnabled(Editable);
    if (TVariable* unit = module.FindVariable("Unit " + std::to_string(n))) {
      const uint32_t code = unit->GetUnsigned(TVariable::AllBits);
      c.Unit->SetItemIndex(code < static_cast<uint32_t>(c.Unit->count()) ? static_cast<int>(code) : 0);
    }
    c.Unit->setEnabled(Editable);
  }
}

TComboBox* TModulesForm::VisibleNetworkComboBox() const {
  for (TComboBox* combo : {MsNetwork1PhComboBox, MsNetwork3PhComboBox, MsNetwork1Ph3PhComboBox})
    if (IsShown(combo))
      return combo;
  return MsNetwork3PhComboBox;
}

void TModulesForm::LoadMeter(TModule& module, int type) {
  MsNetwork1PhComboBox->setVisible(type == 35 || type == 49);
  MsNetwork1Ph3PhComboBox->setVisible(type == 44);
  MsNetwork3PhComboBox->setVisible(!IsShown(MsNetwork1PhComboBox) && !IsShown(MsNetwork1Ph3PhComboBox));
  TComboBox* network = VisibleNetworkComboBox();
  if (TVariable* options = module.FindVariable("Options")) {
    const uint32_t value = options->GetUnsigned(TVariable::AllBits);
    network->SetItemIndex(network->findData((value >> 8) & 0xFF));
    MsSupplyComboBox->SetItemIndex((value & 0xFF) == 1 ? 1 : 0);
  }
  network->setEnabled(Editable);
  MsSupplyComboBox->setEnabled(Editable);
  if (type == 44)
    if (TVariable* ratio = module.FindVariable("CT Ratio"))
      MsCtRatioTextBox->SetValue(ratio->GetUnsigned(TVariable::AllBits));
  MsCtRatioTextBox->setVisible(type == 44);
  MsCtRatioLabel->setVisible(type == 44);
}

// ---- Rules between controls ----

void TModulesForm::GcActivationComboBoxesChange(int output) {
  TOutputControls& c = Gc[static_cast<size_t>(output)];
  c.Time->setEnabled(c.Activation->ItemIndex() == 0);
  EditControlsChange();
}

void TModulesForm::GcInterlockedControlsChange(int output, QObject* sender) {
  TOutputControls& self = Gc[static_cast<size_t>(output)];
  TOutputControls& other = Gc[static_cast<size_t>(1 - output)];
  if (!Loading) {
    if (sender == self.Interlocked) {
      const QSignalBlocker blocker(other.Interlocked);
      other.Interlocked->setChecked(self.Interlocked->isChecked());
    }
    if (Gc[0].Interlocked->isChecked()) {
      other.Activation->SetItemIndexSilently(self.Activation->ItemIndex());
      GcActivationComboBoxesChange(1 - output);
      const QSignalBlocker timeBlocker(other.Time);
      other.Time->setValue(self.Time->value());
      const QSignalBlocker delayBlocker(other.Delay);
      other.Delay->setValue(self.Delay->value());
    }
  }
  if (sender == self.Activation)
    GcActivationComboBoxesChange(output);
  else
    EditControlsChange();
}

void TModulesForm::CcsAddRemoveContactsButtonsClick(QPushButton* sender) {
  int count = ContactsInUse;
  if (sender == CcsContactAddButton && count < 4) {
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
  const bool editable = IsEditable();
  for (int i = 1; i <= 4; ++i)
    ContactorStateTabControl->setTabEnabled(i - 1, editable && count >= i);
  CcsContactRemoveButton->setEnabled(editable && count > 0);
  CcsContactAddButton->setEnabled(editable && count < 4);
  ContactsInUse = count;
}

void TModulesForm::PcWeightTextBoxChange(TNumberEdit* sender) {
  sender->Commit();
  EditControlsChange();
}

void TModulesForm::MsCtRatioTextBoxChange() { MsCtRatioTextBox->Commit(); }

// ---- Saving ----

void TModulesForm::PlanAdvancedSettings(TModule& module, std::vector<TPlannedWrite>& plan) {
  // Activation times and delays: written online only while their box can be changed, else
  // kept in the model.
  auto planTime = [&](const std::string& name, QDoubleSpinBox* box, bool onlyWhenEnabled) {
    PlanReal(plan, module, name.c_str(), box->value(),
             onlyWhenEnabled && !box->isEnabled() ? TWriteWay::ModelOnly : TWriteWay::Setting);
  };
  switch (module.GetModelType()) {
  case 22:
    for (int n = 1; n <= 3; ++n) {
      const std::string number = std::to_string(n);
      module.SetTag("Input " + number + " Tag", ToStdString(Gi[n - 1].Name->text()));
      Plan(plan, module, ("Options " + number).c_str(), 0x10u | (Gi[n - 1].Off->isChecked() ? 1u : 0u), 0x11);
    }
    break;
  case 30:
    for (int n = 1; n <= 2; ++n) {
      const std::string number = std::to_string(n);
      TOutputControls& c = Gc[n - 1];
      module.SetTag("Output " + number + " Tag", ToStdString(c.Name->text()));
      const uint32_t options = (c.Closed->isChecked() ? 1u : 0u) |
                               static_cast<uint32_t>(std::max(c.Activation->ItemIndex(), 0)) << 1 |
                               (c.Interlocked->isChecked() ? 8u : 0u);
      Plan(plan, module, ("Options " + number).c_str(), options);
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
    if (IsShown(ContactorStateTabControl)) {
      Plan(plan, module, "Contacts", static_cast<uint32_t>(ContactsInUse));
      for (int i = 1; i <= ContactsInUse; ++i) {
        const std::string number = std::to_string(i);
        module.SetTag("Contact " + number + " Tag", ToStdString(CcsContact[i - 1].Name->text()));
        Plan(plan, module, ("Options " + number).c_str(), CcsContact[i - 1].Closed->isChecked() ? 1u : 0u);
      }
    }
    break;
  case 34:
    for (int n = 1; n <= 3; ++n) {
      const std::string number = std::to_string(n);
      TPulseControls& c = Pc[n - 1];
      PlanReal(plan, module, ("Weight " + number).c_str(), c.Weight->Settle());
      Plan(plan, module, ("Unit " + number).c_str(), static_cast<uint32_t>(std::max(c.Unit->ItemIndex(), 0)));
    }
    break;
  case 35: case 36: case 44: case 49: case 50: case 51: case 52: case 53: case 54: {
    if (IsShown(MsCtRatioTextBox)) {
      Plan(plan, module, "CT Ratio", static_cast<uint32_t>(MsCtRatioTextBox->Settle()));
    }
    PlanLoadShedding(module, plan);
    TComboBox* network = VisibleNetworkComboBox();
    TVariable* options = module.FindVariable("Options");
    // A stored network code the type does not offer is kept.
    const uint32_t code = network->ItemIndex() >= 0 ? network->itemData(network->ItemIndex()).toUInt()
                          : options                 ? (options->GetUnsigned(TVariable::AllBits) >> 8) & 0xFF
                                                    : 0;
    const uint32_t value = code << 8 | static_cast<uint32_t>(std::max(MsSupplyComboBox->ItemIndex(), 0));
    // Online an unchanged network and supply are not written again; options never read are.
    if (!Online || (options && (!options->IsValid() || value != options->GetUnsigned(TVariable::AllBits))))
      Plan(plan, module, "Options", value);
    break;
  }
  default: break;
  }
}
