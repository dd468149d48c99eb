// Field links: GET FIELD LINKS reads the interface's link table, ImportFieldLinks rebuilds the
// project's links from it, LINK MODULES programs the field, TEST LINK fires a link.
#include "field/FieldJobs.h"
#include "field/FieldLinks.h"
#include "field/LinkCarry.h"
#include "field/LinkOwners.h"
#include "field/ModelTypes.h"
#include "field/Module.h"
#include "field/ModuleSet.h"
#include "field/ModuleSets.h"
#include "field/ModulesLink.h"
#include "field/Variable.h"
#include "platform/Clock.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr uint8_t Interface = TModbusClient::InterfaceUnit;
constexpr uint16_t ReadTableStep = 3;
// An interface without link support refuses the table: no use trying again.
constexpr TCommResult TableRefused = commresult::Exception | 1;
// What the interface answers for a module that is not there; a test without an action module
// fails with it at the action's first step, before anything is sent to it.
constexpr TCommResult NoSuchModule = commresult::Exception | 11;
// The modules store the new link before the levels may be left.
constexpr uint32_t LinkSettleMs = 1000;
// The trigger is ready for the test only a moment after both were prepared.
constexpr uint32_t TestSettleMs = 150;

uint64_t GetId(const uint8_t* bytes) {
  uint64_t id = 0;
  for (int i = 0; i < 8; ++i)
    id = id << 8 | bytes[i];
  return id;
}

// ---- GET FIELD LINKS ----

TFieldJobResult ReadFieldLinks(TModbusClient& client, TFieldLinkTable& table) {
  std::vector<uint8_t> bytes(LinkTableCapacity);
  size_t count = 0;
  TFieldJobResult result = EnterInterfaceLevels(client, &TModbusClient::DiagnosticSession);
  if (!result) {
    TCommResult read = commresult::Success;
    // A refusal ends the tries as a success would; the result still tells it.
    SendWithRetries([&] {
      read = client.ReadLinkTable(Interface, bytes.data(), bytes.size(), count);
      return read == TableRefused ? commresult::Success : read;
    });
    result = read ? MakeFieldJobResult(ReadTableStep, read) : 0;
  }
  LeaveInterfaceService(client);
  if (!result)
    table.Records = DecodeLinkTable(bytes.data(), count);
  return result;
}

bool GetFieldLinksStep(TCommThread& thread, void* context) {
  auto& job = *static_cast<TFieldJobContext*>(context);
  job.Result = ReadFieldLinks(thread.Client, *static_cast<TFieldLinkTable*>(job.Arguments));
  return true;
}

// ---- Resolving a link's endpoints ----

// A variable the module has and whose value is valid or edited offline; null otherwise.
const TVariable* CountingVariable(const TModule& module, const std::string& name) {
  const TVariable* variable = module.FindVariable(name);
  return variable && variable->CountsAsValid() ? variable : nullptr;
}

void ResolveTriggerSide(TModulesLink& link);

// What the project listed of a link before an import replaced its links: where the registers'
// values alone cannot tell the link from load shedding, this says which one the link had.
struct TListedLink {
  uint16_t TriggerAddress = 0;
  int32_t TriggerIndex = 0;
  int32_t ActionIndex = 0;
  // The map positions that a stopped job of the link wrote (TModulesLink::StoppedJobPositions);
  // none when no job of it stopped.
  std::vector<std::string> JobPositions;
};

// Whether the module has the numbered event "Event n" (meters count 1 to 10).
bool HasNumberedEvent(const TModule& trigger, int32_t index) {
  return index >= 1 && trigger.FindVariable("Event " + std::to_string(index)) != nullptr;
}

// Whether a trigger index is one of the events of the trigger; true for a type whose events
// the read-back does not count.
bool IsTriggerEvent(const TModule& trigger, int32_t index) {
  auto within = [index](int32_t low, int32_t high) { return index >= low && index <= high; };
  const int32_t type = trigger.GetModelType();
  switch (type) {
  case 22: case 23: case 24: case 25: case 29: return within(1, 3);
  case 33: case 37: return within(1, 4);
  case 1000: case 1001: case 1010: return within(20, 30);
  case 1002: case 1003: return within(20, 33);
  case 1011: return HasNumberedEvent(trigger, index) || within(20, 30);
  default: return !IsMeterModelType(type) || HasNumberedEvent(trigger, index);
  }
}

