/*
 * Turns the catalogue text into one TModuleModel per line and adds, from each firmware package,
 * the newest firmware per part to the model whose object code the package names. LoadFromText runs
 * first, so that ReadFirmwarePackage can find the models; LoadFirmwarePackages then runs
 * ReadFirmwarePackage once per package. The lookups return the first model that matches, in
 * catalogue order. A model's capabilities and feature flags are taken from its type when it is
 * built.
 */
#include "field/ModuleModels.h"

#include "common/FmtException.h"
#include "common/FwzPackage.h"
#include "common/TextFormat.h"
#include "common/TextRoutines.h"
#include "shellcore/GlobalRecords.h"
#include "shellcore/UiTextHandler.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace {

// The five fields are type, model number, name, object code and selectable; any field after them
// is a minimum firmware entry.
constexpr size_t RequiredFields = 5;
// Only the meter of this type takes three entries in a field structure; every other type takes
// one.
constexpr int32_t MultiChannelMeterType = 49;
constexpr int MultiChannelCount = 3;
// The translated name holds at most this many "|"-separated variants, one per maker number.
constexpr int MaxNameVariants = 3;

// Fields of a catalogue line: a run of ";" is one separator, so no field is empty.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  while (!line.empty()) {
    size_t end = line.find(';');
    // A ";" at the front gives no field and is only dropped: "a;;b;" gives "a", "b", and the
    // trailing ";" leaves an empty rest that ends the loop.
    if (end != 0)
      fields.push_back(line.substr(0, end));
    line = end == std::string_view::npos ? std::string_view() : line.substr(end + 1);
  }
  return fields;
}

// Lines end at CR, LF or CR LF.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    // A CR LF pair counts as one break, so "x\r\ny\rz" gives "x", "y", "z". "x\n\ny" gives an
    // empty line, which LoadFromText skips because it has no fields.
    size_t end = text.find_first_of("\r\n");
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos)
      break;
    size_t next = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    text.remove_prefix(next);
  }
  return lines;
}

// The whole field as a number; 0 when it is not one (the catalogue is converted leniently).
template <class T>
T NumberOrZero(std::string_view field, int base) {
  T value{};
  const char* end = field.data() + field.size();
  // from_chars accepts no sign on unsigned types, no "0x" prefix and no blanks, and fails on
  // overflow, so "0x12", " 5" and "99999999999" all give 0.
  auto [stop, error] = std::from_chars(field.data(), end, value, base);
  return error == std::errc() && stop == end ? value : T{};
}

// "%x:%u.%u.%u" of a minimum firmware entry, each number cut to 8 bits.
bool ParseMinimumFirmware(std::string_view field, TModuleModel::TFirmware& firmware) {
  uint32_t part = 0, major = 0, minor = 0, build = 0;
  if (!(ScanUnsigned(field, 16, 0, part) && ScanLiteral(field, ':') && ScanUnsigned(field, 10, 0, major) &&
        ScanLiteral(field, '.') && ScanUnsigned(field, 10, 0, minor) && ScanLiteral(field, '.') &&
        ScanUnsigned(field, 10, 0, build)))
    return false;
  // Each number keeps only its low 8 bits: "11:2.10.3" gives part 0x11 and version 0x020A03, and a
  // major of 300 becomes 44.
  firmware.PartId = static_cast<uint8_t>(part);
  firmware.Version = (major & 0xFF) << 16 | (minor & 0xFF) << 8 | (build & 0xFF);
  return true;
}

} // namespace

TModuleModel::TModuleModel(std::span<const std::string_view> fields) {
  // A field past the end reads as empty, so it converts to 0 or an empty name.
  auto field = [&](size_t i) { return i < fields.size() ? fields[i] : std::string_view(); };
  Type = NumberOrZero<int32_t>(field(0), 10);
  XmlModel = NumberOrZero<int32_t>(field(1), 10);
  Name = field(2);
  // Read as unsigned hexadecimal, then cast, so "FFFF" gives 65535.
  ObjectCode = static_cast<int32_t>(NumberOrZero<uint32_t>(field(3), 16));
  Selectable = NumberOrZero<int32_t>(field(4), 10);
  // Entries that do not parse are dropped, and the rest keep their order; CheckMinimumFirmware
  // uses the first one of a part.
  for (size_t i = RequiredFields; i < fields.size(); ++i) {
    TFirmware firmware;
    if (ParseMinimumFirmware(fields[i], firmware))
      MinimumFirmware.push_back(firmware);
  }
  Capabilities = GetModelCapabilities(Type);
  FeatureFlags = GetModelFeatureFlags(Type);
}

