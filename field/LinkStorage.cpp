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

// Options bits of an input.
constexpr uint32_t InputActiveOff = 0x01;
constexpr uint32_t InputAlarm = 0x02;
constexpr uint32_t InputAlarmOff = 0x04;
constexpr uint32_t InputUsed = 0x10;
constexpr uint32_t InputTrigger = 0x20;
// Options bits of a meter's event.
constexpr uint32_t EventAlarm = 0x01;
constexpr uint32_t EventLinked = 0x02;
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
  // `link` is the link saved or cleared: a map position it would set to "no trigger" is left
  // alone while another owner holds it (field/LinkOwners.h).
  TPlan(TLinkWrites& writes, TModule* module, const TModulesLink* link, bool linksKnown)
      : Writes(writes), Module(module), Link(link), LinksKnown(linksKnown) {}

  void Unsigned(std::string name, uint32_t value, uint32_t mask = 0xFFFFFFFFu) {
    Add(std::move(name), TLinkWrite::Unsigned).Value = value;
    Writes.back().Mask = mask;
  }
  void Real(std::string name, double value, TLinkWrite::TKind kind = TLinkWrite::Real) {
    Add(std::move(name), kind).RealValue = value;
  }
  void MapPosition(std::string name, uint32_t value) {
    if (value == NoTrigger && !linkowners::MayWrite(linkowners::MapPositionOwner(*Module, name, LinksKnown), Link))
      return;
    Unsigned(std::move(name), value);
    Writes.back().MapPosition = true;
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

  TLinkWrites& Writes;
  TModule* Module;
  const TModulesLink* Link;
  bool LinksKnown;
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
      plan.Unsigned(Numbered("Options ", i), value, mask);
      if (s.Alarm == true) {
        if (s.AlarmTime)
          plan.Real(Numbered("Alarm time ", i), *s.AlarmTime);
        plan.Tag(EventTagKey(i), s.AlarmMessage);
      }
      plan.MapPosition(Numbered("Map position ", i), NoTrigger);
    } else {
      // The input this link had before loses its alarm with it.
      uint32_t mask = InputTrigger | (i == s.OpenedTriggerIndex && s.OpenedAlarm ? InputAlarm : 0);
      plan.Unsigned(Numbered("Options ", i), 0, mask);
    }
  }
}

void PlanMeterTrigger(TPlan& plan, const TLinkSettings& s) {
  if (s.TriggerIndex != 1) {
    uint32_t mask = EventLinked | (s.OpenedTriggerIndex == 1 && s.OpenedAlarm ? EventAlarm : 0);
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

void PlanTrigger(TLinkWrites& writes, const TLinkSettings& s) {
  TPlan plan(writes, s.Trigger, s.Link, s.LinksKnown);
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

void PlanCommandMapping(TPlan& plan, const TLinkSettings& s, const TCommandSide& open, const TCommandSide& close) {
  for (auto [side, name] : {std::pair{&open, "Open"}, std::pair{&close, "Close"}}) {
    plan.MapPosition(std::string("Map position ") + name, side->Mapped ? s.TriggerAddress : NoTrigger);
    plan.Unsigned(std::string("Automation ") + name, side->Automation);
  }
}

void PlanAction(TLinkWrites& writes, const TLinkSettings& s) {
  TPlan plan(writes, s.Action, s.Link, s.LinksKnown);
  switch (s.Action->GetModelType()) {
  case InputModule:
    for (int32_t i = 1; i <= 3; ++i) {
      bool mapped = i == s.ActionIndex;
      uint32_t value = mapped ? InputUsed | ValueBit(s.RemoteActiveStateOff, InputActiveOff) : 0;
      plan.Unsigned(Numbered("Options ", i), value,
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
    for (int32_t i = 1; i <= 3; ++i) {
      uint32_t mask = (i == index ? InputAlarm : 0) | (link.DrivesAction ? InputTrigger : 0);
      if (mask)
        plan.Unsigned(Numbered("Options ", i), 0, mask);
    }
  } else if (type == InputModule || type == OutputModule) {
    for (int32_t i = 1; i <= (type == InputModule ? 3 : 2); ++i)
      plan.MapPosition(Numbered("Map position ", i), NoTrigger);
  } else if (type == BreakerCommand || type == ContactorCommand || type == Contactor) {
    plan.MapPosition("Map position Open", NoTrigger);
    plan.MapPosition("Map position Close", NoTrigger);
  } else if (HasMeterEvent(type)) {
    uint32_t mask = (index == 1 ? EventAlarm : 0) | (link.DrivesAction ? EventLinked : 0);
    if (mask)
      plan.Unsigned("Options Ev1", 0, mask);
  }
}

// ---- Applying ----

void Apply(const TLinkWrite& write, TVariable& variable, bool online) {
  switch (write.Kind) {
  case TLinkWrite::Unsigned:
    if (online)
      variable.WriteUnsigned(write.Value, write.Mask, nullptr);
    else
      variable.StoreInteger(write.Value, write.Mask);
    break;
  case TLinkWrite::Real:
    if (online)
      variable.WriteReal(write.RealValue, nullptr);
    else
      variable.StoreReal(write.RealValue);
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
    if (online)
      variable.WriteBlock(write.Count);
    break;
  case TLinkWrite::Tag:
    break;
  }
  // A position that holds no trigger is known to hold no value, once it was stored or taken
  // by the module; a write that failed leaves the variable as it was.
  const bool taken = !online || variable.GetWriteState() == commstate::Succeeded;
  if (write.MapPosition && taken && (write.Value & write.Mask) == NoTrigger)
    variable.SetNoValue();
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

TLinkWrites PlanLinkSave(const TLinkSettings& settings) {
  TLinkWrites writes;
  if (settings.Trigger)
    PlanTrigger(writes, settings);
  if (settings.Action)
    PlanAction(writes, settings);
  return writes;
}

TLinkWrites PlanLinkClear(const TModulesLink& link, bool linksKnown) {
  TLinkWrites writes;
  PlanClearSide(writes, link.Trigger, link.TriggerIndex, true, link, linksKnown);
  PlanClearSide(writes, link.Action, link.ActionIndex, false, link, linksKnown);
  return writes;
}

void ApplyLinkWrites(const TLinkWrites& writes, bool online) {
  for (const TLinkWrite& write : writes) {
    if (!write.Module)
      continue;
    if (write.Kind == TLinkWrite::Tag) {
      write.Module->SetTag(write.Name, write.Text);
      continue;
    }
    if (TVariable* variable = write.Module->FindVariable(write.Name))
      Apply(write, *variable, online);
  }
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
