// Load shedding on the modules page: output 1 of the set's outputs module follows a threshold
// event on a meter's active power. The meter's first event watches the power with a threshold,
// a hysteresis and a delay; output 1's map position points at the meter's measures. Links use
// the same registers; who owns them is the field layer's rule (field/LinkOwners.h): the page
// shows load shedding active only when it owns them, offers nothing while the installation's
// links are not known, asks before an activation takes them (or the output module) from links
// and removes those links only on Yes, and a switch-off clears only what load shedding owns.
// An active section writes what the user changed in it and keeps what the meter holds: a
// measure the list does not offer, a threshold finer than the box shows (both marked until the
// user changes them), the event's options but for the bit load shedding owns.
// While the event watches a measure the list does not offer (V1), its threshold and hysteresis
// are that measure's: the threshold box shows the threshold as the meter holds it, in that
// measure's scale, its label naming the measure instead of kW; both boxes are marked, named in
// the hint line, and cannot be changed until the user chooses a measure, which makes them the
// chosen measure's (the threshold what an activation proposes). So a threshold typed in kW is
// never written onto an event that watches another quantity.
// An active event whose options lack the linked bit (0x02) is shown so: the section's switch
// is marked and the hint line says it; a save leaves the bit as the meter holds it unless the
// user switches load shedding on with the switch (off and on again, or from off).
#include "pages/commissioning/Modules.h"

#include "field/LinkChangeJobs.h"
#include "field/LinkOrder.h"
#include "field/LinkOwners.h"
#include "field/LinkStorage.h"
#include "field/ModelTypes.h"
#include "field/Module.h"
#include "field/ModuleSet.h"
#include "field/ModuleSets.h"
#include "field/ModulesLink.h"
#include "field/Variable.h"
#include "pages/commissioning/ModulesUi.h"
#include "shellcore/GlobalRecords.h"
#include "shell/BlockingJob.h"
#include "shell/ExceptionGuard.h"
#include "shell/LinkJobTexts.h"
#include "shell/MessageBox.h"
#include "shell/Navigator.h"

#include <QRegularExpressionValidator>
#include <QStringList>

#include <algorithm>
#include <optional>

using namespace modulesui;

namespace {

constexpr double DefaultThreshold = 25, DefaultHysteresis = 5, DefaultDelay = 1;
// What the meter needs for load shedding.
const char* const LoadSheddingVariables[] = {"Measure Ev1", "P", "Threshold Ev1", "Hysteresis Ev1", "Delay Ev1",
                                             "Options Ev1"};

// The factor of the meter's power values: its "3P factor" when that counts as valid and is
// not 0, else 1.
int32_t PowerFactor(const TModule& meter) {
  const TVariable* factor = meter.FindVariable("3P factor");
  if (!factor || !factor->CountsAsValid())
    return 1;
  const int32_t value = factor->GetSigned(TVariable::AllBits);
  return value != 0 ? value : 1;
}

// One line a link.
std::string LinkLines(const std::vector<TModulesLink*>& links) {
  std::string lines;
  for (const TModulesLink* link : links)
    lines += (lines.empty() ? "" : "\n") + LinkLine(*link);
  return lines;
}

int PowerDecimals(const TModule& meter) {
  const TVariable* power = meter.FindVariable("P");
  return power ? power->GetDefinition().Decimals : 2;
}

// The bit of the event's options that load shedding owns; the others are the event's own.
constexpr uint32_t LoadSheddingOptionBit = 0x02;

// The meter's measure at a register an event may watch; none for a register it does not measure.
const TVariable* MeasureAt(const TModule& meter, uint32_t measure) {
  for (const auto& variable : meter.GetVariables()) {
    const TVariableDefinition& definition = variable->GetDefinition();
    if ((definition.FunctionCode & ~functioncode::OptionalBit) == functioncode::InputRegisters &&
        definition.Register == measure && definition.Format != varformat::None)
      return variable.get();
  }
  return nullptr;
}

QString Hex4(uint32_t value) { return "0x" + QString::number(value, 16).toUpper().rightJustified(4, QChar('0')); }

// A measure the meter's event holds, as the hint line names it: the meter's measure at that
// register ("V1"), else the register.
QString MeasureName(const TModule& meter, uint32_t measure) {
  const TVariable* variable = MeasureAt(meter, measure);
  return variable ? ToQString(std::string(variable->GetName())) : Hex4(measure);
}

// Why the threshold and the hysteresis of an event that watches a measure the list does not
// offer are held: the meter's, locked until the user chooses a measure.
void SayHeldByMeasure(QWidget* box, const QString& measure) {
  SayHeld(box, [measure] {
    return ToQString(FormatUiText(
        {Section, "LoadSheddingHeldByMeasure", "The event watches %s: the meter's value, kept until you choose a measure."},
        ToStdString(measure)));
  });
  SayHeldUnlock(box, [] {
    return UiQString({Section, "LoadSheddingChooseMeasure", "Choosing a measure unlocks the threshold and hysteresis."});
  });
}

} // namespace

