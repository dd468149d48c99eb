// The variables that carry a link: what a save writes into the trigger and the action module,
// what a clearing writes, and how the writes reach the module or the project.
#include "field/LinkStorage.h"

#include "field/LinkOwners.h"
#include "field/ModelTypes.h"
#include "field/Module.h"
#include "field/ModuleSet.h"
#include "field/Variable.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>

namespace {

using linkstorage::NoTrigger;

constexpr int32_t InputModule = 22;
constexpr int32_t OutputModule = 30;
constexpr int32_t BreakerCommand = 31;
constexpr int32_t ContactorCommand = 32;
constexpr int32_t Contactor = 33;
constexpr int32_t TripUnitWithEvents = 1011;
// A trip unit's protection entities start here; below are a meter's events.
constexpr int32_t FirstProtectionIndex = 20;
// The output that load shedding drives.
const char* const LoadSheddingOutput = "Map position 1";

// Options bits of an input.
constexpr uint32_t InputActiveOff = 0x01;
constexpr uint32_t InputAlarm = 0x02;
constexpr uint32_t InputAlarmOff = 0x04;
constexpr uint32_t InputUsed = 0x10;
constexpr uint32_t InputTrigger = linkowners::InputTriggerBit;
// Options bits of a meter's event.
constexpr uint32_t EventAlarm = 0x01;
constexpr uint32_t EventLinked = linkowners::EventLinkedBit;
constexpr uint32_t EventBelow = 0x04;
// Options bits of an output.
constexpr uint32_t OutputClosed = 0x01;
constexpr uint32_t OutputActivation = 0x06;
constexpr uint32_t OutputInterlocked = 0x08;

bool HasMeterEvent(int32_t type) { return IsMeterModelType(type) || type == TripUnitWithEvents; }

std::string Numbered(const char* word, int32_t number) { return word + std::to_string(number); }

std::string EventTagKey(int32_t triggerIndex) { return "Event " + std::to_string(triggerIndex) + " Tag"; }

// The bit of a setting that is on, and the bit of a setting that is known at all: a masked
// write leaves the bits of the settings the page does not know as the module holds them.
uint32_t ValueBit(const std::optional<bool>& setting, uint32_t bit) { return setting.value_or(false) ? bit : 0; }
uint32_t KnownBit(const std::optional<bool>& setting, uint32_t bit) { return setting.has_value() ? bit : 0; }

// Collects the writes of one module.
class TPlan {
public:
  // `link` is the link saved or cleared. Every shared register asks the rule
  // (field/LinkOwners.h): a clearing gives up only what its link or no one holds; a save
  // (`saved`: the link as the save leaves it) notes in `refusal` a register it would take from
  // another link, listed or not.
  TPlan(TLinkWrites& writes, TModule* module, const TModulesLink* link, bool linksKnown,
        const linkowners::TSavedLink* saved = nullptr, TSaveRefusal* refusal = nullptr)
      : Writes(writes), Module(module), Link(link), LinksKnown(linksKnown), Saved(saved), Refusal(refusal) {}

