#pragma once
// Who owns the registers that two features write.
//
// A link drives its action through a map position of the action module (an input used as a
// remote input, an output, a command's Open or Close), and a link from a meter's measure event
// sets up that meter's first event. Load shedding uses the same registers: output 1 of the
// set's outputs module follows the first event of one of the set's meters. The registers'
// values cannot tell the owners apart (every meter's first event is the same register, so a
// link from any meter's event writes the same map position value that load shedding writes),
// so ownership is decided here, once, from what the project knows:
//  - a map position or a meter's first event belongs to a link when the project lists a link
//    that uses it (read from the interface's link table, or saved by this program);
//  - otherwise, when the project knows the installation's links, to load shedding when its
//    condition holds on the values (output 1 holds the meter's measure without its low byte);
//  - otherwise, when the installation's links are not known, to no one the program can name:
//    whatever a register holds may belong to a link the project does not list, so nothing
//    that would take it is offered;
//  - else to no one.
// Every writer of these registers (the modules page's load shedding, the link storage's saves
// and clearings, the link import's read-back) asks this unit. A link save asks it twice: a
// register it takes (a trigger address, the event block, an input's trigger bit) by its owner
// before the save, one it gives up (no trigger, a trigger bit cleared) by its owner once the
// link is saved, so that a save that ends load shedding lets output 1 go with its event. A
// clearing asks it as the project stands, its link still listed: it gives up only what that
// link or no one holds. An input's trigger bit and a meter event's linked bit follow the same
// rule as the registers: a bit another link holds is left as it is.
//
// Several links may hold one register: an input or a meter's event that drives two modules
// holds its trigger bit, its linked bit and its event settings for both. Such a register stays
// while any of them holds it, and a link that sets it where another already needs it set takes
// nothing from that link. A map position holds one trigger, so it is never shared. A link whose
// place in a module is not known (the read-back found it in no map position, or on no event)
// may hold any of that module's positions, or its event and trigger bits: they are judged its
// own until it is saved or removed. A map position that follows a paired trigger but that the
// read-back could not list as a link (TModulesLink::KeptPositions) is kept: no save takes it,
// no save or clearing empties it, whichever link is saved or cleared.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TModule;
class TModuleSet;
class TModuleSets;
struct TModulesLink;

namespace linkowners {

// A map position of a module, by the module and the position's variable.
struct TMapPosition {
  const TModule* Module;
  std::string Name;
};

enum class TOwnerKind : uint8_t {
  None,         // no owner: a writer may take the register
  Link,         // a link of the project
  LoadShedding, // load shedding of a meter of the set
  Unknown       // the installation's links are not known and the register is not known free
};

struct TOwner {
  TOwner() = default;
  TOwner(TOwnerKind kind) : Kind(kind) {}

  TOwnerKind Kind = TOwnerKind::None;
  // For TOwnerKind::Link: every link that holds the register (or may: one whose place is not
  // known), and the first of them.
  std::vector<const TModulesLink*> Links;
  const TModulesLink* Link = nullptr;
  // A map position that the read-back found following these links' trigger modules without
  // being able to list it (TModulesLink::KeptPositions): every job leaves it, theirs too.
  bool Kept = false;
  // For a trigger's bits (an input's trigger and alarm bits, a meter event's or a trip unit's
  // event linked and alarm bits): the map positions that follow the entity the bits serve, the
  // positions of every module a listed link pairs with the trigger (either way round) that hold
  // the entity's register, whichever link or owner the program gave them to (a module nothing
  // pairs with the trigger follows nothing of it); as the project stands, or, "after saving", the
  // ones the save leaves as they are. And whether load shedding's output 1 follows the meter's
  // event. A save or a clearing that gives the bits up leaves them while one of them follows the
  // trigger beside its own job (FollowedBeside), whoever else holds them.
  std::vector<TMapPosition> Following;
  bool LoadSheddingFollows = false;

