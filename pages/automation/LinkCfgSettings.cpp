// The link configuration page's settings: loading the trigger's input or measure event, the
// alarm and the action's settings from the module variables, the measure and threshold rules,
// and collecting the controls for a save.
#include "pages/automation/LinkCfg.h"

#include "field/Module.h"
#include "field/ModulesLink.h"
#include "field/Variable.h"

#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <array>

namespace {

constexpr double NoLimit = 10000000000.0;

// Homogeneous measures, by item index: voltages, currents, active and apparent power,
// frequency, power factor.
constexpr std::array<int, 27> Groups4P = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1,
                                          1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 5};
constexpr std::array<int, 8> Groups2P = {0, 0, 1, 2, 3, 4, 4, 5};

// A variable the module has and whose value may be shown: valid, or the page is offline.
const TVariable* Readable(const TModule& module, const std::string& name) {
  const TVariable* variable = module.FindVariable(name);
  return variable && variable->CountsAsValid() ? variable : nullptr;
}

std::string Numbered(const char* word, int32_t number) { return word + std::to_string(number); }

// Checks the first button when the bit is clear, the second when it is set; both enabled.
void SetRadioPair(QRadioButton* clear, QRadioButton* set, bool bit) {
  (bit ? set : clear)->setChecked(true);
}

// Loads a real variable into a spin box when it may be shown; a module that lacks it
// disables the box. The box then keeps what that variable holds of the module `owner` gives.
void LoadSpinBox(QDoubleSpinBox* spin, const TModule& module, const std::string& name,
                 std::function<const TModule*()> owner) {
  KeepAsVariable(spin, std::move(owner), name);
  const TVariable* variable = module.FindVariable(name);
  if (!variable) {
    spin->setEnabled(false);
    return;
  }
  if (!variable->CountsAsValid())
    return;
  spin->setValue(variable->GetReal());
  spin->setEnabled(true);
}

} // namespace

// ---- Input trigger and action ----

void TLinkConfigForm::LoadInputTrigger(const TModule& module, int32_t input) {
  AlarmMessageTextBox->setText(ToQString(module.GetTag(Numbered("Event ", input) + " Tag")));
  const TVariable* options = module.FindVariable(Numbered("Options ", input));
  for (QWidget* control : std::initializer_list<QWidget*>{GiTriggerActiveStateOnRadioButton,
                                                          GiTriggerActiveStateOffRadioButton, GiAlarmStateOnRadioButton,
                                                          GiAlarmStateOffRadioButton})
    control->setEnabled(options != nullptr);
  if (options) {
    uint32_t value = options->GetUnsigned(TVariable::AllBits);
    if (options->CountsAsValid())
      SetRadioPair(GiTriggerActiveStateOnRadioButton, GiTriggerActiveStateOffRadioButton, value & 0x01);
    // The alarm's state is taken whether or not the value was read.
    AlarmCheckBox->setChecked(value & 0x02);
    if (options->CountsAsValid())
      SetRadioPair(GiAlarmStateOnRadioButton, GiAlarmStateOffRadioButton, value & 0x04);
  }
  LoadSpinBox(GiAlarmTimeSpinBox, module, Numbered("Alarm time ", input), [this] { return TriggerModule(); });
  TriggerSettingsTabControl->SetItemIndex(0);
}

void TLinkConfigForm::LoadInputAction(const TModule& module, int32_t input) {
  const TVariable* options = module.FindVariable(Numbered("Options ", input));
  GiActionActiveStateOnRadioButton->setEnabled(options != nullptr);
  GiActionActiveStateOffRadioButton->setEnabled(options != nullptr);
  if (options && options->CountsAsValid())
    SetRadioPair(GiActionActiveStateOnRadioButton, GiActionActiveStateOffRadioButton,
                 options->GetUnsigned(TVariable::AllBits) & 0x01);
}

// ---- Commands ----

void TLinkConfigForm::LoadCommand(const TModule& module, TCommandControls& c, const std::string& suffix, bool fixed) {
  const TVariable* options = module.FindVariable("Options" + suffix);
  for (QWidget* control :
       std::initializer_list<QWidget*>{c.NormalStateOpenRadioButton, c.NormalStateClosedRadioButton, c.ActivationComboBox})
    control->setEnabled(!fixed && options != nullptr);
  if (options && options->CountsAsValid()) {
    uint32_t value = options->GetUnsigned(TVariable::AllBits);
    SetRadioPair(c.NormalStateOpenRadioButton, c.NormalStateClosedRadioButton, value & 0x01);
    c.ActivationComboBox->SetItemIndexSilently(static_cast<int>((value & 0x06) >> 1));
  }
  // The commands are the action's.
  LoadSpinBox(c.ActivationTimeSpinBox, module, "Time" + suffix, [this] { return ActionModule(); });
  LoadSpinBox(c.DelaySpinBox, module, "Delay" + suffix, [this] { return ActionModule(); });
}

