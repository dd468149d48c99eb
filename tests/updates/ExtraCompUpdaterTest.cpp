// The extra-component updater's cycle with the test build of OvraCfgU beside a program file in
// a temporary folder, loaded by the updater as the program loads it, against the update
// service's HTTPS double on the fake clock: the machine settings that switch it off or on,
// a newer package installed and told to the own main window, the 15-minute cadence, a held
// named mutex, a missing library, and the result table.
#include "updates/AppUpdtr.h"
#include "updates/ExtraCompUpdater.h"
#include "updates/UpdateNotices.h"

#include "platform/DebugOutput.h"
#include "platform/NamedMutex.h"
#include "platform/NoticeChannel.h"
#include "platform/Registry.h"
#include "shellcore/GlobalRecords.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeVersionInfoProvider.h"
#include "tests/support/FwzFixture.h"
#include "tests/support/NoticeReceiverThread.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestLibrary.h"
#include "tests/support/UpdateServiceDouble.h"
#include "tests/updates/UpdaterFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <chrono>
#include <mutex>
#include <thread>
#include <optional>

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;
using testsupport::FirmwareOffer;
using testsupport::ReadFileBytes;
using testsupport::TScriptedReply;
using testsupport::TUpdateServiceDouble;
using testsupport::WriteFirmwarePackage;

namespace {

// Takes the debug lines of the program while it lives.
class TDebugLines {
public:
  TDebugLines() {
    platform::SetDebugOutputSink([this](const std::string& line) {
      std::lock_guard<std::mutex> guard(Lock);
      Taken.push_back(line);
    });
  }
  ~TDebugLines() { platform::SetDebugOutputSink({}); }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> guard(Lock);
    return Taken;
  }

private:
  std::mutex Lock;
  std::vector<std::string> Taken;
};

TEST(ExtraCompStateTest, ResultsMapToTheirStates) {
  EXPECT_EQ(ExtraCompStateOfResult(0), ExStateNewFirmware);
  EXPECT_EQ(ExtraCompStateOfResult(1), ExStateUpToDate);
  EXPECT_EQ(ExtraCompStateOfResult(2), 5);
  EXPECT_EQ(ExtraCompStateOfResult(3), 4);
  EXPECT_EQ(ExtraCompStateOfResult(4), -1);
  EXPECT_EQ(ExtraCompStateOfResult(-1), -1);
}

class ExtraCompUpdaterTest : public testsupport::TUpdaterTest {
protected:
  static void SetUpTestSuite() {
    TUpdaterTest::SetUpTestSuite();
    // Read by the test build of the library when the updater loads it.
    PointTestLibraryAt(Service->Settings());
  }
  void SetUp() override {
    setenv("XDG_RUNTIME_DIR", Dir.Path().c_str(), 1);
    testsupport::FillUpdaterConfig(Config, Dir, "2.01.00");

    // The program folder: the program file, the test build of OvraCfgU and the sample
    // resource library beside it, named after the program.
    fs::create_directories(Dir / "bin");
    testsupport::WriteFileBytes(Dir / "bin/OvraCfg", "program");
    fs::copy_file(OVRA_TEST_EXUPDATE_LIBRARY, Dir / "bin/OvraCfgU.so");
    fs::copy_file(OVRA_SAMPLE_RESOURCE_LIBRARY, Dir / "bin/OvraCfgR.dll");
    Versions.Files[Dir / "bin/OvraCfg"] = TFakeVersionInfoProvider::Resource(0x00020001, 0, {{"ProductRevision", "20250425"}});
    fs::create_directories(Dir / "firmware");

    testsupport::PrepareNoticeRoute(Route, Dir);
    std::string error;
    ASSERT_TRUE(Mailbox.Open(error)) << error;
    Mailbox.SetCaption("Ovra - OvraCfg");
    Route.OwnMailbox = Mailbox.SocketPath();
    Service->Script({});
  }
  void TearDown() override { unsetenv("XDG_RUNTIME_DIR"); }

