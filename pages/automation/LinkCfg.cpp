// The link configuration page: opening it on a link, the module and entity lists with their
// rules, the diagnostic-LED boxes, and saving, testing, deleting and leaving.
#include "pages/automation/LinkCfg.h"

#include "field/LinkChangeJobs.h"
#include "field/LinkEntities.h"
#include "field/LinkStorage.h"
#include "field/ModelTypes.h"
#include "field/Module.h"
#include "field/ModuleSet.h"
#include "field/ModuleSets.h"
#include "field/ModulesLink.h"
#include "field/RecursiveLock.h"
#include "field/RequestQueue.h"
#include "field/Variable.h"
#include "platform/Clock.h"
#include "shellcore/GlobalRecords.h"
#include "shell/CommIcons.h"
#include "shell/Navigator.h"
#include "shell/MessageBox.h"
#include "shell/LinkJobTexts.h"
#include "shell/NumberInput.h"
#include "shell/ResultBox.h"

#include <QApplication>
#include <QPushButton>
#include <QStandardItemModel>

#include <optional>

namespace {

// The variables of every module are read at the pace of this view while the page is open.
constexpr uint32_t LinkViewMask = 256;
constexpr uint32_t DeleteSettleMs = 1000;

const std::string& Port() { return global::Preferences().ComPort; }

// The page's own loop: read-once, optionally reading every variable again.
void StartLoop(bool resetReadState) { ModuleSets().SetVariablesLoop(true, true, resetReadState, Port()); }
void StopLoop() { ModuleSets().SetVariablesLoop(false, false, false, "auto"); }

QVariant ModuleData(TModule* module) { return QVariant::fromValue(static_cast<void*>(module)); }

// An entity's name: the module's own tag for it, else the translated text.
QString EntityText(const TLinkEntity& entity, const TModule& module) { return ToQString(LinkEntityText(entity, module)); }

bool HasMeterEvents(int32_t type) { return IsMeterModelType(type) || type == 1011; }

// A meter's numbered event, as the list names the link's trigger the module holds.
QString EventText(int32_t event) { return ToQString(MeterEventText(event)); }

} // namespace

// ---- Opening ----

void TLinkConfigForm::Prepare(TModulesLink* link, bool online) {
  NewLink = link == nullptr;
  if (link) {
    OwnedLink.reset();
    Link = link;
    OpenedTriggerIndex = link->TriggerIndex;
    OpenedActionIndex = link->ActionIndex;
    OpenedAlarm = link->Alarm;
  } else {
    OwnedLink = std::make_unique<TModulesLink>();
    Link = OwnedLink.get();
    OpenedTriggerIndex = OpenedActionIndex = 0;
    OpenedAlarm = false;
  }
  Online = online;
  OnlineIconPanel->setVisible(online);
  ShowOnlineDot(OnlineIconPanel);
  // Offline every variable counts as valid, so the project's values are shown.
  OfflineEditing = !online;
  if (online) {
    ModuleSets().SetViewMask(nullptr, LinkViewMask);
    StartLoop(true);
  }
}