void TModulesForm::BuildLoadShedding(QWidget* parent) {
  LoadSheddingLayout = new QWidget(parent);
  LoadSheddingLayout->setObjectName("LoadSheddingLayout");
  LoadSheddingLayout->setGeometry(0, 60, 420, 370);
  LoadSheddingEnableButton = NewButton(LoadSheddingLayout, "LoadSheddingEnableButton", {LabelX, 0, 390, 34});
  connect(LoadSheddingEnableButton, &QPushButton::clicked, this, Guarded([this] { LoadSheddingEnableButtonClick(); }));
  // In place of the data part while the installation's links are not known.
  LsLinksUnknownLabel = AddLabel(LoadSheddingLayout, "LsLinksUnknownLabel", {LabelX, 40, 390, 160});
  LsLinksUnknownLabel->setWordWrap(true);
  LsLinksUnknownLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  LsLinksUnknownLabel->hide();

  LoadSheddingDataLayout = new QWidget(LoadSheddingLayout);
  LoadSheddingDataLayout->setObjectName("LoadSheddingDataLayout");
  LoadSheddingDataLayout->setGeometry(0, 40, 420, 320);
  QLabel* hint = AddLabel(LoadSheddingDataLayout, "LsHintLabel", {LabelX, 0, 390, 52});
  hint->setWordWrap(true);
  int y = 60;
  QLabel* measure = AddRowLabel(LoadSheddingDataLayout, "LsMeasureLabel", y);
  LsMeasureComboBox = AddComboBox(LoadSheddingDataLayout, "LsMeasureComboBox", y);
  measure->setBuddy(LsMeasureComboBox);
  LsMeasureComboBox->AddItem(QString(), PowerMeasure);
  LsMeasureComboBox->OnChange = [this] { LsMeasureComboBoxChange(); };
  QLabel* threshold = LsThresholdLabel = AddRowLabel(LoadSheddingDataLayout, "LsThresholdLabel", y += RowStep);
  LsThresholdTextBox = AddNumberBox(LoadSheddingDataLayout, "LsThresholdTextBox", y, 11, -1e10, 1e10, 2);
  QLabel* hysteresis = AddRowLabel(LoadSheddingDataLayout, "LsHysteresisLabel", y += RowStep);
  LsHysteresisSpinBox = AddSecondsSpinBox(LoadSheddingDataLayout, "LsHysteresisSpinBox", y, 100, 0.1, DefaultHysteresis);
  QLabel* delay = AddRowLabel(LoadSheddingDataLayout, "LsDelayLabel", y += RowStep);
  LsDelaySpinBox = AddSecondsSpinBox(LoadSheddingDataLayout, "LsDelaySpinBox", y, 30000, 1, DefaultDelay);
  threshold->setBuddy(LsThresholdTextBox);
  hysteresis->setBuddy(LsHysteresisSpinBox);
  delay->setBuddy(LsDelaySpinBox);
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
  if (!ModuleSet || module.GetCapability(3) == 0 || !IsMeterModelType(module.GetModelType()))
    return false;
  for (const char* name : LoadSheddingVariables)
    if (!module.FindVariable(name))
      return false;
  if (!ModuleSet->HasCapability(1, 4))
    return false;
  const TModule* outputs = linkowners::LoadSheddingOutputs(*ModuleSet);
  return outputs && (outputs->ConfigurationCode == 0 || outputs->ConfigurationCode == 255) &&
         outputs->FindVariable("Map position 1");
}

