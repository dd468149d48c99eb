// The link configuration page's settings: loading the trigger's input or measure event, the
// alarm and the action's settings from the module variables, the measure and threshold rules,
// and collecting the controls for a save.
#include "pages/automation/LinkCfg.h"

#include "field/LinkOwners.h"
#include "field/LinkStorage.h"
#include "field/Module.h"
#include "field/ModuleSets.h"
#include "field/ModulesLink.h"
#include "field/Variable.h"

#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>

#include <algorithm>
#include <array>
#include <optional>

namespace {

constexpr double NoLimit = 10000000000.0;

// Homogeneous measures, by item index: voltages, currents, active and apparent power,
// frequency, power factor.
constexpr std::array<int, 27> Groups4P = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1,
                                          1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 5};
constexpr std::array<int, 8> Groups2P = {0, 0, 1, 2, 3, 4, 4, 5};

// Bits of the options the page shows.
constexpr uint32_t StateBit = 0x01;      // an input's active state OFF, a command's normal state N.C.
constexpr uint32_t InputAlarmBit = 0x02;
constexpr uint32_t InputAlarmOffBit = 0x04;
constexpr uint32_t ActivationBits = 0x06; // a command's activation: 0 impulsive, 1 maintained
constexpr uint32_t InterlockedBit = 0x08;
constexpr uint32_t EventAlarmBit = 0x01;
constexpr uint32_t EventBelowBit = 0x04;
constexpr uint32_t ListBits = 0xFF00; // a meter's options: which measures it has

std::string Numbered(const char* word, int32_t number) { return word + std::to_string(number); }

// What the project knows of a setting: the bits of an integer that it knows, a real known as
// a number. Nothing when the module lacks the variable.
std::optional<uint32_t> KnownBits(const TVariable* variable, uint32_t bits) {
  if (!variable || (variable->GetKnownBits() & bits) != bits)
    return std::nullopt;
  return variable->GetUnsigned(bits);
}
std::optional<bool> KnownBit(const TVariable* variable, uint32_t bit) {
  const std::optional<uint32_t> bits = KnownBits(variable, bit);
  return bits ? std::optional(*bits != 0) : std::nullopt;
}
std::optional<double> KnownReal(const TVariable* variable) {
  return variable && variable->IsValid() ? std::optional(variable->GetReal()) : std::nullopt;
}
// Whether nothing is left to wait for: the bits are known (a real: its value, or that its
// register holds none), or the module lacks the variable.
bool Arrived(const TVariable* variable, uint32_t bits = TVariable::AllBits) {
  return !variable || (variable->GetKnownBits() & bits) == bits;
}

// Checks the first button when the bit is clear, the second when it is set, neither when it
// is not known.
void ShowChoice(QRadioButton* clear, QRadioButton* set, std::optional<bool> bit) {
  if (bit) {
    (*bit ? set : clear)->setChecked(true);
    return;
  }
  // An exclusive pair lets both go only while it is not exclusive.
  for (QRadioButton* button : {clear, set})
    button->setAutoExclusive(false);
  clear->setChecked(false);
  set->setChecked(false);
  for (QRadioButton* button : {clear, set})
    button->setAutoExclusive(true);
}
std::optional<bool> ChoiceOf(const QRadioButton* clear, const QRadioButton* set) {
  if (set->isChecked())
    return true;
  return clear->isChecked() ? std::optional(false) : std::nullopt;
}

// Checked or not, or half checked when it is not known (the user's click then checks it).
void ShowCheck(QCheckBox* box, std::optional<bool> on) {
  if (!on) {
    box->setCheckState(Qt::PartiallyChecked);
    return;
  }
  box->setTristate(false);
  box->setChecked(*on);
}
std::optional<bool> CheckOf(const QCheckBox* box) {
  return box->checkState() == Qt::PartiallyChecked ? std::nullopt : std::optional(box->isChecked());
}