  // The first holder other than `link`; null when none.
  const TModulesLink* Other(const TModulesLink* link) const;
  bool HeldBy(const TModulesLink* link) const;
  // Whether a map position follows the trigger once `link` is cleared (null: every position
  // counts), or load shedding does. The clearing empties the link's own positions, and a
  // position on the module it pairs with the trigger counts only while that pairing outlives
  // the removal (PairingOutlivesRemoval): once the modules are unpaired nothing routes the
  // trigger there.
  bool FollowedBeside(const TModulesLink* link) const;
};

// A link as a save leaves it: its record (the project's, or a new one not yet in it) with the
// modules and entities the save gives it. The owners "after saving" take the project's links
// with this one in place of its record.
struct TSavedLink {
  const TModulesLink* Link = nullptr;
  const TModule* Trigger = nullptr;
  int32_t TriggerIndex = 0;
  const TModule* Action = nullptr;
  int32_t ActionIndex = 0;
};

// Whether the project's links are the installation's: once the interface's link table was read
// into the project (TModuleSets::LinksKnown), online and offline. Offline also for a project
// built offline (not TModuleSets::MayHoldFieldLinks): its values are its user's own, its links
// the only ones its edits can meet, and nothing reaches a device until it is written out. A
// project whose values may be an installation's (read from it, or loaded from a file, which
// holds no links) is judged offline as online: a register no listed link holds may be an
// unlisted link's.
bool LinksKnown(const TModuleSets& project, bool online);

// The bit of an input's options that makes it a link's trigger, and the bit of a meter event's
// options that links the event.
constexpr uint32_t InputTriggerBit = 0x20;
constexpr uint32_t EventLinkedBit = 0x02;

// Every map position of an action module, in the order of their action indexes (an input's or
// an output's by number, a command's Open, then Close); none for a module that follows no
// trigger.
std::vector<std::string> MapPositionsOfModule(const TModule& action);
// The map positions that a link with this action index holds on its action module: an input's
// or an output's own, a command's Open, Close or both. None for an index the type lacks.
std::vector<std::string> MapPositionsOfAction(const TModule& action, int32_t actionIndex);
// The map positions a link holds on its action module: its action's, then those it holds beside
// it (TModulesLink::StrayPositions). None without an action module.
std::vector<std::string> HeldMapPositions(const TModulesLink& link);
// Puts the link, now at its own place (its action index), beside `held`: the positions it held
// elsewhere before, each once, become the ones it holds beside its action.
void HoldBeside(TModulesLink& link, const std::vector<std::string>& held);
// The project's link other than `except` that holds the map position of the module; null when none.
TModulesLink* LinkOnMapPosition(const TModule& module, std::string_view position, const TModulesLink* except = nullptr);
// The listed link that keeps the map position for an automation the read-back could not list
// (TModulesLink::KeptPositions); null when none.
const TModulesLink* KeeperOfMapPosition(const TModule& module, std::string_view position);
// Whether another listed link pairs the link's two modules (either way round) in the
// interface: several automations of one pair of modules share the interface's one record, which
// stays while any of them the interface pairs is listed.
bool PairedForAnother(const TModulesLink& link);
// Whether removing the link unpairs its modules in the interface: it drives an action, the
// interface pairs it, and no other listed link uses that pairing.
bool RemovalUnpairs(const TModulesLink& link);
// Whether the link's two modules are still paired once its removal completes: the removal does
// not unpair them, and another listed link joins them.
bool PairingOutlivesRemoval(const TModulesLink& link);
// The project's links whose trigger is the meter's first event, in the project's order.
std::vector<TModulesLink*> LinksOnMeterEvent(const TModule& meter);

// The outputs module whose output 1 load shedding drives: the set's first of type 30.
TModule* LoadSheddingOutputs(const TModuleSet& set);
// What load shedding puts into output 1's map position: the measure's register without its
// low byte.
constexpr uint32_t LoadSheddingMapValue(uint32_t measure) { return measure & 0xFF00; }
// Whether the values say that output 1 of the set's outputs module follows the meter's first
// event: "Map position 1" equals "Measure Ev1" without its low byte, neither holding "no
// value" nor 0 (offline: whatever the project holds). Not known while either is not known
// online. This alone does not say who set them.
std::optional<bool> LoadSheddingValuesMatch(const TModule& meter);

enum class TLoadSheddingState : uint8_t {
  ValuesNotKnown, // the meter's event or output 1 was not read yet
  LinksNotKnown,  // the installation's links are not known: the registers may be a link's
  Off,
  On,
  // Output 1 follows the meter's first event, which listed links drive as well: load shedding
  // shares the event with them (LinksOnMeterEvent), output 1 being its own.
  OnBesideLinks
};
// Whether output 1 follows the meter's event as load shedding's: on, alone or beside links.
constexpr bool FollowsEvent(TLoadSheddingState state) {
  return state == TLoadSheddingState::On || state == TLoadSheddingState::OnBesideLinks;
}
// Whether the registers load shedding of the meter would take hold nothing: the meter's first
// event, and every map position of the set's outputs module (the module serves one owner), each
// known free ("no value", or 0). No link, listed or not, can hold them then.
bool LoadSheddingRegistersFree(const TModule& meter);
// Load shedding of the meter, by the rule above: off when a link of the project holds output 1;
// on beside links when links hold the meter's first event and the values say that output 1
// follows it (off while the installation's links are not known). `afterSaving`: as the project
// stands once that link is saved.
TLoadSheddingState LoadSheddingState(const TModule& meter, bool linksKnown, const TSavedLink* afterSaving = nullptr);
// The listed link whose place is not known on the meter's event or on its set's outputs module:
// output 1 and the event may be that link's, so load shedding is not offered while it is
// listed so; null when none.
const TModulesLink* LinkNotPlacedOnLoadShedding(const TModule& meter);

TOwner MapPositionOwner(const TModule& module, std::string_view position, bool linksKnown,
                        const TSavedLink* afterSaving = nullptr);
// Whether the values alone make the map position look like load shedding of a meter of the
// set other than `except`; who set them is not asked.
bool SeemsLoadShedding(const TModule& module, std::string_view position, const TModule* except);
TOwner MeterEventOwner(const TModule& meter, bool linksKnown, const TSavedLink* afterSaving = nullptr);
// The trigger bit of input `index` of an inputs module (its options' 0x20): the link whose
// trigger that input is; while the links are not known, unknown unless the bit is known clear.
TOwner InputTriggerOwner(const TModule& inputs, int32_t index, bool linksKnown, const TSavedLink* afterSaving = nullptr);
// Whether the owner lets `link` (the one being saved or cleared; null for none) write the
// register: no owner, or that link alone.
bool MayWrite(const TOwner& owner, const TModulesLink* link);

// What a save or a clearing of `link` does with one shared register.
enum class TSaveWrite : uint8_t {
  Write,
  Leave, // another owner keeps it
  Refuse // another link holds it, or may (the installation's links not known): the save writes nothing
};
// A register the save takes (`before`: its owner as the project stands): written when no one,
// the link itself or load shedding holds it (load shedding's once the user agreed: the page's
// question, SaveMeetsLoadShedding); refused when another listed link holds it (the page's
// rules do not offer it) or an unlisted one may. A `shared` register (a trigger's bit or
// event, which every link of that trigger holds alike) is written also where other links hold
// it: setting it takes nothing from them.
TSaveWrite TakeRegister(const TOwner& before, const TModulesLink* link, bool shared = false);
// A register the save gives up: left while another link holds it once the link is saved
// (`after`); else written when the link held it, or when no one holds it then; left to load
// shedding.
TSaveWrite GiveUpRegister(const TOwner& before, const TOwner& after, const TModulesLink* link);
// A register a clearing of `link` gives up (`owner`: as the project stands, the link still in
// it): written when the link holds it or no one does; left to any other owner, also to a link
// the project does not list while the installation's links are not known.
TSaveWrite ClearRegister(const TOwner& owner, const TModulesLink* link);

// The links that activating load shedding on the meter takes registers from: the one on output
// 1, every one on the meter's first event, and every one on another output of the outputs
// module (the module serves one owner). Each once, in the project's order.
std::vector<TModulesLink*> LinksInWayOfLoadShedding(const TModule& meter);

// Whether saving a link of this trigger entity and action module meets load shedding: its
// trigger is the event load shedding uses, or its action is load shedding's outputs module,
// whichever output. The edited link's own registers are not load shedding's. While the
// installation's links are not known, the values alone decide: it may be load shedding.
bool SaveMeetsLoadShedding(const TModule* trigger, int32_t triggerIndex, const TModule* action);

} // namespace linkowners
