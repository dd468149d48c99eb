#pragma once
// How a push-and-link automation lives in the configuration variables of its two modules.
//
// The installation runs a link from the settings of the trigger module (which event, its
// alarm, for a meter the measure event) and of the action module (the map position that holds
// the register of the trigger's event, the command's options and times); its link table only
// pairs the two modules' ids. Saving a link writes those variables, clearing it takes the
// link back out of them, and the import of the link table reads them back
// (ResolveLinkEndpoints, field/FieldLinks.h).
//
// A save or a clearing is first planned as an ordered list of writes, then applied: online
// through the variables loop's hand-over slot (the loop must run), offline straight into the
// project's variables. A save writes only the settings that the page knows (read from the
// module, kept by the project, or set by the user): one it does not know stays as the module
// holds it, and is not put into the project from a guess, also inside a masked register or the
// meter event's block.
#include "field/LinkOwners.h"
#include "field/ModulesLink.h"
#include "field/comm/ModbusClient.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TModule;

namespace linkstorage {
// A map position that holds no trigger: the register's "no value" (TVariable::HoldsNoValue).
constexpr uint32_t NoTrigger = 0x8000;
// The variables of a meter's first event, consecutive in its table, written as one block.
constexpr int32_t MeterEventBlockCount = 5;
} // namespace linkstorage

// One step of a save or a clearing.
struct TLinkWrite {
  enum TKind : uint8_t {
    Unsigned,        // Value under Mask
    Real,            // RealValue
    StoreReal,       // RealValue into the project's variable only, valid; nothing is sent
    PendingUnsigned, // online: the pending value of the block that follows; offline as Unsigned
    PendingReal,     // online: likewise; offline as Real
    PendingKept,     // online: the block that follows keeps the module's own value; offline nothing
    Block,           // online: Count variables from this one in one request; offline nothing
    Tag              // the module's tag Name := Text
  };

  TModule* Module = nullptr;
  std::string Name; // the variable, or the tag's key
  TKind Kind = Unsigned;
  uint32_t Value = 0;
  uint32_t Mask = 0xFFFFFFFFu;
  double RealValue = 0;
  int32_t Count = 0;
  std::string Text;
  // A map position: afterwards valid exactly when it holds a trigger's register.
  bool MapPosition = false;
  // Load shedding's output lets go of its event (emptied, or taken by the link): once taken,
  // the output no longer follows the meter's event.
  bool EndsLoadShedding = false;

  // "Options 2 := 0x30 under 0x37", "Alarm time 1 := 2.5", "keep Threshold Ev1",
  // "block Measure Ev1 x5", "tag Event 1 Tag := text", for logs and tests.
  std::string Describe() const;
};
using TLinkWrites = std::vector<TLinkWrite>;

// The times of one command of an action: a time that is not enabled is not written (its
// control is disabled, or shows no value).
struct TCommandTiming {
  bool ActivationTimeEnabled = true;
  double ActivationTime = 0;
  bool DelayEnabled = true;
  double Delay = 0;
};

// Everything a save writes: the link's two entities and the settings the user chose. A setting
// without a value is not known (its control shows none): it is not written.
struct TLinkSettings {
  TModule* Trigger = nullptr;
  TModule* Action = nullptr;
  int32_t TriggerIndex = 0;
  int32_t ActionIndex = 0;
  uint16_t TriggerAddress = 0;
  // The edited link as it was when its editing began (0 and false for a new link). While the
  // action stays the one opened, a command side's automation stays as the module holds it
  // (HeldCommandAutomations): it is written only when the user changes the action.
  int32_t OpenedTriggerIndex = 0;
  int32_t OpenedActionIndex = 0;
  bool OpenedAlarm = false;
  bool Online = false;
  // The link saved (the project's, or a new one not yet in it), and whether the project knows
  // the installation's links: a map position the save would empty is left to its owner when
  // another one holds it (field/LinkOwners.h).
  const TModulesLink* Link = nullptr;
  bool LinksKnown = true;

  // Trigger: an input, and the alarm of any trigger.
  std::optional<bool> ActiveStateOff = false;
  std::optional<bool> Alarm = false;
  std::optional<bool> AlarmStateOff = false;
  std::optional<double> AlarmTime = 0.0;
  std::string AlarmMessage;
  // Trigger: the measure event of a meter (none: no measure chosen). Threshold in the
  // measure's unit.
  std::string Measure;
  bool MeasureBelow = false;
  std::optional<double> Threshold = 0.0;
  std::optional<double> EventDelay = 0.0;
  std::optional<double> Hysteresis = 0.0;