void TLinkConfigForm::LoadOutput(const TModule& module, int32_t output) {
  const std::string suffix = " " + std::to_string(output);
  LoadCommand(module, Gc, suffix, false);
  const TVariable* options = module.FindVariable("Options" + suffix);
  GcInterlockedCheckBox->setEnabled(options != nullptr);
  if (options && options->CountsAsValid())
    GcInterlockedCheckBox->setChecked(options->GetUnsigned(TVariable::AllBits) & 0x08);
  GcActivationComboBoxChange();
}

void TLinkConfigForm::LoadBreakerCommand(const TModule& module, int32_t command) {
  if (command == 1 || command == 2) {
    LoadCommand(module, Bc, command == 1 ? " Open" : " Close", true);
    ActionSettingsTabControl->SetItemIndex(2);
    return;
  }
  LoadCommand(module, BcO, " Open", true);
  LoadCommand(module, BcC, " Close", true);
  ActionSettingsTabControl->SetItemIndex(3);
  BreakerCommand2TabControl->SetItemIndex(0);
}

void TLinkConfigForm::LoadContactorCommand(const TModule& module) {
  LoadCommand(module, Ccs, "", true);
  ActionSettingsTabControl->SetItemIndex(1);
}

// ---- Measure events ----

TComboBox* TLinkConfigForm::VisibleMeasureList() const {
  return IsShown(MsMeasure2PComboBox) ? MsMeasure2PComboBox : MsMeasure4PComboBox;
}

std::vector<TLinkConfigForm::TMeasureSpec>& TLinkConfigForm::MeasureSpecs(const TComboBox* list) {
  return list == MsMeasure2PComboBox ? Measures2P : Measures4P;
}

void TLinkConfigForm::ShowMeasureEvent(const TModule& module, int32_t modelType, int32_t event) {
  bool twoPole = modelType == 35 || modelType == 49;
  if (modelType == 44)
    if (const TVariable* options = Readable(module, "Options"))
      twoPole = (options->GetUnsigned(TVariable::AllBits) & 0xFF00) == 0x1100;
  MsMeasure2PComboBox->setVisible(twoPole);
  MsMeasure4PComboBox->setVisible(!twoPole);
  TComboBox* list = VisibleMeasureList();
  std::vector<TMeasureSpec>& specs = MeasureSpecs(list);

  const std::string n = std::to_string(event);
  AlarmMessageTextBox->setText(ToQString(module.GetTag("Event " + n + " Tag")));
  const TVariable* options = module.FindVariable("Options Ev" + n);
  const TVariable* measure = Readable(module, "Measure Ev" + n);
  const bool below = options && (options->GetUnsigned(TVariable::AllBits) & 0x04);
  int chosen = -1;
  if (measure) {
    auto stored = static_cast<uint16_t>(measure->GetUnsigned(TVariable::AllBits));
    for (size_t i = 0; i < specs.size() && chosen < 0; ++i) {
      const TVariable* variable = module.FindVariable(specs[i].Variable);
      if (variable && variable->GetDefinition().Register == stored && specs[i].Below == below)
        chosen = static_cast<int>(i);
    }
  }
  list->SetItemIndex(chosen);
  if (chosen >= 0) {
    if (const TVariable* threshold = Readable(module, "Threshold Ev" + n))
      MsThresholdTextBox->SetValue(
          ThresholdFromRegister(module, specs[static_cast<size_t>(chosen)].Variable, threshold->GetReal()));
    if (const TVariable* hysteresis = Readable(module, "Hysteresis Ev" + n))
      MsHysteresisSpinBox->setValue(hysteresis->GetReal());
    if (const TVariable* delay = Readable(module, "Delay Ev" + n))
      MsDelaySpinBox->setValue(delay->GetReal());
  }
  TriggerSettingsTabControl->SetItemIndex(1);
  AlarmCheckBox->setChecked(options && (options->GetUnsigned(TVariable::AllBits) & 0x01));
}

void TLinkConfigForm::UpdateThresholdLabel() {
  QString unit;
  if (ThresholdSpec && *ThresholdSpec->Unit && VisibleMeasureList()->ItemIndex() >= 0)
    unit = QStringLiteral("[%1] ").arg(QString::fromUtf8(ThresholdSpec->Unit));
  MsThresholdLabel->setText(ToQString(FormatUiText({"Link config", "MeasureThreshold", "Threshold %s:"},
                                                   ToStdString(unit))));
}