TModuleModel::TModuleModel(std::string_view line) : TModuleModel(SplitFields(line)) {}

std::string TModuleModel::GetDisplayName() const {
  std::string key = FormatText("0x%04X", static_cast<uint32_t>(ObjectCode));
  std::string variants[MaxNameVariants];
  int count = SplitText(UiTextHandler().GetText("Model names", key, ""), '|', variants[0], variants[1], variants[2]);
  int32_t vendor = global::Config().VendorNumber;
  // A maker number that is negative or not below the count falls back to variant 0. With "A|B" and
  // maker 1 the name is "B", and with maker 2 it is "A". With "A||C" and maker 1 the name is
  // "Device 0x…", not "A".
  const std::string& name = vendor >= 0 && vendor < count ? variants[vendor] : variants[0];
  return name.empty() ? "Device " + key : name;
}

uint32_t TModuleModel::GetCapability(int i) const {
  return Capabilities && i >= 0 && i < capability::WordCount ? Capabilities->Words[i] : 0;
}

// A stored value of 0 is looked up again from the type on each call.
uint32_t TModuleModel::GetFeatureFlags() const { return FeatureFlags ? FeatureFlags : GetModelFeatureFlags(Type); }

int TModuleModel::GetChannelCount() const { return Type == MultiChannelMeterType ? MultiChannelCount : 1; }

bool TModuleModel::IsAdapterFor(int32_t objectCode) const {
  return Type == AdapterModelType && (objectCode == 0 || IsAdapterServedObjectCode(objectCode));
}

bool TModuleModel::NeedsAdapter(int32_t adapterObjectCode) const {
  int32_t required = GetRequiredAdapterObjectCode(Type);
  // A type whose required adapter code is 0 never needs an adapter, whatever code is asked.
  return required != 0 && (adapterObjectCode == 0 || adapterObjectCode == required);
}

void TModuleModel::AddPackageFirmware(uint8_t partId, uint32_t version, const std::string& packagePath,
                                      const std::string& entryName, int32_t size) {
  // One entry per part. If 1.2.0 is recorded, 1.1.9 is ignored and another 1.2.0 overwrites the
  // path, entry and size.
  auto listed = std::find_if(PackageFirmware.begin(), PackageFirmware.end(),
                             [&](const TFirmware& f) { return f.PartId == partId; });
  if (listed == PackageFirmware.end()) {
    listed = PackageFirmware.emplace(PackageFirmware.end());
    listed->PartId = partId;
  } else if (listed->Version > version) {
    return;
  }
  listed->Version = version;
  listed->PackagePath = packagePath;
  listed->EntryName = entryName;
  listed->Size = size;
}

const TModuleModel::TFirmware* TModuleModel::FindPackageFirmware(uint8_t partId) const {
  auto found = std::find_if(PackageFirmware.begin(), PackageFirmware.end(),
                            [&](const TFirmware& f) { return f.PartId == partId; });
  return found == PackageFirmware.end() ? nullptr : &*found;
}

int TModuleModel::CheckPackageFirmware(uint8_t partId, uint32_t version) const {
  const TFirmware* package = FindPackageFirmware(partId);
  if (!package)
    return -1;
  // The version is compared with the newest packaged one of that part.
  return version >= package->Version ? 1 : 0;
}

bool TModuleModel::CheckMinimumFirmware(uint8_t partId, uint32_t version) const {
  auto minimum = std::find_if(MinimumFirmware.begin(), MinimumFirmware.end(),
                              [&](const TFirmware& f) { return f.PartId == partId; });
  // A part with no minimum listed accepts any version.
  return minimum == MinimumFirmware.end() || version >= minimum->Version;
}

