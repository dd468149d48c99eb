#pragma once
// Which modules and which of their entities a new or edited link may use: a module's capacity
// for links, the entities that other links hold already, and the entities each model type
// offers on the trigger and on the action side.
#include "field/ModulesLink.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class TModule;
class TVariable;

// The link being edited is `working` (a new one not yet in the project, or the project's own):
// its own modules and trigger entity always stay available to it.
//
// A trigger module takes as many alarm links as its type allows (3 for an inputs module, 10 for
// a meter, 1 otherwise); asked for `exclusive`, one that already drives an automation takes no
// other.
bool IsTriggerAvailable(const TModule& module, const TModulesLink* working, bool exclusive);
// Whether no other link uses the entity as its trigger (with `exclusive`, no other link that
// drives an automation).
bool IsTriggerEntityFree(const TModule& module, int32_t index, const TModulesLink* working, bool exclusive);
// An action module serves one automation.
bool IsActionAvailable(const TModule& module, const TModulesLink* working);

// One entry of a module's entity list.
struct TLinkEntity {
  // The text: the module's tag under TagKey, or the text of section "Link config" under Key
  // with the English default.
  std::string TagKey;
  std::string Key;
  std::string English;
  int32_t Index = 0;
  // The register of the entity's variable; 0 for a command.
  uint16_t Register = 0;
  // False when the module lacks the entity's variable: the entry cannot be chosen.
  bool Available = true;

  // What the page's list keeps for the entry: the register above the index.
  uint32_t Value() const { return static_cast<uint32_t>(Register) << 16 | static_cast<uint16_t>(Index); }
};

// The entities of a module in list order; on the trigger side only those free for the link, on
// the action side those whose map positions another link holds not available.
std::vector<TLinkEntity> LinkEntities(const TModule& module, bool triggerSide, const TModulesLink* working);
// The entry of the module's list on that side for the entity at the index, whether or not the
// list offers it to a link now; none when the list has no such entry (a meter's event after the
// first, a contact past "Contacts", an index the type does not have).
std::optional<TLinkEntity> FindLinkEntity(const TModule& module, bool triggerSide, int32_t index);
// The module's state variable (a discrete input) at the register: what a trigger address
// names; none when the module has no such variable.
const TVariable* TriggerVariableAt(const TModule& module, uint16_t address);

// The number of contacts of a contacts module, as its "Contacts" holds it, kept to 0..4.
int32_t ContactCount(const TModule& module);