void TLinkConfigForm::MsMeasureComboBoxChange() {
  TComboBox* list = VisibleMeasureList();
  const int index = list->ItemIndex();
  const bool chosen = index >= 0;
  bool conflict = false;
  TModule* module = TriggerModule();
  if (chosen) {
    TMeasureSpec& spec = MeasureSpecs(list)[static_cast<size_t>(index)];
    const TVariable* variable = module ? module->FindVariable(spec.Variable) : nullptr;
    ThresholdDecimals = variable ? variable->GetDefinition().Decimals : 0;
    spec.Lower = -NoLimit;
    spec.Upper = NoLimit;
    if (module)
      module->GetMeasureRange(spec.Variable, spec.Lower, spec.Upper);
    ThresholdSpec = &spec;
    conflict = HasHomogeneousConflict(index);
  } else {
    ThresholdSpec = nullptr;
  }
  UpdateThresholdLabel();
  for (QWidget* control : std::initializer_list<QWidget*>{MsThresholdTextBox, MsHysteresisSpinBox, MsDelaySpinBox})
    control->setEnabled(chosen);
  if (ThresholdSpec) {
    MsThresholdTextBox->Minimum = ThresholdSpec->Lower;
    MsThresholdTextBox->Maximum = ThresholdSpec->Upper;
    MsThresholdTextBox->Decimals = ThresholdDecimals;
    // An empty box starts at the range's lower end; a typed text is checked as typed.
    if (MsThresholdTextBox->text().trimmed().isEmpty())
      MsThresholdTextBox->SetValue(ThresholdSpec->Lower);
  }
  MsThresholdChange();
  MsThreasholdConflictPanel->setVisible(chosen && conflict);
  if (!IsShown(MsThreasholdConflictPanel))
    CalloutPanel->hide();
}

// Another link of the trigger module on a measure event whose measure (the one the module's
// event holds) lies in the chosen measure's group.
bool TLinkConfigForm::HasHomogeneousConflict(int chosen) const {
  const TModule* module = TriggerModule();
  if (!module)
    return false;
  const bool twoPole = VisibleMeasureList() == MsMeasure2PComboBox;
  const std::vector<TMeasureSpec>& specs = twoPole ? Measures2P : Measures4P;
  auto groupOf = [twoPole](size_t i) { return twoPole ? Groups2P[i] : Groups4P[i]; };
  const int group = groupOf(static_cast<size_t>(chosen));
  for (const TModulesLink* other : module->GetLinks()) {
    if (other == Link || other->Trigger != module || other->TriggerIndex < 1 || other->TriggerIndex > 11)
      continue;
    const TVariable* measure = module->FindVariable("Measure Ev" + std::to_string(other->TriggerIndex));
    if (!measure)
      continue;
    auto stored = static_cast<uint16_t>(measure->GetUnsigned(TVariable::AllBits));
    for (size_t i = 0; i < specs.size(); ++i) {
      const TVariable* variable = module->FindVariable(specs[i].Variable);
      if (variable && variable->GetDefinition().Register == stored)
        return groupOf(i) == group;
    }
  }
  return false;
}

void TLinkConfigForm::MsThresholdChange() {
  if (MsThresholdTextBox->isEnabled() && ThresholdSpec) {
    // Not a number: the box keeps its last good value, marked, and the save check says why.
    if (MsThresholdTextBox->Commit())
      KeepThresholdAsWritten();
  } else {
    MsThresholdTextBox->clear();
    SetNumberState(MsThresholdTextBox, TNumberState::Good, {});
  }
  EditControlsChange();
}

void TLinkConfigForm::KeepThresholdAsWritten() {
  const TModule* module = TriggerModule();
  const TVariable* threshold = module ? module->FindVariable("Threshold Ev1") : nullptr;
  if (!threshold || !ThresholdSpec)
    return;
  const char* measure = ThresholdSpec->Variable;
  varcodec::TKept kept = threshold->KeepAsWritten(ThresholdToRegister(*module, measure, MsThresholdTextBox->Value()));
  kept.Value = ThresholdFromRegister(*module, measure, kept.Value);
  MsThresholdTextBox->KeepAs(kept);
}

bool TLinkConfigForm::CloseOnEscape() {
  if (CalloutPanel->isHidden())
    return false;
  CalloutPanel->hide();
  return true;
}

