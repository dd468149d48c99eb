// The work of the library OvraCfgU called directly, on the fake clock and against the update
// service's HTTPS double: the module list of the sample resource library and of small
// catalogues, the scan of the installed packages, the choice among the service's offers, and
// whole ExUpdate_UpdateFwzFiles and ExUpdate_IsSoftwareUpdated calls with their results and log.
#include "exupdate/ExUpdate.h"
#include "exupdate/FwzFromService.h"
#include "exupdate/ModuleList.h"

#include "common/Unicode.h"
#include "common/UpdateMessages.h"
#include "field/ModuleModels.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FwzFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/UpdateServiceDouble.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <utility>

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;
using testsupport::FirmwareOffer;
using testsupport::ReadFileBytes;
using testsupport::TScriptedReply;
using testsupport::TUpdateServiceDouble;
using testsupport::WriteFileBytes;
using testsupport::WriteFirmwarePackage;

namespace {

// The texts ExUpdate_Init keeps pointers to live as long as the test program.
const std::u16string Publisher = u"Ovra Energy Systems", Client = u"OvraCfg", ClientVersion = u"2.01.00";

// Converts UTF-8 text into the UTF-16 form the parameter records point at; the returned string
// must outlive any record that keeps its c_str().
std::u16string U16(const std::string& text) { return Utf8ToUtf16(text); }

// Collects the object codes in the map's own iteration order, so comparing with a literal vector
// also checks that order.
std::vector<uint16_t> Keys(const TFwzMap& map) {
  std::vector<uint16_t> keys;
  for (const auto& [code, fwz] : map)
    keys.push_back(code);
  return keys;
}

// ---- the module list

TEST(ModuleListTest, KeepsTheObjectCodesWhoseTopDigitIs4Or5Or7) {
  // One catalogue field and whether the object code parsed from it survives the top-digit filter.
  struct TCase {
    const char* Field;
    bool Kept;
  } cases[] = {{"4001", true},  {"5002", true},  {"7fff", true},  {"0x7001", true}, {" 4101", true},
               {"6001", false}, {"8001", false}, {"0", false},    {"3FFF", false},  {"xyz", false},
               {"14001", true} /* the low 16 bits count */};
  // Each field is parsed, then filtered on its low 16 bits: "14001" parses to 0x14001, keeps
  // 0x4001, whose top hex digit 4 is kept, while "3FFF" has top digit 3 and is dropped.
  for (const TCase& c : cases) {
    const uint16_t code = exupdate::CatalogueObjectCode(c.Field);
    EXPECT_EQ(exupdate::IsKeptObjectCode(code), c.Kept) << c.Field;
  }
  // A "0x" prefix gives the same value as the bare hex digits.
  EXPECT_EQ(exupdate::CatalogueObjectCode("0x7001"), 0x7001);
  // Parsing stops at the first character that is not a hex digit, so the trailing "g" is ignored
  // and 0x7FFF remains.
  EXPECT_EQ(exupdate::CatalogueObjectCode("7fffg"), 0x7FFF);
}

// The catalogue is semicolon-separated with a header row; only the column headed exactly "objCode"
// is read.
TEST(ModuleListTest, ReadsTheColumnNamedExactlyObjCode) {
  TFwzMap map;
  // The duplicate 4001 rows give one key, the blank line and the one-field row "4" add nothing,
  // and 6001 fails the top-digit filter.
  exupdate::ReadModuleCatalogue("type;objCode;name\r\n1;4001;a\r\n2;4001;b\r\n3;5002;c\r\n\r\n4\r\n5;6001;d", map);
  EXPECT_EQ(Keys(map), (std::vector<uint16_t>{0x4001, 0x5002}));
  // Each entry carries its own object code, equal to its key.
  EXPECT_EQ(map.at(0x4001).ObjectCode, 0x4001);

  // A different case, a leading space or a missing column each leave the map empty, so the header
  // match is exact.
  for (const char* header : {"type;ObjCode;name", "type; objCode;name", "type;name"}) {
    TFwzMap none;
    exupdate::ReadModuleCatalogue(std::string(header) + "\n1;4001;a\n", none);
    EXPECT_TRUE(none.empty()) << header;
  }
}

// Reads the catalogue held inside the sample resource library named by the build.
TEST(ModuleListTest, ReadsTheCatalogueOfTheSampleResourceLibrary) {
  testsupport::TTempDir dir;
  const std::u16string library = u"" OVRA_SAMPLE_RESOURCE_LIBRARY;
  TExUpdateFwzParams params{};
  params.ResourceLibraryPath = library.c_str();
  TLogFile log(dir / "log.txt", 0, 0, true);
  TFwzMap map;
  // 0 means the list was read; the count and an OK line go to the log.
  EXPECT_EQ(exupdate::ReadModuleList(params, log, map), 0);
  // The sample's object codes of the 4xxx, 5xxx and 7xxx families; its 1xxx ones are dropped.
  EXPECT_EQ(map.size(), 45u);
  for (uint16_t code : {0x4001, 0x4111, 0x420A, 0x5001, 0x5009, 0x7001, 0x7002})
    EXPECT_EQ(map.count(code), 1u) << std::hex << code;
  EXPECT_EQ(map.count(0x1302), 0u);
  EXPECT_THAT(ReadFileBytes(dir / "log.txt"), HasSubstr("Retrieving modules list: OK, found 45 modules"));

  // A library path that does not exist yields 3 and a KO line naming the failure.
  const std::u16string missing = u"/nonexistent/OvraCfgR.dll";
  params.ResourceLibraryPath = missing.c_str();
  TFwzMap none;
  EXPECT_EQ(exupdate::ReadModuleList(params, log, none), 3);
  EXPECT_THAT(ReadFileBytes(dir / "log.txt"), HasSubstr("Retrieving modules list: KO (Unable to open resource file)"));
}

// A scan only fills entries already in the map; codes outside it are logged and skipped.
TEST(ModuleListTest, TheScanRecordsThePackageReadLastOfEachObjectCode) {
  testsupport::TTempDir dir;
  fs::create_directories(dir / "fw");
  WriteFirmwarePackage(dir / "fw/a.fwz", "0x4101", "020000");
  // "16641" is decimal for 0x4101, so a.fwz and b.fwz share an object code; b.fwz's 1.0.0 wins
  // over a.fwz's 2.0.0, so the scan keeps the one read later, not the newest.
  WriteFirmwarePackage(dir / "fw/b.fwz", "16641" /* 0x4101 */, "010000");
  // 0x6001 is not in the map, so it is only logged as unknown.
  WriteFirmwarePackage(dir / "fw/c.fwz", "0x6001", "010000");
  // "1.2.3" is not a packed version: the path is still recorded, the version stays none and is
  // logged as "-.-.-".
  WriteFirmwarePackage(dir / "fw/d.fwz", "0x4102", "1.2.3");
  // A file that is no zip archive is logged and left out of the map.
  WriteFileBytes(dir / "fw/x.fwz", "not a zip archive");
  // 0x5001 has no package on disk, so its installed path stays empty.
  TFwzMap map{{0x4101, TFwz(0x4101)}, {0x4102, TFwz(0x4102)}, {0x5001, TFwz(0x5001)}};
  const std::u16string firmware = U16(dir / "fw");
  TExUpdateFwzParams params{};
  params.FirmwareDir = firmware.c_str();
  TLogFile log(dir / "log.txt", 0, 0, true);
  exupdate::ScanInstalledPackages(params, log, map);

  // The packed 0x010000 is version 1.0.0.
  EXPECT_EQ(map.at(0x4101).InstalledVersion, TFwzVersion(0x010000));
  EXPECT_EQ(map.at(0x4101).InstalledPath, dir / "fw/b.fwz");
  EXPECT_TRUE(map.at(0x4102).InstalledVersion.IsNone());
  EXPECT_EQ(map.at(0x4102).InstalledPath, dir / "fw/d.fwz");
  EXPECT_TRUE(map.at(0x5001).InstalledPath.empty());
  const std::string log_ = ReadFileBytes(dir / "log.txt");
  EXPECT_THAT(log_, HasSubstr("Start gathering version from installed files in " + dir / "fw"));
  EXPECT_THAT(log_, HasSubstr(". a.fwz: 0x4101 version 2.0.0"));
  EXPECT_THAT(log_, HasSubstr(". b.fwz: 0x4101 version 1.0.0"));
  EXPECT_THAT(log_, HasSubstr(". c.fwz: Unknown object code 0x6001"));
  EXPECT_THAT(log_, HasSubstr(". d.fwz: 0x4102 version -.-.-"));
  EXPECT_THAT(log_, HasSubstr(". x.fwz: Unable to open .FWZ file"));
}

// ---- the offers

TEST(OfferTest, ReadsProductsAndVersionsAsTheServiceWritesThem) {
  // Offers name products in bare hex, either case; only the low 16 bits count, so "14A1F" gives
  // 0x4A1F, while a "0x" prefix or an empty text gives 0.
  EXPECT_EQ(exupdate::OfferObjectCode("4a1f"), 0x4A1F);
  EXPECT_EQ(exupdate::OfferObjectCode("4A1F"), 0x4A1F);
  EXPECT_EQ(exupdate::OfferObjectCode("14A1F"), 0x4A1F);
  EXPECT_EQ(exupdate::OfferObjectCode("0x4A1F"), 0);
  EXPECT_EQ(exupdate::OfferObjectCode(""), 0);

  using TParts = std::array<uint32_t, 3>;
  // Only the first three dot-separated parts are kept; fewer than three or non-numeric parts give
  // no version.
  EXPECT_EQ(exupdate::OfferVersion("1.2.3").value_or(TParts{}), (TParts{1, 2, 3}));
  EXPECT_EQ(exupdate::OfferVersion("1.2.3.4").value_or(TParts{}), (TParts{1, 2, 3}));
  EXPECT_FALSE(exupdate::OfferVersion("1.2").has_value());
  EXPECT_FALSE(exupdate::OfferVersion("a.b.c").has_value());
  // Parts are packed as major*65536 + minor*256 + patch, so minor 256 becomes 256*256 = 65536, the
  // same as major 1.
  EXPECT_EQ(TFwzVersion::FromParts(0, 256, 0), TFwzVersion::FromParts(1, 0, 0));
}

// Builds an offer whose id and file name come from its version, so the offer taken can be told
// apart by either; the defaults are a size of 100 and a 32-character lower-case hash.
TFirmwareOffer Offer(const std::string& product, const std::string& version, const std::string& size = "100",
                     const std::string& hash = std::string(32, 'a')) {
  TFirmwareOffer offer;
  offer.Product = product;
  offer.Version = version;
  offer.Id = "id-" + version;
  offer.FileName = "p-" + version + ".fwz";
  offer.Hash = hash;
  offer.FileSize = size;
  return offer;
}

// Against an installed 1.2.0, an offer is taken only when it is above the current best for its
// product, so later offers compete with earlier ones already taken.
TEST(OfferTest, TakesTheNewestUsableOfferAboveTheInstalledVersion) {
  struct TCase {
    const char* Name;
    std::vector<TFirmwareOffer> Offers;
    // Count is what TakeOffers returns: each time an offer is taken, including one later replaced,
    // so "ascending" takes 1.2.3 and then 1.3.0 for 2, while "descending" takes only 1.3.0.
    std::string Taken; // version of the offer taken for 4101, "" for none
    int Count;
  } cases[] = {
      {"ascending", {Offer("4101", "1.2.3"), Offer("4101", "1.3.0")}, "1.3.0", 2},
      {"descending", {Offer("4101", "1.3.0"), Offer("4101", "1.2.3")}, "1.3.0", 1},
      {"equal to installed", {Offer("4101", "1.2.0")}, "", 0},
      {"unknown product", {Offer("6001", "9.0.0")}, "", 0},
      {"size 0", {Offer("4101", "2.0.0", "0")}, "", 0},
      {"size -5", {Offer("4101", "2.0.0", "-5")}, "", 0},
      {"size 2097153", {Offer("4101", "2.0.0", "2097153")}, "", 0},
      {"size too large", {Offer("4101", "2.0.0", "99999999999")}, "", 0},
      {"size 1", {Offer("4101", "2.0.0", "1")}, "2.0.0", 1},
      {"size 2097152", {Offer("4101", "2.0.0", "2097152")}, "2.0.0", 1},
      {"short hash keeps the earlier", {Offer("4101", "2.0.0"), Offer("4101", "3.0.0", "100", std::string(31, 'a'))},
       "2.0.0", 1},
      {"long hash", {Offer("4101", "2.0.0", "100", std::string(33, 'a'))}, "", 0},
      {"upper-case hash", {Offer("4101", "2.0.0", "100", std::string(32, 'A'))}, "2.0.0", 1},
  };
  // A fresh map per case, so nothing taken in one case is seen by the next.
  for (const TCase& c : cases) {
    TFwzMap map{{0x4101, TFwz(0x4101)}};
    map.at(0x4101).InstalledVersion = TFwzVersion::FromParts(1, 2, 0);
    std::string logText;
    EXPECT_EQ(exupdate::TakeOffers(c.Offers, map, logText), c.Count) << c.Name;
    const TFwz& fwz = map.at(0x4101);
    // When no offer qualifies, the remote version stays none and nothing else is checked.
    if (c.Taken.empty()) {
      EXPECT_TRUE(fwz.RemoteVersion.IsNone()) << c.Name;
      continue;
    }
    EXPECT_EQ(fwz.RemoteFileName, "p-" + c.Taken + ".fwz") << c.Name;
    EXPECT_EQ(fwz.RemoteId, "id-" + c.Taken) << c.Name;
    EXPECT_EQ(fwz.RemoteHash, std::string(32, 'a')) << c.Name;
    // The log entry names the product on its own line and then its version.
    EXPECT_THAT(logText, HasSubstr("\n. 4101\n  - version: " + c.Taken)) << c.Name;
  }
  // A package of an object code without installed package takes anything above 0.0.0.
  TFwzMap fresh{{0x5001, TFwz(0x5001)}};
  std::string logText;
  // With no installed version, 0.0.1 is above none, and a pre-release flag is logged as "pr -".
  TFirmwareOffer flagged = Offer("5001", "0.0.1");
  flagged.PreRelease = true;
  EXPECT_EQ(exupdate::TakeOffers({flagged}, fresh, logText), 1);
  EXPECT_THAT(logText, HasSubstr("  - flags: pr -\n  - file name: p-0.0.1.fwz\n  - file size: 100"));
}

// ---- whole calls against the service

class ExUpdateTest : public testing::Test {
protected:
  // One service double serves the whole suite; each test rescripts it in SetUp.
  static void SetUpTestSuite() { Service = std::make_unique<TUpdateServiceDouble>(); }
  static void TearDownTestSuite() { Service.reset(); }

