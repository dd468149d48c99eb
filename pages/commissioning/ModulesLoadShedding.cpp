// Load shedding on the modules page: output 1 of the set's outputs module follows a threshold
// event on a meter's active power. The meter's first event watches the power with a threshold,
// a hysteresis and a delay; output 1's map position points at the meter's measures.
#include "pages/commissioning/Modules.h"

#include "field/Module.h"
#include "field/ModuleSet.h"
#include "field/Variable.h"
#include "pages/commissioning/ModulesUi.h"
#include "shell/ExceptionGuard.h"

#include <QRegularExpressionValidator>

#include <algorithm>

using namespace modulesui;

namespace {

constexpr int OutputsModuleType = 30;
constexpr double DefaultThreshold = 25, DefaultHysteresis = 5, DefaultDelay = 1;
// What the meter needs for load shedding.
const char* const LoadSheddingVariables[] = {"Measure Ev1", "P", "Threshold Ev1", "Hysteresis Ev1", "Delay Ev1",
                                             "Options Ev1"};

bool IsMeterType(int32_t type) { return type == 35 || type == 36 || type == 44 || (type >= 49 && type <= 54); }

// The factor of the meter's power values: its "3P factor" when that counts as valid and is
// not 0, else 1.
int32_t PowerFactor(const TModule& meter) {
  const TVariable* factor = meter.FindVariable("3P factor");
  if (!factor || !factor->CountsAsValid())
    return 1;
  const int32_t value = factor->GetSigned(TVariable::AllBits);
  return value != 0 ? value : 1;
}

int PowerDecimals(const TModule& meter) {
  const TVariable* power = meter.FindVariable("P");
  return power ? power->GetDefinition().Decimals : 2;
}

} // namespace

void TModulesForm::BuildLoadShedding(QWidget* parent) {
  LoadSheddingLayout = new QWidget(parent);
  LoadSheddingLayout->setObjectName("LoadSheddingLayout");
  LoadSheddingLayout->setGeometry(0, 60, 420, 370);
  LoadSheddingEnableButton = NewButton(LoadSheddingLayout, "LoadSheddingEnableButton", {LabelX, 0, 390, 34});
  connect(LoadSheddingEnableButton, &QPushButton::clicked, this, Guarded([this] { LoadSheddingEnableButtonClick(); }));

  LoadSheddingDataLayout = new QWidget(LoadSheddingLayout);
  LoadSheddingDataLayout->setObjectName("LoadSheddingDataLayout");
  LoadSheddingDataLayout->setGeometry(0, 40, 420, 320);
  QLabel* hint = AddLabel(LoadSheddingDataLayout, "LsHintLabel", {LabelX, 0, 390, 52});
  hint->setWordWrap(true);
  int y = 60;
  AddRowLabel(LoadSheddingDataLayout, "LsMeasureLabel", y);
  LsMeasureComboBox = AddComboBox(LoadSheddingDataLayout, "LsMeasureComboBox", y);
  LsMeasureComboBox->AddItem(QString(), PowerMeasure);
  LsMeasureComboBox->OnChange = [this] { EditControlsChange(); };
  AddRowLabel(LoadSheddingDataLayout, "LsThresholdLabel", y += RowStep);
  LsThresholdTextBox = AddNumberBox(LoadSheddingDataLayout, "LsThresholdTextBox", y, 11, -1e10, 1e10, 2);
  AddRowLabel(LoadSheddingDataLayout, "LsHysteresisLabel", y += RowStep);
  LsHysteresisSpinBox = AddSecondsSpinBox(LoadSheddingDataLayout, "LsHysteresisSpinBox", y, 100, 0.1, DefaultHysteresis);
  AddRowLabel(LoadSheddingDataLayout, "LsDelayLabel", y += RowStep);
  LsDelaySpinBox = AddSecondsSpinBox(LoadSheddingDataLayout, "LsDelaySpinBox", y, 30000, 1, DefaultDelay);
  // The meter keeps the delay in whole seconds: the end of an edit shows what it will hold.
  KeepAsRegister(LsHysteresisSpinBox, "Hysteresis Ev1");
  KeepAsRegister(LsDelaySpinBox, "Delay Ev1");
  for (QWidget* control : {static_cast<QWidget*>(LsThresholdTextBox), static_cast<QWidget*>(LsHysteresisSpinBox),
                           static_cast<QWidget*>(LsDelaySpinBox)})
    WatchEdits(control);
  connect(LsThresholdTextBox, &QLineEdit::editingFinished, this, Guarded([this] { LsThresholdChange(); }));
  LoadSheddingDataLayout->hide();
  LoadSheddingLayout->hide();
}

bool TModulesForm::OffersLoadShedding(const TModule& module) const {
  // Only the meters with the event's variables (not the trip units with measures).
  if (!ModuleSet || module.GetCapability(3) == 0 || !IsMeterType(module.GetModelType()))
    return false;
  for (const char* name : LoadSheddingVariables)
    if (!module.FindVariable(name))
      return false;
  if (!ModuleSet->HasCapability(1, 4))
    return false;
  const TModule* outputs = ModuleSet->FindModuleByType(OutputsModuleType);
  return outputs && (outputs->ConfigurationCode == 0 || outputs->ConfigurationCode == 255) &&
         outputs->FindVariable("Map position 1");
}