  void Unsigned(std::string name, uint32_t value, uint32_t mask = 0xFFFFFFFFu) {
    Add(std::move(name), TLinkWrite::Unsigned).Value = value;
    Writes.back().Mask = mask;
  }
  void Real(std::string name, double value, TLinkWrite::TKind kind = TLinkWrite::Real) {
    Add(std::move(name), kind).RealValue = value;
  }
  // A map position: written when the rule lets the link take or give it up; whether it was.
  bool MapPosition(std::string name, uint32_t value) {
    const auto owner = [&](const linkowners::TSavedLink* after) {
      return linkowners::MapPositionOwner(*Module, name, LinksKnown, after);
    };
    if (Verdict(value != NoTrigger, false, owner) != linkowners::TSaveWrite::Write)
      return false;
    // A save that takes load shedding's output, emptied or to follow its own trigger, ends it.
    const bool endsLoadShedding = Saved && owner(nullptr).Kind == linkowners::TOwnerKind::LoadShedding;
    Unsigned(std::move(name), value);
    Writes.back().MapPosition = true;
    Writes.back().EndsLoadShedding = endsLoadShedding;
    return true;
  }
  // An input's options, whose trigger bit the link sets (`takes`) or clears: the other bits
  // follow their own rules; the trigger bit, and the alarm bit where the link gives the input
  // up, are left to another link whose trigger the input is.
  void InputOptions(int32_t input, bool takes, uint32_t value, uint32_t mask) {
    const uint32_t triggerBits = InputTrigger | (takes ? 0 : InputAlarm);
    if (mask & triggerBits) {
      const linkowners::TSaveWrite verdict = TriggerBit(input, takes);
      if (verdict == linkowners::TSaveWrite::Refuse)
        return;
      if (verdict == linkowners::TSaveWrite::Leave)
        mask &= ~triggerBits;
    }
    if (mask != 0)
      Unsigned(Numbered("Options ", input), value, mask);
  }
  // What the link may do with the trigger bit of an input, which every link of that trigger holds.
  linkowners::TSaveWrite TriggerBit(int32_t input, bool takes) {
    return Verdict(takes, true, [&](const linkowners::TSavedLink* after) {
      return linkowners::InputTriggerOwner(*Module, input, LinksKnown, after);
    });
  }
  // What the link may do with the meter's first event (`takes`: the event block; else its
  // linked bit cleared), which every link of that event holds.
  linkowners::TSaveWrite MeterEvent(bool takes) {
    return Verdict(takes, true, [&](const linkowners::TSavedLink* after) {
      return linkowners::MeterEventOwner(*Module, LinksKnown, after);
    });
  }
  void PendingUnsigned(std::string name, uint32_t value, uint32_t mask) {
    Unsigned(std::move(name), value, mask);
    Writes.back().Kind = TLinkWrite::PendingUnsigned;
  }
  // A value of the block that follows; none: the block keeps the module's own.
  void PendingReal(std::string name, std::optional<double> value) {
    if (value)
      Real(std::move(name), *value, TLinkWrite::PendingReal);
    else
      Kept(std::move(name));
  }
  void Kept(std::string name) { Add(std::move(name), TLinkWrite::PendingKept); }
  void Block(std::string name, int32_t count) { Add(std::move(name), TLinkWrite::Block).Count = count; }
  void Tag(std::string key, std::string text) { Add(std::move(key), TLinkWrite::Tag).Text = std::move(text); }

private:
  TLinkWrite& Add(std::string name, TLinkWrite::TKind kind) {
    TLinkWrite& write = Writes.emplace_back();
    write.Module = Module;
    write.Name = std::move(name);
    write.Kind = kind;
    return write;
  }

  // `shared`: the links of one trigger hold the register alike (linkowners::TakeRegister).
  template <typename OwnerOf>
  linkowners::TSaveWrite Verdict(bool takes, bool shared, OwnerOf ownerOf) {
    using linkowners::TSaveWrite;
    const linkowners::TOwner before = ownerOf(nullptr);
    if (!Saved)
      return linkowners::ClearRegister(before, Link);
    const linkowners::TOwner after = takes ? before : ownerOf(Saved);
    const TSaveWrite verdict =
        takes ? linkowners::TakeRegister(before, Link, shared) : linkowners::GiveUpRegister(before, after, Link);
    if (verdict == TSaveWrite::Refuse && Refusal)
      Refusal->Note(takes ? before : after, Link);
    return verdict;
  }