bool TModulesForm::LinksKnown() const { return linkowners::LinksKnown(ModuleSets(), Online); }

bool TModulesForm::JudgesLoadSheddingAsKnown(const TModule& meter) const {
  return LinksKnown() ||
         (!Online && (linkowners::LoadSheddingRegistersFree(meter) || LoadSheddingSavedOffline.count(&meter)));
}

const TUiText& TModulesForm::LinksUnknownText() const {
  return Online ? LoadSheddingLinksUnknown : LoadSheddingLinksUnknownOffline;
}

QString TModulesForm::LoadSheddingUnknownText(const TModule* meter) const {
  if (const TModulesLink* link = meter ? linkowners::LinkNotPlacedOnLoadShedding(*meter) : nullptr)
    return ToQString(FormatUiText({Section, "LoadSheddingLinkNotPlaced",
                      "A listed link has no known place in this set's outputs module or meter event:\n%s\nOutput 1 "
                      "and the meter's event may be that link's. Load shedding is offered once that link is saved "
                      "or deleted (Push and link)."},
                     LinkLine(*link)));
  return UiQString(LinksUnknownText());
}

void TModulesForm::LoadLoadShedding(TModule& module) {
  using linkowners::TLoadSheddingState;
  const TLoadSheddingState state = linkowners::LoadSheddingState(module, JudgesLoadSheddingAsKnown(module));
  // A listed link whose place is not known may hold the registers: not offered, and said why.
  const bool linkNotPlaced = linkowners::LinkNotPlacedOnLoadShedding(module) != nullptr;
  // Output 1 following the event beside links that drive it too is load shedding on: the
  // section shows it active, and its switch says whose event it shares (ShowLinkedBit).
  const bool known = (linkowners::FollowsEvent(state) || state == TLoadSheddingState::Off) && !linkNotPlaced;
  const bool active = linkowners::FollowsEvent(state) && !linkNotPlaced;
  if (Refreshing) {
    // The state arrived: the section is shown as when the module is selected.
    if (!LoadSheddingKnown && known) {
      Refreshing = false;
      LoadLoadShedding(module);
      Refreshing = true;
      LoadSheddingActive = IsShown(LoadSheddingDataLayout);
    } else if (LoadSheddingActive && IsShown(LoadSheddingDataLayout)) {
      LoadSheddingValues(module);
    }
    return;
  }
  // Not known, the section is not shown active; why, when the links are not known.
  LoadSheddingKnown = known;
  LoadSheddingDataLayout->setVisible(active);
  LsLinksUnknownLabel->setText(LoadSheddingUnknownText(&module));
  LsLinksUnknownLabel->setVisible(state == TLoadSheddingState::LinksNotKnown || linkNotPlaced);
  FitThresholdToPower(module);
  LsMeasureComboBox->SetItemIndexSilently(0);
  LsHeldMeasure.clear();
  LoadSheddingSwitchedOn = false;
  for (QWidget* control : std::initializer_list<QWidget*>{LsMeasureComboBox, LsThresholdTextBox, LsHysteresisSpinBox,
                                                          LoadSheddingEnableButton})
    SayHeld(control, {});
  if (active) {
    LoadSheddingValues(module);
  } else {
    // What an activation proposes.
    Loading = true;
    ShowNumber(LsThresholdTextBox, DefaultThreshold);
    ShowReal(LsHysteresisSpinBox, DefaultHysteresis);
    ShowReal(LsDelaySpinBox, DefaultDelay);
    Loading = false;
  }
  ShowThresholdLabel();
}

