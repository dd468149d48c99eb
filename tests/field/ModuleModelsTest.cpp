/*
 * Tests the model catalogue. TModuleModels parses a semicolon-separated text with a header line
 * into TModuleModel entries, and each entry takes its capabilities and feature flags from the type
 * tables of ModelTypes. Finders and firmware minimums are checked on the parsed lines, and
 * AddPackageFirmware lists firmware for each part id. The fixtures build firmware packages (zip
 * archives with an FWZ.XML index) in a temporary folder, and ReadFirmwarePackage or
 * LoadFirmwarePackages attaches their firmware to models found by object code, so the catalogue
 * must be loaded first. Display names come from language files, and TProcessWideGuard installs the
 * objects that the free functions reach.
 */
#include "field/ModuleModels.h"

#include "common/FmtException.h"
#include "common/ResourceLibrary.h"
#include "shellcore/GlobalRecords.h"
#include "shellcore/UiTextHandler.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZipFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testsupport::TTempDir;
using testsupport::TZipEntry;
using testsupport::WriteFileBytes;

namespace {

// Object codes are read as hex (4109 gives 0x4109), while type and model are decimal. A minimum
// such as "11:1.4.0" gives part 0x11 and version 0x010400. The last line repeats type 36 and
// object code 5002 so the finders can be shown to return the first match.
const char Catalogue[] = "type;model;name;objCode;selectable;minFirmware\r\n"
                         "21;1;Interface;4001;-1;11:1.4.0\r\n"
                         "23;11;Breaker state A;4102;0\r\n"
                         "29;17;Breaker state B;4108;-1\r\n"
                         "34;23;Pulse counter;410E;0\r\n"
                         "36;31;Meter;5002;0\r\n"
                         "49;33;Meter 3x1;5004;0\r\n"
                         "55;18;Adapter;4109;0;1:1.0.5\r\n"
                         "1000;40;Breaker MB;1302;0\r\n"
                         "36;99;Second meter;5002;0\r\n";

// Builds an expected TFirmware in field order. Catalogue minimums leave the path, entry and size
// empty or zero.
TModuleModel::TFirmware Firmware(uint8_t partId, uint32_t version, std::string path = "", std::string entry = "",
                                 int32_t size = 0) {
  return {partId, version, std::move(path), std::move(entry), size};
}

using TFirmwareList = std::vector<TModuleModel::TFirmware>;

} // namespace

// Found by the test macros through the namespace of TModuleModel.
void PrintTo(const TModuleModel::TFirmware& f, std::ostream* os) {
  *os << "{" << int(f.PartId) << ", 0x" << std::hex << f.Version << std::dec << ", " << f.PackagePath << ", "
      << f.EntryName << ", " << f.Size << "}";
}

TEST(ModuleModelsCatalogue, ReadsEveryFieldOfAModelLine) {
  TModuleModels models;
  models.LoadFromText(Catalogue);
  // The header line is not a model, so nine model lines give Count 9 and the Adapter line is index
  // 6.
  ASSERT_EQ(models.Count(), 9);
  const TModuleModel& adapter = *models.GetModel(6);
  EXPECT_EQ(adapter.Type, 55);
  EXPECT_EQ(adapter.XmlModel, 18);
  EXPECT_EQ(adapter.Name, "Adapter");
  EXPECT_EQ(adapter.ObjectCode, 0x4109);
  EXPECT_EQ(adapter.Selectable, 0);
  EXPECT_EQ(adapter.MinimumFirmware, TFirmwareList{Firmware(1, 0x010005)});
  EXPECT_TRUE(adapter.PackageFirmware.empty());
  // The same pointer as the type table's row, not a copy.
  EXPECT_EQ(adapter.Capabilities, GetModelCapabilities(55));
  EXPECT_EQ(adapter.FeatureFlags, GetModelFeatureFlags(55));
  EXPECT_EQ(models.GetModel(0)->Selectable, -1);
  EXPECT_EQ(models.GetModel(0)->MinimumFirmware, TFirmwareList{Firmware(0x11, 0x010400)});
  // GetModel checks its index, and an index equal to Count throws.
  EXPECT_THROW(models.GetModel(9), std::out_of_range);
}