// A command's side as the action list names it: "Open command", "Close command".
QString CommandSideText(int32_t type, const std::string& side) {
  const bool open = side == "Open";
  if (type == 31)
    return open ? UiQString({"Link config", "BreakerActionOpen", "Open command"})
                : UiQString({"Link config", "BreakerActionClose", "Close command"});
  return open ? UiQString({"Link config", "ContactorActionOpen", "Open command"})
              : UiQString({"Link config", "ContactorActionClose", "Close command"});
}

void EnableAll(std::initializer_list<QWidget*> controls, bool enabled) {
  for (QWidget* control : controls)
    control->setEnabled(enabled);
}

} // namespace

// ---- Settings known, not known and waiting ----

void TLinkConfigForm::ShowSettings(bool triggerSide, std::vector<QWidget*> controls, std::function<bool()> known,
                                   std::function<void()> show) {
  if (Online && !known()) {
    Waiting.push_back({triggerSide, std::move(controls), std::move(known), show});
    ArrivalTimer->Start();
  }
  show();
}

bool TLinkConfigForm::Waits(const QWidget* control) const {
  return std::any_of(Waiting.begin(), Waiting.end(), [control](const TWaitingSetting& setting) {
    return std::find(setting.Controls.begin(), setting.Controls.end(), control) != setting.Controls.end();
  });
}

void TLinkConfigForm::StopWaiting(std::optional<bool> triggerSide) {
  std::erase_if(Waiting, [&](const TWaitingSetting& setting) { return !triggerSide || setting.TriggerSide == *triggerSide; });
  if (Waiting.empty())
    ArrivalTimer->Stop();
}

void TLinkConfigForm::ShowArrivedSettings() {
  std::vector<TWaitingSetting> arrived;
  for (auto setting = Waiting.begin(); setting != Waiting.end();) {
    if (setting->Known()) {
      arrived.push_back(std::move(*setting));
      setting = Waiting.erase(setting);
    } else {
      ++setting;
    }
  }
  if (Waiting.empty())
    ArrivalTimer->Stop();
  if (arrived.empty())
    return;
  // What arrives is shown, not edited: the edited flag stays, and Save as the user left it.
  const bool edited = Edited;
  const bool saveEnabled = IsOwnEnabled(SaveButton);
  for (const TWaitingSetting& setting : arrived)
    setting.Show();
  Edited = edited;
  SaveButton->setEnabled(edited ? CanSave() : saveEnabled);
}

void TLinkConfigForm::LoadSpinBox(bool triggerSide, TSettingSpinBox* spin, const TModule& module, const std::string& name,
                                  std::function<bool()> inUse, std::optional<TDesignValue> design) {
  // The box keeps what the variable of the side's module holds.
  KeepAsVariable(spin, [this, triggerSide] { return triggerSide ? TriggerModule() : ActionModule(); }, name);
  const TVariable* variable = module.FindVariable(name);
  auto known = [variable, design] { return Arrived(variable) && (!design || design->Known()); };
  ShowSettings(triggerSide, {spin}, known, [this, spin, variable, inUse, design] {
    const std::optional<double> value =
        design && design->Known() && design->InPlace() ? std::optional(design->Value) : KnownReal(variable);
    spin->Show(value);
    // The box cannot show every value the register holds: one past its range is said.
    if (value)
      SayHeldBeyondRange(spin, *value);
    // A module that lacks it has no such setting.
    spin->setEnabled(variable && !Waits(spin) && (!inUse || inUse()));
  });
}

// ---- Input trigger and action ----

