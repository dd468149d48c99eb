// The project container, its sets and their modules as the elements of a project file.
#include "common/AsciiCase.h"
#include "common/FmtException.h"
#include "common/Unicode.h"
#include "field/Module.h"
#include "field/ModuleModels.h"
#include "field/ModuleSet.h"
#include "field/ModuleSets.h"
#include "field/ProjectFile.h"
#include "field/VariableNames.h"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>
#include <vector>

namespace {

// The model number that marks a set item.
constexpr int32_t SetItemModel = 21;
constexpr int32_t LowestAddress = 1;
constexpr int32_t HighestAddress = 247;

bool IsElementNamed(const pugi::xml_node& node, std::string_view name) {
  return node.type() == pugi::node_element && EqualsIgnoringAsciiCase(node.name(), name);
}

std::string_view TextOf(const pugi::xml_node& element) { return element.text().get(); }

// An element with the text; an empty text leaves the element empty.
void AppendElement(pugi::xml_node parent, const std::string& name, std::string_view text = {}) {
  pugi::xml_node element = parent.append_child(name.c_str());
  if (!text.empty()) element.text().set(std::string(text).c_str());
}

// A decimal integer, the blanks around it allowed, or the fallback when the text is anything
// else or out of range.
int32_t ParseXmlInteger(std::string_view text, int32_t fallback) {
  constexpr std::string_view blanks = " \t\r\n";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return fallback;
  text = text.substr(first, text.find_last_not_of(blanks) - first + 1);
  if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
  int32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() ? value : fallback;
}

uint8_t ParseXmlAddress(std::string_view text, std::string_view error) {
  int32_t address = ParseXmlInteger(text, 0);
  if (address < LowestAddress || address > HighestAddress) throw FmtException(error, text);
  return static_cast<uint8_t>(address);
}

// The module's tags in the order of their keys' UTF-16 code units.
std::vector<const TModule::TTags::value_type*> TagsInFileOrder(const TModule::TTags& tags) {
  std::vector<const TModule::TTags::value_type*> ordered;
  ordered.reserve(tags.size());
  for (const auto& tag : tags) ordered.push_back(&tag);
  std::sort(ordered.begin(), ordered.end(), [](auto a, auto b) { return LessInUtf16Order(a->first, b->first); });
  return ordered;
}

// Whether an element's name is the name of a setting or a tag with its blanks written as "_",
// without regard to ASCII case.
bool IsXmlNameOf(std::string_view elementName, std::string_view name) {
  return elementName.size() == name.size() &&
         std::equal(name.begin(), name.end(), elementName.begin(),
                    [](char n, char e) { return AsciiLower(n == ' ' ? '_' : n) == AsciiLower(e); });
}

// Finds the variable or the tag that an element of a module item names, once the module has
// its model: the first variable in list order, else the first tag in key order.
class TModuleElementNames {
public:
  explicit TModuleElementNames(const TModule& module)
      : Module(module), Names(TVariableNames::OfType(module.GetModelType())),
        Tags(TagsInFileOrder(module.GetTags())) {}
  TVariable* FindVariable(std::string_view name) const {
    const std::optional<size_t> position = Names.FindXmlName(name);
    return position ? Module.GetVariables().at(*position).get() : nullptr;
  }
  const std::string* FindTagKey(std::string_view name) const {
    for (const auto* tag : Tags)
      if (IsXmlNameOf(name, tag->first)) return &tag->first;
    return nullptr;
  }

private:
  const TModule& Module;
  const TVariableNames& Names;
  std::vector<const TModule::TTags::value_type*> Tags;
};

// A module costs far more memory than its item takes in the file, so their number is checked
// before any is built.
void CheckModuleCount(const pugi::xml_node& devices) {
  size_t count = 0;
  for (pugi::xml_node item : devices.children())
    if (IsElementNamed(item, "item"))
      for (pugi::xml_node modules : item.children())
        if (IsElementNamed(modules, "ovra_modules"))
          for (pugi::xml_node module : modules.children())
            if (IsElementNamed(module, "item") && ++count > projectfile::MaxModules)
              throw FmtException("The project holds more than %u modules.", projectfile::MaxModules);
}

} // namespace

std::string ToXmlName(std::string_view text) {
  std::string name(text);
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
}

std::string FormatXmlNumber(const TVariable& variable) { return variable.FormatValue("", "", '.'); }

bool ParseXmlNumber(std::string_view text, TVariable& variable) { return variable.ParseValue(text, '.'); }

void TModule::SaveToXml(pugi::xml_node item) const {
  AppendElement(item, "id");
  AppendElement(item, "model", Model ? std::to_string(Model->XmlModel) : std::string());
  for (const auto& variable : Variables)
    if (variable->GetDefinition().Flags & varflag::Export)
      AppendElement(item, ToXmlName(variable->GetName()), FormatXmlNumber(*variable));
  for (const auto* tag : TagsInFileOrder(Tags)) AppendElement(item, ToXmlName(tag->first), tag->second);
}

void TModule::LoadFromXml(pugi::xml_node item) {
  std::optional<TModuleElementNames> names; // once the model is known
  for (pugi::xml_node element : item.children()) {
    if (element.type() != pugi::node_element || IsElementNamed(element, "id")) continue;
    std::string_view text = TextOf(element);
    if (IsElementNamed(element, "model")) {
      const TModuleModel* model = ModuleModels().FindByXmlModel(ParseXmlInteger(text, -1));
      if (!model) throw FmtException("Undefined module model (%s)", text);
      // A model after another builds the module anew: SetModel keeps tags that its model
      // does not have, which the file would then save for a model that cannot read them back.
      Tags.clear();
      SetModel(model, false);
      names.emplace(*this);
    } else if (!names) {
      continue; // a setting or a tag before the model has nothing to go into
    } else if (TVariable* variable = names->FindVariable(element.name())) {
      // The file holds only values that were valid when it was written.
      if (ParseXmlNumber(text, *variable)) variable->SetValid(true);
    } else if (const std::string* key = names->FindTagKey(element.name())) {
      SetTag(*key, std::string(text));
    }
  }
  // Every module of a set must have a model.
  if (!Model) throw FmtException("Undefined module model (%s)", "");
}