void TLinkConfigForm::FormShow() {
  Showing = true;
  struct TShowing {
    bool& Flag;
    ~TShowing() { Flag = false; }
  } showing{Showing};
  // Another page may have left the offline flag set.
  OfflineEditing = !Online;
  LastTriggerModuleIndex = LastActionModuleIndex = -1;
  StopWaiting({});
  for (QWidget* control : std::initializer_list<QWidget*>{TriggerModuleLightCheckBox, ActionModuleLightCheckBox,
                                                          TriggerEntityComboBox, ActionEntityComboBox})
    control->setEnabled(false);
  for (QWidget* area : std::initializer_list<QWidget*>{TriggerSettingsTabControl, ActionSettingsTabControl,
                                                       TriggerAlarmLayout, AlarmTitleLabel, CalloutPanel})
    area->hide();
  Hint.Clear();
  // The marks belong to the edits of the link shown before.
  ClearNumberStates(Root());
  FillModuleLists();

  if (!NewLink && Link) {
    TriggerModuleComboBox->SetItemIndex(TriggerModuleComboBox->findData(ModuleData(Link->Trigger)));
    ActionModuleComboBox->SetItemIndex(Link->DrivesAction ? ActionModuleComboBox->findData(ModuleData(Link->Action)) : 0);
  }
  TriggerModuleComboBox->setEnabled(NewLink);
  ActionModuleComboBox->setEnabled(NewLink);
  if (NewLink) {
    TriggerEntityComboBox->Clear();
    ActionEntityComboBox->Clear();
  } else {
    SelectEntity(TriggerEntityComboBox, OpenedTriggerIndex);
    SelectEntity(ActionEntityComboBox, OpenedActionIndex);
  }
  // A trigger the list does not offer is shown as the module holds it, marked and kept.
  const TModule* trigger = TriggerModule();
  const int32_t held = trigger ? HeldTriggerIndex(*trigger) : 0;
  if (held && (EntityValue(TriggerEntityComboBox) & 0xFFFF) == static_cast<uint32_t>(held))
    SayHeldOutsideList(TriggerEntityComboBox, [held] { return EventText(held); }, [] { return QString(); });
  DeleteButton->setEnabled(!NewLink);
  TestButton->setEnabled(!NewLink && Online && Link && Link->DrivesAction);
  SaveButton->setEnabled(false);
  Edited = false;
  SayNotWhole();
  if (held)
    SayNumberMarks(Root(), Hint, SaveCheckHint);
}

void TLinkConfigForm::FormHide() {
  StopWaiting({});
  if (OwnedLink) {
    OwnedLink.reset();
    Link = nullptr;
  }
  CalloutPanel->hide();
}

void TLinkConfigForm::ForgetProject(uint32_t /*parts*/) {
  StopWaiting({});
  OwnedLink.reset();
  Link = nullptr;
  TriggerModuleComboBox->Clear();
  ActionModuleComboBox->Clear();
  LastTriggerModuleIndex = LastActionModuleIndex = -1;
}

void TLinkConfigForm::SelectEntity(TComboBox* combo, int32_t index) {
  for (int i = 0; i < combo->count(); ++i)
    if ((combo->itemData(i).toUInt() & 0xFFFF) == static_cast<uint32_t>(index & 0xFFFF)) {
      combo->SetItemIndex(i);
      return;
    }
  // An entity not known (a link whose place in its module the read-back did not find) is
  // shown as none, never as another entity that may be another owner's.
  combo->SetItemIndex(-1);
}

// ---- Modules ----

bool TLinkConfigForm::IsTriggerAvailable(const TModule& module, bool exclusive) const {
  return ::IsTriggerAvailable(module, Link, exclusive);
}

bool TLinkConfigForm::IsTriggerEntityFree(const TModule& module, int32_t index, bool exclusive) const {
  return ::IsTriggerEntityFree(module, index, Link, exclusive);
}

bool TLinkConfigForm::IsActionAvailable(const TModule& module) const { return ::IsActionAvailable(module, Link); }

TModule* TLinkConfigForm::ModuleOf(const TComboBox* combo) const {
  const int index = combo->ItemIndex();
  return index < 0 ? nullptr : static_cast<TModule*>(combo->itemData(index).value<void*>());
}

uint32_t TLinkConfigForm::EntityValue(const TComboBox* combo) {
  const int index = combo->ItemIndex();
  return index < 0 ? 0 : combo->itemData(index).toUInt();
}