void TLinkConfigForm::LoadInputTrigger(const TModule& module, int32_t input) {
  AlarmMessageTextBox->setText(ToQString(module.GetTag(Numbered("Event ", input) + " Tag")));
  const TVariable* options = module.FindVariable(Numbered("Options ", input));
  ShowSettings(
      true,
      {GiTriggerActiveStateOnRadioButton, GiTriggerActiveStateOffRadioButton, AlarmCheckBox, GiAlarmStateOnRadioButton,
       GiAlarmStateOffRadioButton},
      [options] { return Arrived(options, StateBit | InputAlarmBit | InputAlarmOffBit); },
      [this, options] {
        ShowChoice(GiTriggerActiveStateOnRadioButton, GiTriggerActiveStateOffRadioButton, KnownBit(options, StateBit));
        ShowCheck(AlarmCheckBox, KnownBit(options, InputAlarmBit));
        ShowChoice(GiAlarmStateOnRadioButton, GiAlarmStateOffRadioButton, KnownBit(options, InputAlarmOffBit));
        EnableAll({GiTriggerActiveStateOnRadioButton, GiTriggerActiveStateOffRadioButton, AlarmCheckBox,
                   GiAlarmStateOnRadioButton, GiAlarmStateOffRadioButton},
                  options && !Waits(AlarmCheckBox));
        AlarmCheckBoxChange();
      });
  LoadSpinBox(true, GiAlarmTimeSpinBox, module, Numbered("Alarm time ", input));
  TriggerSettingsTabControl->SetItemIndex(0);
}

void TLinkConfigForm::LoadInputAction(const TModule& module, int32_t input) {
  const TVariable* options = module.FindVariable(Numbered("Options ", input));
  ShowSettings(false, {GiActionActiveStateOnRadioButton, GiActionActiveStateOffRadioButton},
               [options] { return Arrived(options, StateBit); },
               [this, options] {
                 ShowChoice(GiActionActiveStateOnRadioButton, GiActionActiveStateOffRadioButton,
                            KnownBit(options, StateBit));
                 EnableAll({GiActionActiveStateOnRadioButton, GiActionActiveStateOffRadioButton},
                           options && !Waits(GiActionActiveStateOnRadioButton));
               });
}

// ---- Commands ----

void TLinkConfigForm::LoadCommand(const TModule& module, TCommandControls& c, const std::string& suffix, bool fixed) {
  const TVariable* options = module.FindVariable("Options" + suffix);
  ShowSettings(false, {c.NormalStateOpenRadioButton, c.NormalStateClosedRadioButton, c.ActivationComboBox},
               [options] { return Arrived(options, StateBit | ActivationBits); },
               [this, &c, options, fixed] {
                 ShowChoice(c.NormalStateOpenRadioButton, c.NormalStateClosedRadioButton, KnownBit(options, StateBit));
                 // An activation the list does not offer shows none, marked; a save leaves it.
                 const std::optional<uint32_t> activation = KnownBits(options, ActivationBits);
                 if (activation)
                   ShowHeldItem(c.ActivationComboBox, static_cast<int>(*activation >> 1));
                 else
                   c.ActivationComboBox->SetItemIndexSilently(-1);
                 // The normal state and activation of breakers and contactors are only shown.
                 EnableAll({c.NormalStateOpenRadioButton, c.NormalStateClosedRadioButton, c.ActivationComboBox},
                           !fixed && options && !Waits(c.ActivationComboBox));
               });
  // The commands are the action's; an output's time applies only while it is impulsive.
  std::function<bool()> timeInUse;
  if (&c == &Gc)
    timeInUse = [this] { return OutputTimeInUse(); };
  LoadSpinBox(false, c.ActivationTimeSpinBox, module, "Time" + suffix, timeInUse);
  LoadSpinBox(false, c.DelaySpinBox, module, "Delay" + suffix);
}

void TLinkConfigForm::LoadOutput(const TModule& module, int32_t output) {
  const std::string suffix = " " + std::to_string(output);
  LoadCommand(module, Gc, suffix, false);
  const TVariable* options = module.FindVariable("Options" + suffix);
  ShowSettings(false, {GcInterlockedCheckBox}, [options] { return Arrived(options, InterlockedBit); },
               [this, options] {
                 ShowCheck(GcInterlockedCheckBox, KnownBit(options, InterlockedBit));
                 GcInterlockedCheckBox->setEnabled(options && !Waits(GcInterlockedCheckBox));
                 GcActivationComboBoxChange();
               });
}

bool TLinkConfigForm::OutputTimeInUse() const { return Gc.ActivationComboBox->ItemIndex() == 0; }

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

void TLinkConfigForm::ShowHeldAutomation(const TModule& module) {
  const TVariable* open = module.FindVariable("Automation Open");
  const TVariable* close = module.FindVariable("Automation Close");
  ShowSettings(false, {}, [open, close] { return Arrived(open) && Arrived(close); }, [this] { SayHeldAutomation(); });
}