TEST(ModuleModelsCatalogue, LinesAndFieldsAreSplitLeniently) {
  struct {
    const char* Text;
    int Count;
  } texts[] = {
      {"type;model;name;objCode;selectable", 0}, // only the header
      {"", 0},
      {"header\n21;1;A;4001;0\r22;2;B;4101;0\r\n\r\n23;3;C;4102;0\n", 3}, // LF, CR, CR LF; empty lines skipped
      {"header\n21;1;A;4001\n21;1;A\n;;;\n", 0},                         // fewer than five fields
  };
  for (const auto& t : texts) {
    TModuleModels models;
    // Lines with fewer than five fields are dropped, whatever the line ending.
    models.LoadFromText(t.Text);
    EXPECT_EQ(models.Count(), t.Count) << t.Text;
  }

  TModuleModels models;
  // Empty fields are skipped, so ";;21;;;1" still reads as type 21 and model 1, and the double
  // blank inside the name is kept.
  models.LoadFromText("header\n"
                      ";;21;;;1;Two  words;;4001;;-1;;11:1.2.3;11:1.2;x:1.2.3;2:1.2.3.4;1ff:256.1.2;3: 4.5.6\n"
                      "x21;1.5;Bad numbers;40G1;yes\n");
  ASSERT_EQ(models.Count(), 2);
  const TModuleModel& model = *models.GetModel(0);
  EXPECT_EQ(model.Type, 21);
  EXPECT_EQ(model.XmlModel, 1);
  EXPECT_EQ(model.Name, "Two  words");
  EXPECT_EQ(model.ObjectCode, 0x4001);
  EXPECT_EQ(model.Selectable, -1);
  // "11:1.2" and "x:1.2.3" do not give four numbers; the rest are cut to 8 bits.
  EXPECT_EQ(model.MinimumFirmware, (TFirmwareList{Firmware(0x11, 0x010203), Firmware(2, 0x010203),
                                                  Firmware(0xFF, 0x000102), Firmware(3, 0x040506)}));
  const TModuleModel& bad = *models.GetModel(1);
  EXPECT_EQ(bad.Type, 0);
  EXPECT_EQ(bad.XmlModel, 0);
  EXPECT_EQ(bad.ObjectCode, 0);
  EXPECT_EQ(bad.Selectable, 0);
  // Type 0 has no capability row, so Capabilities is null.
  EXPECT_EQ(bad.Capabilities, nullptr);
}

TEST(ModuleModelsCatalogue, FindersReturnTheFirstMatchOrNull) {
  TModuleModels models;
  models.LoadFromText(Catalogue);
  // Type 36 and object code 0x5002 match two lines, and the earlier "Meter" line wins.
  EXPECT_EQ(models.FindByType(36)->XmlModel, 31);
  EXPECT_EQ(models.FindByObjectCode(0x5002)->XmlModel, 31);
  EXPECT_EQ(models.FindByXmlModel(99)->Name, "Second meter");
  EXPECT_EQ(models.FindByXmlModel(40)->ObjectCode, 0x1302);
  EXPECT_EQ(models.FindByType(22), nullptr);
  EXPECT_EQ(models.FindByObjectCode(0x9999), nullptr);
  EXPECT_EQ(models.FindByXmlModel(0), nullptr);
}