void TLinkConfigForm::FillModuleLists() {
  TModuleSets& project = ModuleSets();
  TReadLock lock(project.GetLock());
  TriggerModuleComboBox->Clear();
  ActionModuleComboBox->Clear();
  for (const auto& set : project.GetSets()) {
    TReadLock setLock(set->GetLock());
    bool triggerHeader = false, actionHeader = false;
    auto add = [&set](TComboBox* combo, bool& header, TModule* module) {
      if (!header) {
        combo->AddItem(QStringLiteral("▼ ") + ToQString(set->GetName()), ModuleData(nullptr));
        QFont bold = combo->font();
        bold.setBold(true);
        combo->setItemData(combo->count() - 1, bold, Qt::FontRole);
        header = true;
      }
      combo->AddItem(ToQString(module->GetDisplayName()), ModuleData(module));
    };
    for (const auto& module : set->GetModules()) {
      if (module->CanBeTrigger(nullptr, true) && IsTriggerAvailable(*module, true))
        add(TriggerModuleComboBox, triggerHeader, module.get());
      if (module->CanBeAction(nullptr, true) && IsActionAvailable(*module))
        add(ActionModuleComboBox, actionHeader, module.get());
    }
  }
  TriggerModuleComboBox->SetItemIndexSilently(-1);
  ActionModuleComboBox->SetItemIndexSilently(-1);
}

void TLinkConfigForm::ModuleComboBoxesChange(TComboBox* sender) {
  const bool triggerSide = sender == TriggerModuleComboBox;
  const int index = sender->ItemIndex();
  TModule* module = ModuleOf(sender);
  TModule* trigger = TriggerModule();
  TModule* action = ActionModule();
  const bool accepted =
      index == -1 || ((module || Showing) && (!action || !trigger ||
                                             (trigger->CanBeTrigger(action, true) && action->CanBeAction(trigger, true))));
  int& last = triggerSide ? LastTriggerModuleIndex : LastActionModuleIndex;
  if (!accepted) {
    sender->SetItemIndexSilently(last);
    return;
  }
  last = index;
  TComboBox* entities = triggerSide ? TriggerEntityComboBox : ActionEntityComboBox;
  TCheckBox* light = triggerSide ? TriggerModuleLightCheckBox : ActionModuleLightCheckBox;
  entities->Clear();
  if (module) {
    FillEntities(entities, *module, triggerSide);
    if (entities->count() > 0)
      entities->SetItemIndex(0);
    else
      entities->SetItemIndexSilently(-1);
  } else {
    entities->SetItemIndex(-1);
  }
  entities->setEnabled(module != nullptr);
  light->setEnabled(module != nullptr);
  light->setChecked(false);
  if (!Showing)
    SaveButton->setEnabled(CanSave());
}

void TLinkConfigForm::ApplyListTexts() {
  for (TComboBox* combo : {TriggerModuleComboBox, ActionModuleComboBox})
    for (int i = 0; i < combo->count(); ++i)
      if (const auto* module = static_cast<const TModule*>(combo->itemData(i).value<void*>()))
        combo->setItemText(i, ToQString(module->GetDisplayName()));
  for (const bool triggerSide : {true, false}) {
    const TModule* module = triggerSide ? TriggerModule() : ActionModule();
    TComboBox* combo = triggerSide ? TriggerEntityComboBox : ActionEntityComboBox;
    if (!module)
      continue;
    // The entities in the order FillEntities put them in, then a trigger the module holds.
    int i = 0;
    for (const TLinkEntity& entity : LinkEntities(*module, triggerSide, Link))
      if (i < combo->count())
        combo->setItemText(i++, EntityText(entity, *module));
    if (const int32_t held = triggerSide ? HeldTriggerIndex(*module) : 0; held && i < combo->count())
      combo->setItemText(i, EventText(held));
  }
}

int32_t TLinkConfigForm::HeldTriggerIndex(const TModule& module) const {
  if (NewLink || !Link || Link->Trigger != &module || Link->TriggerIndex <= 1 || !HasMeterEvents(module.GetModelType()))
    return 0;
  // The event whose register the link's action module follows.
  const TVariable* event = module.FindVariable("Event " + std::to_string(Link->TriggerIndex));
  return event && event->GetDefinition().Register == Link->TriggerAddress ? Link->TriggerIndex : 0;
}