void TModulesForm::FitThresholdToPower(TModule& module) {
  LsThresholdTextBox->Decimals = PowerDecimals(module);
  LsThresholdTextBox->Minimum = -1e10;
  LsThresholdTextBox->Maximum = 1e10;
  module.GetMeasureRange("P", LsThresholdTextBox->Minimum, LsThresholdTextBox->Maximum);
}

void TModulesForm::ShowHeldMeasureThreshold(const TModule& module, uint32_t measure, double threshold) {
  // In the measure's own scale, as the link page shows an event's threshold; a register the
  // meter does not measure, raw.
  const TVariable* quantity = MeasureAt(module, measure);
  const double shown = quantity ? ThresholdFromRegister(module, quantity->GetName(), threshold) : threshold;
  LsThresholdTextBox->Minimum = -1e10;
  LsThresholdTextBox->Maximum = 1e10;
  LsThresholdTextBox->Decimals = ExactDecimals(shown, quantity ? quantity->GetDefinition().Decimals : 0);
  LsThresholdTextBox->SetValue(shown);
  SayHeldByMeasure(LsThresholdTextBox, LsHeldMeasure);
}

void TModulesForm::ShowThresholdLabel() {
  LsThresholdLabel->setText(
      LsHeldMeasure.isEmpty()
          ? UiQString({Section, "LoadSheddingThreshold", "Threshold [kW] :"})
          : ToQString(FormatUiText({Section, "LoadSheddingThresholdOf", "Threshold (%s) :"}, ToStdString(LsHeldMeasure))));
}

void TModulesForm::ShowLinkedBit(const TModule& module) {
  const std::optional<uint32_t> options = KnownBits(module, "Options Ev1", TVariable::AllBits);
  // The event load shedding shares with links: a save here changes their event as well.
  std::string sharedWith;
  if (linkowners::LoadSheddingState(module, JudgesLoadSheddingAsKnown(module)) ==
      linkowners::TLoadSheddingState::OnBesideLinks)
    for (const TModulesLink* link : linkowners::LinksOnMeterEvent(module))
      sharedWith += (sharedWith.empty() ? "" : "; ") + LinkModuleName(*link, false) + " (" + LinkEntityName(*link, false) + ")";
  const std::optional<uint32_t> notLinked =
      options && (*options & LoadSheddingOptionBit) == 0 ? options : std::nullopt;
  TUiTextWriter reason;
  if (!sharedWith.empty() || notLinked)
    reason = [sharedWith, notLinked] {
      QStringList said;
      if (!sharedWith.empty())
        said << ToQString(FormatUiText({Section, "LoadSheddingBesideLinks",
                                        "Output 1 follows this event, which a link drives too (%s): its settings are "
                                        "the link's as well."},
                                       sharedWith));
      if (notLinked)
        said << ToQString(FormatUiText(
            {Section, "LoadSheddingNotLinked", "Event not linked (options %s): stays so unless you switch it off and on."},
            ToStdString(Hex4(*notLinked))));
      return said.join(QStringLiteral(" "));
    };
  SayHeld(LoadSheddingEnableButton, std::move(reason));
}