TEST(ModuleModel, TypeTablesGiveCapabilitiesFlagsChannelsAndAdapters) {
  TModuleModel meter("36;31;Meter;5002;0");
  EXPECT_EQ(meter.GetCapability(capability::Measures), GetModelCapabilities(36)->Words[capability::Measures]);
  // Indexes outside 0 to WordCount-1 give 0 rather than reading past Words. An unknown type such
  // as 77 gives 0 for every word and for its flags.
  EXPECT_EQ(meter.GetCapability(-1), 0u);
  EXPECT_EQ(meter.GetCapability(capability::WordCount), 0u);
  EXPECT_EQ(meter.GetFeatureFlags(), GetModelFeatureFlags(36));
  EXPECT_EQ(TModuleModel("77;1;Unknown;1;0").GetCapability(0), 0u);
  EXPECT_EQ(TModuleModel("77;1;Unknown;1;0").GetFeatureFlags(), 0u);

  // The channel count depends on the type: 1 for type 36 and 3 for type 49.
  EXPECT_EQ(meter.GetChannelCount(), 1);
  EXPECT_EQ(TModuleModel("49;33;Meter 3x1;5004;0").GetChannelCount(), 3);

  TModuleModel adapter("55;18;Adapter;4109;0");
  TModuleModel breaker("1000;40;Breaker;1302;0");
  struct {
    const TModuleModel& Model;
    int32_t Code;
    bool IsAdapter;
    bool NeedsAdapter;
  } cases[] = {
      {adapter, 0, true, false},         {adapter, 0x1302, true, false}, {adapter, 0x120A, true, false},
      {adapter, 0x4109, false, false},   {breaker, 0, false, true},      {breaker, 0x4109, false, true},
      {breaker, 0x4108, false, false},   {meter, 0, false, false},       {meter, 0x1302, false, false},
  };
  // The adapter serves 0 and the codes of its served objects, but not its own 0x4109. The breaker
  // needs an adapter when asked with 0 or with 0x4109, but not with another code such as 0x4108.
  for (const auto& c : cases) {
    EXPECT_EQ(c.Model.IsAdapterFor(c.Code), c.IsAdapter) << c.Model.Type << " " << std::hex << c.Code;
    EXPECT_EQ(c.Model.NeedsAdapter(c.Code), c.NeedsAdapter) << c.Model.Type << " " << std::hex << c.Code;
  }
  for (int32_t type : {1001, 1002, 1003})
    EXPECT_TRUE(TModuleModel(std::to_string(type) + ";1;B;1;0").NeedsAdapter(0)) << type;
}

TEST(ModuleModel, HigherPackageVersionStaysAndAnEqualOneReplaces) {
  for (bool higherFirst : {true, false}) {
    TModuleModel model("21;1;Interface;4001;-1");
    auto add120 = [&] { model.AddPackageFirmware(0x11, 0x010200, "a.fwz", "new.bin", 200); };
    auto add119 = [&] { model.AddPackageFirmware(0x11, 0x010109, "b.fwz", "old.bin", 100); };
    if (higherFirst) {
      add120();
      add119();
    } else {
      add119();
      add120();
    }
    // One entry is kept per part id. A lower version than the listed one is ignored whichever
    // order they arrive in.
    EXPECT_EQ(model.PackageFirmware, TFirmwareList{Firmware(0x11, 0x010200, "a.fwz", "new.bin", 200)}) << higherFirst;
  }
  TModuleModel model("21;1;Interface;4001;-1");
  model.AddPackageFirmware(0x11, 0x010200, "a.fwz", "one.bin", 1);
  model.AddPackageFirmware(2, 0x010000, "a.fwz", "two.bin", 2);
  model.AddPackageFirmware(0x11, 0x010200, "b.fwz", "later.bin", 3);
  // An equal version replaces the listed entry in place, so part 0x11 stays ahead of part 2 while
  // taking b.fwz's path, entry and size.
  EXPECT_EQ(model.PackageFirmware, (TFirmwareList{Firmware(0x11, 0x010200, "b.fwz", "later.bin", 3),
                                                  Firmware(2, 0x010000, "a.fwz", "two.bin", 2)}));
  EXPECT_EQ(*model.FindPackageFirmware(2), Firmware(2, 0x010000, "a.fwz", "two.bin", 2));
  // A part with no package firmware gives null.
  EXPECT_EQ(model.FindPackageFirmware(3), nullptr);
}

TEST(ModuleModel, DeviceVersionsAgainstPackageAndMinimumFirmware) {
  TModuleModel model("21;1;Interface;4001;-1;11:1.4.0");
  model.AddPackageFirmware(0x11, 0x010500, "p.fwz", "main.bin", 10);
  struct {
    uint8_t PartId;
    uint32_t Version;
    int Package;
    bool Minimum;
  } cases[] = {
      {0x11, 0x010500, 1, true},  // same as the package
      {0x11, 0x020000, 1, true},  // newer
      {0x11, 0x0104FF, 0, true},  // older than the package, above the minimum
      {0x11, 0x010400, 0, true},  // exactly the minimum
      {0x11, 0x0103FF, 0, false}, // below the minimum
      {0x11, 0, 0, false},
      {2, 0, -1, true},           // no package, no minimum for the part
  };
  for (const auto& c : cases) {
    // CheckPackageFirmware gives 1 when the device is at or above the package version, 0 when
    // below, and -1 when the part has no package. CheckMinimumFirmware is true at or above the
    // minimum, or when the part has no minimum; a device version of 0 falls below it.
    EXPECT_EQ(model.CheckPackageFirmware(c.PartId, c.Version), c.Package) << std::hex << c.Version;
    EXPECT_EQ(model.CheckMinimumFirmware(c.PartId, c.Version), c.Minimum) << std::hex << c.Version;
  }
}