  void SetUp() override {
    // The library reads the service settings through this pointer; TearDown clears it so no later
    // test reaches the double by accident.
    Settings = Service->Settings();
    SetUpdateServiceSettings(&Settings);
    // An empty script at the start of each test, so replies and recorded requests from the
    // previous test are gone.
    Service->Script({});
    fs::create_directories(Dir / "firmware");
    // Version 0 with no log file; every later call in these tests relies on this Init having
    // succeeded.
    TExUpdateInitParams init{0, Publisher.c_str(), Client.c_str(), ClientVersion.c_str(), nullptr};
    ASSERT_EQ(exupdate::Init(init), 0);
    // The records hold c_str() pointers into the fixture's own strings, which live until the test
    // ends.
    Params.ResourceLibraryPath = ResourceLibrary.c_str();
    Params.FirmwareDir = FirmwareDir.c_str();
    Params.StorageDir = StorageDir.c_str();
    Params.LogFileName = LogFile.c_str();
  }
  void TearDown() override { SetUpdateServiceSettings(nullptr); }

  std::string Log() const { return ReadFileBytes(Dir / "exupdlog.txt"); }
  fs::path Firmware() const { return Dir.Path() / "firmware"; }
  // Downloads land here and are moved into the firmware folder once they pass their checks.
  fs::path Packages() const { return Dir.Path() / "storage/fwz"; }