  TLinkWrites& Writes;
  TModule* Module;
  const TModulesLink* Link;
  bool LinksKnown;
  const linkowners::TSavedLink* Saved;
  TSaveRefusal* Refusal;
};

// ---- Trigger side ----

void PlanInputTrigger(TPlan& plan, const TLinkSettings& s) {
  for (int32_t i = 1; i <= 3; ++i) {
    if (i == s.TriggerIndex) {
      // The alarm's state: cleared without an alarm, the state chosen with one.
      std::optional<bool> alarmOff;
      if (s.Alarm == false)
        alarmOff = false;
      else if (s.Alarm == true)
        alarmOff = s.AlarmStateOff;
      uint32_t value = InputUsed | InputTrigger | ValueBit(s.ActiveStateOff, InputActiveOff) | ValueBit(s.Alarm, InputAlarm) |
                       ValueBit(alarmOff, InputAlarmOff);
      uint32_t mask = InputUsed | InputTrigger | KnownBit(s.ActiveStateOff, InputActiveOff) | KnownBit(s.Alarm, InputAlarm) |
                      KnownBit(alarmOff, InputAlarmOff);
      plan.InputOptions(i, true, value, mask);
      if (s.Alarm == true) {
        if (s.AlarmTime)
          plan.Real(Numbered("Alarm time ", i), *s.AlarmTime);
        plan.Tag(EventTagKey(i), s.AlarmMessage);
      }
      plan.MapPosition(Numbered("Map position ", i), NoTrigger);
    } else {
      // The input this link had before loses its alarm with it.
      uint32_t mask = InputTrigger | (i == s.OpenedTriggerIndex && s.OpenedAlarm ? InputAlarm : 0);
      plan.InputOptions(i, false, 0, mask);
    }
  }
}

void PlanMeterTrigger(TPlan& plan, const TLinkSettings& s) {
  // Another event of the meter (2 to 11) has no settings a link writes, and the first event is
  // not this link's: the meter keeps both as it holds them.
  if (s.TriggerIndex != 1 && s.TriggerIndex < FirstProtectionIndex)
    return;
  const linkowners::TSaveWrite event = plan.MeterEvent(s.TriggerIndex == 1);
  if (event == linkowners::TSaveWrite::Refuse)
    return;
  if (s.TriggerIndex != 1) {
    // A protection entity of a trip unit: the linked and alarm bits stay with another link that
    // holds the event.
    const uint32_t mask = event == linkowners::TSaveWrite::Write
                              ? EventLinked | (s.OpenedTriggerIndex == 1 && s.OpenedAlarm ? EventAlarm : 0)
                              : 0;
    if (mask != 0)
      plan.Unsigned("Options Ev1", 0, mask);
    return;
  }
  const TVariable* measure = s.Measure.empty() ? nullptr : s.Trigger->FindVariable(s.Measure);
  // Without the measure the event keeps its measure, its threshold and which side of it fires;
  // a value the page does not know the block keeps as the module holds it.
  if (measure)
    plan.PendingUnsigned("Measure Ev1", measure->GetDefinition().Register, 0xFFFFFFFFu);
  else
    plan.Kept("Measure Ev1");
  std::optional<double> threshold;
  if (measure && s.Threshold)
    threshold = ThresholdToRegister(*s.Trigger, s.Measure, *s.Threshold);
  plan.PendingReal("Threshold Ev1", threshold);
  plan.PendingReal("Delay Ev1", s.EventDelay);
  plan.PendingReal("Hysteresis Ev1", s.Hysteresis);
  plan.PendingUnsigned("Options Ev1", ValueBit(s.Alarm, EventAlarm) | EventLinked | (s.MeasureBelow ? EventBelow : 0),
                       KnownBit(s.Alarm, EventAlarm) | EventLinked | (measure ? EventBelow : 0));
  if (s.Alarm == true)
    plan.Tag(EventTagKey(1), s.AlarmMessage);
  plan.Block("Measure Ev1", linkstorage::MeterEventBlockCount);
}

void PlanTrigger(TLinkWrites& writes, const TLinkSettings& s, const linkowners::TSavedLink& saved,
                 TSaveRefusal& refusal) {
  TPlan plan(writes, s.Trigger, saved.Link, s.LinksKnown, &saved, &refusal);
  int32_t type = s.Trigger->GetModelType();
  if (type == InputModule) {
    PlanInputTrigger(plan, s);
  } else if (HasMeterEvent(type)) {
    PlanMeterTrigger(plan, s);
  } else if (type == ContactorCommand || type == Contactor) {
    plan.MapPosition("Map position Open", NoTrigger);
    plan.MapPosition("Map position Close", NoTrigger);
  }
}

// ---- Action side ----

// An output's or a contactor's delay goes to the module online, into the project offline; one
// the page does not know goes nowhere.
void PlanCommandDelay(TPlan& plan, const char* name, const TCommandTiming& timing, bool online) {
  if (timing.DelayEnabled)
    plan.Real(name, timing.Delay, online ? TLinkWrite::Real : TLinkWrite::StoreReal);
}

struct TCommandSide {
  int Timing; // index into TLinkSettings::Breaker; -1: the side's times are not written
  bool Mapped;
  uint32_t Automation;
};

// Open side, Close side of each command of a breaker or contactor.
void CommandSides(int32_t actionIndex, TCommandSide& open, TCommandSide& close) {
  switch (actionIndex) {
  case 1: open = {0, true, 1}; close = {-1, false, 1}; break;
  case 2: open = {-1, false, 1}; close = {0, true, 1}; break;
  case 3: open = {1, true, 1}; close = {2, true, 0}; break;
  default: open = {1, true, 0}; close = {2, true, 1}; break;
  }
}

// The automation a side holds where it is not what the action writes: none for a side whose
// automation is not known or is the action's.
std::optional<uint32_t> HeldAutomation(const TModule& action, const char* side, uint32_t written) {
  const TVariable* automation = action.FindVariable(std::string("Automation ") + side);
  if (!automation || !automation->CountsAsValid())
    return std::nullopt;
  const uint32_t held = automation->GetUnsigned(TVariable::AllBits);
  return held == written ? std::nullopt : std::optional(held);
}

// A side's automation belongs to whoever holds its map position: it is written with the
// position, and left with it to another owner. An edit that keeps the action opened keeps an
// automation the module holds otherwise: it is part of how the module runs the link.
void PlanCommandMapping(TPlan& plan, const TLinkSettings& s, const TCommandSide& open, const TCommandSide& close) {
  const bool sameAction = s.OpenedActionIndex != 0 && s.OpenedActionIndex == s.ActionIndex;
  for (auto [side, name] : {std::pair{&open, "Open"}, std::pair{&close, "Close"}})
    if (plan.MapPosition(std::string("Map position ") + name, side->Mapped ? s.TriggerAddress : NoTrigger) &&
        !(sameAction && HeldAutomation(*s.Action, name, side->Automation)))
      plan.Unsigned(std::string("Automation ") + name, side->Automation);
}

void PlanAction(TLinkWrites& writes, const TLinkSettings& s, const linkowners::TSavedLink& saved,
                TSaveRefusal& refusal) {
  TPlan plan(writes, s.Action, saved.Link, s.LinksKnown, &saved, &refusal);
  switch (s.Action->GetModelType()) {
  case InputModule:
    for (int32_t i = 1; i <= 3; ++i) {
      bool mapped = i == s.ActionIndex;
      uint32_t value = mapped ? InputUsed | ValueBit(s.RemoteActiveStateOff, InputActiveOff) : 0;
      plan.InputOptions(i, false, value,
                        InputTrigger | (mapped ? InputUsed | KnownBit(s.RemoteActiveStateOff, InputActiveOff) : 0));
      plan.MapPosition(Numbered("Map position ", i), mapped ? s.TriggerAddress : NoTrigger);
    }
    break;
  case OutputModule: {
    int32_t k = s.ActionIndex;
    uint32_t options = ValueBit(s.NormallyClosed, OutputClosed) | static_cast<uint32_t>(2 * s.Activation.value_or(0)) |
                       ValueBit(s.Interlocked, OutputInterlocked);
    uint32_t mask =
        KnownBit(s.NormallyClosed, OutputClosed) | (s.Activation ? OutputActivation : 0) | KnownBit(s.Interlocked, OutputInterlocked);
    if (mask != 0)
      plan.Unsigned(Numbered("Options ", k), options, mask);
    if (s.Output.ActivationTimeEnabled)
      plan.Real(Numbered("Time ", k), s.Output.ActivationTime);
    PlanCommandDelay(plan, Numbered("Delay ", k).c_str(), s.Output, s.Online);
    for (int32_t i = 1; i <= 2; ++i)
      plan.MapPosition(Numbered("Map position ", i), i == k ? s.TriggerAddress : NoTrigger);
    break;
  }
  case BreakerCommand: {
    TCommandSide open, close;
    CommandSides(s.ActionIndex, open, close);
    for (auto [side, name] : {std::pair{&open, "Open"}, std::pair{&close, "Close"}}) {
      if (side->Timing < 0)
        continue;
      const TCommandTiming& timing = s.Breaker[side->Timing];
      if (timing.ActivationTimeEnabled)
        plan.Real(std::string("Time ") + name, timing.ActivationTime);
      if (timing.DelayEnabled)
        plan.Real(std::string("Delay ") + name, timing.Delay);
    }
    PlanCommandMapping(plan, s, open, close);
    break;
  }
  case ContactorCommand:
  case Contactor: {
    if (s.Contactor.ActivationTimeEnabled)
      plan.Real("Time", s.Contactor.ActivationTime);
    PlanCommandDelay(plan, "Delay", s.Contactor, s.Online);
    TCommandSide open, close;
    CommandSides(s.ActionIndex, open, close);
    PlanCommandMapping(plan, s, open, close);
    break;
  }
  default:
    break;
  }
}

// ---- Clearing ----

void PlanClearSide(TLinkWrites& writes, TModule* module, int32_t index, bool trigger, const TModulesLink& link,
                   bool linksKnown) {
  if (!module || index == 0)
    return;
  TPlan plan(writes, module, &link, linksKnown);
  int32_t type = module->GetModelType();
  if (type == InputModule && trigger) {
    // The alarm is the link's own input's; a trigger bit goes only where no other link holds it.
    for (int32_t i = 1; i <= 3; ++i)
      plan.InputOptions(i, false, 0, (i == index ? InputAlarm : 0) | (link.DrivesAction ? InputTrigger : 0));
  } else if (const std::vector<std::string> positions = linkowners::MapPositionsOfModule(*module); !positions.empty()) {
    for (const std::string& position : positions)
      plan.MapPosition(position, NoTrigger);
  } else if (HasMeterEvent(type) && (index == 1 || index >= FirstProtectionIndex)) {
    // The alarm and linked bits are the first event's: they stay while another link or load
    // shedding holds it. Another event of a meter (2 to 11) is not the first event's, and has
    // nothing a link writes.
    const bool eventFree = plan.MeterEvent(false) == linkowners::TSaveWrite::Write;
    uint32_t mask = eventFree ? (index == 1 ? EventAlarm : 0) | (link.DrivesAction ? EventLinked : 0) : 0;
    if (mask)
      plan.Unsigned("Options Ev1", 0, mask);
  }
}

// The outputs module whose output 1 follows load shedding's event when the save takes that
// event; null when it takes none.
TModule* OutputsOfTakenLoadShedding(const TLinkSettings& s) {
  if (!s.Trigger || s.TriggerIndex != 1 || !s.Trigger->GetSet() ||
      linkowners::MeterEventOwner(*s.Trigger, s.LinksKnown).Kind != linkowners::TOwnerKind::LoadShedding)
    return nullptr;
  return linkowners::LoadSheddingOutputs(*s.Trigger->GetSet());
}

// ---- Applying ----

// Carries out one write; online, the result of a write sent to the module (a pending value
// sends nothing), else Success.
TCommResult Apply(const TLinkWrite& write, TVariable& variable, bool online) {
  bool sent = false;
  switch (write.Kind) {
  case TLinkWrite::Unsigned:
    if (online) {
      sent = true;
      variable.WriteUnsigned(write.Value, write.Mask, nullptr);
    } else {
      variable.StoreInteger(write.Value, write.Mask);
    }
    break;
  case TLinkWrite::Real:
    if (online) {
      sent = true;
      variable.WriteReal(write.RealValue, nullptr);
    } else {
      variable.StoreReal(write.RealValue);
    }
    break;
  case TLinkWrite::StoreReal:
    variable.StoreReal(write.RealValue);
    break;
  case TLinkWrite::PendingUnsigned:
    if (online)
      variable.SetPendingInteger(write.Value, write.Mask);
    else
      variable.StoreInteger(write.Value, write.Mask);
    break;
  case TLinkWrite::PendingReal:
    if (online)
      variable.SetPendingReal(write.RealValue);
    else
      variable.StoreReal(write.RealValue);
    break;
  case TLinkWrite::PendingKept:
    if (online)
      variable.SetPendingKept();
    break;
  case TLinkWrite::Block:
    if (online) {
      sent = true;
      variable.WriteBlock(write.Count);
    }
    break;
  case TLinkWrite::Tag:
    break;
  }
  // A position that holds no trigger is known to hold no value, once it was stored or taken
  // by the module; a write that failed leaves the variable as it was.
  const bool taken = !sent || variable.GetWriteState() == commstate::Succeeded;
  if (write.MapPosition && taken && (write.Value & write.Mask) == NoTrigger)
    variable.SetNoValue();
  if (taken)
    return commresult::Success;
  // A write refused before it was handed over leaves no error of its own.
  return variable.GetWriteError() != commresult::Success ? variable.GetWriteError() : commresult::NotOpen;
}

std::string FormatHex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

std::string FormatReal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// The factor of a measure variable: its factor variable's value when readable and not 0.
double MeasureFactor(const TVariable& measure) {
  const TVariable* factor = measure.GetFactor();
  if (factor && factor->CountsAsValid()) {
    int32_t value = factor->GetSigned(TVariable::AllBits);
    if (value != 0)
      return value;
  }
  return 1.0;
}

// Whether a write sent to the module may change what it holds: not when the project knows
// that it holds the value already.
bool MayChange(const TLinkWrite& write, const TVariable& variable) {
  switch (write.Kind) {
  case TLinkWrite::Unsigned:
    if (write.MapPosition && (write.Value & write.Mask) == NoTrigger && variable.HoldsNoValue())
      return false;
    return !variable.IsValid() || variable.GetUnsigned(write.Mask) != (write.Value & write.Mask);
  case TLinkWrite::Real:
    return !variable.IsValid() || variable.GetReal() != write.RealValue;
  case TLinkWrite::Block:
    return true;
  default:
    return false; // nothing is sent
  }
}

// Whether a write that failed may have reached the module all the same: every failure but the
// module's or the interface's refusal and a request that never left the port (no answer, a
// garbled one, the variables loop still retrying a link that does not answer).
bool MayHaveBeenTaken(TCommResult result) { return commresult::AnswerMissing(result); }

// Drops the second write of the same value to a module's variable (the first one stands).
void DropRepeatedWrite(TLinkWrites& writes, const TModule* module, const std::string& name) {
  auto same = [&](const TLinkWrite& w) { return w.Module == module && w.Name == name; };
  auto first = std::find_if(writes.begin(), writes.end(), same);
  if (first == writes.end())
    return;
  auto second = std::find_if(first + 1, writes.end(), same);
  if (second != writes.end() && second->Kind == first->Kind && second->Value == first->Value &&
      second->Mask == first->Mask)
    writes.erase(second);
}

} // namespace