TEST(ModuleModel, FirmwareVersionsShowTheirThreeBytes) {
  EXPECT_EQ(FormatFirmwareVersion(0x010203), "1.2.3");
  EXPECT_EQ(FormatFirmwareVersion(0), "0.0.0");
  // Only the low three bytes are shown, in decimal, so 0xFF0AFF0C drops its top byte and gives
  // 10.255.12.
  EXPECT_EQ(FormatFirmwareVersion(0xFF0AFF0C), "10.255.12");
}

TEST(ModuleModelsCatalogue, ProcessWideCatalogueDecidesModelCompatibility) {
  TModuleModels models;
  models.LoadFromText(Catalogue);
  // For its lifetime the guard makes models the object that ModuleModels() returns. The
  // two-argument AreModelsCompatible looks models up through it.
  TProcessWideGuard<TModuleModels> installed(models);
  EXPECT_EQ(&ModuleModels(), &models);
  struct {
    int32_t A, B;
    bool Compatible;
  } cases[] = {
      {0x4102, 0x4108, true},  // two breaker-state models
      {0x5002, 0x410E, false}, // meter and pulse counter
      {0x5002, 0x5004, true},  // two meters
      {0x4102, 0x9999, false}, // not in the catalogue
      {0x4001, 0x4001, false}, // the interface offers no function
  };
  for (const auto& c : cases) {
    // Each pair is checked in both orders, so compatibility must not depend on which model comes
    // first.
    EXPECT_EQ(AreModelsCompatible(c.A, c.B), c.Compatible) << std::hex << c.A << " " << c.B;
    EXPECT_EQ(AreModelsCompatible(c.B, c.A), c.Compatible) << std::hex << c.B << " " << c.A;
  }
}

// Every model type the program has tables for must be offered by the sample catalogue.
TEST(ModuleModelsCatalogue, SampleCatalogueHasAModelOfEveryModelType) {
  TResourceLibrary library(OVRA_SAMPLE_RESOURCE_LIBRARY);
  // The catalogue text is stored in the resource library under IDR_MODULE_MODELS.
  std::optional<std::string> text = library.FindRcDataText(IDR_MODULE_MODELS);
  ASSERT_TRUE(text);
  TModuleModels models;
  models.LoadFromText(*text);
  // Every line after the header is a model.
  std::istringstream lines(*text);
  // Starting at -1 discounts the header line, and empty lines are not counted, just as
  // LoadFromText skips them.
  int modelLines = -1;
  for (std::string line; std::getline(lines, line);)
    modelLines += line.empty() ? 0 : 1;
  EXPECT_EQ(models.Count(), modelLines);
  int types = 0;
  // A type counts when it has any variables, capability row or feature flags. The check that more
  // than 30 were found catches a scan that finds none.
  for (int32_t type = 0; type < 2000; ++type) {
    if (GetVariableDefinitions(type).empty() && !GetModelCapabilities(type) && GetModelFeatureFlags(type) == 0)
      continue;
    ++types;
    EXPECT_NE(models.FindByType(type), nullptr) << type;
  }
  EXPECT_GT(types, 30);
  // The adapter serves every breaker model of the catalogue that needs one.
  const TModuleModel* adapter = models.FindByType(AdapterModelType);
  ASSERT_NE(adapter, nullptr);
  for (int i = 0; i < models.Count(); ++i) {
    const TModuleModel& model = *models.GetModel(i);
    // NeedsAdapter(0) picks out the models that need an adapter at all. The pair must then agree
    // in both directions.
    if (model.NeedsAdapter(0)) {
      EXPECT_TRUE(adapter->IsAdapterFor(model.ObjectCode)) << model.Name;
      EXPECT_TRUE(model.NeedsAdapter(adapter->ObjectCode)) << model.Name;
    }
  }
}