  std::unique_ptr<TExtraCompUpdater> MakeUpdater(bool enabled = true) {
    auto updater = std::make_unique<TExtraCompUpdater>(enabled, Route);
    updater->ProgramPath = Dir / "bin/OvraCfg";
    updater->MachineSettingsRoot = Dir / "etc";
    return updater;
  }

  // The machine settings: "ExtraComponents" (absent when nullopt) and the firmware folder.
  void SetMachineSettings(std::optional<int32_t> extraComponents) {
    platform::TRegistryFile file = platform::TRegistryFile::OpenOrCreate(
        platform::RegistryFilePath(platform::TRegistryPart::Machine, "Ovra", "OvraCfg", Dir / "etc"));
    platform::TRegistryKey key = file.Root();
    if (extraComponents)
      key.WriteInteger("ExtraComponents", *extraComponents);
    key.WriteString("FirmwareDir", Dir / "firmware");
    file.Save();
  }

  // The service: this program is the newest, and one newer package is offered.
  std::string ScriptNewerPackage() {
    testsupport::TTempDir build;
    const std::string bytes = WriteFirmwarePackage(build / "in3.fwz", "0x4101", "010300");
    Service->Script({{"/update/check", {TScriptedReply(204)}},
                     {"/v1/update/check", {TScriptedReply(200, "[[" + FirmwareOffer("4101", "1.3.0", "in3.fwz", bytes, "p") + "]]")}},
                     {"/v1/update/download/p", {TScriptedReply(200, bytes)}}});
    return bytes;
  }

  std::string Log() const { return ReadFileBytes(Dir / "data/exupdate/exupdlog.txt"); }

  // The minutes after the fake clock's start.
  void SetMinutes(unsigned minutes) {
    platform::TLocalTime time{2025, 4, 25, uint16_t(9 + (31 + minutes) / 60), uint16_t((31 + minutes) % 60), 0, 0};
    Clock.SetLocalTime(time);
  }

  TFakeVersionInfoProvider Versions;
  platform::TNoticeMailbox Mailbox{"TMainForm", Dir / "notices"};
};

TEST_F(ExtraCompUpdaterTest, SwitchedOffItDoesNothing) {
  SetMachineSettings(1);
  auto updater = MakeUpdater(false);
  updater->Run();
  EXPECT_FALSE(fs::exists(Dir / "data/exupdate/exupdlog.txt"));
  EXPECT_EQ(updater->State, ExStateNone);
  EXPECT_EQ(updater->RequestMode, ExRequestPeriodic);
}

TEST_F(ExtraCompUpdaterTest, WithoutTheMachineSettingTheLibraryIsNeverLoaded) {
  for (std::optional<int32_t> setting : {std::optional<int32_t>(), std::optional<int32_t>(0)}) {
    SetMachineSettings(setting);
    auto updater = MakeUpdater();
    updater->Run();
    EXPECT_EQ(updater->Dll->Module, nullptr);
    EXPECT_EQ(updater->RequestMode, ExRequestNone);
  }
  const std::string log = Log();
  EXPECT_THAT(log, HasSubstr("***** Extra component update thread execution *****\n"));
  EXPECT_THAT(log, HasSubstr("Client name: OvraCfg 2.01.00\n"));
  EXPECT_THAT(log, HasSubstr("Gathering info for product OvraCfg\n"));
  EXPECT_THAT(log, HasSubstr("-> OvraCfg/7/OvraCfg, 2.01.00.00-20250425, 00"));
  EXPECT_THAT(log, Not(HasSubstr("Get function entry points")));
  EXPECT_TRUE(Service->Requests().empty());
}

