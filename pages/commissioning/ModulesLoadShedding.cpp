// Load shedding on the modules page: output 1 of the set's outputs module follows a threshold
// event on a meter's active power. The meter's first event watches the power with a threshold,
// a hysteresis and a delay; output 1's map position points at the meter's measures. A save
// that gives load shedding an output that a link of the project drives asks first, and removes
// the link only on Yes; one whose output follows a trigger through a link the project does not
// list (its links were not read) is refused, since the link cannot be removed from here;
// switching it off clears only the map position it set.
#include "pages/commissioning/Modules.h"

#include "field/Module.h"
#include "field/ModuleSet.h"
#include "field/ModuleSets.h"
#include "field/ModulesLink.h"
#include "field/RecursiveLock.h"
#include "field/Variable.h"
#include "pages/commissioning/ModulesUi.h"
#include "shell/ExceptionGuard.h"
#include "shell/MessageBox.h"
#include "shell/Navigator.h"
#include "shell/PageServices.h"
#include "shell/ResultBox.h"

#include <QRegularExpressionValidator>

#include <algorithm>
#include <optional>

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

// The project's link whose action is output 1 of the outputs module.
TModulesLink* LinkOfFirstOutput(const TModule& outputs) {
  const TReadLock lock(ModuleSets().GetLock());
  for (const auto& link : ModuleSets().GetLinks())
    if (link->Action == &outputs && link->ActionIndex == 1)
      return link.get();
  return nullptr;
}