// Whether the register that a map position holds is one of the trigger's own events.
bool HoldsTriggerEvent(const TModulesLink& link, uint16_t address) {
  if (!link.Trigger)
    return false;
  TModulesLink probe = link;
  probe.TriggerAddress = address;
  probe.TriggerIndex = 0;
  ResolveTriggerSide(probe);
  return IsTriggerEvent(*link.Trigger, probe.TriggerIndex);
}

// How well a map position of the action module fits the link, from none to the best.
enum class TPositionFit : uint8_t {
  None,          // another owner's, or nothing of the link's
  HoldsNothing,  // 0, no register: the link's only when no position holds one and the project
                 // listed nothing better, as the field reads back an output never set
  HoldsRegister, // a register no other owner holds, not one of the trigger's counted events
  // The trigger meter's first event, with the values of that meter's own load shedding: the
  // pages keep the two apart (a link on the event ends load shedding), so it is the link's.
  OwnLoadSheddingLike,
  OwnEvent, // one of the trigger's own events, no other owner's
  Listed    // looks like load shedding, but holds what the project listed the link with there
};
// From this fit up a position holds the link's own trigger.
constexpr TPositionFit OwnTrigger = TPositionFit::OwnLoadSheddingLike;

// A position a link of the project holds outside this read-back (one the interface does not
// pair yet) is that link's. One whose values look like load shedding of a meter of the set may
// be load shedding's or a link's from any meter's first event (every meter's first event is one
// register): the link's only when the project listed the link there with that register, or,
// with no such record, when the meter whose load shedding it looks like is the link's trigger
// alone.
TPositionFit FitOfPosition(const TModulesLink& link, const std::string& name, uint16_t address,
                           const std::vector<const TListedLink*>& listed) {
  const TModule& action = *link.Action;
  if (linkowners::LinkOnMapPosition(action, name, &link))
    return TPositionFit::None;
  // A position holding 0 holds no register.
  if (address == 0)
    return listed.empty() ? TPositionFit::HoldsNothing : TPositionFit::None;
  const bool own = HoldsTriggerEvent(link, address);
  if (!linkowners::SeemsLoadShedding(action, name, nullptr))
    return own ? TPositionFit::OwnEvent : TPositionFit::HoldsRegister;
  if (!listed.empty()) {
    const bool wasListedHere = std::any_of(listed.begin(), listed.end(), [&](const TListedLink* was) {
      const std::vector<std::string> held = linkowners::MapPositionsOfAction(action, was->ActionIndex);
      return was->TriggerAddress == address && std::find(held.begin(), held.end(), name) != held.end();
    });
    return wasListedHere ? TPositionFit::Listed : TPositionFit::None;
  }
  const bool anotherMeters = linkowners::SeemsLoadShedding(action, name, link.Trigger);
  return own && !anotherMeters ? TPositionFit::OwnLoadSheddingLike : TPositionFit::None;
}

bool IsCommandModule(int32_t type) { return type == 31 || type == 32 || type == 33; }

// Positions of an action module (indexes into linkowners::MapPositionsOfModule) with the
// register each holds.
using TPositions = std::vector<std::pair<size_t, uint16_t>>;

// One link of a read-back while it is placed: what the project listed of its pair of modules,
// and the positions of its action module given to it.
struct TPlacing {
  TModulesLink* Link = nullptr;
  std::vector<const TListedLink*> Listed;
  TPositions Positions;
};

// A position of an action module that links of the read-back may be placed on.
struct TCandidate {
  TPlacing* Placing;
  TPositionFit Fit;
  uint16_t Address;
};
using TPositionKey = std::pair<const TModule*, size_t>;

bool SamePair(const TPlacing& a, const TPlacing& b) {
  return a.Link->Trigger == b.Link->Trigger && a.Link->Action == b.Link->Action;
}

// The action index of the positions given to a link. A command's both positions make "Open +
// close" or "Close + open" by the automation switched to 0 (Close examined last); with neither
// switched they are two automations (AutomationsOf), and this gives the Open command's.
int32_t ActionIndexOf(const TModule& action, const TPositions& positions) {
  if (!IsCommandModule(action.GetModelType()) || positions.size() == 1)
    return static_cast<int32_t>(positions.front().first + 1);
  int32_t index = 1;
  if (const TVariable* open = CountingVariable(action, "Automation Open"); open && open->GetUnsigned(~0u) == 0)
    index = 4;
  if (const TVariable* close = CountingVariable(action, "Automation Close"); close && close->GetUnsigned(~0u) == 0)
    index = 3;
  return index;
}