void TLinkConfigForm::SayHeldAutomation() {
  // Only the link's own action, as it was opened, runs as the module holds it; another action
  // writes its automations.
  std::vector<THeldAutomation> held;
  if (!NewLink && Link && Link->Action == ActionModule() &&
      static_cast<int32_t>(EntityValue(ActionEntityComboBox) & 0xFFFF) == OpenedActionIndex)
    held = HeldCommandAutomations(*Link);
  TUiTextWriter reason;
  if (!held.empty()) {
    const int32_t type = Link->Action->GetModelType();
    // The note that the contactor's times are shared (SayTimingShared) follows what is held.
    reason = [held, type, shared = TimingSharedNote(Link->Action)] {
      QStringList said;
      for (const THeldAutomation& side : held)
        said << ToQString(FormatUiText(
            {"Link config", "HeldAutomation",
             "%s: the module holds automation %u, not the %u this action writes; kept unless you change the action."},
            ToStdString(CommandSideText(type, side.Side)), side.Held, side.Written));
      if (shared)
        said << shared();
      return said.join(QStringLiteral(" "));
    };
  }
  SayHeld(ActionEntityComboBox, std::move(reason));
  if (!held.empty()) {
    if (Hint.Shows(TimingSharedHint))
      Hint.Clear();
    SayNumberMarks(Root(), Hint, SaveCheckHint);
  }
}

// ---- Measure events ----

TComboBox* TLinkConfigForm::VisibleMeasureList() const {
  return IsShown(MsMeasure2PComboBox) ? MsMeasure2PComboBox : MsMeasure4PComboBox;
}

std::vector<TLinkConfigForm::TMeasureSpec>& TLinkConfigForm::MeasureSpecs(const TComboBox* list) {
  return list == MsMeasure2PComboBox ? Measures2P : Measures4P;
}

TComboBox* TLinkConfigForm::MeasureListOf(const TModule& module, int32_t modelType) const {
  bool twoPole = modelType == 35 || modelType == 49;
  if (modelType == 44)
    twoPole = KnownBits(module.FindVariable("Options"), ListBits) == 0x1100u;
  return twoPole ? MsMeasure2PComboBox : MsMeasure4PComboBox;
}

int TLinkConfigForm::StoredMeasure(const TModule& module, const TComboBox* list, const std::string& event) {
  const std::optional<uint32_t> stored = KnownBits(module.FindVariable("Measure Ev" + event), TVariable::AllBits);
  const std::optional<bool> below = KnownBit(module.FindVariable("Options Ev" + event), EventBelowBit);
  if (!stored || !below)
    return -1;
  const std::vector<TMeasureSpec>& specs = MeasureSpecs(list);
  for (size_t i = 0; i < specs.size(); ++i) {
    const TVariable* variable = module.FindVariable(specs[i].Variable);
    if (variable && variable->GetDefinition().Register == static_cast<uint16_t>(*stored) && specs[i].Below == *below)
      return static_cast<int>(i);
  }
  return -1;
}

bool TLinkConfigForm::MeasureEventKnown(const TModule& module, int32_t modelType, const std::string& event) {
  if (!Arrived(module.FindVariable("Measure Ev" + event)) ||
      !Arrived(module.FindVariable("Options Ev" + event), EventBelowBit) ||
      (modelType == 44 && !Arrived(module.FindVariable("Options"), ListBits)) ||
      !Arrived(module.FindVariable("Threshold Ev" + event)))
    return false;
  // The threshold is kept with its measure's factor: known once the loop has read it, or has
  // found that the meter lacks it (then the factor is 1).
  const TComboBox* list = MeasureListOf(module, modelType);
  const int chosen = StoredMeasure(module, list, event);
  const TVariable* measure =
      chosen < 0 ? nullptr : module.FindVariable(MeasureSpecs(list)[static_cast<size_t>(chosen)].Variable);
  const TVariable* factor = measure ? measure->GetFactor() : nullptr;
  return !factor || factor->CountsAsValid() || factor->IsReadOnce();
}