// Display names come from the language files, in the variant of the maker number.
class ModuleModelDisplayName : public testing::Test {
protected:
  // Members are built in declaration order. Temp exists before Texts takes its path, and both
  // guards install objects that are already built. In destruction the guards go first,
  // uninstalling before the objects die.
  TTempDir Temp;
  TUiTextHandler Texts{(Temp.Path() / "program").string()};
  global::TConfig Config;
  TProcessWideGuard<TUiTextHandler> TextsInstalled{Texts};
  TProcessWideGuard<global::TConfig> ConfigInstalled{Config};

  ModuleModelDisplayName() {
    fs::path folder = Temp.Path() / "lang";
    WriteFileBytes(folder / "common.xml", File("Common", Entry("IDS_LANGUAGE_NAME", "English")));
    // Entries are keyed as "ID_0x" plus the object code in hex, and a text holds variants
    // separated by "|".
    WriteFileBytes(folder / "names.xml", File("Model names", Entry("ID_0x4001", "Interface|Field interface") +
                                                                Entry("ID_0x5002", "A|B|C|D") +
                                                                Entry("ID_0x4109", "|Adapter of maker 1")));
    Texts.LoadLanguages(folder.string());
    Texts.SetLanguage("en-EN", false);
  }

  static std::string Entry(const std::string& id, const std::string& text) {
    return "<TRANSLATION translation_ids=\"" + id + "\"><LST_VALUES><VALUE value_language=\"en-EN\" value_string=\"" +
           text + "\"/></LST_VALUES></TRANSLATION>";
  }
  static std::string File(const std::string& section, const std::string& entries) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><LST_TRANSLATIONS lst_translations_name=\"" + section + "\">" +
           entries + "</LST_TRANSLATIONS>";
  }
};

TEST_F(ModuleModelDisplayName, MakerNumberChoosesAmongUpToThreeVariants) {
  struct {
    const char* Line;
    int32_t VendorNumber;
    const char* Name;
  } cases[] = {
      {"21;1;Catalogue name;4001;0", 0, "Interface"},
      {"21;1;Catalogue name;4001;0", 1, "Field interface"},
      {"21;1;Catalogue name;4001;0", 2, "Interface"},
      {"21;1;Catalogue name;4001;0", -1, "Interface"},
      {"36;1;Meter;5002;0", 2, "C"}, // a fourth variant is never taken
      {"36;1;Meter;5002;0", 3, "A"},
      {"55;1;Adapter;4109;0", 1, "Adapter of maker 1"},
      {"55;1;Adapter;4109;0", 0, "Device 0x4109"}, // an empty variant
      {"1000;1;Breaker;1302;0", 0, "Device 0x1302"}, // no translation
      {"1000;1;Breaker;abcd;0", 0, "Device 0xABCD"},
  };
  for (const auto& c : cases) {
    Config.VendorNumber = c.VendorNumber;
    // Config is the installed global configuration, so setting VendorNumber here changes what
    // GetDisplayName reads. The maker number picks the variant, and a missing variant falls back
    // to the first one. An empty variant or no translation gives "Device 0x" plus the object code
    // in upper-case hex.
    EXPECT_EQ(TModuleModel(c.Line).GetDisplayName(), c.Name) << c.Line << " / " << c.VendorNumber;
  }
}

// Packages made in each test: an index and the firmware files.
class ModuleModelsPackages : public testing::Test {
protected:
  TTempDir Temp;
  // Packages are written to this folder, which LoadFirmwarePackages reads.
  fs::path Folder = Temp.Path() / "Firmware Update";
  TModuleModels Models;

  ModuleModelsPackages() {
    fs::create_directories(Folder);
    Models.LoadFromText(Catalogue);
  }

