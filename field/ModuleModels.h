#pragma once
// The model catalogue: every device model the program knows (interfaces, displays, modules,
// adapters), one per line of the catalogue text of the resource library, completed at start-up
// with the newest firmware of each part found in the firmware packages. It is filled on the
// main thread before any worker thread starts and only read afterwards, from every thread,
// without a lock; modules, field structures and pages keep pointers to its models for the
// whole run.
#include "common/ProcessWide.h"
#include "field/ModelTypes.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TModuleModel {
public:
  // One firmware of one part of a model: a minimum from the catalogue line (no package), or
  // the newest one a package offers.
  struct TFirmware {
    uint8_t PartId = 0;    // 17: the own processor of an interface or a display
    uint32_t Version = 0;  // major << 16 | minor << 8 | build
    std::string PackagePath;
    std::string EntryName; // the firmware file inside the package
    int32_t Size = 0;      // bytes of the firmware file
    bool operator==(const TFirmware&) const = default;
  };

  // Size given to a firmware whose entry information cannot be read.
  static constexpr int32_t UnknownFirmwareSize = 200000;

  // From the fields of a catalogue line: type, model number, name, object code (hexadecimal),
  // selectable, then minimum firmware entries "part:major.minor.build" (part hexadecimal).
  // Numbers that do not convert become 0; a minimum entry that does not convert is left out.
  explicit TModuleModel(std::span<const std::string_view> fields);
  explicit TModuleModel(std::string_view line);

  int32_t Type = 0;
  int32_t XmlModel = 0;   // model number of the project files
  std::string Name;       // the catalogue's own name, never shown
  int32_t ObjectCode = 0;
  int32_t Selectable = 0; // negative: not offered when the user adds a module by hand
  const TModelCapabilities* Capabilities = nullptr;
  uint32_t FeatureFlags = 0;
  std::vector<TFirmware> PackageFirmware; // one per part, filled only while the packages are read
  std::vector<TFirmware> MinimumFirmware;

  // The translated name ("Model names", key "0x%04X" of the object code), in the variant of
  // the maker number when the translation has one ("|" separates up to three); "Device 0x…"
  // when there is no name.
  std::string GetDisplayName() const;
  // Capability word i (0 to 4, see capability::); 0 when the type has none.
  uint32_t GetCapability(int i) const;
  uint32_t GetFeatureFlags() const;
  // The entries one device of the model takes in a field structure.
  int GetChannelCount() const;
  // Whether the model is the adapter and serves that object code (0: any it serves).
  bool IsAdapterFor(int32_t objectCode) const;
  // Whether the model is reached only through the adapter of that object code (0: any).
  bool NeedsAdapter(int32_t adapterObjectCode) const;

  // Records a firmware of a package unless one of a higher version of that part is recorded;
  // an equal version replaces it, so of equal packages the one read last wins.
  void AddPackageFirmware(uint8_t partId, uint32_t version, const std::string& packagePath,
                          const std::string& entryName, int32_t size);
  // Null when no package holds firmware for that part.
  const TFirmware* FindPackageFirmware(uint8_t partId) const;
  // 1 when a package firmware of the part exists and the version is the same or newer, 0 when
  // it is older, -1 when no package holds firmware for the part.
  int CheckPackageFirmware(uint8_t partId, uint32_t version) const;
  // False only when the model names a minimum for the part and the version is below it.
  bool CheckMinimumFirmware(uint8_t partId, uint32_t version) const;
};

class TModuleModels {
public:
  TModuleModels() = default;
  TModuleModels(const TModuleModels&) = delete;
  TModuleModels& operator=(const TModuleModels&) = delete;

  // Appends one model per line after the header line (lines end at CR, LF or CR LF; runs of
  // ";" separate fields). Lines of fewer than five fields are skipped.
  void LoadFromText(std::string_view text);
  // Reads every package of the folder (see ListFwzPackages) into the models' package
  // firmware; a package that cannot be used is skipped.
  void LoadFirmwarePackages(const std::string& folder);
  // Reads one package; throws FmtException when the package cannot be used: it cannot be
  // opened or its index read, it has no "FWZ" or "HW" element, or its object code is not a
  // model's. Firmware entries without part, version or archive entry are left out.
  void ReadFirmwarePackage(const std::string& path);

  int Count() const { return static_cast<int>(Models.size()); }
  // 0 <= index < Count().
  const TModuleModel* GetModel(int index) const { return Models.at(static_cast<size_t>(index)).get(); }
  // The first model that matches, or null.
  const TModuleModel* FindByType(int32_t type) const;
  const TModuleModel* FindByXmlModel(int32_t xmlModel) const;
  const TModuleModel* FindByObjectCode(int32_t objectCode) const;

private:
  std::vector<std::unique_ptr<TModuleModel>> Models;

  template <class Match>
  TModuleModel* FindFirst(Match match) const;
};

// "major.minor.build" of a packed version (0x010203 gives "1.2.3").
std::string FormatFirmwareVersion(uint32_t version);

// Whether the catalogue models of two object codes offer a function in common; false when
// either is not in the catalogue.
bool AreModelsCompatible(int32_t objectCodeA, int32_t objectCodeB);

// The process-wide catalogue, installed by the program entry (tests install their own).
inline TModuleModels& ModuleModels() { return TProcessWide<TModuleModels>::Get(); }