std::string TLinkWrite::Describe() const {
  switch (Kind) {
  case Unsigned:
  case PendingUnsigned: {
    std::string text = (Kind == PendingUnsigned ? "pending " : "") + Name + " := " + FormatHex(Value);
    return Mask == 0xFFFFFFFFu ? text : text + " under " + FormatHex(Mask);
  }
  case Real:
    return Name + " := " + FormatReal(RealValue);
  case PendingReal:
    return "pending " + Name + " := " + FormatReal(RealValue);
  case StoreReal:
    return "store " + Name + " := " + FormatReal(RealValue);
  case PendingKept:
    return "keep " + Name;
  case Block:
    return "block " + Name + " x" + std::to_string(Count);
  case Tag:
    return "tag " + Name + " := " + Text;
  }
  return Name;
}

void TSaveRefusal::Note(const linkowners::TOwner& owner, const TModulesLink* link) {
  // A kept position is kept for another automation, whichever link keeps it.
  if (owner.Kind == linkowners::TOwnerKind::Link && !OtherLink)
    OtherLink = owner.Kept ? owner.Link : owner.Other(link);
  else if (owner.Kind == linkowners::TOwnerKind::Unknown)
    LinksNotKnown = true;
}

TLinkWrites PlanLinkSave(const TLinkSettings& settings, TSaveRefusal* refusal) {
  // A link without a record yet is told apart from the others by one of its own.
  const TModulesLink unrecorded;
  const linkowners::TSavedLink saved{settings.Link ? settings.Link : &unrecorded, settings.Trigger,
                                     settings.TriggerIndex, settings.Action, settings.ActionIndex};
  TLinkWrites writes;
  TSaveRefusal refused;
  // A save that takes load shedding's event ends load shedding: the output that followed the
  // event lets go of it first, also on the link's own outputs module (whose own writes then
  // leave it be), unless the link takes that very output.
  TModule* outputs = OutputsOfTakenLoadShedding(settings);
  if (outputs && !(outputs == settings.Action && settings.ActionIndex == 1))
    TPlan(writes, outputs, saved.Link, settings.LinksKnown, &saved, &refused).MapPosition(LoadSheddingOutput, NoTrigger);
  else
    outputs = nullptr;
  if (settings.Trigger)
    PlanTrigger(writes, settings, saved, refused);
  if (settings.Action)
    PlanAction(writes, settings, saved, refused);
  if (outputs == settings.Action && outputs)
    DropRepeatedWrite(writes, outputs, LoadSheddingOutput);
  if (refusal)
    *refusal = refused;
  if (refused.Refused())
    writes.clear();
  return writes;
}