void TModulesForm::LoadLoadShedding(TModule& module) {
  const TModule* outputs = ModuleSet->FindModuleByType(OutputsModuleType);
  const TVariable* map = outputs ? outputs->FindVariable("Map position 1") : nullptr;
  const TVariable* measure = module.FindVariable("Measure Ev1");
  // A measure drives the output when the map position points at it. "No measure" (0x8000 in
  // both, as a deactivation leaves them) and nothing set yet (0 in both) are not active.
  const uint32_t measureValue = measure ? measure->GetUnsigned(TVariable::AllBits) : NoMeasure;
  const bool active = map && measure && map->CountsAsValid() && measure->CountsAsValid() &&
                      measureValue != NoMeasure && (measureValue & 0xFF00) != 0 &&
                      map->GetUnsigned(TVariable::AllBits) == (measureValue & 0xFF00);
  LoadSheddingDataLayout->setVisible(active);
  LsThresholdTextBox->Decimals = PowerDecimals(module);
  LsThresholdTextBox->Minimum = -1e10;
  LsThresholdTextBox->Maximum = 1e10;
  module.GetMeasureRange("P", LsThresholdTextBox->Minimum, LsThresholdTextBox->Maximum);
  LsMeasureComboBox->SetItemIndex(0);
  if (active) {
    const TVariable* threshold = module.FindVariable("Threshold Ev1");
    if (threshold && threshold->CountsAsValid())
      LsThresholdTextBox->SetValue(threshold->GetReal() / PowerFactor(module));
    if (const TVariable* hysteresis = module.FindVariable("Hysteresis Ev1"); hysteresis && hysteresis->CountsAsValid())
      LsHysteresisSpinBox->setValue(hysteresis->GetReal());
    if (const TVariable* delay = module.FindVariable("Delay Ev1"); delay && delay->CountsAsValid())
      LsDelaySpinBox->setValue(delay->GetReal());
  } else {
    LsThresholdTextBox->SetValue(DefaultThreshold);
    LsHysteresisSpinBox->setValue(DefaultHysteresis);
    LsDelaySpinBox->setValue(DefaultDelay);
  }
}

void TModulesForm::LoadSheddingEnableButtonClick() {
  LoadSheddingDataLayout->setVisible(!IsShown(LoadSheddingDataLayout));
  if (IsShown(LoadSheddingDataLayout))
    LsMeasureComboBox->setFocus();
  EditControlsChange();
}

void TModulesForm::LsThresholdChange() {
  if (TModule* module = SelectedModule()) {
    // The register keeps whole units of the meter's own scale: the box shows what it will hold.
    if (LsThresholdTextBox->Commit()) {
      const int32_t factor = PowerFactor(*module);
      varcodec::TKept kept = KeptBySelectedModule("Threshold Ev1", LsThresholdTextBox->Value() * factor);
      kept.Value /= factor;
      LsThresholdTextBox->KeepAs(kept);
    }
    EditControlsChange();
  }
}

varcodec::TKept TModulesForm::KeptBySelectedModule(const char* name, double value) const {
  const TModule* module = SelectedModule();
  const TVariable* variable = module ? module->FindVariable(name) : nullptr;
  return variable ? variable->KeepAsWritten(value) : varcodec::TKept{value, false};
}

void TModulesForm::KeepAsRegister(QWidget* box, std::string name) {
  KeepAsVariable(box, [this] { return SelectedModule(); }, std::move(name));
}

void TModulesForm::PlanLoadShedding(TModule& module, std::vector<TPlannedWrite>& plan) {
  TModule* outputs = ModuleSet ? ModuleSet->FindModuleByType(OutputsModuleType) : nullptr;
  if (IsShown(LoadSheddingLayout) && IsShown(LoadSheddingDataLayout)) {
    const uint32_t measure = LsMeasureComboBox->itemData(std::max(LsMeasureComboBox->ItemIndex(), 0)).toUInt();
    Plan(plan, module, "Measure Ev1", measure);
    if (outputs)
      Plan(plan, *outputs, "Map position 1", measure & 0xFF00);
    double threshold = 0;
    {
      const QSignalBlocker blocker(LsThresholdTextBox);
      threshold = LsThresholdTextBox->Settle();
    }
    PlanReal(plan, module, "Threshold Ev1", threshold * PowerFactor(module));
    PlanReal(plan, module, "Delay Ev1", LsDelaySpinBox->value());
    PlanReal(plan, module, "Hysteresis Ev1", LsHysteresisSpinBox->value());
    Plan(plan, module, "Options Ev1", 2);
  } else if (LoadSheddingActive) {
    Plan(plan, module, "Measure Ev1", NoMeasure);
    if (outputs)
      Plan(plan, *outputs, "Map position 1", NoMeasure);
  }
  // The flag and the data part follow the module shown again after a save that succeeded; a
  // save that failed keeps them, so that saving again makes the same writes.
}