void TLinkConfigForm::FillEntities(TComboBox* combo, const TModule& module, bool triggerSide) {
  auto* model = qobject_cast<QStandardItemModel*>(combo->model());
  for (const TLinkEntity& entity : LinkEntities(module, triggerSide, Link)) {
    combo->AddItem(EntityText(entity, module), entity.Value());
    // An entity whose variable the module lacks cannot be linked.
    if (!entity.Available && model)
      model->item(combo->count() - 1)->setEnabled(false);
  }
  if (const int32_t held = triggerSide ? HeldTriggerIndex(module) : 0)
    combo->AddItem(EventText(held), static_cast<uint32_t>(Link->TriggerAddress) << 16 | static_cast<uint32_t>(held));
}

void TLinkConfigForm::EntityComboBoxesChange(TComboBox* sender) {
  const bool triggerSide = sender == TriggerEntityComboBox;
  const TModule* module = triggerSide ? TriggerModule() : ActionModule();
  const auto n = static_cast<int32_t>(EntityValue(sender) & 0xFFFF);
  const int32_t type = module ? module->GetModelType() : 0;
  const bool meter = type == 35 || type == 36 || type == 44 || (type >= 49 && type <= 54);
  // A meter's events other than the first have no settings in the module's table: shown as none.
  const bool eventSettings = module && module->FindVariable("Measure Ev" + std::to_string(n));
  bool shown = false, alarm = false;
  // The side's controls get the settings of the new entity: their marks, and what they waited
  // for, went with the old one.
  StopWaiting(triggerSide);
  if (triggerSide) {
    ClearNumberStates(TriggerSettingsLayout);
    ClearNumberStates(TriggerAlarmLayout);
  } else {
    ClearNumberStates(ActionSettingsTabControl);
  }
  if (module && sender->ItemIndex() >= 0) {
    if (type == 22 && triggerSide) {
      LoadInputTrigger(*module, n);
      shown = alarm = true;
    } else if (type == 22) {
      LoadInputAction(*module, n);
      ActionSettingsTabControl->SetItemIndex(0);
      shown = true;
    } else if (type == 30 && !triggerSide) {
      LoadOutput(*module, n);
      ActionSettingsTabControl->SetItemIndex(4);
      shown = true;
    } else if (type == 31 && !triggerSide) {
      LoadBreakerCommand(*module, n);
      ShowHeldAutomation(*module);
      shown = true;
    } else if ((type == 32 || type == 33 || type == 37) && !triggerSide) {
      LoadContactorCommand(*module);
      ShowHeldAutomation(*module);
      shown = true;
    } else if (triggerSide && (meter || (type == 1011 && n >= 1 && n <= 11)) && eventSettings) {
      ShowMeasureEvent(*module, type, n);
      shown = alarm = true;
    } else if (triggerSide && type >= 1000 && type <= 1011) {
      TriggerSettingsTabControl->SetItemIndex(0);
    }
  }
  if (triggerSide) {
    TriggerSettingsTabControl->setVisible(shown);
    if (shown)
      TriggerSettingsTabControlChange();
    TriggerAlarmLayout->setVisible(alarm);
    AlarmTabIndex = type == 22 ? 0 : -1;
    if (AlarmTabIndex == 0)
      AlarmTabControl->SetItemIndex(0);
    AlarmCheckBoxChange();
  } else {
    ActionSettingsTabControl->setVisible(shown);
    SayTimingShared(shown ? module : nullptr);
  }
  if (!Showing)
    SaveButton->setEnabled(CanSave());
}

const TModulesLink* TLinkConfigForm::ContactorsOtherLink(const TModule* action) const {
  const int32_t type = action ? action->GetModelType() : 0;
  if (type != 32 && type != 33 && type != 37)
    return nullptr;
  // Another link the contactor runs holds the other side of its command.
  const TModulesLink* other = nullptr;
  for (const TModulesLink* link : action->GetLinks())
    if (link != Link && link->Action == action && link->DrivesAction)
      other = link;
  return other;
}