  // The check answered with the offers (inner array), the downloads with the bytes.
  void ScriptOffers(const std::string& offers, const std::map<std::string, std::string>& downloads) {
    // The check answers with an outer array holding one inner array of offers, plus a token header
    // that every download must echo.
    std::map<std::string, std::vector<TScriptedReply>> script{
        {"/v1/update/check", {TScriptedReply(200, "[[" + offers + "]]", {{"token", "tk-9"}})}}};
    // Download paths use the offer id as given; ids that need escaping are written here already
    // percent-encoded.
    for (const auto& [id, bytes] : downloads)
      script["/v1/update/download/" + id] = {TScriptedReply(200, bytes)};
    Service->Script(script);
  }

  inline static std::unique_ptr<TUpdateServiceDouble> Service;
  TUpdateServiceSettings Settings;
  // The guard installs the fake clock for the test's lifetime, so retries wait on it and their
  // waits are recorded instead of slept.
  testsupport::TFakeClock Clock;
  testsupport::TClockGuard ClockGuard{Clock};
  testsupport::TTempDir Dir;
  std::u16string ResourceLibrary = u"" OVRA_SAMPLE_RESOURCE_LIBRARY;
  // These initialisers read Dir, which is declared above them, so it is built first.
  std::u16string FirmwareDir = U16(Dir / "firmware");
  std::u16string StorageDir = U16(Dir / "storage");
  std::u16string LogFile = U16(Dir / "exupdlog.txt");
  // Zero-initialised, so Version is 0 and any field not set in SetUp is null.
  TExUpdateFwzParams Params{};
};

TEST_F(ExUpdateTest, NoOfferLeavesEverythingAsItWas) {
  WriteFirmwarePackage(Firmware() / "in3.fwz", "0x4101", "010200");
  // An empty outer array, two empty inner arrays and a 204 all mean no update: result 1, not a
  // format error.
  for (const TScriptedReply& answer : {TScriptedReply(200, "[]"), TScriptedReply(200, "[[],[]]"), TScriptedReply(204)}) {
    Service->Script({{"/v1/update/check", {answer}}});
    EXPECT_EQ(exupdate::UpdateFwzFiles(Params), 1) << answer.Status << answer.Body;
  }
  const std::string log = Log();
  EXPECT_THAT(log, HasSubstr("Start updating FWZ files"));
  EXPECT_THAT(log, HasSubstr(". in3.fwz: 0x4101 version 1.2.0"));
  EXPECT_THAT(log, HasSubstr("Create HTTP Client: OK"));
  EXPECT_THAT(log, HasSubstr("-> No updated files found"));
  EXPECT_THAT(log, Not(HasSubstr("Invalid response format")));
  EXPECT_THAT(log, HasSubstr("End updating FWZ files"));
  // With nothing to fetch, the storage folder is never created.
  EXPECT_FALSE(fs::exists(Packages()));

  // The check lists every object code of the catalogue with the publisher as brand.
  const auto requests = Service->Requests();
  // Only the last call's requests are listed, since each Script call starts a new record.
  ASSERT_EQ(requests.size(), 1u);
  // The user agent is the client name and version from Init joined by "/".
  EXPECT_EQ(requests[0].Header("user-agent"), "OvraCfg/2.01.00");
  // The check lists the catalogue's object codes as hex strings, starting with 4001 and 4002.
  EXPECT_THAT(requests[0].Body, HasSubstr("{\"brand\":\"Ovra Energy Systems\",\"products\":[\"4001\",\"4002\""));
  // The token header is computed from the exact body sent.
  EXPECT_EQ(requests[0].Header("token"), MakeUpdateToken(requests[0].Body));
}

TEST_F(ExUpdateTest, ANewerPackageIsDownloadedCheckedAndInstalled) {
  WriteFirmwarePackage(Firmware() / "in3.fwz", "0x4101", "010200");
  testsupport::TTempDir build;
  const std::string bytes = WriteFirmwarePackage(build / "in3-1.3.fwz", "0x4101", "010300");
  // The id "pkg 41" holds a space, so the download is expected at "pkg%2041": the id is
  // percent-encoded into the path.
  ScriptOffers(FirmwareOffer("4101", "1.3.0", "in3-1.3.fwz", bytes, "pkg 41"), {{"pkg%2041", bytes}});

  // 0 means at least one package was installed.
  EXPECT_EQ(exupdate::UpdateFwzFiles(Params), 0);

  EXPECT_EQ(ReadFileBytes(Firmware() / "in3-1.3.fwz"), bytes);
  // The download is moved, not copied, so the storage package folder ends empty.
  EXPECT_TRUE(fs::is_empty(Packages()));
  const auto requests = Service->Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].Method, "GET");
  // The download carries the token the check answer returned.
  EXPECT_EQ(requests[1].Header("token"), "tk-9");
  const std::string log = Log();
  EXPECT_THAT(log, HasSubstr("Parse response\n"));
  EXPECT_THAT(log, HasSubstr("-> 1 updated files found"));
  EXPECT_THAT(log, HasSubstr("Prepare storage folder: OK\n"));
  EXPECT_THAT(log, HasSubstr(". Download in3-1.3.fwz"));
  EXPECT_THAT(log, HasSubstr("  -> Downloaded " + std::to_string(bytes.size()) + " bytes, expected " +
                             std::to_string(bytes.size())));
  EXPECT_THAT(log, HasSubstr("  -> Move file to " + (Firmware() / "in3-1.3.fwz").string() + ": OK"));

  // The program's package index sees the new firmware when it reads the folder again.
  TModuleModels models;
  models.LoadFromText(ReadFileBytes(OVRA_SAMPLE_CATALOGUE));
  models.LoadFirmwarePackages(Firmware().string());
  const TModuleModel::TFirmware* firmware = models.FindByObjectCode(0x4101)->FindPackageFirmware(1);
  ASSERT_NE(firmware, nullptr);
  EXPECT_EQ(firmware->Version, 0x010300u);
  EXPECT_EQ(firmware->PackagePath, (Firmware() / "in3-1.3.fwz").string());
}