// Places the links of one read-back together, so that no result depends on the table's order.
// First every position that holds a link's own trigger goes to that link; links of one pair of
// modules share theirs out in the table's order (the same records whichever way round); a
// position that links of different pairs hold alike (every meter's first event is one
// register) goes to none of them. Then a link that no position holds may fall back on a free
// position, only when it is the one such link on its action module. Every fit is judged before any link is placed. A link may end up on the
// positions of several automations (AutomationsOf splits them).
void PlaceLinks(std::vector<TPlacing>& placings) {
  std::map<TPositionKey, std::vector<TCandidate>> candidates;
  for (TPlacing& placing : placings) {
    const TModulesLink& link = *placing.Link;
    if (!link.Action)
      continue;
    const std::vector<std::string> names = linkowners::MapPositionsOfModule(*link.Action);
    for (size_t i = 0; i < names.size(); ++i) {
      const TVariable* position = CountingVariable(*link.Action, names[i]);
      if (!position)
        continue;
      const auto address = static_cast<uint16_t>(position->GetUnsigned(~0u));
      const TPositionFit fit = FitOfPosition(link, names[i], address, placing.Listed);
      if (fit != TPositionFit::None)
        candidates[{link.Action, i}].push_back({&placing, fit, address});
    }
  }

  // Positions that hold an own trigger, given to the best fits when they are of one pair.
  std::set<TPositionKey> taken;
  struct TClaim {
    size_t Position;
    uint16_t Address;
    TPositionFit Fit;
  };
  std::map<TPlacing*, std::vector<TClaim>> byFirstOfPair;
  for (auto& [key, all] : candidates) {
    TPositionFit best = TPositionFit::None;
    for (const TCandidate& candidate : all)
      best = std::max(best, candidate.Fit);
    if (best < OwnTrigger)
      continue;
    taken.insert(key);
    std::vector<const TCandidate*> owners;
    for (const TCandidate& candidate : all)
      if (candidate.Fit == best)
        owners.push_back(&candidate);
    const bool onePair = std::all_of(owners.begin(), owners.end(),
                                     [&](const TCandidate* c) { return SamePair(*c->Placing, *owners.front()->Placing); });
    if (onePair)
      byFirstOfPair[owners.front()->Placing].push_back({key.second, owners.front()->Address, best});
  }
  for (auto& [first, positions] : byFirstOfPair) {
    std::vector<TPlacing*> pair;
    for (TPlacing& placing : placings)
      if (SamePair(placing, *first))
        pair.push_back(&placing);
    // A meter's event beside values that look like its own load shedding is on its own
    // position, not on the load-shedding-like one.
    TPositionFit best = TPositionFit::None;
    for (const TClaim& claim : positions)
      best = std::max(best, claim.Fit);
    std::erase_if(positions, [best](const TClaim& claim) {
      return claim.Fit == TPositionFit::OwnLoadSheddingLike && best > claim.Fit;
    });
    std::sort(positions.begin(), positions.end(), [](const TClaim& a, const TClaim& b) { return a.Position < b.Position; });
    // One link takes them all; several take one each, the last the rest.
    for (size_t i = 0; i < positions.size(); ++i)
      pair[std::min(i, pair.size() - 1)]->Positions.emplace_back(positions[i].Position, positions[i].Address);
  }

  // The fall-backs: the best free position, first of equals, for a link alone without one on
  // its action module.
  std::map<const TModule*, int> unplaced;
  for (const TPlacing& placing : placings)
    if (placing.Link->Action && placing.Positions.empty())
      ++unplaced[placing.Link->Action];
  for (TPlacing& placing : placings) {
    if (!placing.Link->Action || !placing.Positions.empty() || unplaced[placing.Link->Action] != 1)
      continue;
    const size_t count = linkowners::MapPositionsOfModule(*placing.Link->Action).size();
    const TCandidate* best = nullptr;
    size_t bestPosition = 0;
    for (size_t i = 0; i < count; ++i) {
      const auto found = candidates.find({placing.Link->Action, i});
      if (found == candidates.end() || taken.count(found->first))
        continue;
      for (const TCandidate& candidate : found->second)
        if (candidate.Placing == &placing && (!best || candidate.Fit > best->Fit)) {
          best = &candidate;
          bestPosition = i;
        }
    }
    if (best)
      placing.Positions.emplace_back(bestPosition, best->Address);
  }
}

