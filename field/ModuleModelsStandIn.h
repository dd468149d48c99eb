/*
 * Holds a model catalogue in one process-wide TModuleModels. Each line after the first becomes a
 * TModuleModel whose first five ";"-separated fields are converted with std::stoi, and each lookup
 * scans the models in order and returns the first that matches.
 */
#pragma once
// TEMPORARY stand-in for the catalogue until field/ModuleModels.h lands on main; deleted then.
// Only what the project model and its tests use, with the catalogue's interface.
#include "common/ProcessWide.h"
#include "common/TextFormat.h"
#include "common/TextRoutines.h"
#include "field/ModelTypes.h"
#include "shell/GlobalRecords.h"
#include "shell/UiTextHandler.h"

#include <memory>
#include <string>
#include <vector>

class TModuleModel {
public:
  explicit TModuleModel(const std::string& line) {
    std::string type, xml, code, selectable;
    SplitText(line, ';', type, xml, Name, code, selectable);
    // std::stoi throws std::invalid_argument or std::out_of_range when a field is not a number,
    // and that stops LoadFromText with the exception.
    Type = std::stoi(type);
    XmlModel = std::stoi(xml);
    ObjectCode = std::stoi(code, nullptr, 16);
    // An empty selectable field gives 0.
    Selectable = selectable.empty() ? 0 : std::stoi(selectable);
    Capabilities = GetModelCapabilities(Type);
    FeatureFlags = GetModelFeatureFlags(Type);
  }
  std::string GetDisplayName() const {
    std::string key = FormatText("0x%04X", ObjectCode);
    // The whole translated text is the name, with no maker variants; an empty text gives "Device
    // 0x…".
    std::string text = UiTextHandler().GetText("Model names", key, "");
    return text.empty() ? "Device " + key : text;
  }
  uint32_t GetCapability(int i) const { return Capabilities && i >= 0 && i < 5 ? Capabilities->Words[i] : 0; }
  uint32_t GetFeatureFlags() const { return FeatureFlags ? FeatureFlags : GetModelFeatureFlags(Type); }

  int32_t Type = 0;
  int32_t XmlModel = 0;
  std::string Name;
  int32_t ObjectCode = 0;
  int32_t Selectable = 0;
  const TModelCapabilities* Capabilities = nullptr;
  uint32_t FeatureFlags = 0;
};

class TModuleModels {
public:
  void LoadFromText(const std::string& text) {
    size_t pos = text.find('\n');
    // Lines start after the first "\n", so the header is skipped and text without "\n" gives no
    // models; the loop stops at a final "\n", and empty lines are skipped.
    while (pos != std::string::npos && pos + 1 < text.size()) {
      size_t end = text.find('\n', pos + 1);
      std::string line = text.substr(pos + 1, end == std::string::npos ? std::string::npos : end - pos - 1);
      if (!line.empty()) Models.push_back(std::make_unique<TModuleModel>(line));
      pos = end;
    }
  }
  int GetCount() const { return static_cast<int>(Models.size()); }
  const TModuleModel* GetModel(int i) const { return Models[i].get(); }
  const TModuleModel* FindByType(int32_t type) const {
    for (auto& m : Models) if (m->Type == type) return m.get();
    return nullptr;
  }
  const TModuleModel* FindByObjectCode(int32_t code) const {
    for (auto& m : Models) if (m->ObjectCode == code) return m.get();
    return nullptr;
  }

private:
  std::vector<std::unique_ptr<TModuleModel>> Models;
};

inline TModuleModels& ModuleModels() { return TProcessWide<TModuleModels>::Get(); }