void TLinkConfigForm::ShowMeasureChoice(const TModule& module, int32_t modelType, const std::string& event) {
  TComboBox* list = MeasureListOf(module, modelType);
  MsMeasure2PComboBox->setVisible(list == MsMeasure2PComboBox);
  MsMeasure4PComboBox->setVisible(list == MsMeasure4PComboBox);
  const int chosen = StoredMeasure(module, list, event);
  // While the event waits, its threshold is not shown: its factor may not be known yet.
  const std::optional<double> threshold =
      Waits(MsThresholdTextBox) ? std::nullopt : KnownReal(module.FindVariable("Threshold Ev" + event));
  // The box empties first, so that the choice does not take another event's threshold.
  ThresholdNoValue = !threshold;
  MsThresholdTextBox->clear();
  list->SetItemIndex(chosen);
  EnableAll({MsMeasure4PComboBox, MsMeasure2PComboBox}, !Waits(list));
  if (chosen >= 0 && threshold) {
    const char* measure = MeasureSpecs(list)[static_cast<size_t>(chosen)].Variable;
    const double shown = ThresholdFromRegister(module, measure, *threshold);
    MsThresholdTextBox->SetValue(shown);
    // A threshold past the measure's range, or finer than the box shows, is said, and kept as
    // the module holds it until the user types another (CollectSettings).
    SayHeldNumber(MsThresholdTextBox, shown);
  }
}