// The automations of the positions given to one link, in the order of the positions: the
// positions that hold one register make one automation where they are one action (a command's
// both sides with an automation switched to 0, "Open + close" or "Close + open"); any other
// position is an automation of its own.
std::vector<TPositions> AutomationsOf(const TModule& action, const TPositions& positions) {
  std::vector<TPositions> byRegister;
  for (const auto& position : positions) {
    auto same = std::find_if(byRegister.begin(), byRegister.end(),
                             [&](const TPositions& held) { return held.front().second == position.second; });
    if (same == byRegister.end())
      byRegister.push_back({position});
    else
      same->push_back(position);
  }
  std::vector<TPositions> automations;
  for (TPositions& held : byRegister) {
    if (held.size() == 1 || (IsCommandModule(action.GetModelType()) && ActionIndexOf(action, held) != 1))
      automations.push_back(std::move(held));
    else
      for (const auto& position : held)
        automations.push_back({position});
  }
  return automations;
}

// The trigger index of the trigger address counted from a named variable's register; left
// as it is when the module lacks the variable.
void IndexFrom(TModulesLink& link, const char* name, int32_t base) {
  if (const TVariable* variable = link.Trigger->FindVariable(name))
    link.TriggerIndex = static_cast<int32_t>(link.TriggerAddress) -
                        static_cast<int32_t>(variable->GetDefinition().Register) + base;
}

bool Within(int32_t value, int32_t low, int32_t high) { return value >= low && value <= high; }

void EventRule(TModulesLink& link) { IndexFrom(link, "Event 1", 1); }

void BreakerRule(TModulesLink& link) {
  if (Within(link.TriggerIndex, 1, 11))
    return;
  IndexFrom(link, "Opened", 20);
  if (!Within(link.TriggerIndex, 20, 22))
    IndexFrom(link, "pAlarm OvLoad", 23);
  if (!Within(link.TriggerIndex, 20, 24))
    IndexFrom(link, "Alarm OvTemp", 25);
  if (!Within(link.TriggerIndex, 20, 25))
    IndexFrom(link, "Tripped OvLoad", 26);
}

void EarthLeakageRule(TModulesLink& link) {
  if (Within(link.TriggerIndex, 1, 30))
    return;
  IndexFrom(link, "pAlarm EaLk", 31);
  if (!Within(link.TriggerIndex, 31, 32))
    IndexFrom(link, "Tripped EaLk", 33);
}

void ResolveTriggerSide(TModulesLink& link) {
  switch (link.Trigger->GetModelType()) {
  case 22:
    IndexFrom(link, "Input 1", 1);
    break;
  case 23:
  case 29:
    IndexFrom(link, "Opened", 1);
    break;
  case 24:
    IndexFrom(link, "Draw-out", 1);
    break;
  case 25:
    IndexFrom(link, "Discharged", 1);
    break;
  case 33:
  case 37:
    IndexFrom(link, "Contact 1", 1);
    break;
  case 35:
  case 36:
  case 44:
  case 49:
  case 50:
  case 51:
  case 52:
  case 53:
  case 54:
    EventRule(link);
    break;
  case 1000:
  case 1001:
  case 1010:
    BreakerRule(link);
    break;
  case 1002:
  case 1003:
    BreakerRule(link);
    EarthLeakageRule(link);
    break;
  case 1011:
    EventRule(link);
    BreakerRule(link);
    break;
  default:
    break;
  }
}

// The trigger side of a placed link; a link placed nowhere keeps what the project listed of it.
void ResolveTriggerOfPlaced(TModulesLink& link, const std::vector<const TListedLink*>& listedOfPair) {
  const TListedLink* listed = listedOfPair.empty() ? nullptr : listedOfPair.front();
  if (link.ActionIndex == 0 && listed) {
    // Its action position is not known, but the project knew which trigger it holds.
    link.TriggerAddress = listed->TriggerAddress;
    link.TriggerIndex = listed->TriggerIndex;
    return;
  }
  if (link.Trigger && link.TriggerAddress != 0)
    ResolveTriggerSide(link);
}