TUiTextWriter TLinkConfigForm::TimingSharedNote(const TModule* action) const {
  if (!ContactorsOtherLink(action))
    return {};
  // The other link named in the language in use, as the page's action has it then.
  return [this] {
    const TModulesLink* other = ContactorsOtherLink(ActionModule());
    return other ? ToQString(FormatUiText({"Link config", "ContactorTimingShared",
                                           "Activation time and delay are the contactor's: its other link (%s) "
                                           "shares them."},
                                          LinkEntitiesName(*other)))
                 : QString();
  };
}

void TLinkConfigForm::SayTimingShared(const TModule* action) {
  // A held automation of the link's action, which decides what a save writes, says the note
  // after it (SayHeldAutomation).
  if (TUiTextWriter note = TimingSharedNote(action); note && !HoldsUnconfirmedLimit(ActionEntityComboBox))
    Hint.Show(std::move(note), false, TimingSharedHint);
  else if (Hint.Shows(TimingSharedHint))
    Hint.Clear();
}

void TLinkConfigForm::ModuleLightCheckBoxesClick(TCheckBox* sender) {
  TModule* module = sender == TriggerModuleLightCheckBox ? TriggerModule() : ActionModule();
  if (!module)
    return;
  const bool on = !sender->isChecked();
  {
    TReadLock lock(module->GetSet() ? module->GetSet()->GetLock() : ModuleSets().GetLock());
    module->QueueRequest(on ? ecrLedOn : ecrLedOff);
  }
  sender->setChecked(on);
}

// ---- Save check, hint, leaving ----

bool TLinkConfigForm::CanSave() {
  // A box marked as not a number holds Save back until it is mended, and one that shows a value
  // held past its range says so (the save asks to confirm the limit): the hint line says why, and
  // a message of the check that no longer holds goes. A reason of the check's own comes before.
  const bool numbers = NumberBoxesAllowSave(Root(), Hint, SaveCheckHint);
  TModule* trigger = TriggerModule();
  if (!trigger || TriggerEntityComboBox->ItemIndex() < 0 || !ActionModule())
    return false;
  if (!IsTriggerAvailable(*trigger, true)) {
    Hint.Warn([] {
      return UiQString({"Link config", "TriggerConflict", "Selected module is already used as trigger for another link"});
    }, false, SaveCheckHint);
    return false;
  }
  if (IsShown(TriggerSettingsTabControl) && TriggerSettingsTabControl->currentWidget() == MeasureTabItem) {
    const bool measure = (IsShown(MsMeasure4PComboBox) && MsMeasure4PComboBox->ItemIndex() >= 0) ||
                         (IsShown(MsMeasure2PComboBox) && MsMeasure2PComboBox->ItemIndex() >= 0);
    if (!measure)
      return false;
  }
  return numbers && ActionEntityComboBox->ItemIndex() >= 0;
}

// Every way out ends the loop the page ran online.
void TLinkConfigForm::LeaveLoop(bool /*stop*/) {
  if (Online)
    StopLoop();
}

void TLinkConfigForm::ShowBackPage() { Navigator().Pages().ReturnToLinksPage(); }

// ---- Save, test, delete ----