TEST_F(ExtraCompUpdaterTest, ANewerPackageIsInstalledAndTheOwnWindowIsTold) {
  SetMachineSettings(1);
  const std::string bytes = ScriptNewerPackage();
  auto updater = MakeUpdater();
  // Another program of the maker is told too, with a debug line for each window told; a
  // program of another maker is not.
  platform::TNoticeMailbox otherProgram{"TMainForm", Dir / "notices"}, otherMaker{"TMainForm", Dir / "notices"};
  std::string error;
  ASSERT_TRUE(otherProgram.Open(error) && otherMaker.Open(error)) << error;
  otherProgram.SetCaption("Ovra - Tessio Tool");
  otherMaker.SetCaption("Acme - Tool");
  TDebugLines debugLines;
  {
    testsupport::TNoticeReceiverThread receiver(Mailbox), otherReceiver(otherProgram), makerReceiver(otherMaker);
    updater->Run();
    const auto notices = receiver.Received();
    ASSERT_EQ(notices.size(), 1u);
    testsupport::ExpectOwnNotice(notices[0], NoticeKindExtraComponents, 0, ExStateNewFirmware, ExRequestPeriodic);
    EXPECT_EQ(otherReceiver.Received().size(), 1u);
    EXPECT_TRUE(makerReceiver.Received().empty());
  }
  EXPECT_THAT(debugLines.Lines(), testing::UnorderedElementsAre("Notification to Ovra - OvraCfg",
                                                                "Notification to Ovra - Tessio Tool"));
  EXPECT_EQ(ReadFileBytes(Dir / "firmware/in3.fwz"), bytes);
  EXPECT_EQ(updater->RequestMode, ExRequestNone);
  // The state is the main window's to set, from the notice.
  EXPECT_EQ(updater->State, ExStateNone);

  const std::string log = Log();
  EXPECT_THAT(log, HasSubstr("Get function entry points from DLL " + Dir / "bin/OvraCfgU.so" + "\n"));
  EXPECT_THAT(log, HasSubstr("-> OK (I, U, F)"));
  // The library writes into the same log.
  EXPECT_THAT(log, HasSubstr("-> No update available, software is updated to latest version"));
  EXPECT_THAT(log, HasSubstr("  -> Move file to " + Dir / "firmware/in3.fwz" + ": OK"));
  const auto requests = Service->Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_THAT(requests[0].Body, HasSubstr("\"latestVersion\":\"2.01.00.00\",\"revision\":\"20250425\""));
  EXPECT_EQ(requests[0].Header("user-agent"), "OvraCfg/2.01.00");
}

TEST_F(ExtraCompUpdaterTest, ACycleRunsAtStartAndThenFifteenMinutesAfterTheLast) {
  SetMachineSettings(1);
  Service->Script({{"/update/check", {TScriptedReply(204)}}, {"/v1/update/check", {TScriptedReply(200, "[]")}}});
  auto updater = MakeUpdater();
  testsupport::TNoticeReceiverThread receiver(Mailbox);
  updater->Run();
  EXPECT_EQ(Service->Requests().size(), 2u);

  for (unsigned minutes : {0u, 1u, 14u}) {
    SetMinutes(minutes);
    updater->Run();
    EXPECT_EQ(Service->Requests().size(), 2u) << minutes;
  }
  SetMinutes(15);
  updater->Run();
  EXPECT_EQ(Service->Requests().size(), 4u);
  EXPECT_THAT(Log(), HasSubstr("-> OK from cache"));
  // Nothing newer: every cycle tells the own window that all is current.
  const auto notices = receiver.Received();
  ASSERT_EQ(notices.size(), 2u);
  testsupport::ExpectOwnNotice(notices[1], NoticeKindExtraComponents, 0, ExStateUpToDate, ExRequestPeriodic);
}