TEST_F(ExUpdateTest, AFailedCheckOfOnePackageKeepsItAsideAndGoesOnWithTheNext) {
  testsupport::TTempDir build;
  const std::string good = WriteFirmwarePackage(build / "good.fwz", "0x5001", "010000");
  const std::string bad = WriteFirmwarePackage(build / "bad.fwz", "0x4101", "010000");
  std::string corrupted = bad;
  // Flipping the low bit of the last byte keeps the size, so only the hash check can catch it.
  corrupted.back() ^= 1;
  // The bad offer comes first, so the good one shows that a failure does not end the loop.
  ScriptOffers(FirmwareOffer("4101", "1.0.0", "bad.fwz", bad, "b") + "," + FirmwareOffer("5001", "1.0.0", "good.fwz", good, "g"),
               {{"b", corrupted}, {"g", good}});

  // 0 because the good package was installed despite the bad one.
  EXPECT_EQ(exupdate::UpdateFwzFiles(Params), 0);
  EXPECT_THAT(Log(), HasSubstr(". Download bad.fwz\n"));
  EXPECT_THAT(Log(), HasSubstr("  -> File is corrupted"));
  // The package that failed its check stays in storage and never reaches the firmware folder.
  EXPECT_EQ(ReadFileBytes(Packages() / "bad.fwz"), corrupted);
  EXPECT_FALSE(fs::exists(Firmware() / "bad.fwz"));
  EXPECT_EQ(ReadFileBytes(Firmware() / "good.fwz"), good);
}