void TModulesForm::LoadSheddingValues(TModule& module) {
  Loading = true;
  // A measure other than the one the list offers shows none, marked, naming it.
  const std::optional<uint32_t> measure = KnownBits(module, "Measure Ev1", TVariable::AllBits);
  const std::optional<int> index = measure ? std::optional<int>(LsMeasureComboBox->findData(*measure)) : std::nullopt;
  if (Fills(LsMeasureComboBox))
    LsHeldMeasure = index && *index < 0 ? MeasureName(module, *measure) : QString();
  ShowIndex(LsMeasureComboBox, index, -1, LsHeldMeasure);
  // The threshold of a measure held is that measure's, held; a power threshold finer than the
  // box's decimals shows rounded, marked.
  const std::optional<double> threshold = KnownReal(module, "Threshold Ev1");
  Fill(LsThresholdTextBox, threshold.has_value(), [&] {
    if (!LsHeldMeasure.isEmpty())
      return ShowHeldMeasureThreshold(module, *measure, *threshold);
    const double shown = *threshold / PowerFactor(module);
    LsThresholdTextBox->SetValue(shown);
    SayHeldNumber(LsThresholdTextBox, shown);
  });
  const std::optional<double> hysteresis = KnownReal(module, "Hysteresis Ev1");
  const bool fillsHysteresis = Fills(LsHysteresisSpinBox);
  ShowReal(LsHysteresisSpinBox, hysteresis);
  if (fillsHysteresis && hysteresis && !LsHeldMeasure.isEmpty())
    SayHeldByMeasure(LsHysteresisSpinBox, LsHeldMeasure);
  ShowReal(LsDelaySpinBox, KnownReal(module, "Delay Ev1"));
  if (!Refreshing)
    ShowLinkedBit(module);
  ShowThresholdLabel();
  Loading = false;
}

void TModulesForm::LoadSheddingEnableButtonClick() {
  LoadSheddingDataLayout->setVisible(!IsShown(LoadSheddingDataLayout));
  // Switched on, the save links the event; switched off, its linked bit is no longer said.
  LoadSheddingSwitchedOn = IsShown(LoadSheddingDataLayout);
  SayHeld(LoadSheddingEnableButton, {});
  if (IsShown(LoadSheddingDataLayout))
    LsMeasureComboBox->setFocus();
  EditControlsChange();
}

void TModulesForm::LsMeasureComboBoxChange() {
  TModule* module = SelectedModule();
  if (!Loading && module && !LsHeldMeasure.isEmpty() && LsMeasureComboBox->ItemIndex() >= 0) {
    LsHeldMeasure.clear();
    FitThresholdToPower(*module);
    ShowNumber(LsThresholdTextBox, DefaultThreshold);
    SayHeld(LsHysteresisSpinBox, {});
    ShowThresholdLabel();
    UpdateEnabling();
  }
  EditControlsChange();
}