TEST_F(ExtraCompUpdaterTest, OnlyTheSoftwareCheckRunsWithoutBitZeroOrWhenTheProgramIsNotTheNewest) {
  struct TCase {
    int32_t Setting;
    int CheckStatus;
  } cases[] = {{2, 204}, {1, 200}};
  for (const TCase& c : cases) {
    SetMachineSettings(c.Setting);
    Service->Script({{"/update/check", {TScriptedReply(c.CheckStatus, c.CheckStatus == 204 ? "" : "{}")}}});
    auto updater = MakeUpdater();
    testsupport::TNoticeReceiverThread receiver(Mailbox);
    updater->Run();
    const auto requests = Service->Requests();
    ASSERT_EQ(requests.size(), 1u) << c.Setting;
    EXPECT_EQ(requests[0].Path, "/update/check");
    EXPECT_TRUE(receiver.Received().empty());
  }
}

TEST_F(ExtraCompUpdaterTest, AHeldMutexLeavesTheRequestForTheNextPass) {
  SetMachineSettings(2);
  Service->Script({{"/update/check", {TScriptedReply(204)}}});
  auto updater = MakeUpdater();
  {
    platform::TNamedMutex other(ExtraComponentUpdatingMutexName);
    ASSERT_TRUE(other.TryLock());
    updater->Run();
    EXPECT_EQ(updater->RequestMode, ExRequestPeriodic);
    EXPECT_TRUE(Service->Requests().empty());
    EXPECT_FALSE(fs::exists(Dir / "data/exupdate/exupdlog.txt"));
  }
  updater->Run();
  EXPECT_EQ(updater->RequestMode, ExRequestNone);
  EXPECT_EQ(Service->Requests().size(), 1u);
}

// The window closed while OvraCfgU waits for a service that holds its answer back: the
// thread's stop reaches the library's request, and the thread ends at once.
TEST_F(ExtraCompUpdaterTest, StoppingTheThreadEndsALibraryCallThatWaitsForTheService) {
  SetMachineSettings(1);
  Service->Script({{"/update/check", {testsupport::HeldBackReply()}}});
  TAppUpdaterThread thread(false, true);
  thread.NoticeRoute = Route;
  thread.ExtraCompUpdater.ProgramPath = Dir / "bin/OvraCfg";
  thread.ExtraCompUpdater.MachineSettingsRoot = Dir / "etc";
  EXPECT_LT(testsupport::StopWhileTheServiceHoldsARequest(thread, *Service), std::chrono::seconds(2));
  EXPECT_EQ(Service->Requests().size(), 1u);
  EXPECT_THAT(Log(), HasSubstr(". attempt 1: KO (Exception: Request stopped)"));
}

TEST_F(ExtraCompUpdaterTest, AMissingLibraryIsLoggedAndTheUpdaterThreadGoesOn) {
  SetMachineSettings(1);
  fs::remove(Dir / "bin/OvraCfgU.so");
  TAppUpdaterThread thread(false, true);
  thread.NoticeRoute = Route;
  thread.ExtraCompUpdater.ProgramPath = Dir / "bin/OvraCfg";
  thread.ExtraCompUpdater.MachineSettingsRoot = Dir / "etc";
  thread.RunPass();

  EXPECT_EQ(thread.ExtraCompUpdater.RequestMode, ExRequestNone);
  EXPECT_EQ(thread.ExtraCompUpdater.Dll->Module, nullptr);
  const std::string log = Log();
  EXPECT_THAT(log, HasSubstr("Get function entry points from DLL " + Dir / "bin/OvraCfgU.so" + "\n"));
  EXPECT_THAT(log, HasSubstr("-> extra component update DLL not found"));
  EXPECT_TRUE(Service->Requests().empty());

  // A file that is not a library is reported with the loader's reason; the next cycle, 15
  // minutes later, tries again.
  testsupport::WriteFileBytes(Dir / "bin/OvraCfgU.so", "not a library");
  SetMinutes(15);
  thread.RunPass();
  EXPECT_THAT(Log(), HasSubstr("-> unable to load extra component update DLL (" + Dir / "bin/OvraCfgU.so" + ": "));
  EXPECT_EQ(thread.ExtraCompUpdater.Dll->Module, nullptr);
}

} // namespace