TLinkWrites PlanLinkClear(const TModulesLink& link, bool linksKnown) {
  // The action side first: a clearing that stops part-way leaves no module following a
  // trigger that no longer drives it.
  TLinkWrites writes;
  PlanClearSide(writes, link.Action, link.ActionIndex, false, link, linksKnown);
  PlanClearSide(writes, link.Trigger, link.TriggerIndex, true, link, linksKnown);
  return writes;
}

TLinkWritesResult ApplyLinkWrites(const TLinkWrites& writes, bool online) {
  TLinkWritesResult result;
  for (const TLinkWrite& write : writes) {
    if (!write.Module)
      continue;
    if (write.Kind == TLinkWrite::Tag) {
      write.Module->SetTag(write.Name, write.Text);
      continue;
    }
    TVariable* variable = write.Module->FindVariable(write.Name);
    if (!variable)
      continue;
    const bool changes = MayChange(write, *variable);
    result.Result = Apply(write, *variable, online);
    const bool failed = result.Result != commresult::Success;
    // A write whose answer never came may have been taken all the same.
    result.Unanswered = failed && MayHaveBeenTaken(result.Result);
    if (write.MapPosition && (!failed || result.Unanswered))
      result.PositionsWritten.push_back({write.Module, write.Name});
    if (failed) {
      result.ChangedUnanswered = !result.Changed && changes && result.Unanswered;
      result.Changed = result.Changed || (changes && result.Unanswered);
      result.FailedModule = write.Module;
      return result;
    }
    result.Changed = result.Changed || changes;
    if (write.EndsLoadShedding)
      result.LoadSheddingEndedOn = write.Module;
  }
  return result;
}