void TLinkConfigForm::SaveButtonClick() {
  if (!Link)
    return;
  std::optional<TBusyAction> busy(std::in_place, Online ? HintLabel : nullptr,
                                  UiQString({"Link config", "BusySaving", "Writing the link to the modules…"}));
  // A threshold typed but not yet left is taken as leaving it would take it.
  if (MsThresholdTextBox->isEnabled() && !ThresholdNoValue &&
      MsThresholdTextBox->text() != FormatUiNumber(MsThresholdTextBox->Value(), MsThresholdTextBox->Decimals)) {
    MsThresholdChange();
    if (!SaveButton->isEnabled())
      return;
  }
  if (FirstInvalidNumberBox(Root()))
    return;
  TLinkSave save;
  save.Settings = CollectSettings();
  save.Link = Link;
  save.NewLink = OwnedLink ? &OwnedLink : nullptr;
  save.Program = Online && NewLink;
  save.Port = Port();
  save.ConfirmOverLoadShedding = [&busy] {
    busy.reset();
    return Navigator().AskConfirmation(
               mbYes | mbNo, {"Link config", "IgnoreLsConflict",
                              "Selected modules are involved in a Load Shedding configuration; this P&L action can "
                              "conflict with it.\nAre you sure you want to save this link?"}) == mrYes;
  };
  const TLinkJobOutcome outcome = SaveModulesLink(ModuleSets(), save, RunBlockingJob);
  busy.reset();
  if (outcome.Recorded() || outcome.KeptMarked) {
    // The link's modules stay, whatever the programming gave; a new link the modules took part
    // of is the project's now, and can be deleted.
    TriggerModuleComboBox->setEnabled(false);
    ActionModuleComboBox->setEnabled(false);
    DeleteButton->setEnabled(true);
  }
  if (!outcome.Completed()) {
    SaySaveFailed(outcome, save.Settings);
    return;
  }
  DeleteButton->setEnabled(true);
  TestButton->setEnabled(Online && Link->DrivesAction);
  SaveButton->setEnabled(false);
  Edited = false;
  Hint.Show([] { return UiQString({"Link config", "Saved", "Link saved"}); }, true);
}

void TLinkConfigForm::SaySaveFailed(const TLinkJobOutcome& outcome, const TLinkSettings& settings) {
  // The link as the user saved it, which a new one's record holds only once the modules took it.
  TModulesLink saved = *Link;
  FillLinkRecord(saved, settings);
  if (outcome.Refusal.OtherLink) {
    Navigator().ErrorBox({"Link config", "TakesOtherLink",
                          "This link would take settings of the modules that another link uses:\n%s\nChoose "
                          "another entity, or delete that link first."},
                         LinkLine(*outcome.Refusal.OtherLink));
  } else if (outcome.Refusal.LinksNotKnown) {
    // Offline the project's values may be an installation's: the links are read online.
    Navigator().ErrorBox(Online ? TUiText{"Link config", "LinksNotKnown",
                                          "The installation's links were not read: the modules' settings this link "
                                          "writes may belong to another link. Links are saved once the links are "
                                          "read (Refresh on the Push and link page)."}
                                : TUiText{"Link config", "LinksNotKnownOffline",
                                          "This project's values may come from an installation whose links were not "
                                          "read: the modules' settings this link writes may belong to another link. "
                                          "Links are saved once the links are read online (Refresh on the Push and "
                                          "link page)."});
  } else if (outcome.State == TLinkFieldState::InterfaceUndone) {
    LinkJobErrorBox({"Link config", "SetLinkError", "Unable to create modules link.\nError: %04X-%04X"}, outcome, saved);
  } else if (outcome.KeptMarked) {
    // Where no write the modules answered changed anything, only the unanswered one may have.
    LinkJobErrorBox(outcome.MaybeUnchanged
                        ? TUiText{"Link config", "WriteNewLinkMaybePartly",
                                  "Unable to write the link to the modules.\nError: %04X-%04X\nThe modules may hold "
                                  "part of the link, which is listed as incomplete: save again to write it all, or "
                                  "delete it."}
                        : TUiText{"Link config", "WriteNewLinkPartly",
                                  "Unable to write the link to the modules.\nError: %04X-%04X\nThe modules hold part "
                                  "of the link, which is listed as incomplete: save again to write it all, or delete "
                                  "it."},
                    outcome, saved);
  } else if (outcome.State == TLinkFieldState::Partly) {
    LinkJobErrorBox(outcome.MaybeUnchanged
                        ? TUiText{"Link config", "WriteLinkMaybePartly",
                                  "Unable to write the link to the modules.\nError: %04X-%04X\nThe modules may hold "
                                  "part of the link, which is not saved: save again to write it all."}
                        : TUiText{"Link config", "WriteLinkPartly",
                                  "Unable to write the link to the modules.\nError: %04X-%04X\nThe modules hold part "
                                  "of the link, which is not saved: save again to write it all."},
                    outcome, saved);
  } else if (outcome.Result) {
    LinkJobErrorBox({"Link config", "WriteLinkError",
                     "Unable to write the link to the modules.\nError: %04X-%04X\nThe modules were not changed and "
                     "the link is not saved."},
                    outcome, saved);
  }
  SayNotWhole();
}