// A link's trigger as the links page names it: "set: module".
std::string TriggerName(const TModulesLink& link) {
  if (!link.Trigger)
    return GetUiText({"Links", "InvalidModule", "Broken or misconfigured module"});
  const TModuleSet* set = link.Trigger->GetSet();
  return (set ? set->GetName() + ": " : std::string()) + link.Trigger->GetDisplayName();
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

namespace {

// Whether load shedding of the meter is active: the outputs module's "Map position 1" points
// at the measure of the meter's "Measure Ev1". "No measure" (0x8000, as a deactivation leaves
// them) and nothing set yet (0 in both) are not active. Not known while either is not known.
std::optional<bool> LoadSheddingState(const TModule& meter, const TModule* outputs) {
  const TVariable* map = outputs ? outputs->FindVariable("Map position 1") : nullptr;
  const TVariable* measure = meter.FindVariable("Measure Ev1");
  if (!map || !measure || !map->IsKnown() || !measure->IsKnown())
    return std::nullopt;
  if (!map->IsValid() || !measure->IsValid())
    return false;
  const uint32_t value = measure->GetUnsigned(TVariable::AllBits);
  return value != TModulesForm::NoMeasure && (value & 0xFF00) != 0 &&
         map->GetUnsigned(TVariable::AllBits) == (value & 0xFF00);
}

} // namespace

void TModulesForm::LoadLoadShedding(TModule& module) {
  const std::optional<bool> active = LoadSheddingState(module, ModuleSet->FindModuleByType(OutputsModuleType));
  if (Refreshing) {
    // The state arrived: the section is shown as when the module is selected.
    if (!LoadSheddingKnown && active) {
      Refreshing = false;
      LoadLoadShedding(module);
      Refreshing = true;
      LoadSheddingActive = IsShown(LoadSheddingDataLayout);
    } else if (LoadSheddingActive && IsShown(LoadSheddingDataLayout)) {
      LoadSheddingValues(module);
    }
    return;
  }
  // Not known, the section is not shown active; offline the user may activate it.
  LoadSheddingKnown = active.has_value();
  LoadSheddingDataLayout->setVisible(active.value_or(false));
  LsThresholdTextBox->Decimals = PowerDecimals(module);
  LsThresholdTextBox->Minimum = -1e10;
  LsThresholdTextBox->Maximum = 1e10;
  module.GetMeasureRange("P", LsThresholdTextBox->Minimum, LsThresholdTextBox->Maximum);
  LsMeasureComboBox->SetItemIndexSilently(0);
  if (active.value_or(false)) {
    LoadSheddingValues(module);
  } else {
    // What an activation proposes.
    Loading = true;
    ShowNumber(LsThresholdTextBox, DefaultThreshold);
    ShowReal(LsHysteresisSpinBox, DefaultHysteresis);
    ShowReal(LsDelaySpinBox, DefaultDelay);
    Loading = false;
  }
}

void TModulesForm::LoadSheddingValues(TModule& module) {
  Loading = true;
  const std::optional<double> threshold = KnownReal(module, "Threshold Ev1");
  ShowNumber(LsThresholdTextBox, threshold ? std::optional<double>(*threshold / PowerFactor(module)) : std::nullopt);
  ShowReal(LsHysteresisSpinBox, KnownReal(module, "Hysteresis Ev1"));
  ShowReal(LsDelaySpinBox, KnownReal(module, "Delay Ev1"));
  Loading = false;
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
    if (CommitSetting(LsThresholdTextBox)) {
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

bool TModulesForm::FreeLoadSheddingOutput() {
  // Only a save that writes load shedding takes the output.
  if (!ModuleSet || !IsShown(LoadSheddingLayout) || !IsShown(LoadSheddingDataLayout))
    return true;
  const TModule* outputs = ModuleSet->FindModuleByType(OutputsModuleType);
  TModulesLink* link = outputs ? LinkOfFirstOutput(*outputs) : nullptr;
  if (!link) {
    if (!FollowsUnlistedTrigger(outputs))
      return true;
    Navigator().ErrorBox({Section, "LoadSheddingUnlistedLink",
                          "Output 1 of the output module is used by a link that the project does not list.\n"
                          "Read the installation again and delete the link before activating load shedding."});
    return false;
  }
  if (Navigator().AskConfirmation(mbYes | mbNo,
                                  {Section, "LoadSheddingTakesLink",
                                   "Output 1 of the output module is used by the link from \"%s\".\nLoad shedding "
                                   "takes this output: the link is deleted.\nDelete the link and save?"},
                                  TriggerName(*link)) != mrYes)
    return false;
  TFieldJobResult result = 0;
  {
    const TBusyAction busy = Writing();
    result = Navigator().Pages().RemoveModulesLink(link, Online);
  }
  if (result != 0) {
    ResultErrorBox({"Link config", "DeleteLinkError", "Unable to delete modules link.\nError: %04X-%04X"}, result);
    return false;
  }
  return true;
}

bool TModulesForm::FollowsUnlistedTrigger(const TModule* outputs) const {
  // A position holds a trigger's register when it is known, not "no trigger" (never valid) nor
  // 0 (nothing mapped yet), and not what load shedding itself puts there.
  const TVariable* position = outputs ? outputs->FindVariable("Map position 1") : nullptr;
  if (!position || !position->IsValid())
    return false;
  const uint32_t held = position->GetUnsigned(TVariable::AllBits);
  const uint32_t measure = LsMeasureComboBox->itemData(std::max(LsMeasureComboBox->ItemIndex(), 0)).toUInt();
  return held != 0 && held != (measure & 0xFF00);
}

void TModulesForm::PlanLoadShedding(TModule& module, std::vector<TPlannedWrite>& plan) {
  TModule* outputs = ModuleSet ? ModuleSet->FindModuleByType(OutputsModuleType) : nullptr;
  // What load shedding puts into output 1's map position: the measure's register without its
  // low byte.
  const uint32_t measure = LsMeasureComboBox->itemData(std::max(LsMeasureComboBox->ItemIndex(), 0)).toUInt();
  if (IsShown(LoadSheddingLayout) && IsShown(LoadSheddingDataLayout)) {
    Plan(plan, module, "Measure Ev1", measure);
    if (outputs)
      Plan(plan, *outputs, "Map position 1", measure & 0xFF00);
    // An activation writes what the section proposes; an active section what it knows.
    if (Known(LsThresholdTextBox)) {
      double threshold = 0;
      {
        const QSignalBlocker blocker(LsThresholdTextBox);
        threshold = LsThresholdTextBox->Settle();
      }
      PlanReal(plan, module, "Threshold Ev1", threshold * PowerFactor(module));
    }
    if (Known(LsDelaySpinBox))
      PlanReal(plan, module, "Delay Ev1", LsDelaySpinBox->value());
    if (Known(LsHysteresisSpinBox))
      PlanReal(plan, module, "Hysteresis Ev1", LsHysteresisSpinBox->value());
    if (!LoadSheddingActive || KnownBits(module, "Options Ev1", TVariable::AllBits))
      Plan(plan, module, "Options Ev1", 2);
  } else if (LoadSheddingActive) {
    Plan(plan, module, "Measure Ev1", NoMeasure);
    // Only what load shedding set is cleared: a map position that holds a link's trigger since
    // keeps it.
    if (outputs && KnownBits(*outputs, "Map position 1", TVariable::AllBits) == (measure & 0xFF00))
      Plan(plan, *outputs, "Map position 1", NoMeasure);
  }
  // The flag and the data part follow the module shown again after a save that succeeded; a
  // save that failed keeps them, so that saving again makes the same writes.
}