void FillLinkRecord(TModulesLink& link, const TLinkSettings& settings) {
  link.Trigger = settings.Trigger;
  link.Action = settings.Action;
  link.TriggerIndex = settings.TriggerIndex;
  link.ActionIndex = settings.ActionIndex;
  link.TriggerAddress = settings.TriggerAddress;
  link.DrivesAction = true;
  link.Alarm = settings.Alarm.value_or(link.Alarm);
}

std::vector<THeldAutomation> HeldCommandAutomations(const TModulesLink& link) {
  std::vector<THeldAutomation> held;
  const int32_t type = link.Action ? link.Action->GetModelType() : 0;
  if ((type != BreakerCommand && type != ContactorCommand && type != Contactor) || link.ActionIndex < 1 ||
      link.ActionIndex > 4)
    return held;
  TCommandSide open, close;
  CommandSides(link.ActionIndex, open, close);
  for (auto [side, name] : {std::pair{&open, "Open"}, std::pair{&close, "Close"}})
    if (side->Mapped)
      if (const std::optional<uint32_t> value = HeldAutomation(*link.Action, name, side->Automation))
        held.push_back({name, *value, side->Automation});
  return held;
}

double ThresholdToRegister(const TModule& module, std::string_view measure, double threshold) {
  const TVariable* variable = module.FindVariable(measure);
  if (!variable)
    return threshold;
  return threshold / variable->GetDefinition().Scale * MeasureFactor(*variable);
}

double ThresholdFromRegister(const TModule& module, std::string_view measure, double registerValue) {
  const TVariable* variable = module.FindVariable(measure);
  if (!variable)
    return registerValue;
  return registerValue * variable->GetDefinition().Scale / MeasureFactor(*variable);
}