// The names of an automation's positions.
std::vector<std::string> NamesOf(const TModule& action, const TPositions& automation) {
  const std::vector<std::string> names = linkowners::MapPositionsOfModule(action);
  std::vector<std::string> held;
  for (const auto& position : automation)
    held.push_back(names[position.first]);
  return held;
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Where the project listed a link of the pair whose job stopped part-way, the automations that
// job wrote, taken out of `automations`: every position of theirs among the positions it wrote,
// none among the positions another listed link of the pair was on, whole or not (that link's
// automation stays its own). The one the link itself was listed on comes first. None where no
// job of a listed link stopped; the first such link of the pair takes them.
std::vector<TPositions> WrittenByStoppedJob(const TModule& action, const std::vector<const TListedLink*>& listed,
                                            std::vector<TPositions>& automations) {
  std::vector<TPositions> written;
  const auto stopped = std::find_if(listed.begin(), listed.end(), [](const TListedLink* was) { return !was->JobPositions.empty(); });
  if (stopped == listed.end())
    return written;
  const TListedLink& job = **stopped;
  auto onAnotherListed = [&](const std::string& name) {
    return std::any_of(listed.begin(), listed.end(), [&](const TListedLink* was) {
      return was != &job && Contains(linkowners::MapPositionsOfAction(action, was->ActionIndex), name);
    });
  };
  const std::vector<std::string> own = linkowners::MapPositionsOfAction(action, job.ActionIndex);
  for (auto it = automations.begin(); it != automations.end();) {
    const std::vector<std::string> names = NamesOf(action, *it);
    const bool wrote = std::all_of(names.begin(), names.end(), [&](const std::string& name) {
      return Contains(job.JobPositions, name) && !onAnotherListed(name);
    });
    if (!wrote) {
      ++it;
      continue;
    }
    if (names == own)
      written.insert(written.begin(), std::move(*it));
    else
      written.push_back(std::move(*it));
    it = automations.erase(it);
  }
  return written;
}

// Adds a link of the same pair of modules as the given one, for another automation of theirs.
using TAddLinkOfPair = std::function<TModulesLink*(const TModulesLink&)>;

// Resolves the links of one read-back together: their places, then their triggers. A link
// placed on several automations keeps the first; each other one becomes a link of its own
// through `addLink` (several links share the pairing), or is dropped without it: every
// automation keeps a link of its own, whole or not. Where a job of a listed link of the pair
// stopped part-way, the automations that job wrote are that link's (WrittenByStoppedJob).
void ResolveTogether(std::vector<TPlacing>& placings, const TAddLinkOfPair& addLink = {}) {
  for (TPlacing& placing : placings) {
    placing.Link->TriggerIndex = 0;
    placing.Link->ActionIndex = 0;
    placing.Link->TriggerAddress = 0;
    placing.Link->StrayPositions.clear();
    placing.Positions.clear();
  }
  PlaceLinks(placings);
  for (size_t i = 0, count = placings.size(); i < count; ++i) {
    if (placings[i].Positions.empty())
      continue;
    const TModule& action = *placings[i].Link->Action;
    std::vector<TPositions> automations = AutomationsOf(action, placings[i].Positions);
    std::vector<TPositions> written = WrittenByStoppedJob(action, placings[i].Listed, automations);
    if (!written.empty()) {
      // The stopped job's link takes its own place (else the first it wrote), and holds the
      // others it wrote.
      automations.insert(automations.begin(), std::move(written.front()));
      for (size_t k = 1; k < written.size(); ++k)
        for (const std::string& name : NamesOf(action, written[k]))
          placings[i].Link->StrayPositions.push_back(name);
    }
    placings[i].Positions = std::move(automations.front());
    for (size_t k = 1; k < automations.size() && addLink; ++k) {
      TModulesLink* another = addLink(*placings[i].Link);
      TPlacing& placing = placings.emplace_back();
      placing.Link = another;
      placing.Positions = std::move(automations[k]);
    }
  }
  for (TPlacing& placing : placings) {
    TModulesLink& link = *placing.Link;
    if (!placing.Positions.empty()) {
      link.TriggerAddress = placing.Positions.front().second;
      link.ActionIndex = ActionIndexOf(*link.Action, placing.Positions);
    }
    ResolveTriggerOfPlaced(link, placing.Listed);
  }
}

// The positions of the link's action module that follow one of its trigger's events and that
// no owner holds once the read-back placed every link: a position that links of several pairs
// hold alike, one that looks like a meter's load shedding that is not on. They are automations
// no link can be listed on, so the link keeps them (TModulesLink::KeptPositions).
std::vector<std::string> UnownedAutomations(const TModulesLink& link) {
  std::vector<std::string> names;
  if (!link.Trigger || !link.Action)
    return names;
  for (const std::string& name : linkowners::MapPositionsOfModule(*link.Action)) {
    const TVariable* position = CountingVariable(*link.Action, name);
    const auto address = position ? static_cast<uint16_t>(position->GetUnsigned(~0u)) : uint16_t{0};
    if (address != 0 && HoldsTriggerEvent(link, address) &&
        linkowners::MapPositionOwner(*link.Action, name, true).Kind == linkowners::TOwnerKind::None)
      names.push_back(name);
  }
  return names;
}

// Whether the action module holds the link: one of its trigger's events on the map positions of
// its action and on no other, apart from positions another link holds or that look like another
// meter's load shedding. An action module without map positions has nothing to hold.
bool ActionHolds(const TModulesLink& link) {
  if (!link.Action)
    return true;
  const std::vector<std::string> names = linkowners::MapPositionsOfModule(*link.Action);
  if (names.empty())
    return true;
  // A position holding a register that is none of the trigger's events does not hold the link.
  if (link.ActionIndex == 0 || link.TriggerAddress == 0 || (link.Trigger && !IsTriggerEvent(*link.Trigger, link.TriggerIndex)))
    return false;
  const std::vector<std::string> own = linkowners::MapPositionsOfAction(*link.Action, link.ActionIndex);
  for (const std::string& name : names) {
    const TVariable* position = CountingVariable(*link.Action, name);
    const bool holds = position && position->GetUnsigned(~0u) == link.TriggerAddress &&
                       !linkowners::LinkOnMapPosition(*link.Action, name, &link);
    if (std::find(own.begin(), own.end(), name) != own.end() ? !holds
                                                             : holds && !linkowners::SeemsLoadShedding(*link.Action, name, link.Trigger))
      return false;
  }
  return true;
}

// Whether the trigger holds the bit that makes it drive its links: an input's trigger bit, a
// meter event's linked bit. A bit not read yet is not judged.
bool TriggerHolds(const TModulesLink& link) {
  if (!link.Trigger || !link.DrivesAction)
    return true;
  const int32_t type = link.Trigger->GetModelType();
  const TVariable* options = nullptr;
  uint32_t bit = 0;
  if (type == 22 && link.TriggerIndex >= 1 && link.TriggerIndex <= 3) {
    options = CountingVariable(*link.Trigger, "Options " + std::to_string(link.TriggerIndex));
    bit = linkowners::InputTriggerBit;
  } else if ((IsMeterModelType(type) || type == 1011) && link.TriggerIndex == 1) {
    options = CountingVariable(*link.Trigger, "Options Ev1");
    bit = linkowners::EventLinkedBit;
  }
  return !options || options->GetUnsigned(bit) != 0;
}

// Whether both modules hold the link: the trigger its bit, the action module its trigger's
// register on exactly the map positions of its action.
bool HeldWhole(const TModulesLink& link) { return ActionHolds(link) && TriggerHolds(link); }

struct TListedPair {
  const TModule* Trigger;
  const TModule* Action;
  TListedLink Link;
};

// The project's links with a known trigger address, by their pair of modules.
std::vector<TListedPair> ListedLinks(const TModuleSets::TLinks& links) {
  std::vector<TListedPair> listed;
  for (const auto& link : links)
    if (link->Trigger && link->Action && link->TriggerAddress != 0)
      listed.push_back({link->Trigger,
                        link->Action,
                        {link->TriggerAddress, link->TriggerIndex, link->ActionIndex, link->StoppedJobPositions}});
  return listed;
}

// Whether a record of the table pairs the link's modules, either way round.
bool TablePairs(const TFieldLinkTable& table, const TModulesLink& link) {
  if (!link.Trigger || !link.Action)
    return false;
  return std::any_of(table.Records.begin(), table.Records.end(), [&](const TFieldLinkRecord& record) {
    return !record.EmptySlot && ((record.Id1 == link.Trigger->Id && record.Id2 == link.Action->Id) ||
                                 (record.Id2 == link.Trigger->Id && record.Id1 == link.Action->Id));
  });
}

// Copies of the project's links whose registers this program wrote (the interface does not
// pair them yet, or a job of theirs stopped part-way) and that the table does not pair: they
// stay listed until a save or a removal ends them (field/LinkCarry.h). A table that was read
// says the interface does not pair them, so that a save pairs them.
std::vector<TModulesLink> UnpairedOutside(const TModuleSets::TLinks& links, const TFieldLinkTable& table,
                                          bool tableRead) {
  std::vector<TModulesLink> unpaired;
  for (const auto& link : links)
    if (KeptOutsideTable(*link, TablePairs(table, *link))) {
      unpaired.push_back(*link);
      unpaired.back().Unpaired = unpaired.back().Unpaired || tableRead;
      unpaired.back().ForgetReadBackPositions();
    }
  return unpaired;
}

// What the project listed of the link's pair of modules: every link it listed between them.
std::vector<const TListedLink*> FindListed(const std::vector<TListedPair>& listed, const TModulesLink& link) {
  std::vector<const TListedLink*> found;
  for (const TListedPair& pair : listed)
    if (pair.Trigger == link.Trigger && pair.Action == link.Action)
      found.push_back(&pair.Link);
  return found;
}

// ---- LINK MODULES and TEST LINK ----

// How a module is addressed in the field. Linking or unlinking names both modules: a side
// without one would name no module (an id of all ones is an empty slot of the link table).
struct TLinkSide {
  uint8_t GroupAddress = 0;
  uint16_t ObjectCode = 0;
  uint64_t Id = TFieldLinkRecord::EmptyId;
};

TLinkSide LinkSideOf(const TModule* module) {
  TLinkSide side;
  if (!module)
    return side;
  side.GroupAddress = module->RotaryAddress ? module->RotaryAddress : module->GetSetAddress();
  side.ObjectCode = static_cast<uint16_t>(module->GetObjectCode());
  side.Id = module->Id;
  return side;
}

bool NamesBothModules(int32_t mode, const TModule* trigger, const TModule* action) {
  return (mode != TModuleSets::lmLink && mode != TModuleSets::lmUnlink) || (trigger && action);
}

TFieldJobResult ProgramLink(TModbusClient& client, const TLinkSide& trigger, const TLinkSide& action, int32_t mode) {
  TFieldJobResult result = 0;
  if (mode != TModuleSets::lmEndProgramming) {
    result = EnterModuleLevels(client, &TModbusClient::ModuleConfigurationSession);
    // Programming that runs already answers as an open level does; its failure counts as
    // the configuration level's.
    if (!result)
      result = TryJobStep(2, [&] { return client.StartLinkProgramming(Interface); }, fieldjob::ModuleLevelOpen);
    if (!result && (mode == TModuleSets::lmLink || mode == TModuleSets::lmUnlink))
      result = TryJobStep(3, [&] {
        return client.LinkModulesRequest(Interface, trigger.GroupAddress, trigger.ObjectCode, trigger.Id,
                                         action.GroupAddress, action.ObjectCode, action.Id,
                                         mode == TModuleSets::lmLink);
      });
  }
  // Push-and-link programming stays started, with its levels open, until the call that ends it.
  if (mode != TModuleSets::lmStartProgramming) {
    platform::SleepMs(LinkSettleMs);
    LeaveModuleService(client);
  }
  return result;
}

// Steps `firstStep` to `firstStep` + 2 on one module: its service and factory levels, then
// the preparation for the test.
TFieldJobResult PrepareLinkTest(TModbusClient& client, const TModule& module, uint16_t firstStep) {
  uint8_t group = module.GetSetAddress();
  auto objectCode = static_cast<uint16_t>(module.GetObjectCode());
  TFieldJobResult result =
      EnterModuleLevels(client, &TModbusClient::ModuleFactorySession, group, objectCode, firstStep);
  if (!result)
    result = TryJobStep(firstStep + 2, [&] { return client.LinkTest(Interface, group, objectCode, 0); });
  return result;
}

} // namespace