  // Action: an input used as a remote input.
  std::optional<bool> RemoteActiveStateOff = false;
  // Action: an output.
  std::optional<bool> NormallyClosed = false;
  std::optional<int32_t> Activation = 0; // 0 impulsive, 1 maintained
  std::optional<bool> Interlocked = false;
  TCommandTiming Output;
  // Action: a breaker command, by control set: 0 the single command, 1 Open and 2 Close of a
  // command pair.
  TCommandTiming Breaker[3];
  // Action: a contactor command.
  TCommandTiming Contactor;
};

// Why a save writes nothing: a register it would take or give up belongs to another link the
// project lists, or may belong to one it does not list (the installation's links not known).
struct TSaveRefusal {
  // The first listed link met: one that holds the register, or keeps it for an automation the
  // read-back could not list (TModulesLink::KeptPositions).
  const TModulesLink* OtherLink = nullptr;
  bool LinksNotKnown = false;

  bool Refused() const { return OtherLink || LinksNotKnown; }
  // Notes the owner of a register the save of `link` may not write.
  void Note(const linkowners::TOwner& owner, const TModulesLink* link);
};

// The writes of a save: the trigger module's, then the action module's, by their types. Every
// shared register asks the ownership rule (field/LinkOwners.h): one the save gives up is left to
// an owner that holds it once the link is saved, a bit of another link's stays as it is; a save
// that takes load shedding's event first empties the output that followed it. None when a
// register the save would take belongs to another link, listed or not: `refusal` says which.
TLinkWrites PlanLinkSave(const TLinkSettings& settings, TSaveRefusal* refusal = nullptr);
// The writes that take a link out of its modules' variables (an online clearing): the action
// module's first, then the trigger module's. A map position, an input's trigger bit or a
// meter event's linked bit that another owner holds is left to it.
TLinkWrites PlanLinkClear(const TModulesLink& link, bool linksKnown);
// What applying writes did: the communication result of the first write the module did not
// take online (a failed block, register or real write), Success when none, and its module;
// whether that write's answer never came (no answer, or none that could be read: the module
// may have taken it), as against a refusal or a request that never left; whether a write taken
// before it, or that write itself when its answer never came, may have changed what a module
// holds; the outputs module whose load-shedding output let go of its event; and the map
// positions written: taken, or sent without an answer (the module may have taken them).
struct TLinkWritesResult {
  TCommResult Result = commresult::Success;
  const TModule* FailedModule = nullptr;
  bool Unanswered = false;
  bool Changed = false;
  // Changed rests on the write whose answer never came alone: no write the module answered
  // changed anything, so the modules may hold what they held before.
  bool ChangedUnanswered = false;
  const TModule* LoadSheddingEndedOn = nullptr;
  std::vector<linkowners::TMapPosition> PositionsWritten;
};
// Carries the writes out in order and stops at the first one the module does not take. A
// write the module has no variable for is left out.
TLinkWritesResult ApplyLinkWrites(const TLinkWrites& writes, bool online);
// The record of a saved link: its modules, entities and alarm flag (as it was, when the page
// did not know the alarm); it drives its action.
void FillLinkRecord(TModulesLink& link, const TLinkSettings& settings);

// A command side of a link's action (a breaker's or contactor's Open or Close) whose map
// position the link holds and whose automation ("Automation Open", "Automation Close") the
// module holds otherwise than the action writes it: the module runs the link so, and an edit
// that keeps the action keeps it.
struct THeldAutomation {
  std::string Side; // "Open" or "Close"
  uint32_t Held = 0;
  uint32_t Written = 0;
};
// The link's sides held so, Open first; none for another action, or an automation not known.
std::vector<THeldAutomation> HeldCommandAutomations(const TModulesLink& link);

// The threshold of a measure event between the user's unit and the module's register value:
// the register holds threshold ÷ scale × factor, where scale is the measure variable's and
// factor the value of its factor variable when that is readable and not 0, else 1. A module
// without the measure takes scale and factor 1.
double ThresholdToRegister(const TModule& module, std::string_view measure, double threshold);
double ThresholdFromRegister(const TModule& module, std::string_view measure, double registerValue);