void TModuleSet::SaveToXml(pugi::xml_node item, const TProjectAddressing& addressing) const {
  TReadLock guard(Lock);
  AppendElement(item, "d_id");
  AppendElement(item, "model", std::to_string(SetItemModel));
  // A stand-in is not the project's: the element stays, empty (see TModuleSets::LoadFromXml).
  AppendElement(item, "name", IsNameKnown() ? std::string_view(Name) : std::string_view());
  AppendElement(item, "advanced_addr", addressing.AdvancedAddressing ? "1" : "0");
  AppendElement(item, "modbus_addr", std::to_string(GetAddress()));
  AppendElement(item, "modbus_pos");
  AppendElement(item, "interface_addr", std::to_string(addressing.InterfaceAddress));
  pugi::xml_node modules = item.append_child("ovra_modules");
  for (const auto& module : Modules) module->SaveToXml(modules.append_child("item"));
  AppendElement(item, "lnk_gtw");
  AppendElement(item, "lnk_load");
  AppendElement(item, "lnk_groups");
  AppendElement(item, "state", "1");
  AppendElement(item, "lnk_conc");
  // What the set's modules offer: -1 nothing, 0 counters or measures, 1 states or commands,
  // 2 both.
  constexpr uint32_t anyBit = 0xFFFF;
  int hasStatesOrCommands = HasCapability(capability::States, anyBit) || HasCapability(capability::Commands, anyBit);
  int hasCountersOrMeasures = HasCapability(capability::Counters, anyBit) || HasCapability(capability::Measures, anyBit);
  AppendElement(item, "d_type", std::to_string(2 * hasStatesOrCommands + hasCountersOrMeasures - 1));
  AppendElement(item, "supply");
}

bool TModuleSet::LoadFromXml(pugi::xml_node item, TProjectAddressing& addressing) {
  TProjectAddressing read = addressing;
  for (pugi::xml_node element : item.children()) {
    std::string_view text = TextOf(element);
    if (IsElementNamed(element, "model")) {
      if (ParseXmlInteger(text, -1) != SetItemModel) return false;
    } else if (IsElementNamed(element, "name")) {
      SetName(text);
    } else if (IsElementNamed(element, "advanced_addr")) {
      read.AdvancedAddressing = ParseXmlInteger(text, 0) != 0;
    } else if (IsElementNamed(element, "modbus_addr")) {
      SetAddress(ParseXmlAddress(text, "Invalid set Modbus address (%s)"));
    } else if (IsElementNamed(element, "interface_addr")) {
      read.InterfaceAddress = ParseXmlAddress(text, "Invalid interface Modbus address (%s)");
    } else if (IsElementNamed(element, "ovra_modules")) {
      for (pugi::xml_node moduleItem : element.children()) {
        if (!IsElementNamed(moduleItem, "item")) continue;
        auto module = std::make_unique<TModule>();
        module->LoadFromXml(moduleItem);
        AddModule(std::move(module));
      }
    }
  }
  addressing = read;
  return true;
}

void TModuleSets::SaveToXml(pugi::xml_document& document) {
  pugi::xml_node devices = document.append_child("devices");
  const TProjectAddressing addressing{InterfaceAddress.load(), AdvancedAddressing};
  {
    TReadLock guard(Lock);
    for (const auto& set : Sets) set->SaveToXml(devices.append_child("item"), addressing);
  }
  Modified = false;
}

void TModuleSets::LoadFromXml(const pugi::xml_document& document) {
  CheckStructureMayChange();
  // Reading adds the modules to sets of their own with TModuleSet::AddModule, which marks
  // this project modified; a load that fails must leave even that as it was.
  const bool wasModified = Modified;
  TProjectAddressing addressing{InterfaceAddress.load(), AdvancedAddressing};
  TSets read;
  try {
    pugi::xml_node devices;
    for (pugi::xml_node node : document.children())
      if (node.type() == pugi::node_element && std::string_view(node.name()) == "devices") {
        devices = node;
        break;
      }
    if (!devices) throw FmtException("<devices> node not found");
    CheckModuleCount(devices);
    for (pugi::xml_node item : devices.children()) {
      if (!IsElementNamed(item, "item")) continue;
      auto set = std::make_unique<TModuleSet>();
      if (set->LoadFromXml(item, addressing)) read.push_back(std::move(set));
    }
  } catch (...) {
    Modified = wasModified;
    throw;
  }
  {
    TWriteLock guard(Lock);
    DeleteAllSets();
    Sets = std::move(read);
  }
  // An item without a name, or with an empty one, holds no name of the set: the set shows the
  // stand-in the import would give it, and the field's own name is kept when it is written.
  {
    TReadLock guard(Lock);
    for (const auto& set : Sets)
      if (!set->IsNameKnown()) set->SetStandInName(DefaultSetName(set->GetAddress()));
  }
  InterfaceAddress.store(addressing.InterfaceAddress);
  AdvancedAddressing = addressing.AdvancedAddressing;
  Modified = false;
  LoadedFromFile = true;
  MayHoldFieldLinks = true;
}