std::vector<TFieldLinkRecord> DecodeLinkTable(const uint8_t* table, size_t count) {
  std::vector<TFieldLinkRecord> records;
  for (size_t at = 0; at + LinkRecordSize <= count; at += LinkRecordSize) {
    TFieldLinkRecord record;
    record.Id1 = GetId(table + at);
    record.Id2 = GetId(table + at + 8);
    record.EmptySlot = record.Id1 == TFieldLinkRecord::EmptyId || record.Id2 == TFieldLinkRecord::EmptyId;
    records.push_back(record);
  }
  return records;
}

void ResolveLinkEndpoints(TModulesLink& link) {
  std::vector<TPlacing> placings(1);
  placings.front().Link = &link;
  ResolveTogether(placings);
}

TFieldJobResult TModuleSets::GetFieldLinks(TFieldLinkTable& table, const std::string& port) {
  TFieldJobResult result = RunFieldJob(*this, "GET FIELD LINKS", GetFieldLinksStep, &table, port);
  FieldLinksReadable.store(result == 0);
  return result;
}

uint32_t TModuleSets::ImportFieldLinks(const TFieldLinkTable& table) {
  // A link the project listed (read before, or saved by this program) tells the read-back of
  // the same pair what the register values alone cannot.
  const std::vector<TListedPair> listed = ListedLinks(Links);
  // A link whose registers this program wrote but that the interface does not pair stays; a
  // job that stopped part-way keeps its mark on the link read back for the same modules.
  const std::vector<TModulesLink> unpaired = UnpairedOutside(Links, table, FieldLinksReadable.load());
  const std::vector<TStoppedMark> stopped = StoppedMarks(Links);
  ClearLinks();
  std::vector<TModulesLink*> kept;
  for (const TModulesLink& link : unpaired)
    kept.push_back(AddLink(std::make_unique<TModulesLink>(link)));
  std::vector<TPlacing> placings;
  for (const TFieldLinkRecord& record : table.Records) {
    if (record.EmptySlot)
      continue;
    TModule* first = FindModuleById(record.Id1);
    TModule* second = FindModuleById(record.Id2);
    auto link = std::make_unique<TModulesLink>();
    bool firstTriggers = first && first->CanBeTrigger(second, false);
    link->Trigger = firstTriggers ? first : second;
    link->Action = firstTriggers ? second : first;
    // With neither module in the project, the record's order is all there is to go by.
    const bool firstIdTriggers = firstTriggers || (!first && !second);
    link->TriggerId = firstIdTriggers ? record.Id1 : record.Id2;
    link->ActionId = firstIdTriggers ? record.Id2 : record.Id1;
    link->DrivesAction = true;
    TModulesLink* added = AddLink(std::move(link));
    placings.emplace_back().Link = added;
    placings.back().Listed = FindListed(listed, *added);
  }
  // Another automation of a record's pair of modules is listed as a link of that pair.
  ResolveTogether(placings, [this](const TModulesLink& of) {
    auto another = std::make_unique<TModulesLink>();
    another->Trigger = of.Trigger;
    another->Action = of.Action;
    another->DrivesAction = of.DrivesAction;
    another->TriggerId = of.TriggerId;
    another->ActionId = of.ActionId;
    return AddLink(std::move(another));
  });
  // Every link's kept positions are judged before any is kept, so that none depends on the
  // table's order.
  std::vector<std::vector<std::string>> keeps;
  for (const TPlacing& placing : placings)
    keeps.push_back(UnownedAutomations(*placing.Link));
  for (size_t i = 0; i < placings.size(); ++i)
    placings[i].Link->KeptPositions = std::move(keeps[i]);
  // A link that keeps a position for an automation no link is listed on is marked.
  for (const TPlacing& placing : placings)
    placing.Link->NotWhole = !HeldWhole(*placing.Link) || !placing.Link->KeptPositions.empty();
  for (TModulesLink* link : kept)
    link->NotWhole = !HeldWhole(*link) || link->Stopped != TModulesLink::TStoppedJob::None;
  std::vector<TModulesLink*> readBack;
  for (const TPlacing& placing : placings)
    readBack.push_back(placing.Link);
  for (const TModulesLink& record : GiveStoppedMarks(stopped, readBack))
    AddLink(std::make_unique<TModulesLink>(record));
  // A table that could not be read leaves the project without the installation's links.
  LinksKnown = FieldLinksReadable.load();
  Modified = true;
  return table.Count();
}