void TLinkConfigForm::SayNotWhole() {
  if (!Link)
    return;
  // What the user can do: Save writes the link whole only while it is enabled (an edit).
  const bool canSave = SaveButton->isEnabled();
  // An edit that stopped part-way, the page showing the link as read back: besides it, the
  // modules hold part of that edit.
  const bool editStopped = Link->Stopped == TModulesLink::TStoppedJob::Edit;
  if (Link->NotWhole)
    Hint.Warn([canSave, editStopped] {
      if (canSave)
        return UiQString({"Link config", "NotWhole", "The modules hold only part of this link: save or delete it again."});
      return editStopped ? UiQString({"Link config", "EditStoppedNoEdit",
                                      "An edit of this link stopped part-way: the modules hold part of it besides the "
                                      "link shown. Delete the link, or change a setting and save it."})
                         : UiQString({"Link config", "NotWholeNoEdit",
                                      "The modules hold only part of this link: delete it, or change a setting and save it."});
    }, false);
  else if (Link->Unpaired)
    Hint.Warn([canSave] {
      return canSave ? UiQString({"Link config", "Unpaired", "The interface does not pair this link's modules: save or delete it again."})
                     : UiQString({"Link config", "UnpairedNoEdit",
                                  "The interface does not pair this link's modules: delete it, or change a setting and save it."});
    }, false);
}

void TLinkConfigForm::TestButtonClick() {
  if (!Link)
    return;
  const int answer = Navigator().AskConfirmation(
      mbOK | mbCancel, {"Link config", "ConfirmTest",
                        "You are testing the automation.\nSome devices on your installation could change state as "
                        "consequence of this test. Be sure to perform the test in security condition."});
  if (answer != mrOk)
    return;
  StopLoop();
  TFieldJobResult result = 0;
  {
    const TBusyAction busy(HintLabel, UiQString({"Link config", "BusyTesting", "Testing the link…"}));
    result = RunBlocking(
        [&] { return ModuleSets().TestLink(Link->Trigger, Link->Action, Link->TriggerAddress, Port()); });
  }
  StartLoop(false);
  if (result)
    Navigator().ShowMessageBox(
        mtError, mbOK,
        FormatResultText({"Link config", "TestLinkError", "Unable to test modules link.\nError: %04X-%04X"}, result) +
            "\n" + LinkLine(*Link));
}

void TLinkConfigForm::DeleteButtonClick() {
  if (!Link)
    return;
  if (Navigator().AskConfirmation(mbYes | mbNo, {"Link config", "ConfirmDelete", "Are you sure you want to delete this link?"}) !=
      mrYes)
    return;
  TModulesLink* link = Link;
  // Not the page's while the removal runs.
  Link = nullptr;
  const TLinkJobOutcome outcome = RemoveModulesLink(ModuleSets(), *link, Online, Port(), RunBlockingJob);
  if (!outcome.Completed()) {
    // The link stays the project's, and the page stays on it with its edits.
    Link = link;
    RemovalErrorBox(*link, outcome);
    SayNotWhole();
    return;
  }
  Edited = false;
  RunBlocking([] { platform::SleepMs(DeleteSettleMs); });
  if (Online)
    StopLoop();
  ShowBackPage();
}
