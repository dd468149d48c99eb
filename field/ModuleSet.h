#pragma once
// One group of modules behind the communication interface, reached at one Modbus address. The
// set owns its modules and guards its module list with a lock of its own; it carries a queue
// of requests for the variables loop.
//
// The module list changes only on the main thread under the set's write lock and is read under
// its read lock; the variables loop reads it without a lock, so no module is added or deleted
// while the loop runs.
#include "field/RecursiveLock.h"
#include "field/RequestQueue.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pugi {
class xml_node;
}

class TModule;
class TModuleModel;
class TVariable;

// The project's values that every set item of a project file repeats.
struct TProjectAddressing {
  uint8_t InterfaceAddress;
  bool AdvancedAddressing;
};

class TModuleSet {
public:
  using TModules = std::vector<std::unique_ptr<TModule>>;

  // The longest name, counted in UTF-16 units as the field devices store it.
  static constexpr size_t MaxNameLength = 16;

  // Empty name, address 1.
  TModuleSet();
  // Copies of the source's modules, with an empty name and address 1; the page gives the copy
  // its own.
  TModuleSet(const TModuleSet& source);
  ~TModuleSet();
  TModuleSet& operator=(const TModuleSet&) = delete;

  const std::string& GetName() const { return Name; }
  // Keeps at most MaxNameLength units of the name, never half of a character. The name is the
  // project's own: read from the field, loaded from a project file or given by the user. An
  // empty name is not one the project holds (IsNameKnown stays false).
  void SetName(std::string_view name);
  // A name that stands in for one the project does not hold (the "Group N" of the import, or
  // of a project file whose item has an empty name): shown like any other, written only where
  // the field keeps no name for the set, never over the field's own.
  void SetStandInName(std::string_view name);
  // The name is the project's own (SetName), not a stand-in nor the empty name of a new set.
  bool IsNameKnown() const { return NameKnown; }
  // A stand-in that was written where the field kept no name: the field keeps it now, so it is
  // the project's own. The name itself is left as it is.
  void MarkNameKnown() { NameKnown = !Name.empty(); }
  // 1 to 247 in a valid project.
  uint8_t GetAddress() const { return Address.load(); }
  void SetAddress(uint8_t address) { Address.store(address); }
  // The project container's interface address.
  uint8_t GetInterfaceAddress() const;

  // Takes ownership, makes this set the module's owner, sets the project's modified flag;
  // refused with an error while the variables loop runs.
  TModule* AddModule(std::unique_ptr<TModule> module);
  // Gives the project's freeing notice, then destroys the module of this set with the links
  // that name it (no notice for a module not in the set), and sets the project's
  // modified flag (also for a module that is not in this set, which is left alone). Refused
  // with an error while the variables loop runs.
  void DeleteModule(TModule* module);
  // Read under GetLock().
  const TModules& GetModules() const { return Modules; }
  TRecursiveLock& GetLock() const { return Lock; }

  // Finders, under the read lock: the first match in list order, null when none.
  TModule* FindModuleByModel(const TModuleModel* model) const;
  // By the catalogue's first model of the type; a module of another model of that type is not
  // found.
  TModule* FindModuleByType(int32_t modelType) const;
  TModule* FindModuleById(uint64_t id) const;
  TVariable* FindVariable(std::string_view name) const;

  // Whether some module's capability word (0 to 4) has a bit of the mask.
  bool HasCapability(int index, uint32_t mask) const;
  bool HasLinks() const;
  // The worst communication status of the modules (commstate); None for an empty set.
  int32_t GetCommStatus() const;
  // Whether some module's diagnostic LED is on, as the last request that reached it left it.
  bool HasLedOn() const;

  // Requests for the variables loop: to every module of the set (ecrLed...), or to the set's
  // own queue, which marks the set's request result pending.
  void QueueRequest(TExtCommRequest request, bool toModules);
  std::optional<TExtCommRequest> TakeRequest() { return Requests.Pop(); }
  // The outcome of the set's last own request: commstate None pending, Succeeded or Failed.
  int32_t GetRequestResult() const { return RequestResult.load(std::memory_order_acquire); }
  void SetRequestResult(int32_t result) { RequestResult.store(result, std::memory_order_release); }
  // Has the variables loop write the set's name as group name and waits for it; false at once,
  // with the request result Failed, when no loop runs, and false with Failed when the loop has
  // not served it within TModuleSets::LoopWaitBoundMs.
  bool WriteGroupName();

  // The set's item of a project file (field/ProjectFile.h), written into an empty element.
  void SaveToXml(pugi::xml_node item, const TProjectAddressing& addressing) const;
  // Reads an item into this new set, its modules included; the addressing values the item
  // carries go to `addressing`. False, changing `addressing` in nothing, for an item that says
  // it holds something else than a module set; the caller drops the set. Throws FmtException
  // for an address out of range or a module that cannot be read.
  bool LoadFromXml(pugi::xml_node item, TProjectAddressing& addressing);

private:
  std::string Name;
  bool NameKnown = false;
  std::atomic<uint8_t> Address{1};
  TRequestQueue Requests;
  std::atomic<int32_t> RequestResult{0};
  TModules Modules;
  mutable TRecursiveLock Lock;
};

// The difference of the modules' model types, to sort a list by type.
int CompareModulesByType(const TModule& a, const TModule& b);

// At most MaxNameLength UTF-16 units of a name, never half of a character.
std::string CutSetName(std::string_view name);