template <class Match>
TModuleModel* TModuleModels::FindFirst(Match match) const {
  // The models are held through unique_ptr, so a const catalogue still returns a modifiable model;
  // ReadFirmwarePackage needs that to add firmware.
  auto found = std::find_if(Models.begin(), Models.end(), [&](const auto& model) { return match(*model); });
  return found == Models.end() ? nullptr : found->get();
}

void TModuleModels::LoadFromText(std::string_view text) {
  std::vector<std::string_view> lines = SplitLines(text);
  // Index 0 is the header line.
  for (size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string_view> fields = SplitFields(lines[i]);
    if (fields.size() >= RequiredFields)
      Models.push_back(std::make_unique<TModuleModel>(fields));
  }
}

void TModuleModels::LoadFirmwarePackages(const std::string& folder) {
  for (const std::string& path : ListFwzPackages(folder)) {
    try {
      ReadFirmwarePackage(path);
    } catch (const std::exception&) {
      // A damaged or foreign package offers nothing; the others still count.
    }
  }
}

void TModuleModels::ReadFirmwarePackage(const std::string& path) {
  TFwzPackage package(path);
  TFwzIndex index = package.ReadIndex();
  if (!index.HasRoot)
    throw FmtException("<fwz> node not found");
  if (!index.HasHardware)
    throw FmtException("<hw> node not found");
  uint16_t objectCode = ParseObjectCode(index.HardwareId);
  // Only the first model with that object code receives the package's firmware.
  TModuleModel* model = FindFirst([&](const TModuleModel& m) { return m.ObjectCode == objectCode; });
  if (!model)
    throw FmtException("Object code %04X is unsupported", objectCode);

  TZipArchive& archive = package.Archive();
  for (const TFwzFirmwareEntry& firmware : index.Firmware) {
    // Through short-circuiting, Locate runs only for entries that passed the other checks, and
    // just before CurrentInfo reads the entry information.
    if (firmware.PartId == 0 || firmware.Version == 0 || !IsPlainEntryName(firmware.Name) ||
        !archive.Locate(firmware.Name))
      continue;
    // Stays at this size when the entry information cannot be read; an entry that is too large is
    // skipped instead.
    int32_t size = TModuleModel::UnknownFirmwareSize;
    TZipArchive::TEntryInfo info;
    if (archive.CurrentInfo(info)) {
      // No firmware is that large; the archive's directory is damaged or hostile.
      if (info.UncompressedSize > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
        continue;
      size = static_cast<int32_t>(info.UncompressedSize);
    }
    model->AddPackageFirmware(firmware.PartId, firmware.Version, path, firmware.Name, size);
  }
}

const TModuleModel* TModuleModels::FindByType(int32_t type) const {
  // A later model with the same type is never found by these lookups.
  return FindFirst([&](const TModuleModel& m) { return m.Type == type; });
}

const TModuleModel* TModuleModels::FindByXmlModel(int32_t xmlModel) const {
  return FindFirst([&](const TModuleModel& m) { return m.XmlModel == xmlModel; });
}

const TModuleModel* TModuleModels::FindByObjectCode(int32_t objectCode) const {
  return FindFirst([&](const TModuleModel& m) { return m.ObjectCode == objectCode; });
}

std::string FormatFirmwareVersion(uint32_t version) {
  // 0x020A03 gives "2.10.3".
  return FormatText("%d.%d.%d", static_cast<int>(version >> 16 & 0xFF), static_cast<int>(version >> 8 & 0xFF),
                    static_cast<int>(version & 0xFF));
}

bool AreModelsCompatible(int32_t objectCodeA, int32_t objectCodeB) {
  return AreModelsCompatible(objectCodeA, objectCodeB, [](int32_t objectCode) -> const TModelCapabilities* {
    const TModuleModel* model = ModuleModels().FindByObjectCode(objectCode);
    // An object code with no model gives null capabilities.
    return model ? model->Capabilities : nullptr;
  });
}