void TModulesForm::LsThresholdChange() {
  if (TModule* module = SelectedModule()) {
    // The register keeps whole units of the meter's own scale: the box shows what it will hold.
    // A threshold the meter holds that the user left as it is stays the meter's.
    if (CommitSetting(LsThresholdTextBox) && !HoldsUnconfirmedLimit(LsThresholdTextBox)) {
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

bool TModulesForm::FreeLoadSheddingRegisters() {
  // Only a save that writes load shedding takes its registers.
  TModule* meter = SelectedModule();
  if (!ModuleSet || !meter || !IsShown(LoadSheddingLayout) || !IsShown(LoadSheddingDataLayout))
    return true;
  if (!JudgesLoadSheddingAsKnown(*meter)) {
    Navigator().ErrorBox(LinksUnknownText());
    return false;
  }
  if (!Online && !LinksKnown())
    LoadSheddingSavedOffline.insert(meter);
  // Active already, load shedding owns output 1 and the event: a link beside it on the other
  // output was there before, and the save takes nothing from it.
  if (LoadSheddingActive)
    return true;
  std::vector<TModulesLink*> links = linkowners::LinksInWayOfLoadShedding(*meter);
  if (links.empty())
    return true;
  // Listed as the links page lists them, each named by its entities.
  SortLinksForList(links, ModuleSets());
  if (Navigator().AskConfirmation(mbYes | mbNo,
                                  {Section, "LoadSheddingTakesLinks",
                                   "Load shedding takes the output module (output 1) and the event of this meter, "
                                   "which these links use:\n%s\nThe links are deleted. Delete them and save?"},
                                  LinkLines(links)) != mrYes)
    return false;
  for (TModulesLink* link : links) {
    TLinkJobOutcome outcome;
    {
      const TBusyAction busy = Writing();
      outcome = RemoveModulesLink(ModuleSets(), *link, Online, global::Preferences().ComPort, RunBlockingJob);
    }
    if (!outcome.Completed()) {
      RemovalErrorBox(*link, outcome);
      return false;
    }
  }
  return true;
}

void TModulesForm::PlanLoadShedding(TModule& module, std::vector<TPlannedWrite>& plan) {
  TModule* outputs = ModuleSet ? linkowners::LoadSheddingOutputs(*ModuleSet) : nullptr;
  // The measure the section stands for: the one the meter holds while the list shows it held,
  // else the one chosen. What load shedding puts into output 1's map position: the measure's
  // register without its low byte.
  const bool measureHeld = HoldsUnconfirmedLimit(LsMeasureComboBox);
  const std::optional<uint32_t> heldMeasure = KnownBits(module, "Measure Ev1", TVariable::AllBits);
  const uint32_t measure = measureHeld && heldMeasure
                               ? *heldMeasure
                               : LsMeasureComboBox->itemData(std::max(LsMeasureComboBox->ItemIndex(), 0)).toUInt();
  if (IsShown(LoadSheddingLayout) && IsShown(LoadSheddingDataLayout)) {
    // A measure the meter holds that the list does not offer stays, and output 1 with it.
    if (!measureHeld) {
      Plan(plan, module, "Measure Ev1", measure);
      if (outputs)
        Plan(plan, *outputs, "Map position 1", linkowners::LoadSheddingMapValue(measure));
    }
    // An activation writes what the section proposes; an active section what it knows. The
    // threshold and hysteresis of a measure held stay with it.
    if (!measureHeld && Takes(LsThresholdTextBox)) {
      double threshold = 0;
      {
        const QSignalBlocker blocker(LsThresholdTextBox);
        threshold = LsThresholdTextBox->Settle();
      }
      PlanReal(plan, module, "Threshold Ev1", threshold * PowerFactor(module));
    }
    if (Takes(LsDelaySpinBox))
      PlanReal(plan, module, "Delay Ev1", LsDelaySpinBox->value());
    if (!measureHeld && Takes(LsHysteresisSpinBox))
      PlanReal(plan, module, "Hysteresis Ev1", LsHysteresisSpinBox->value());
    // An activation sets the event's options up. An active section writes only the bit load
    // shedding owns, under its mask, the event's other bits kept as the meter holds them (options
    // without any are written whole, as an activation writes them), and only where the event
    // holds the bit already or the user switched load shedding on: an event that is not linked
    // stays so.
    const std::optional<uint32_t> options = KnownBits(module, "Options Ev1", TVariable::AllBits);
    if (!LoadSheddingActive)
      Plan(plan, module, "Options Ev1", LoadSheddingOptionBit);
    else if (options && ((*options & LoadSheddingOptionBit) != 0 || LoadSheddingSwitchedOn))
      Plan(plan, module, "Options Ev1", LoadSheddingOptionBit,
           (*options & ~LoadSheddingOptionBit) == 0 ? TVariable::AllBits : LoadSheddingOptionBit);
  } else if (LoadSheddingActive) {
    // Only what is load shedding's own is cleared: a register that a link holds keeps it, and
    // so does a map position that holds another trigger's register since.
    using linkowners::TOwnerKind;
    auto ours = [](const linkowners::TOwner& owner) {
      return owner.Kind == TOwnerKind::LoadShedding || owner.Kind == TOwnerKind::None;
    };
    const bool linksKnown = JudgesLoadSheddingAsKnown(module);
    if (ours(linkowners::MeterEventOwner(module, linksKnown)))
      Plan(plan, module, "Measure Ev1", NoMeasure);
    if (outputs && ours(linkowners::MapPositionOwner(*outputs, "Map position 1", linksKnown)) &&
        KnownBits(*outputs, "Map position 1", TVariable::AllBits) == linkowners::LoadSheddingMapValue(measure))
      Plan(plan, *outputs, "Map position 1", NoMeasure);
  }
  // The flag and the data part follow the module shown again after a save that succeeded; a
  // save that failed keeps them, so that saving again makes the same writes.
}