  static std::string Fw(const std::string& attributes) { return "<FW " + attributes + "/>"; }
  // An index has an FWZ root holding one HW element, whose ID names the object code and whose FW
  // children describe the firmware files.
  static std::string Index(const std::string& hwId, const std::string& firmware) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FWZ><FWR_packet>010000</FWR_packet><HW ID=\"" + hwId +
           "\">" + firmware + "</HW></FWZ>";
  }
  std::string Write(const std::string& name, std::vector<TZipEntry> entries) {
    std::string path = (Folder / name).string();
    testsupport::WriteZip(path, entries);
    return path;
  }
  std::string Package(const std::string& name, const std::string& index, const std::string& password = "") {
    // Each package holds a 5000-byte main.bin, which is the size the listings expect, and an
    // fwz.xml index that a password can protect. Both entries are deflated.
    return Write(name, {{"main.bin", std::string(5000, 'm'), true, ""}, {"fwz.xml", index, true, password}});
  }
  // The result is dereferenced without a null check, so it is only used with codes that are in
  // Catalogue.
  const TFirmwareList& Listed(int32_t objectCode) { return Models.FindByObjectCode(objectCode)->PackageFirmware; }
  // Gives the FmtException message, or an empty string when the package reads without error.
  std::string ReadError(const std::string& path) {
    try {
      Models.ReadFirmwarePackage(path);
    } catch (const FmtException& e) {
      return e.what();
    }
    return "";
  }
};

TEST_F(ModuleModelsPackages, ListsEveryUsableFirmwareOfAPlainOrEncryptedIndex) {
  // Only two FW elements qualify. Each has a hex part id within a byte, a six-digit hex version
  // within three bytes, and a NAME that is a bare entry found in the archive without regard to
  // case. The listing keeps the name as written in the index.
  std::string firmware = Fw("ID=\"11\" FW_VER=\"010400\" NAME=\"main.bin\"") +
                         Fw("ID=\"7\" FW_VER=\"020304\" NAME=\"MAIN.BIN\"") + // entry found without regard to case
                         Fw("ID=\"2\" FW_VER=\"1.2.3\" NAME=\"main.bin\"") +  // dotted version: 0
                         Fw("FW_VER=\"010000\" NAME=\"main.bin\"") +          // no part id
                         Fw("ID=\"3\" NAME=\"main.bin\"") +                    // no version
                         Fw("ID=\"4\" FW_VER=\"010000\" NAME=\"missing.bin\"") +
                         Fw("ID=\"5\" FW_VER=\"010000\" NAME=\"sub/x.bin\"") + // a path, though the entry exists
                         Fw("ID=\"6\" FW_VER=\"010000\" NAME=\"../x.bin\"") +
                         Fw("ID=\"111\" FW_VER=\"010000\" NAME=\"main.bin\"") + // part beyond a byte
                         Fw("ID=\"8\" FW_VER=\"-10203\" NAME=\"main.bin\"") +   // version beyond three bytes
                         "<NOTE ID=\"9\" FW_VER=\"010000\" NAME=\"main.bin\"/>";
  struct {
    std::string Name;
    bool Deflate;
    std::string Password;
    std::string HwId;
  } variants[] = {
      {"fwz.xml", true, "", "0x4001"},
      {"FWZ.XML", false, "", "16385"},
      {"fwz.xml", true, "QPL7", "$4001"},
      {"Fwz.Xml", false, "QPL7", "0x4001"},
  };
  // The index name may have any case, may be stored or deflated, and may be plain or
  // password-protected. The HW ID may be written "0x4001", "16385" or "$4001", and all give object
  // code 0x4001.
  for (const auto& v : variants) {
    TModuleModels models;
    models.LoadFromText(Catalogue);
    std::string path = Write("p.fwz", {{"main.bin", std::string(5000, 'm'), true, ""},
                                       {"sub/x.bin", "x", true, ""},
                                       {v.Name, Index(v.HwId, firmware), v.Deflate, v.Password}});
    // A fresh TModuleModels per variant keeps one variant's listing from replacing another's.
    models.ReadFirmwarePackage(path);
    EXPECT_EQ(models.FindByObjectCode(0x4001)->PackageFirmware,
              (TFirmwareList{Firmware(0x11, 0x010400, path, "main.bin", 5000),
                             Firmware(7, 0x020304, path, "MAIN.BIN", 5000)}))
        << v.Name << " " << v.Password;
  }
}