TFieldJobResult TModuleSets::LinkModules(const TModule* trigger, const TModule* action, int32_t mode,
                                         const std::string& port) {
  TLinkSide triggerSide = LinkSideOf(trigger), actionSide = LinkSideOf(action);
  return RunOnCallingThread(*this, "LINK MODULES", port, [&](TModbusClient& client) {
    // Nothing is sent for a pair the program cannot name: it fails as the request would.
    if (!NamesBothModules(mode, trigger, action))
      return MakeFieldJobResult(3, NoSuchModule);
    return ProgramLink(client, triggerSide, actionSide, mode);
  });
}

TFieldJobResult TModuleSets::TestLink(const TModule* trigger, const TModule* action, uint16_t triggerAddress,
                                      const std::string& port) {
  return RunOnCallingThread(*this, "TEST LINK", port, [&](TModbusClient& client) {
    if (!trigger)
      return MakeFieldJobResult(1, NoSuchModule);
    TFieldJobResult result = PrepareLinkTest(client, *trigger, 1);
    if (!result)
      result = action ? PrepareLinkTest(client, *action, 4) : MakeFieldJobResult(4, NoSuchModule);
    if (!result) {
      platform::SleepMs(TestSettleMs);
      result = TryJobStep(7, [&] {
        return client.LinkTest(Interface, trigger->GetSetAddress(), static_cast<uint16_t>(trigger->GetObjectCode()),
                               triggerAddress);
      });
    }
    LeaveModuleService(client);
    return result;
  });
}