void TLinkConfigForm::MsThreasholdConflictPanelClick() {
  if (IsShown(CalloutPanel)) {
    CalloutPanel->hide();
    return;
  }
  // Above the marker, its arrow pointing down at it.
  constexpr int Offset = -10, ArrowWidth = 20;
  const QPoint marker = MsThreasholdConflictPanel->mapTo(Root(), QPoint(0, 0));
  const int x = marker.x() + MsThreasholdConflictPanel->width() / 2 - (CalloutPanel->width() + Offset - ArrowWidth / 2);
  CalloutPanel->move(std::max(0, x), marker.y() - CalloutPanel->height() - 2);
  CalloutPanel->show();
  CalloutPanel->raise();
}

// ---- Layout and edits ----

void TLinkConfigForm::TriggerSettingsTabControlChange() {
  QWidget* tab = TriggerSettingsTabControl->currentWidget();
  if (!tab)
    return;
  const QList<QLabel*> labels = tab->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
  if (labels.isEmpty())
    return;
  const QLabel* last = labels.back();
  const int height = last->y() + last->height() + 4 + TriggerSettingsTabControl->y();
  TriggerSettingsLayout->resize(TriggerSettingsLayout->width(), height);
  // The alarm section follows right below.
  const int alarmTop = TriggerSettingsLayout->y() + height;
  TriggerAlarmLayout->move(TriggerAlarmLayout->x(), alarmTop);
  AlarmTitleLabel->move(AlarmTitleLabel->x(), alarmTop + 4);
}

void TLinkConfigForm::AlarmCheckBoxChange() {
  const bool on = AlarmCheckBox->isChecked();
  AlarmMessageLabel->setVisible(on);
  AlarmMessageTextBox->setVisible(on);
  AlarmTabControl->setVisible(on && AlarmTabIndex >= 0);
  AlarmTitleLabel->setVisible(IsShown(TriggerAlarmLayout));
  EditControlsChange();
}

void TLinkConfigForm::GcActivationComboBoxChange() {
  Gc.ActivationTimeSpinBox->setEnabled(Gc.ActivationComboBox->ItemIndex() == 0);
  EditControlsChange();
}

void TLinkConfigForm::EditControlsChange() {
  SaveButton->setEnabled(CanSave());
  Edited = true;
}

// ---- Collecting ----

namespace {

TCommandTiming TimingOf(const TLinkConfigForm::TCommandControls& c) {
  return {IsOwnEnabled(c.ActivationTimeSpinBox), c.ActivationTimeSpinBox->value(), IsOwnEnabled(c.DelaySpinBox),
          c.DelaySpinBox->value()};
}

} // namespace

TLinkSettings TLinkConfigForm::CollectSettings() const {
  TLinkSettings s;
  s.Trigger = TriggerModule();
  s.Action = ActionModule();
  const uint32_t trigger = EntityValue(TriggerEntityComboBox);
  s.TriggerIndex = static_cast<int32_t>(trigger & 0xFFFF);
  s.TriggerAddress = static_cast<uint16_t>(trigger >> 16);
  s.ActionIndex = static_cast<int32_t>(EntityValue(ActionEntityComboBox) & 0xFFFF);
  s.OpenedTriggerIndex = OpenedTriggerIndex;
  s.OpenedAlarm = OpenedAlarm;
  s.Online = Online;

  s.ActiveStateOff = GiTriggerActiveStateOffRadioButton->isChecked();
  s.Alarm = AlarmCheckBox->isChecked();
  s.AlarmStateOff = GiAlarmStateOffRadioButton->isChecked();
  s.AlarmTime = GiAlarmTimeSpinBox->value();
  s.AlarmMessage = ToStdString(AlarmMessageTextBox->text());
  const TComboBox* list = VisibleMeasureList();
  if (list->ItemIndex() >= 0) {
    const TMeasureSpec& spec =
        (list == MsMeasure2PComboBox ? Measures2P : Measures4P)[static_cast<size_t>(list->ItemIndex())];
    s.Measure = spec.Variable;
    s.MeasureBelow = spec.Below;
  }
  s.Threshold = MsThresholdTextBox->Value();
  s.EventDelay = MsDelaySpinBox->value();
  s.Hysteresis = MsHysteresisSpinBox->value();

  s.RemoteActiveStateOff = GiActionActiveStateOffRadioButton->isChecked();
  s.NormallyClosed = Gc.NormalStateClosedRadioButton->isChecked();
  s.Activation = std::max(0, Gc.ActivationComboBox->ItemIndex());
  s.Interlocked = GcInterlockedCheckBox->isChecked();
  s.Output = TimingOf(Gc);
  s.Breaker[0] = TimingOf(Bc);
  s.Breaker[1] = TimingOf(BcO);
  s.Breaker[2] = TimingOf(BcC);
  s.Contactor = TimingOf(Ccs);
  return s;
}
