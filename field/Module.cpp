/*
 * A module holds its catalogue model, the variables built from that model type's table, and its
 * tags. SetModel rebuilds all of these, and the copy constructor reuses SetModel and then takes
 * values by name. Variables are found by name through the type's TVariableNames index, whose
 * positions match the order of the table. Queued requests wake the variables loop only when the
 * module sets are installed.
 */
#include "field/Module.h"

#include "common/TextFormat.h"
#include "field/ModuleModels.h"
#include "field/ModuleSet.h"
#include "field/ModuleSets.h"
#include "shellcore/UiTextHandler.h"

// Prints each 16-bit quarter of the id, the highest first, as four uppercase hex digits. For
// example, 0x0001000200030004 gives "0001-0002-0003-0004".
std::string FormatModuleId(uint64_t id) {
  return FormatText("%04hX-%04hX-%04hX-%04hX", static_cast<uint16_t>(id >> 48), static_cast<uint16_t>(id >> 32),
                    static_cast<uint16_t>(id >> 16), static_cast<uint16_t>(id));
}

std::string GetModuleIdText(const TModule& module) { return FormatModuleId(module.Id); }

TModule::TModule() = default;

// The module is rebuilt from the source's model without type defaults. Only variables and tags
// that the rebuilt module has take the source's values; tags missing in the source become empty.
TModule::TModule(const TModule& source) : Name(source.Name) {
  SetModel(source.Model, false);
  for (auto& variable : Variables)
    if (const TVariable* original = source.FindVariable(variable->GetName())) variable->AssignValue(*original);
  for (auto& [key, text] : Tags) text = source.GetTag(key);
}

TModule::~TModule() = default;

void TModule::SetModel(const TModuleModel* model, bool applyDefaults) {
  // The structure check runs before the model or any variable changes.
  if (Set) ModuleSets().CheckStructureMayChange();
  Model = model;
  Capabilities = model ? GetModelCapabilities(model->Type) : nullptr;
  Variables.clear();
  VariableNames = model ? &TVariableNames::OfType(model->Type) : nullptr;
  if (!model) return;

  std::span<const TVariableDefinition> rows = GetVariableDefinitions(model->Type);
  Variables.reserve(rows.size());
  for (const TVariableDefinition& row : rows)
    Variables.push_back(std::make_unique<TVariable>(row, this, static_cast<int32_t>(Variables.size())));
  for (auto& variable : Variables)
    if (const char* factorName = variable->GetDefinition().FactorName) variable->SetFactor(FindVariable(factorName));

  if (applyDefaults) ApplyTypeDefaults();
  // insert_or_assign replaces the text of any tag that is already present.
  for (const TTagDefinition& tag : GetTagDefinitions(model->Type))
    Tags.insert_or_assign(tag.Key, UiTextHandler().GetText("Modules", tag.TextKey, tag.DefaultText));
}

void TModule::QueueRequest(TExtCommRequest request) {
  Requests.Push(request);
  if (TProcessWide<TModuleSets>::Installed()) ModuleSets().WakeVariablesLoop();
}

int32_t TModule::GetModelType() const { return Model ? Model->Type : 0; }

// Gives 0 when the module has no capability row or the word index is out of range.
uint32_t TModule::GetCapability(int index) const {
  return Capabilities && index >= 0 && index < capability::WordCount ? Capabilities->Words[index] : 0;
}

uint32_t TModule::GetFeatureFlags() const { return Model ? Model->GetFeatureFlags() : 0; }

std::string TModule::GetDisplayName() const {
  // A module with no name and no model gets an empty name.
  if (!Name.empty() || !Model) return Name;
  return Model->GetDisplayName();
}

uint8_t TModule::GetSetAddress() const { return Set ? Set->GetAddress() : 0; }

int32_t TModule::GetObjectCode() const { return Model ? Model->ObjectCode : 0; }

TVariable* TModule::FindVariable(std::string_view name) const {
  // Gives null when the module has no model or the name is unknown.
  const std::optional<size_t> position = VariableNames ? VariableNames->Find(name) : std::nullopt;
  return position ? Variables[*position].get() : nullptr;
}

const std::string& TModule::GetTag(std::string_view key) const {
  // A static empty string lets a reference be returned for missing keys.
  static const std::string none;
  auto it = Tags.find(key);
  return it == Tags.end() ? none : it->second;
}

void TModule::SetTag(std::string_view key, std::string text) { Tags.insert_or_assign(std::string(key), std::move(text)); }

uint32_t TModule::GetSettingValue(std::string_view name, uint32_t mask) const {
  const TVariable* variable = FindVariable(name);
  // A missing variable reads as 0.
  return variable ? variable->GetUnsigned(mask) : 0;
}