void TLinkConfigForm::ShowMeasureEvent(const TModule& module, int32_t modelType, int32_t event) {
  const std::string n = std::to_string(event);
  AlarmMessageTextBox->setText(ToQString(module.GetTag("Event " + n + " Tag")));
  const TModule* meter = &module;
  auto known = [this, meter, modelType, n] { return MeasureEventKnown(*meter, modelType, n); };
  ShowSettings(true, {MsMeasure4PComboBox, MsMeasure2PComboBox, MsThresholdTextBox}, known,
               [this, meter, modelType, n] { ShowMeasureChoice(*meter, modelType, n); });
  // Hysteresis and delay apply once a measure is chosen. They are the event's own when it holds
  // a measure of the list; an event known to hold none of them has none of its own, and the page
  // proposes its design values.
  auto chosen = [this] { return VisibleMeasureList()->ItemIndex() >= 0; };
  auto noMeasure = [this, meter, modelType, n] {
    return StoredMeasure(*meter, MeasureListOf(*meter, modelType), n) < 0;
  };
  LoadSpinBox(true, MsHysteresisSpinBox, module, "Hysteresis Ev" + n, chosen,
              TDesignValue{DesignHysteresis, known, noMeasure});
  LoadSpinBox(true, MsDelaySpinBox, module, "Delay Ev" + n, chosen, TDesignValue{DesignEventDelay, known, noMeasure});
  TriggerSettingsTabControl->SetItemIndex(1);
  const TVariable* options = module.FindVariable("Options Ev" + n);
  ShowSettings(true, {AlarmCheckBox}, [options] { return Arrived(options, EventAlarmBit); }, [this, options] {
    ShowCheck(AlarmCheckBox, KnownBit(options, EventAlarmBit));
    AlarmCheckBox->setEnabled(options && !Waits(AlarmCheckBox));
    AlarmCheckBoxChange();
  });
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
    control->setEnabled(chosen && !Waits(control));
  if (ThresholdSpec) {
    MsThresholdTextBox->Minimum = ThresholdSpec->Lower;
    MsThresholdTextBox->Maximum = ThresholdSpec->Upper;
    MsThresholdTextBox->Decimals = ThresholdDecimals;
    // An empty box starts at the range's lower end, unless it shows no value; a typed text is
    // checked as typed.
    if (!ThresholdNoValue && MsThresholdTextBox->text().trimmed().isEmpty())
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
    // A box that shows no value has nothing to take.
    if (!ThresholdNoValue && MsThresholdTextBox->Commit() && !HoldsUnconfirmedLimit(MsThresholdTextBox))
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
  // Half checked, the alarm is not known: its details are not shown.
  const bool on = AlarmCheckBox->checkState() == Qt::Checked;
  AlarmMessageLabel->setVisible(on);
  AlarmMessageTextBox->setVisible(on);
  AlarmTabControl->setVisible(on && AlarmTabIndex >= 0);
  AlarmTitleLabel->setVisible(IsShown(TriggerAlarmLayout));
  EditControlsChange();
}

void TLinkConfigForm::GcActivationComboBoxChange() {
  Gc.ActivationTimeSpinBox->setEnabled(OutputTimeInUse() && !Waits(Gc.ActivationTimeSpinBox));
  EditControlsChange();
}

void TLinkConfigForm::EditControlsChange() {
  SaveButton->setEnabled(CanSave());
  Edited = true;
}

// ---- Collecting ----

namespace {

// The value a save takes from a box: none when it shows none, or shows the limit of a value the
// module holds past the box's range that the user left as it is (the module keeps its own).
std::optional<double> Taken(const TSettingSpinBox* spin) {
  return HoldsUnconfirmedLimit(spin) ? std::nullopt : spin->Shown();
}

// A time is written when its box may be edited and a save takes its value.
TCommandTiming TimingOf(const TLinkConfigForm::TCommandControls& c) {
  auto written = [](const TSettingSpinBox* spin) { return IsOwnEnabled(spin) && Taken(spin).has_value(); };
  return {written(c.ActivationTimeSpinBox), c.ActivationTimeSpinBox->value(), written(c.DelaySpinBox),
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
  s.OpenedActionIndex = OpenedActionIndex;
  s.OpenedAlarm = OpenedAlarm;
  s.Online = Online;
  s.Link = Link;
  s.LinksKnown = linkowners::LinksKnown(ModuleSets(), Online);

  // What the controls show as not known stays unknown (TLinkSettings).
  s.ActiveStateOff = ChoiceOf(GiTriggerActiveStateOnRadioButton, GiTriggerActiveStateOffRadioButton);
  // A trigger without an alarm section (a protection event, another event than a meter's first)
  // leaves the link's alarm as it is.
  s.Alarm = IsShown(TriggerAlarmLayout) ? CheckOf(AlarmCheckBox) : std::nullopt;
  s.AlarmStateOff = ChoiceOf(GiAlarmStateOnRadioButton, GiAlarmStateOffRadioButton);
  s.AlarmTime = Taken(GiAlarmTimeSpinBox);
  s.AlarmMessage = ToStdString(AlarmMessageTextBox->text());
  const TComboBox* list = VisibleMeasureList();
  if (list->ItemIndex() >= 0) {
    const TMeasureSpec& spec =
        (list == MsMeasure2PComboBox ? Measures2P : Measures4P)[static_cast<size_t>(list->ItemIndex())];
    s.Measure = spec.Variable;
    s.MeasureBelow = spec.Below;
  }
  s.Threshold = IsOwnEnabled(MsThresholdTextBox) && !ThresholdNoValue && !HoldsUnconfirmedLimit(MsThresholdTextBox)
                    ? std::optional(MsThresholdTextBox->Value())
                    : std::nullopt;
  s.EventDelay = Taken(MsDelaySpinBox);
  s.Hysteresis = Taken(MsHysteresisSpinBox);

  s.RemoteActiveStateOff = ChoiceOf(GiActionActiveStateOnRadioButton, GiActionActiveStateOffRadioButton);
  s.NormallyClosed = ChoiceOf(Gc.NormalStateOpenRadioButton, Gc.NormalStateClosedRadioButton);
  const int activation = Gc.ActivationComboBox->ItemIndex();
  s.Activation = activation >= 0 ? std::optional(activation) : std::nullopt;
  s.Interlocked = CheckOf(GcInterlockedCheckBox);
  s.Output = TimingOf(Gc);
  s.Breaker[0] = TimingOf(Bc);
  s.Breaker[1] = TimingOf(BcO);
  s.Breaker[2] = TimingOf(BcC);
  s.Contactor = TimingOf(Ccs);
  return s;
}
