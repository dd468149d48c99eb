#pragma once
// One module of a module set: a device of a catalogue model with its id code, the name the
// user gave it, its variables built from the model type's table, the user's texts for its
// tags, the links it takes part in and a queue of requests for the variables loop.
//
// Modules are built and changed on the main thread. The variables loop reads and writes the
// variables, the communication status, the LED state and the request queue from its thread,
// and the pages set view masks while it runs; those fields are atomics or locked.
#include "field/ModelTypes.h"
#include "field/RequestQueue.h"
#include "field/Variable.h"
#include "field/VariableNames.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pugi {
class xml_node;
}

class TModuleModel;
class TModuleSet;
class TModuleSets;
struct TModulesLink;

// The id's four 16-bit words, most significant first, as upper-case hexadecimal:
// "0123-4567-89AB-CDEF".
std::string FormatModuleId(uint64_t id);

// The module's id as FormatModuleId writes it; the pages show it in each module's list item.
std::string GetModuleIdText(const TModule& module);

class TModule {
public:
  using TVariables = std::vector<std::unique_ptr<TVariable>>;
  using TTags = std::map<std::string, std::string, std::less<>>;

  // No model, no variables.
  TModule();
  // Name, model, the values of the variables the copy shares with the source and the tag
  // texts; not the id, the set, the links, the queued requests or the loop's state.
  TModule(const TModule& source);
  ~TModule();
  TModule& operator=(const TModule&) = delete;

  // Builds the variables of the model's type (their values are lost), binds their factors,
  // gives the settings their type defaults when asked, and resets the type's tags to their
  // translated default texts. A null model leaves the module without variables. Refused with
  // an error for a module of a set while the variables loop runs.
  void SetModel(const TModuleModel* model, bool applyDefaults);
  // Gives the settings of the module's type their default values, valid.
  void ApplyTypeDefaults();
  const TModuleModel* GetModel() const { return Model; }
  // The model's type; 0 without a model.
  int32_t GetModelType() const;
  // Capability word 0 to 4 of the model's type; 0 without a model or for another index.
  uint32_t GetCapability(int index) const;
  // The model type's feature flags; 0 without a model.
  uint32_t GetFeatureFlags() const;
  // The owner set; null until a set adds the module.
  TModuleSet* GetSet() const { return Set; }

  // The name, or the model's display name when the name is empty.
  std::string GetDisplayName() const;
  // The owner set's address; 0 outside a set.
  uint8_t GetSetAddress() const;
  // The model's object code; 0 without a model.
  int32_t GetObjectCode() const;

  TVariable* FindVariable(std::string_view name) const;
  // In the order of the type's table; a variable's index is its position here.
  const TVariables& GetVariables() const { return Variables; }

  // The text of a tag, empty when the module has none under that key.
  const std::string& GetTag(std::string_view key) const;
  void SetTag(std::string_view key, std::string text);
  const TTags& GetTags() const { return Tags; }

  // The module's item of a project file (field/ProjectFile.h), written into an empty element:
  // its model, its exported settings and its tags.
  void SaveToXml(pugi::xml_node item) const;
  // Reads an item into this new module: the model, then the settings and tags that follow it;
  // a setting read from a number is valid. Throws FmtException when the item names no model
  // of the catalogue.
  void LoadFromXml(pugi::xml_node item);

  // Whether a setting takes effect given the module's other settings.
  bool IsSettingRelevant(const TVariable& variable) const;
  // The range of a measure's chart and threshold by its variable name; false, leaving the
  // outputs alone, when none is known.
  bool GetMeasureRange(std::string_view name, double& minimum, double& maximum) const;

  // Links: every link in which the module is trigger or action, in the order they were added
  // (a link of the module with itself twice). The project container owns them and changes
  // these lists under its write lock.
  const std::vector<TModulesLink*>& GetLinks() const { return Links; }
  // Removes the first occurrence; nothing when the link is not listed.
  void RemoveLink(const TModulesLink* link);
  // Empties the list; the links themselves stay.
  void ClearLinks() { Links.clear(); }
  // Whether this module can be the trigger of a link whose action is the given module, or of
  // any link when none is given; `editing`: the link configuration page asks.
  bool CanBeTrigger(const TModule* action, bool editing) const;
  // Whether this module can be the action side of a link whose trigger is the given module,
  // or of any link when none is given.
  bool CanBeAction(const TModule* trigger, bool editing) const;

  // The variables loop.
  // Wakes the program's variables loop, which serves the request.
  void QueueRequest(TExtCommRequest request);
  // Writes what the project knows of the module's exported settings that take effect, one by
  // one, on the given thread (the export-to-field job's; TVariable::Export): a setting not
  // known is left as the device holds it. True when every write succeeded. A failed write does not stop
  // the others; the first one's result goes to `firstError` when given.
  bool ExportVariables(TCommThread& thread, TCommResult* firstError = nullptr);
  // The oldest queued request, taken out of the queue.
  std::optional<TExtCommRequest> TakeRequest() { return Requests.Pop(); }
  // commstate values: nothing exchanged yet, the last exchange succeeded or failed.
  int32_t GetCommStatus() const { return CommStatus.load(); }
  void SetCommStatus(int32_t status) { CommStatus.store(status); }
  // The view bits of the pages that show the module: its variables of these bits are polled
  // at their fast period.
  uint32_t GetViewMask() const { return ViewMask.load(); }
  void SetViewMask(uint32_t mask) { ViewMask.store(mask); }
  // The diagnostic LED was last switched on.
  bool GetLedState() const { return LedState.load(); }
  void SetLedState(bool on) { LedState.store(on); }

  // Main thread only.
  std::string Name;              // empty: the model's display name is shown
  uint64_t Id = 0;               // the id code read from the field
  uint8_t ConfigurationCode = 0; // the configuration-switch code of the field structure
  uint8_t RotaryAddress = 0;     // the address on the rotary switch; 0 when none

private:
  friend class TModuleSet;  // makes itself the owner
  friend class TModuleSets; // lists the links it adds

  // The integer value of a variable of the module under a mask; 0 when the module lacks it.
  uint32_t GetSettingValue(std::string_view name, uint32_t mask) const;
  bool HasValidMapPosition() const;

  const TModuleModel* Model = nullptr;
  const TModelCapabilities* Capabilities = nullptr;
  TModuleSet* Set = nullptr;
  std::atomic<int32_t> CommStatus{commstate::None};
  std::atomic<uint32_t> ViewMask{0};
  std::atomic<bool> LedState{false};
  TVariables Variables;
  // The model type's names of the variables; null without a model.
  const TVariableNames* VariableNames = nullptr;
  TTags Tags;
  std::vector<TModulesLink*> Links;
  TRequestQueue Requests;
};