TEST_F(ModuleModelsPackages, UnusablePackagesFailWithTheirMessageAndAreSkipped) {
  std::string good = Index("0x4109", Fw("ID=\"1\" FW_VER=\"010100\" NAME=\"main.bin\""));
  std::string damaged = (Folder / "damaged.fwz").string();
  WriteFileBytes(damaged, "PK\x03\x04 not really a zip archive");
  struct {
    std::string Path;
    std::string Message;
  } cases[] = {
      {damaged, "Unable to open .FWZ file"},
      {Write("noindex.fwz", {{"main.bin", "m", true, ""}}), "Unable to locate file FWZ.XML"},
      {Package("password.fwz", good, "wrong"), "Unable to open file FWZ.XML"},
      {Package("noroot.fwz", "<fwz><HW ID=\"0x4109\"/></fwz>"), "<fwz> node not found"},
      {Package("nohw.fwz", "<FWZ><FW ID=\"1\" FW_VER=\"010100\" NAME=\"main.bin\"/></FWZ>"), "<hw> node not found"},
      {Package("broken.fwz", good.substr(0, good.size() - 3)), "<fwz> node not found"},
      {Package("unknown.fwz", Index("0x1234", "")), "Object code 1234 is unsupported"},
      {Package("huge.fwz", Index("70000", "")), "'70000' is not a valid object code"},
      {Package("noid.fwz", "<FWZ><HW/></FWZ>"), "'' is not a valid object code"},
  };
  // Each unusable package throws its own message and lists nothing, which the empty list
  // afterwards shows. Truncated XML fails like a missing root, and so does a lowercase fwz root.
  for (const auto& c : cases)
    EXPECT_EQ(ReadError(c.Path), c.Message) << c.Path;
  EXPECT_TRUE(Listed(0x4109).empty());

  // Among them one good package, read through the folder: only it counts.
  Package("zz-good.fwz", good);
  // The folder still holds every failing package, yet loading it does not throw. Only the good
  // package is listed.
  Models.LoadFirmwarePackages(Folder.string());
  EXPECT_EQ(Listed(0x4109), TFirmwareList{Firmware(1, 0x010100, (Folder / "zz-good.fwz").string(), "main.bin", 5000)});
}

TEST_F(ModuleModelsPackages, HigherVersionStaysAndOfEqualOnesTheLaterByNameWins) {
  struct {
    const char* VersionA;
    const char* VersionB;
    const char* Expected;
    uint32_t Version;
  } cases[] = {
      {"010200", "010109", "a.fwz", 0x010200},
      {"010109", "010200", "b.fwz", 0x010200},
      {"010200", "010200", "b.fwz", 0x010200},
  };
  for (const auto& c : cases) {
    TModuleModels models;
    models.LoadFromText(Catalogue);
    // Clearing the folder for each case keeps packages from earlier cases out of the load.
    fs::remove_all(Folder);
    fs::create_directories(Folder);
    // Written in the reverse of name order, so the order of the folder's entries cannot decide.
    Package("b.fwz", Index("0x4001", Fw("ID=\"11\" FW_VER=\"" + std::string(c.VersionB) + "\" NAME=\"main.bin\"")));
    Package("a.fwz", Index("0x4001", Fw("ID=\"11\" FW_VER=\"" + std::string(c.VersionA) + "\" NAME=\"main.bin\"")));
    // Packages are read in name order, so b.fwz comes last. With equal versions its entry replaces
    // a.fwz's, while a higher version stays whichever package holds it.
    models.LoadFirmwarePackages(Folder.string());
    const TModuleModel::TFirmware* listed = models.FindByObjectCode(0x4001)->FindPackageFirmware(0x11);
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->Version, c.Version) << c.VersionA << " " << c.VersionB;
    EXPECT_EQ(listed->PackagePath, (Folder / c.Expected).string()) << c.VersionA << " " << c.VersionB;
  }
}

TEST_F(ModuleModelsPackages, AFolderWithoutPackagesLeavesEveryListEmpty) {
  // A folder that does not exist is not an error.
  Models.LoadFirmwarePackages((Temp.Path() / "missing").string());
  // A file named .fwz.bak is not read as a package, so every list stays empty.
  Package("hidden.fwz.bak", Index("0x4001", Fw("ID=\"11\" FW_VER=\"010000\" NAME=\"main.bin\"")));
  Models.LoadFirmwarePackages(Folder.string());
  for (int i = 0; i < Models.Count(); ++i)
    EXPECT_TRUE(Models.GetModel(i)->PackageFirmware.empty()) << Models.GetModel(i)->Name;
}