TEST_F(ExUpdateTest, AnOversizedPackageIsRefused) {
  testsupport::TTempDir build;
  const std::string bytes = WriteFirmwarePackage(build / "in3.fwz", "0x4101", "010300");
  // Four extra bytes are served beyond the offered size.
  ScriptOffers(FirmwareOffer("4101", "1.3.0", "in3.fwz", bytes, "p"), {{"p", bytes + "!!!!"}});

  // Nothing was installed, so the result is 1.
  EXPECT_EQ(exupdate::UpdateFwzFiles(Params), 1);
  const std::string log = Log();
  // The count logged is one above expected, not four: the download stops once it has one byte more
  // than offered.
  EXPECT_THAT(log, HasSubstr("  -> Downloaded " + std::to_string(bytes.size() + 1) + " bytes, expected " +
                             std::to_string(bytes.size())));
  EXPECT_THAT(log, HasSubstr("  -> File size is wrong"));
  EXPECT_FALSE(fs::exists(Firmware() / "in3.fwz"));
}

TEST_F(ExUpdateTest, AnOfferWithAnUnfitFileNameIsSkippedAndTheOthersAreTaken) {
  testsupport::TTempDir build;
  const std::string bad = WriteFirmwarePackage(build / "bad.fwz", "0x4101", "010300");
  // Traversal names, names that the scan of the firmware folder would not see (so that the
  // package would be fetched again and announced as new at every check), and names that hide
  // what they are from whoever reads them.
  const char* names[] = {"../in3.fwz", "/tmp/in3.fwz", "..",          "sub/in3.fwz",         ".in3.fwz",
                         "in3.fwz ",   " in3.fwz",     "fw.bin",      "\u00A0in3.fwz",      "x\u202Egnp.fwz",
                         "in3\u200B.fwz"};
  // Minor grows each round, so the good offer is always newer than the good package the previous
  // round installed.
  unsigned minor = 0;
  for (const char* name : names) {
    SCOPED_TRACE(name);
    // Each round offers a newer good package beside the bad one.
    const std::string version = "1." + std::to_string(++minor) + ".0";
    char packed[8];
    // Minor 1 gives "010100", the packed form of "1.1.0", matching the version string; two digits
    // cover all eleven rounds.
    std::snprintf(packed, sizeof packed, "01%02u00", minor);
    const std::string good = WriteFirmwarePackage(build / "good.fwz", "0x5001", packed);
    ScriptOffers(FirmwareOffer("4101", "1.3.0", name, bad, "b") + "," + FirmwareOffer("5001", version, "good.fwz", good, "g"),
                 {{"b", bad}, {"g", good}});
    EXPECT_EQ(exupdate::UpdateFwzFiles(Params), 0);
    const auto requests = Service->Requests();
    // The bad offer is dropped before any download, so only the check and the good package reach
    // the service.
    ASSERT_EQ(requests.size(), 2u); // the check and the good package
    EXPECT_EQ(requests[1].Path, "/v1/update/download/g");
    EXPECT_EQ(ReadFileBytes(Firmware() / "good.fwz"), good);
  }
  // A skipped name does not count as a malformed answer.
  EXPECT_THAT(Log(), Not(HasSubstr("-> Invalid response format")));
  EXPECT_THAT(Log(), HasSubstr("-> 1 updated files found"));
  EXPECT_FALSE(fs::exists(Dir.Path() / "storage/in3.fwz"));
  // Every round rewrites good.fwz, so the firmware folder ends with that single file.
  EXPECT_EQ(std::distance(fs::directory_iterator(Firmware()), fs::directory_iterator()), 1);
}

TEST_F(ExUpdateTest, AnswersNestTo64LevelsAtMost) {
  testsupport::TTempDir build;
  const std::string bytes = WriteFirmwarePackage(build / "in3.fwz", "0x4101", "010300");
  std::string offer = FirmwareOffer("4101", "1.3.0", "in3.fwz", bytes, "p");
  // Drops the offer's closing brace so a further member can be appended before it is closed again.
  offer.pop_back();
  // The offer is level 3; a member nobody reads nests further.
  for (const auto& [depth, result] : {std::pair{6, 0}, {64, 0}, {65, 2}, {100000, 2}}) {
    SCOPED_TRACE(depth);
    // Removing the package lets every accepted round install it again, so the existence check
    // tells the rounds apart.
    fs::remove(Firmware() / "in3.fwz");
    const size_t inner = size_t(depth) - 3;
    ScriptOffers(offer + ",\"notes\":" + std::string(inner, '[') + std::string(inner, ']') + "}", {{"p", bytes}});
    EXPECT_EQ(exupdate::UpdateFwzFiles(Params), result);
    EXPECT_EQ(fs::exists(Firmware() / "in3.fwz"), result == 0);
  }
  EXPECT_THAT(Log(), HasSubstr("-> Invalid response format"));
}

