// The library OvraCfgU as the program meets it: a shared object that shows only its three
// functions, loaded with dlopen (RTLD_NOW | RTLD_LOCAL, as the program loads it) and called
// through the records of exupdate/ExUpdateApi.h against the update service's HTTPS double.
#include "exupdate/ExUpdateApi.h"

#include "common/Unicode.h"
#include "tests/support/FwzFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestLibrary.h"
#include "tests/support/UpdateServiceDouble.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using testing::HasSubstr;
using testsupport::FirmwareOffer;
using testsupport::ReadFileBytes;
using testsupport::TScriptedReply;
using testsupport::TUpdateServiceDouble;
using testsupport::WriteFirmwarePackage;

namespace {

// The names of the dynamic symbols a shared object defines.
std::set<std::string> DefinedDynamicSymbols(const std::string& library) {
  // -D lists dynamic symbols, --defined-only drops the ones the library only imports, and the
  // posix format puts each symbol's name first on its line.
  const std::string command = std::string(OVRA_NM) + " -D --defined-only --format=posix '" + library + "'";
  // pclose runs when the pointer goes out of scope, including on the early return.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::set<std::string> names;
  // A failed popen gives an empty set, which then fails the comparison with the three names.
  if (!pipe)
    return names;
  std::array<char, 512> line;
  while (std::fgets(line.data(), line.size(), pipe.get())) {
    std::istringstream fields(line.data());
    std::string name;
    // Only the first field, the symbol name, is kept.
    fields >> name;
    names.insert(name);
  }
  return names;
}

// The shipped build and the test build must both define exactly these three dynamic symbols.
TEST(ExportsTest, OnlyTheThreeFunctionsAreVisible) {
  const std::set<std::string> expected{"ExUpdate_Init", "ExUpdate_IsSoftwareUpdated", "ExUpdate_UpdateFwzFiles"};
  EXPECT_EQ(DefinedDynamicSymbols(OVRA_SHIPPED_EXUPDATE_LIBRARY), expected);
  EXPECT_EQ(DefinedDynamicSymbols(OVRA_TEST_EXUPDATE_LIBRARY), expected);
}

class LoadedLibraryTest : public testing::Test {
protected:
  static void SetUpTestSuite() {
    Service = std::make_unique<TUpdateServiceDouble>();
    // Read by the test build of the library when it is loaded.
    PointTestLibraryAt(Service->Settings());
    // RTLD_NOW resolves every symbol at load, so an unresolved one fails here; a null handle is
    // reported with dlerror in SetUp.
    Module = ::dlopen(OVRA_TEST_EXUPDATE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  }
  static void TearDownTestSuite() {
    if (Module)
      ::dlclose(Module);
    Module = nullptr;
    Service.reset();
  }

  void SetUp() override {
    ASSERT_NE(Module, nullptr) << ::dlerror();
    // The symbol names come from the API header, so a renamed export fails this lookup.
    Init = reinterpret_cast<TExUpdateInitFunction>(::dlsym(Module, ExUpdateInitName));
    IsSoftwareUpdated =
        reinterpret_cast<TExUpdateIsSoftwareUpdatedFunction>(::dlsym(Module, ExUpdateIsSoftwareUpdatedName));
    UpdateFwzFiles = reinterpret_cast<TExUpdateUpdateFwzFilesFunction>(::dlsym(Module, ExUpdateUpdateFwzFilesName));
    ASSERT_TRUE(Init && IsSoftwareUpdated && UpdateFwzFiles);
    // An empty script per test, so earlier replies and requests are gone.
    Service->Script({});
  }

  inline static std::unique_ptr<TUpdateServiceDouble> Service;
  inline static void* Module = nullptr;
  TExUpdateInitFunction Init = nullptr;
  TExUpdateIsSoftwareUpdatedFunction IsSoftwareUpdated = nullptr;
  TExUpdateUpdateFwzFilesFunction UpdateFwzFiles = nullptr;
  testsupport::TTempDir Dir;
};

TEST_F(LoadedLibraryTest, ACycleThroughTheExportsInstallsANewerPackage) {
  const std::u16string publisher = u"Ovra Energy Systems", client = u"OvraCfg", clientVersion = u"2.01.00";
  const std::u16string product = u"OvraCfg", version = u"2.01.00.00";
  const std::u16string resources = u"" OVRA_SAMPLE_RESOURCE_LIBRARY;
  fs::create_directories(Dir / "firmware");
  const std::u16string firmware = Utf8ToUtf16(Dir / "firmware"), storage = Utf8ToUtf16(Dir / "storage"),
                       log = Utf8ToUtf16(Dir / "exupdlog.txt");
  testsupport::TTempDir build;
  const std::string bytes = WriteFirmwarePackage(build / "in3.fwz", "0x4101", "010300");
  Service->Script({{"/update/check", {TScriptedReply(204)}},
                   {"/v1/update/check", {TScriptedReply(200, "[[" + FirmwareOffer("4101", "1.3.0", "in3.fwz", bytes, "p") + "]]")}},
                   {"/v1/update/download/p", {TScriptedReply(200, bytes)}}});

  const TExUpdateInitParams init{0, publisher.c_str(), client.c_str(), clientVersion.c_str(), nullptr};
  EXPECT_EQ(Init(&init), 0);
  const TExUpdateSwParams software{0, product.c_str(), version.c_str(), 20250425, 0, log.c_str()};
  EXPECT_EQ(IsSoftwareUpdated(&software), 0);
  // The record holds version, resource library, firmware folder, a zero field, storage folder and
  // log file, in that order.
  const TExUpdateFwzParams packages{0, resources.c_str(), firmware.c_str(), 0, storage.c_str(), log.c_str()};
  EXPECT_EQ(UpdateFwzFiles(&packages), 0);

  EXPECT_EQ(ReadFileBytes(Dir / "firmware/in3.fwz"), bytes);
  const auto requests = Service->Requests();
  // The software check, the package check and the download, in that order.
  ASSERT_EQ(requests.size(), 3u);
  // The user agent comes from the texts Init received.
  EXPECT_EQ(requests[0].Header("user-agent"), "OvraCfg/2.01.00");
  EXPECT_THAT(ReadFileBytes(Dir / "exupdlog.txt"), HasSubstr("Retrieving modules list: OK, found 45 modules"));
}

TEST_F(LoadedLibraryTest, ACheckBeforeAnyInitSendsEmptyCallerTexts) {
  // A copy of its own is a fresh instance: nothing kept yet.
  fs::copy_file(OVRA_TEST_EXUPDATE_LIBRARY, Dir / "OvraCfgU.so");
  // dlclose unloads the copy when the test ends.
  std::unique_ptr<void, int (*)(void*)> fresh(::dlopen((Dir / "OvraCfgU.so").c_str(), RTLD_NOW | RTLD_LOCAL), ::dlclose);
  ASSERT_NE(fresh, nullptr) << ::dlerror();
  auto check = reinterpret_cast<TExUpdateIsSoftwareUpdatedFunction>(::dlsym(fresh.get(), ExUpdateIsSoftwareUpdatedName));
  ASSERT_NE(check, nullptr);
  Service->Script({{"/update/check", {TScriptedReply(204)}}});
  const std::u16string product = u"OvraCfg", version = u"2.01.00.00";
  const TExUpdateSwParams software{0, product.c_str(), version.c_str(), 7, 0, nullptr};
  EXPECT_EQ(check(&software), 0);
  const auto requests = Service->Requests();
  ASSERT_EQ(requests.size(), 1u);
  // With no Init, the publisher is sent empty.
  EXPECT_THAT(requests[0].Body, HasSubstr("{\"publisherName\":\"\",\"productName\":\"OvraCfg\""));
  // Client name and version are both empty, leaving only the "/" between them.
  EXPECT_EQ(requests[0].Header("user-agent"), "/");
}

TEST_F(LoadedLibraryTest, BadRecordsAreRefusedWithoutAnExceptionCrossing) {
  // Records of version 1 are refused by each call with its own code.
  const TExUpdateInitParams init{1, nullptr, nullptr, nullptr, nullptr};
  const TExUpdateSwParams software{1, nullptr, nullptr, 0, 0, nullptr};
  const TExUpdateFwzParams packages{1, nullptr, nullptr, 0, nullptr, nullptr};
  EXPECT_EQ(Init(&init), 3);
  EXPECT_EQ(IsSoftwareUpdated(&software), -1);
  EXPECT_EQ(UpdateFwzFiles(&packages), 3);
  // A null record gives 3 from Init but 2 from the two other calls.
  EXPECT_EQ(Init(nullptr), 3);
  EXPECT_EQ(IsSoftwareUpdated(nullptr), 2);
  EXPECT_EQ(UpdateFwzFiles(nullptr), 2);
  // Every text missing: the folders are refused, nothing is written anywhere.
  const TExUpdateFwzParams empty{0, nullptr, nullptr, 0, nullptr, nullptr};
  EXPECT_EQ(UpdateFwzFiles(&empty), 2);
  // None of these calls reached the service.
  EXPECT_TRUE(Service->Requests().empty());
}

} // namespace