TEST_F(ExUpdateTest, AnOfferReplacesOnlyThePackageOfItsOwnProduct) {
  const std::string name = "recovery-4001-1.4.2.fwz";
  testsupport::TTempDir build;
  const std::string offered = WriteFirmwarePackage(build / "offered.fwz", "0x4101", "010300");
  struct TCase {
    const char* Name;
    // Place writes what stands at the target before the call and returns its bytes, empty when
    // nothing is written.
    std::function<std::string(const fs::path& target)> Place; // what stands at the target; its bytes
    bool Replaced;
    std::string Reason;
  };
  const TCase cases[] = {
      {"nothing there", [](const fs::path&) { return std::string(); }, true, ""},
      {"an older package of the same product",
       [](const fs::path& target) { return WriteFirmwarePackage(target, "0x4101", "010200"); }, true, ""},
      {"the package of another product",
       [](const fs::path& target) { return WriteFirmwarePackage(target, "0x4001", "010402"); }, false,
       "it is the package of object code 0x4001"},
      {"a file that is no package",
       [](const fs::path& target) { WriteFileBytes(target, "notes"); return std::string("notes"); }, false,
       "it is not a readable firmware package (Unable to open .FWZ file)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The folder and log are reset per case, so the log match concerns this case only.
    fs::remove_all(Firmware());
    fs::create_directories(Firmware());
    fs::remove(Dir / "exupdlog.txt");
    const fs::path target = Firmware() / name;
    const std::string before = c.Place(target);
    ScriptOffers(FirmwareOffer("4101", "1.3.0", name, offered, "p"), {{"p", offered}});

    EXPECT_EQ(exupdate::UpdateFwzFiles(Params), c.Replaced ? 0 : 1);
    EXPECT_EQ(ReadFileBytes(target), c.Replaced ? offered : before);
    // A target that may not be replaced is refused before the download, so only the check request
    // is made.
    EXPECT_EQ(Service->Requests().size(), c.Replaced ? 2u : 1u); // nothing downloaded in vain
    if (!c.Replaced) {
      EXPECT_THAT(Log(), HasSubstr("  -> Not replacing " + target.string() + ": " + c.Reason));
    }
  }
}

// The service offers this product's newer package under the installed package's name, and
// what it serves matches the offer's size and MD5 but is not that product's package: the
// installed package stays, the download is kept aside and nothing counts as installed.
TEST_F(ExUpdateTest, ADownloadThatIsNotTheOfferedProductsPackageReplacesNothing) {
  const std::string name = "io-4101.fwz";
  testsupport::TTempDir build;
  // A package whose description holds only a packet version and no object code.
  testsupport::WriteZip(build / "no-hw.fwz",
                        {{"fwz.xml", "<?xml version=\"1.0\"?><FWZ><FWR_packet>010300</FWR_packet></FWZ>", true, ""}});
  const struct TCase {
    const char* Name;
    std::string Served;
    std::string Reason;
  } cases[] = {
      {"the package of another product", WriteFirmwarePackage(build / "other.fwz", "0x4001", "010300"),
       "it is the package of object code 0x4001"},
      {"a package without object code", ReadFileBytes(build / "no-hw.fwz"), "it is not a firmware package"},
      {"no package at all", "notes", "it is not a readable firmware package (Unable to open .FWZ file)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove(Dir / "exupdlog.txt");
    // The installed package is rewritten each round, since each round must find it unchanged
    // afterwards.
    const std::string installed = WriteFirmwarePackage(Firmware() / name, "0x4101", "010200");
    // The offer's size and hash are those of the bytes served, so both checks pass and only the
    // package content is wrong.
    ScriptOffers(FirmwareOffer("4101", "1.3.0", name, c.Served, "p"), {{"p", c.Served}});

    EXPECT_EQ(exupdate::UpdateFwzFiles(Params), 1);
    EXPECT_EQ(ReadFileBytes(Firmware() / name), installed);
    // The download is kept in storage under the offered name.
    EXPECT_EQ(ReadFileBytes(Packages() / name), c.Served);
    const std::string log = Log();
    EXPECT_THAT(log, HasSubstr("  -> Downloaded " + std::to_string(c.Served.size()) + " bytes, expected " +
                               std::to_string(c.Served.size()) + "\n"));
    EXPECT_THAT(log, HasSubstr("  -> Not the offered package: " + c.Reason + "\n"));
    EXPECT_THAT(log, Not(HasSubstr("Move file to")));
  }
}

TEST_F(ExUpdateTest, AnInstalledPackageHasThePermissionsTheUmaskLeaves) {
  testsupport::TTempDir build;
  const std::string bytes = WriteFirmwarePackage(build / "in3.fwz", "0x4101", "010300");
  // The test's own mask is saved here and restored at the end, so later tests run under the mask
  // they had before.
  const mode_t saved = umask(022);
  // The mode is 0666 with the mask's bits removed: 022 gives 0644, 027 gives 0640, 077 gives 0600,
  // 002 gives 0664.
  for (const auto& [mask, mode] : {std::pair<mode_t, mode_t>{022, 0644}, {027, 0640}, {077, 0600}, {002, 0664}}) {
    SCOPED_TRACE(mask);
    // The package is removed each round, so each round creates the file anew under its own mask.
    fs::remove(Firmware() / "in3.fwz");
    umask(mask);
    ScriptOffers(FirmwareOffer("4101", "1.3.0", "in3.fwz", bytes, "p"), {{"p", bytes}});
    EXPECT_EQ(exupdate::UpdateFwzFiles(Params), 0);
    struct stat info {};
    ASSERT_EQ(stat((Firmware() / "in3.fwz").c_str(), &info), 0);
    // 07777 keeps the permission and special bits and drops the file-type bits.
    EXPECT_EQ(info.st_mode & 07777, mode);
  }
  umask(saved);
}

TEST_F(ExUpdateTest, LinksInThePackageAndFirmwareFoldersAreReplacedNeverFollowed) {
  testsupport::TTempDir outside;
  WriteFileBytes(outside / "keep.txt", "kept");
  const std::string older = WriteFirmwarePackage(outside / "in3.fwz", "0x4101", "010200");
  // The storage folder must exist so that its fwz entry can be made a link.
  fs::create_directories(Dir / "storage");
  // The package folder and the installed package are links into an outside folder whose content
  // must stay as it is.
  fs::create_directory_symlink(outside.Path(), Packages());
  fs::create_symlink(outside / "in3.fwz", Firmware() / "in3.fwz");
  testsupport::TTempDir build;
  const std::string bytes = WriteFirmwarePackage(build / "in3.fwz", "0x4101", "010300");
  ScriptOffers(FirmwareOffer("4101", "1.3.0", "in3.fwz", bytes, "p"), {{"p", bytes}});

  EXPECT_EQ(exupdate::UpdateFwzFiles(Params), 0);
  EXPECT_EQ(ReadFileBytes(outside / "keep.txt"), "kept");
  EXPECT_EQ(ReadFileBytes(outside / "in3.fwz"), older);
  EXPECT_FALSE(fs::is_symlink(Packages()));
  EXPECT_FALSE(fs::is_symlink(Firmware() / "in3.fwz"));
  EXPECT_EQ(ReadFileBytes(Firmware() / "in3.fwz"), bytes);
}

TEST_F(ExUpdateTest, APackageFolderThatCannotBePreparedEndsTheCall) {
  // A plain file stands where the storage folder should be, so the package folder cannot be made.
  WriteFileBytes(Dir / "storage", "a file where the storage folder should be");
  testsupport::TTempDir build;
  const std::string bytes = WriteFirmwarePackage(build / "in3.fwz", "0x4101", "010300");
  ScriptOffers(FirmwareOffer("4101", "1.3.0", "in3.fwz", bytes, "p"), {{"p", bytes}});

  EXPECT_EQ(exupdate::UpdateFwzFiles(Params), 2);
  EXPECT_THAT(Log(), HasSubstr("Prepare storage folder: KO, it does not exists"));
  // The call ends before any download, so only the check was sent.
  EXPECT_EQ(Service->Requests().size(), 1u);
}

TEST_F(ExUpdateTest, AMissingFirmwareFolderCopiesNothing) {
  fs::remove_all(Firmware());
  testsupport::TTempDir build;
  const std::string bytes = WriteFirmwarePackage(build / "in3.fwz", "0x4101", "010300");
  ScriptOffers(FirmwareOffer("4101", "1.3.0", "in3.fwz", bytes, "p"), {{"p", bytes}});

  // The download succeeds but the move fails with the system's error text, so nothing is installed
  // and the result is 1.
  EXPECT_EQ(exupdate::UpdateFwzFiles(Params), 1);
  EXPECT_THAT(Log(), HasSubstr("  -> Move file to " + (Firmware() / "in3.fwz").string() + ": No such file or directory"));
  // The storage package folder is still left empty after the failed move.
  EXPECT_TRUE(fs::is_empty(Packages()));
}

TEST_F(ExUpdateTest, EmptyOrRelativeFoldersAreRefusedBeforeAnythingElse) {
  const std::u16string empty, relative = u"Firmware Update";
  // The const_cast adds const, so all three elements have one type for the initializer list.
  for (const std::u16string* firmware : {&empty, &relative, const_cast<const std::u16string*>(&FirmwareDir)}) {
    TExUpdateFwzParams params = Params;
    params.FirmwareDir = firmware->c_str();
    // The third round has a valid firmware folder but no storage folder, which is refused too.
    if (firmware == &FirmwareDir)
      params.StorageDir = nullptr;
    EXPECT_EQ(exupdate::UpdateFwzFiles(params), 2);
  }
  // The refusal is logged, but the module list is never read and nothing is sent.
  EXPECT_THAT(Log(), HasSubstr("refused: absolute folder paths are needed"));
  EXPECT_THAT(Log(), Not(HasSubstr("Retrieving modules list")));
  EXPECT_TRUE(Service->Requests().empty());
}

TEST_F(ExUpdateTest, TheCheckIsRetriedAfterAServerErrorButNotAfterNotFound) {
  // A 503 is retried after one wait of 1000 on the fake clock; the following empty answer gives
  // result 1.
  Service->Script({{"/v1/update/check", {TScriptedReply(503), TScriptedReply(200, "[]")}}});
  EXPECT_EQ(exupdate::UpdateFwzFiles(Params), 1);
  EXPECT_EQ(Service->Requests().size(), 2u);
  EXPECT_EQ(Clock.Sleeps(), (std::vector<uint32_t>{1000}));

  // A 404 is not retried: one request and result 2.
  Service->Script({{"/v1/update/check", {TScriptedReply(404)}}});
  EXPECT_EQ(exupdate::UpdateFwzFiles(Params), 2);
  EXPECT_EQ(Service->Requests().size(), 1u);

  // An object, an array of objects, text that is no JSON and an empty body are all malformed
  // answers, each giving 2.
  for (const char* answer : {"{}", "[{\"product\":\"4101\"}]", "not json", ""}) {
    Service->Script({{"/v1/update/check", {TScriptedReply(200, answer)}}});
    EXPECT_EQ(exupdate::UpdateFwzFiles(Params), 2) << answer;
  }
  EXPECT_THAT(Log(), HasSubstr("-> Invalid response format"));
}

TEST_F(ExUpdateTest, AnUnreadableModuleListNeverReachesTheService) {
  const std::u16string noCatalogue = u"" OVRA_NO_CATALOGUE_LIBRARY;
  TExUpdateFwzParams params = Params;
  params.ResourceLibraryPath = noCatalogue.c_str();
  // A library without a catalogue gives 3, and the service is never asked.
  EXPECT_EQ(exupdate::UpdateFwzFiles(params), 3);
  EXPECT_THAT(Log(), HasSubstr("Retrieving modules list: KO ("));
  EXPECT_TRUE(Service->Requests().empty());
}

TEST_F(ExUpdateTest, TheSoftwareCheckTellsWhetherTheProgramIsTheNewest) {
  const std::u16string product = u"OvraCfg", version = u"2.01.00.00";
  // The revision number is sent as a string in the body; flags 0 add no further members.
  TExUpdateSwParams params{0, product.c_str(), version.c_str(), 20250425, 0, LogFile.c_str()};
  // A 204 answer means the software is up to date: result 0.
  Service->Script({{"/update/check", {TScriptedReply(204)}}});
  EXPECT_EQ(exupdate::IsSoftwareUpdated(params), 0);
  auto requests = Service->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Body, "{\"publisherName\":\"Ovra Energy Systems\",\"productName\":\"OvraCfg\","
                              "\"latestVersion\":\"2.01.00.00\",\"revision\":\"20250425\"}");
  EXPECT_EQ(requests[0].Header("user-agent"), "OvraCfg/2.01.00");
  EXPECT_THAT(Log(), HasSubstr("-> No update available, software is updated to latest version"));

  // These flag bits add the preRelease and internal members to the body.
  params.Flags = 3 | 4;
  Service->Script({{"/update/check", {TScriptedReply(200, "{\"whatever\":1}")}}});
  // Any 200 answer means a newer version exists; its body is not read.
  EXPECT_EQ(exupdate::IsSoftwareUpdated(params), 1);
  EXPECT_THAT(Service->Requests()[0].Body, HasSubstr("\"revision\":\"20250425\",\"preRelease\":true,\"internal\":true}"));
  EXPECT_THAT(Log(), HasSubstr("-> Software is *not* updated to latest version"));

  Service->Script({{"/update/check", {TScriptedReply(404)}}});
  // A 404 gives 2 after a single request, with no retry.
  EXPECT_EQ(exupdate::IsSoftwareUpdated(params), 2);
  EXPECT_EQ(Service->Requests().size(), 1u);
}

// The program's updater thread, asked to stop while the library waits for a slow service:
// the library's request ends at once, whatever the service does.
TEST_F(ExUpdateTest, TheCallingThreadAskedToStopEndsTheLibrarysRequestAtOnce) {
  const std::u16string product = u"OvraCfg", version = u"2.01.00.00";
  const TExUpdateSwParams software{0, product.c_str(), version.c_str(), 20250425, 0, LogFile.c_str()};
  struct TCase {
    const char* Name;
    const char* Path;
    std::function<int32_t()> Call;
  };
  const TCase cases[] = {
      {"software check", "/update/check", [&] { return exupdate::IsSoftwareUpdated(software); }},
      {"package check", "/v1/update/check", [&] { return exupdate::UpdateFwzFiles(Params); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Service->Script({{c.Path, {testsupport::HeldBackReply("[[]]")}}});
    // The starting value -5 is no valid result, so a call that never returned would fail the check
    // below.
    int32_t result = -5;
    // Under two seconds shows the request ended when the thread was asked to stop, not when the
    // service answered.
    EXPECT_LT(testsupport::StopOnceHeld(*Service, [&] { result = c.Call(); }), std::chrono::seconds(2));
    EXPECT_EQ(result, 2); // no successful check
    EXPECT_EQ(Service->Requests().size(), 1u);
  }
  EXPECT_THAT(Log(), HasSubstr(". attempt 1: KO (Exception: Request stopped)"));
}

TEST_F(ExUpdateTest, ARecordOfAnotherVersionIsRefusedAndNothingIsLogged) {
  // Version 1 records are refused by all three calls, and nothing is logged even though a log file
  // is named.
  TExUpdateInitParams init{1, Publisher.c_str(), Client.c_str(), ClientVersion.c_str(), LogFile.c_str()};
  TExUpdateSwParams software{1, nullptr, nullptr, 0, 0, LogFile.c_str()};
  TExUpdateFwzParams packages = Params;
  packages.Version = 1;
  EXPECT_EQ(exupdate::Init(init), 3);
  EXPECT_EQ(exupdate::IsSoftwareUpdated(software), -1);
  EXPECT_EQ(exupdate::UpdateFwzFiles(packages), 3);
  // The log file named in the refused records is never created.
  EXPECT_FALSE(fs::exists(Dir / "exupdlog.txt"));

  // An accepted record with a log file writes the banner and is kept.
  init.Version = 0;
  EXPECT_EQ(exupdate::Init(init), 0);
  EXPECT_THAT(Log(), HasSubstr("***** Extra component update thread execution *****\n"));
  EXPECT_THAT(Log(), HasSubstr("Client name: OvraCfg 2.01.00\n"));
  // This compares pointers, so Init keeps the caller's text rather than a copy, which is why the
  // texts above live as long as the program.
  EXPECT_EQ(exupdate::KeptInitParams().ClientName, Client.c_str());
}

} // namespace
