// The software updater's cycle against the update service's HTTPS double on the fake clock:
// no update, an update downloaded and offered (with its notice to another running program),
// a failed download, a held named mutex, a re-scan; the local repository check as a table of
// installers; the verified start of an installer; the updater thread's passes.
#include "updates/AppUpdtr.h"
#include "updates/LocalRepository.h"
#include "updates/RepositoryIndex.h"
#include "updates/SoftwareUpdater.h"
#include "updates/UpdateNotices.h"

#include "common/InstallerVersion.h"
#include "common/Md5.h"
#include "platform/NamedMutex.h"
#include "platform/NoticeChannel.h"
#include "shellcore/GlobalRecords.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LinuxInstaller.h"
#include "tests/support/NoticeReceiverThread.h"
#include "tests/support/TempDir.h"
#include "tests/support/UpdateServiceDouble.h"
#include "tests/support/WaitFor.h"
#include "tests/updates/UpdaterFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using testing::HasSubstr;
using testsupport::MakeLinuxInstaller;
using testsupport::ReadFileBytes;
using testsupport::TScriptedReply;
using testsupport::TUpdateServiceDouble;
using testsupport::WaitFor;
using testsupport::WriteFileBytes;

namespace {

// The internal name of installers that belong to the program under test; the repository check
// keeps only installers carrying it, so foreign.run, whose first part differs, is purged as an
// unmatched internal name.
constexpr const char* OwnInternalName = "Ovra Energy Systems;OvraCfg";

// Returns an upper-case copy; the repository table stores correct hashes in upper case, and
// older.run and newer.run still stay, so the hash comparison ignores case.
std::string Upper(std::string text) {
  for (char& c : text)
    c = char(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

class SoftwareUpdaterTest : public testsupport::TUpdaterTest {
protected:
  // Each test gets its own runtime folder, configuration and repository folder, and installs the
  // service double's settings and this fixture's version provider process-wide before any cycle
  // runs.
  void SetUp() override {
    setenv("XDG_RUNTIME_DIR", Dir.Path().c_str(), 1);
    testsupport::FillUpdaterConfig(Config, Dir, "1.00.00");
    Config.SwUpdateDir = Dir / "data/swupdate";
    fs::create_directories(Config.SwUpdateDir);
    testsupport::PrepareNoticeRoute(Route, Dir);
    Settings = Service->Settings();
    SetUpdateServiceSettings(&Settings);
    SetVersionInfoProvider(&Provider);
    // The double is shared by the whole suite, so an empty script drops replies and recorded
    // requests left by an earlier test; later tests rely on Script resetting Requests() as well.
    Service->Script({});
  }
  // Unhooks the process-wide provider and settings, which point at members that are destroyed with
  // this fixture, before the next test builds new ones.
  void TearDown() override {
    SetVersionInfoProvider(nullptr);
    SetUpdateServiceSettings(nullptr);
    unsetenv("XDG_RUNTIME_DIR");
  }

  // The repository is whatever SwUpdateDir holds, so tests that clear or replace that folder
  // change what Repo() returns.
  fs::path Repo() const { return Config.SwUpdateDir; }
  // A valid installer of version 2.4 in the repository, indexed with its MD5; its bytes.
  std::string AddIndexedInstaller(const fs::path& installer) {
    // The installer's bytes are hashed for the index, so the repository check finds it indexed
    // with a matching MD5.
    const std::string bytes = MakeLinuxInstaller(installer, "2.4.0.0", OwnInternalName);
    TRepositoryIndex index;
    index.SetValue(installer.filename().string(), "Hash", Md5OfBytes(bytes));
    // EXPECT rather than ASSERT, because an ASSERT can only end a function that returns void.
    EXPECT_TRUE(index.Save((Repo() / RepositoryIndexName).string()));
    return bytes;
  }
  std::string UpdateLogText() const { return ReadFileBytes(Repo() / UpdateLogName); }

  // A check answer offering the installer's bytes under the name.
  void ScriptOffer(const std::string& fileName, const std::string& bytes, const std::string& served,
                   const std::string& notes = "<p>Faster</p>") {
    const std::string answer = "{\"availableVersion\":\"2.04.00.00\",\"revision\":\"20250425\",\"filename\":\"" + fileName +
                               "\",\"hash\":\"" + Md5OfBytes(bytes) + "\",\"filesize\":" + std::to_string(bytes.size()) +
                               ",\"releaseNotes\":\"" + notes + "\"}";
    // The check answer carries a "token" header, which the download request must send back
    // (checked as requests[1].Header("token")).
    Service->Script({{"/update/check", {TScriptedReply(200, answer, {{"token", "t-123"}})}},
                     {"/update/download", {TScriptedReply(200, served)}}});
  }

  TInstallerVersionInfoProvider Provider;
  TUpdateServiceSettings Settings;
  // The second argument enables the updater; ADisabledUpdaterDoesNothing shows that false leaves
  // it idle with no request.
  TSoftwareUpdater Updater{nullptr, true, Route};
};

TEST_F(SoftwareUpdaterTest, ACycleWithNoUpdateEndsWithTheCheckDone) {
  // A 204 answer means no update: the remote part still counts as done (RemoteResult 1) and the
  // log says "No update available".
  Service->Script({{"/update/check", {TScriptedReply(204)}}});
  // A fresh updater starts with a periodic request pending; a finished cycle sets the mode to
  // SwRequestNone.
  EXPECT_EQ(Updater.RequestMode, SwRequestPeriodic);
  Updater.Run();

  EXPECT_EQ(Updater.State, SwStateCheckDone);
  EXPECT_EQ(Updater.RemoteResult, 1);
  EXPECT_EQ(Updater.RequestMode, SwRequestNone);
  // With no installer in the repository there is no version text to give.
  EXPECT_EQ(Updater.GetInstallerVersionText("", 2), "");
  const std::string log = UpdateLogText();
  EXPECT_THAT(log, HasSubstr("***** Software update thread execution *****"));
  EXPECT_THAT(log, HasSubstr("-> OvraCfg/7/OvraCfg, 1.00.00.00-"));
  EXPECT_THAT(log, HasSubstr("Start sanitizing local storage directory"));
  EXPECT_THAT(log, HasSubstr("-> No update available"));
  EXPECT_THAT(log, HasSubstr("Start checking local directory"));
  const auto requests = Service->Requests();
  ASSERT_EQ(requests.size(), 1u);
  // With no installer at hand, the check names the running program's version, "1.00.00" widened to
  // four parts.
  EXPECT_THAT(requests[0].Body, HasSubstr("\"latestVersion\":\"1.00.00.00\""));

  // Nothing pending: the next pass does nothing until a day has gone by.
  Updater.Run();
  EXPECT_EQ(Service->Requests().size(), 1u);
  // Subtracting 1.0 makes the last run a full day old without moving the fake clock, so the
  // periodic cycle is due again.
  Updater.LastRun = Updater.LastRun - 1.0;
  Updater.Run();
  EXPECT_EQ(Service->Requests().size(), 2u);
}

TEST_F(SoftwareUpdaterTest, ADownloadedInstallerBecomesReadyAndOtherProgramsAreTold) {
  testsupport::TTempDir build;
  // The installer is built outside the repository, so it can only reach the repository through the
  // download.
  const std::string bytes = MakeLinuxInstaller(build / "OvraCfg-2.4.run", "2.4.0.0", OwnInternalName);
  ScriptOffer("OvraCfg-2.4.run", bytes, bytes);
  // A mailbox with the main window's class name and another product's caption, so the updater
  // treats it as a second running program; the receiver thread collects what is sent to it.
  platform::TNoticeMailbox other("TMainForm", Route.Dir);
  std::string error;
  ASSERT_TRUE(other.Open(error)) << error;
  other.SetCaption("Ovra - OvraView");
  testsupport::TNoticeReceiverThread receiver(other);

  Updater.Run();

  EXPECT_EQ(Updater.State, SwStateInstallerReady);
  EXPECT_EQ(Updater.RemoteResult, 1);
  EXPECT_EQ(ReadFileBytes(Repo() / "OvraCfg-2.4.run"), bytes);
  EXPECT_EQ(TRepositoryIndex::Load((Repo() / RepositoryIndexName).string()).Value("OvraCfg-2.4.run", "Hash"),
            Md5OfBytes(bytes));
  EXPECT_EQ(Updater.BestInstaller.Path, (Repo() / "OvraCfg-2.4.run").string());
  EXPECT_EQ(Updater.GetInstallerVersionText("", 2), "2.04.00.00-20250425");
  // The first argument names a product and the second picks the form: four parts plus revision for
  // "" and 2, three parts for "OvraCfg" and 1.
  EXPECT_EQ(Updater.GetInstallerVersionText("OvraCfg", 1), "2.04.00");
  // The release notes from the answer are stored as relnotes_<version>-<revision>.html in the
  // repository.
  EXPECT_EQ(Updater.GetReleaseNotesFile(""), (Repo() / "relnotes_2.04.00.00-20250425.html").string());
  EXPECT_EQ(ReadFileBytes(Updater.GetReleaseNotesFile("")), "<p>Faster</p>");
  const auto requests = Service->Requests();
  ASSERT_EQ(requests.size(), 2u);
  // Request 0 was the check, request 1 the download.
  EXPECT_EQ(requests[1].Header("token"), "t-123");
  EXPECT_THAT(UpdateLogText(), HasSubstr("-> Installer downloaded successfully, index file updated"));

  const auto notices = receiver.Received();
  ASSERT_EQ(notices.size(), 1u);
  // Exactly one notice, of the software kind, telling the ready state; its value is the request
  // mode of the cycle that produced it.
  testsupport::ExpectOwnNotice(notices[0], NoticeKindSoftware, SwStateInstallerReady, SwRequestPeriodic, 0);

  // The next check names the installer at hand, not the running program.
  Service->Script({{"/update/check", {TScriptedReply(204)}}});
  // An immediate check runs at once, without waiting a day since the last run.
  Updater.RequestMode = SwRequestCheckNow;
  Updater.Run();
  EXPECT_EQ(Updater.State, SwStateInstallerReady);
  // Script reset the recorded requests, so request 0 is this new check.
  EXPECT_THAT(Service->Requests().at(0).Body, HasSubstr("\"latestVersion\":\"2.04.00.00\",\"revision\":\"20250425\""));
}

TEST_F(SoftwareUpdaterTest, AFailedDownloadLeavesNoInstallerAndIsPurged) {
  testsupport::TTempDir build;
  const std::string bytes = MakeLinuxInstaller(build / "OvraCfg-2.4.run", "2.4.0.0", OwnInternalName);
  std::string damaged = bytes;
  // One flipped bit in the fourth byte makes the served file's MD5 differ from the hash the answer
  // announced.
  damaged[3] ^= 1;
  ScriptOffer("OvraCfg-2.4.run", bytes, damaged);

  Updater.Run();

  EXPECT_EQ(Updater.State, SwStateCheckDone);
  // 2 marks a remote part that failed, here the download.
  EXPECT_EQ(Updater.RemoteResult, 2);
  EXPECT_FALSE(fs::exists(Repo() / "OvraCfg-2.4.run"));
  const std::string log = UpdateLogText();
  EXPECT_THAT(log, HasSubstr("-> File is corrupted"));
  // The repository check then removes the unindexed file; the last field is "--" when there were
  // no release notes to remove with it, as the table test shows beside "OK, OK".
  EXPECT_THAT(log, HasSubstr("-> unindexed file, OK, --"));
}

TEST_F(SoftwareUpdaterTest, AFailedRemoteCheckStillOffersAnInstallerDownloadedBefore) {
  testsupport::TTempDir build;
  const std::string bytes = MakeLinuxInstaller(build / "OvraCfg-2.4.run", "2.4.0.0", OwnInternalName);
  ScriptOffer("OvraCfg-2.4.run", bytes, bytes);
  Updater.Run();
  // A 404 on the check fails the remote part only.
  Service->Script({{"/update/check", {TScriptedReply(404)}}});
  Updater.RequestMode = SwRequestCheckNow;
  Updater.Run();
  // The local check still finds the installer downloaded by the first run, so the state stays
  // ready despite RemoteResult 2.
  EXPECT_EQ(Updater.State, SwStateInstallerReady);
  EXPECT_EQ(Updater.RemoteResult, 2);
}

TEST_F(SoftwareUpdaterTest, AnOfferWithoutReleaseNotesRemovesStaleOnes) {
  testsupport::TTempDir build;
  const std::string bytes = MakeLinuxInstaller(build / "OvraCfg-2.4.run", "2.4.0.0", OwnInternalName);
  // An empty notes string in the answer means the offer has no release notes.
  ScriptOffer("OvraCfg-2.4.run", bytes, bytes, "");
  // A notes file already under the name this offer would use; the run removes it rather than
  // offering it.
  WriteFileBytes(Repo() / "relnotes_2.04.00.00-20250425.html", "stale");
  Updater.Run();
  EXPECT_EQ(Updater.State, SwStateInstallerReady);
  EXPECT_EQ(Updater.GetReleaseNotesFile(""), "");
  EXPECT_THAT(UpdateLogText(), HasSubstr("-> No release notes"));
}

TEST_F(SoftwareUpdaterTest, AnOfferOnlyEverWritesAnInstallerIntoTheFolder) {
  // The index is rewritten on each pass, so each name starts from the same repository state
  // whatever an earlier pass did to it.
  const std::string index = "[OvraCfg-2.3.run]\nHash=0123456789abcdef0123456789abcdef\n";
  // Names of files the updater keeps in the repository, of release notes, and a hidden name: none
  // is accepted as an installer name, so the answer is refused before any download.
  for (const char* name : {"contents.ini", "swupdlog.txt", "relnotes_2.04.00.00-20250425.html", ".OvraCfg-2.4.run"}) {
    SCOPED_TRACE(name);
    WriteFileBytes(Repo() / RepositoryIndexName, index);
    // The offered bytes are no installer at all.
    ScriptOffer(name, "[evil]\n", "[evil]\n");
    Updater.RequestMode = SwRequestCheckNow;
    Updater.Run();
    EXPECT_EQ(Updater.RemoteResult, 2);
    // Only the check was asked; no download followed.
    EXPECT_EQ(Service->Requests().size(), 1u);
    // Whatever the file holds afterwards, the served content is not in it.
    EXPECT_THAT(ReadFileBytes(Repo() / name), testing::Not(HasSubstr("[evil]")));
  }
  EXPECT_THAT(UpdateLogText(), HasSubstr("-> Invalid response format"));

  // A link named like the offered installer is replaced, not written through.
  testsupport::TTempDir build;
  const std::string bytes = MakeLinuxInstaller(build / "OvraCfg-2.4.run", "2.4.0.0", OwnInternalName);
  // A file in the test folder, outside the repository.
  const std::string outside = Dir / "outside.txt";
  WriteFileBytes(outside, "keep");
  // A link in the repository with the offered installer's name, pointing at that outside file.
  fs::create_symlink(outside, Repo() / "OvraCfg-2.4.run");
  ScriptOffer("OvraCfg-2.4.run", bytes, bytes);
  Updater.RequestMode = SwRequestCheckNow;
  Updater.Run();
  EXPECT_EQ(Updater.State, SwStateInstallerReady);
  EXPECT_EQ(ReadFileBytes(outside), "keep");
  // The repository now holds the downloaded bytes, while the link's target keeps its content.
  EXPECT_EQ(ReadFileBytes(Repo() / "OvraCfg-2.4.run"), bytes);
}

TEST_F(SoftwareUpdaterTest, ADeeplyNestedAnswerIsAnInvalidResponse) {
  // A hundred thousand open brackets: the answer must be rejected as an invalid format, with no
  // download asked.
  Service->Script({{"/update/check", {TScriptedReply(200, "{\"a\":" + std::string(100000, '[') + "}")}}});
  Updater.RequestMode = SwRequestCheckNow;
  Updater.Run();
  EXPECT_EQ(Updater.RemoteResult, 2);
  EXPECT_EQ(Service->Requests().size(), 1u);
  EXPECT_THAT(UpdateLogText(), HasSubstr("-> Invalid response format"));
}

TEST_F(SoftwareUpdaterTest, TerminatingTheThreadCutsADownloadShort) {
  testsupport::TTempDir build;
  const std::string bytes = MakeLinuxInstaller(build / "OvraCfg-2.4.run", "2.4.0.0", OwnInternalName);
  ScriptOffer("OvraCfg-2.4.run", bytes, bytes);
  // The thread is never started; Terminate sets its stop before the cycle runs on this thread, and
  // the log shows the cycle reaching the download step, which fails.
  TAppUpdaterThread thread(true, false);
  thread.NoticeRoute = Route;
  thread.Terminate();
  thread.SoftwareUpdater.Run();
  EXPECT_EQ(thread.SoftwareUpdater.RemoteResult, 2);
  EXPECT_EQ(thread.SoftwareUpdater.State, SwStateCheckDone);
  EXPECT_THAT(UpdateLogText(), HasSubstr("-> Download error"));
}

TEST_F(SoftwareUpdaterTest, ACycleWaitsWhileAnotherProgramHoldsTheMutex) {
  Service->Script({{"/update/check", {TScriptedReply(204)}}});
  // Holding the named mutex here makes the updater find it taken.
  platform::TNamedMutex other(SoftwareUpdatingMutexName);
  ASSERT_TRUE(other.TryLock());
  Updater.Run();
  // While the mutex is taken the cycle does not run: the state stays idle, the periodic request
  // stays pending and no request goes out.
  EXPECT_EQ(Updater.State, SwStateIdle);
  EXPECT_EQ(Updater.RequestMode, SwRequestPeriodic);
  EXPECT_TRUE(Service->Requests().empty());

  other.Unlock();
  // Once the mutex is free the pending cycle runs on the next pass.
  Updater.Run();
  EXPECT_EQ(Updater.State, SwStateCheckDone);
  EXPECT_EQ(Updater.RequestMode, SwRequestNone);
}

TEST_F(SoftwareUpdaterTest, TwoProgramsRunningTheCycleAtOnceTakeTurns) {
  Service->Script({{"/update/check", {TScriptedReply(204)}}});
  // A second updater on the same notice route, competing for the same named mutex.
  TSoftwareUpdater second{nullptr, true, Route};
  // Each passes until its cycle has run, as the updater threads of two programs would.
  const auto passUntilDone = [](TSoftwareUpdater& updater) {
    // The lambda is one pass plus its test, and WaitFor repeats it; a pass that finds the mutex
    // taken leaves the request pending.
    return WaitFor([&] {
      updater.Run();
      return updater.RequestMode == SwRequestNone;
    });
  };
  // One updater passes on a new thread, the other on this one; both cycles must end, each with its
  // own check request, two in all.
  std::thread first([&] { EXPECT_TRUE(passUntilDone(Updater)); });
  EXPECT_TRUE(passUntilDone(second));
  first.join();
  EXPECT_EQ(Updater.State, SwStateCheckDone);
  EXPECT_EQ(second.State, SwStateCheckDone);
  EXPECT_EQ(Service->Requests().size(), 2u);
}

TEST_F(SoftwareUpdaterTest, ARescanChecksTheRepositoryOnlyAndTellsNobody) {
  platform::TNoticeMailbox own("TMainForm", Route.Dir);
  std::string error;
  ASSERT_TRUE(own.Open(error)) << error;
  own.SetCaption("Ovra - OvraCfg");
  // The updater's own mailbox is this one, and with NotifyOptions at 0 it receives nothing either.
  Route.OwnMailbox = own.SocketPath();
  testsupport::TNoticeReceiverThread receiver(own);
  // A rescan checks only the local repository: RemoteResult stays 0 and the service is never
  // asked.
  Updater.RequestMode = SwRequestRescan;
  Updater.NotifyOptions = 0;
  Updater.Run();
  EXPECT_EQ(Updater.State, SwStateCheckDone);
  EXPECT_EQ(Updater.RemoteResult, 0);
  EXPECT_TRUE(Service->Requests().empty());
  EXPECT_TRUE(receiver.Received().empty());
}

TEST_F(SoftwareUpdaterTest, AMissingOwnVersionEndsTheCycleOnAnError) {
  // No program lives at this path, so the running program's version cannot be read.
  Updater.OwnProgramPath = Dir / "nothing";
  Updater.Run();
  EXPECT_EQ(Updater.State, SwStateError);
  EXPECT_EQ(Updater.GetErrorText(), "Unable to get product data");
  EXPECT_EQ(Updater.RequestMode, SwRequestNone);
  EXPECT_THAT(UpdateLogText(), HasSubstr("-> KO, product version not found or invalid"));
}

TEST_F(SoftwareUpdaterTest, WithoutAUserDataFolderNothingIsWritten) {
  // Without these folders the cycle ends before writing anything, and the log must not turn up in
  // the current folder either.
  Config.AppDataDir.clear();
  Config.SwUpdateDir.clear();
  const fs::path before = fs::current_path();
  Updater.Run();
  EXPECT_EQ(Updater.State, SwStateError);
  EXPECT_EQ(Updater.GetErrorText(), "Unable to access local repository");
  EXPECT_EQ(Updater.RequestMode, SwRequestNone);
  EXPECT_FALSE(fs::exists(before / UpdateLogName));
  EXPECT_TRUE(Service->Requests().empty());
}

TEST_F(SoftwareUpdaterTest, ARepositoryThatIsALinkIsNotUsed) {
  // The repository folder becomes a link to a folder elsewhere, which the updater refuses to use.
  fs::remove_all(Repo());
  fs::create_directories(Dir / "elsewhere");
  fs::create_directory_symlink(Dir / "elsewhere", Repo());
  Updater.RequestMode = SwRequestRescan;
  Updater.Run();
  EXPECT_EQ(Updater.State, SwStateError);
  EXPECT_EQ(Updater.GetErrorText(), "Unable to access local repository");
}

// ---- the repository check

struct TRepositoryFile {
  // File name inside the repository.
  const char* Name;
  const char* Version;      // "" for a file that is no installer at all
  const char* InternalName;
  // How the file is put in the index: with its correct hash in upper case, without a section, with
  // a section lacking a Hash key, or with the hash of other bytes.
  enum { Indexed, Unindexed, NoHash, WrongHash } Index;
  const char* Expected;     // "" for a file that stays
};

TEST_F(SoftwareUpdaterTest, TheRepositoryCheckPurgesEachFileForItsFirstFailedTest) {
  // Each purged row expects the reason of its first failing test; foreign.run is indexed correctly
  // yet fails on its name, and plain.exe, no installer at all, fails there too; older.run and
  // newer.run stay, and newer.run is chosen.
  const std::vector<TRepositoryFile> files{
      {"foreign.run", "2.4.0.0", "Someone Else;OvraCfg", TRepositoryFile::Indexed, "unmatched internal name"},
      {"outdated.run", "0.9.0.0", OwnInternalName, TRepositoryFile::Indexed, "outdated version"},
      {"unindexed.run", "2.4.0.0", OwnInternalName, TRepositoryFile::Unindexed, "unindexed file"},
      {"nohash.run", "2.4.0.0", OwnInternalName, TRepositoryFile::NoHash, "index does not contain hash"},
      {"corrupted.run", "2.4.0.0", OwnInternalName, TRepositoryFile::WrongHash, "file is corrupted"},
      {"older.run", "2.3.0.0", OwnInternalName, TRepositoryFile::Indexed, ""},
      {"newer.run", "2.4.0.0", OwnInternalName, TRepositoryFile::Indexed, ""},
      {"plain.exe", "", "", TRepositoryFile::Indexed, "unmatched internal name"},
  };
  TRepositoryIndex index;
  for (const TRepositoryFile& file : files) {
    const fs::path path = Repo() / file.Name;
    // A non-installer gets fixed bytes: the comma operator writes the file, then yields the same
    // string for hashing.
    const std::string bytes = *file.Version ? MakeLinuxInstaller(path, file.Version, file.InternalName, "20250425")
                                            : (WriteFileBytes(path, "MZ no resources"), std::string("MZ no resources"));
    if (file.Index == TRepositoryFile::Indexed)
      index.SetValue(file.Name, "Hash", Upper(Md5OfBytes(bytes)));
    else if (file.Index == TRepositoryFile::NoHash)
      index.SetValue(file.Name, "Other", "1");
    else if (file.Index == TRepositoryFile::WrongHash)
      index.SetValue(file.Name, "Hash", Md5OfBytes(bytes + "x"));
  }
  // The outdated installer's release notes go with it; notes of a gone installer stay.
  WriteFileBytes(Repo() / "relnotes_0.09.00.00-20250425.html", "old");
  // Notes of version 0.08, for which no installer exists, and a .txt file: both must stay.
  WriteFileBytes(Repo() / "relnotes_0.08.00.00-1.html", "orphan");
  WriteFileBytes(Repo() / "notes.txt", "not an installer");
  ASSERT_TRUE(index.Save((Repo() / RepositoryIndexName).string()));

  Updater.RequestMode = SwRequestRescan;
  Updater.Run();

  EXPECT_EQ(Updater.State, SwStateInstallerReady);
  EXPECT_EQ(Updater.BestInstaller.Path, (Repo() / "newer.run").string());
  const std::string log = UpdateLogText();
  const TRepositoryIndex after = TRepositoryIndex::Load((Repo() / RepositoryIndexName).string());
  for (const TRepositoryFile& file : files) {
    SCOPED_TRACE(file.Name);
    // An empty Expected means the file stays.
    const bool purged = *file.Expected != 0;
    EXPECT_EQ(fs::exists(Repo() / file.Name), !purged);
    // A kept file keeps its index section only if it had one; a purged file loses its section.
    EXPECT_EQ(after.HasSection(file.Name), !purged && file.Index == TRepositoryFile::Indexed);
    if (purged) {
      // Each purged file is logged on a line ending with its name, followed by a line with its
      // reason.
      EXPECT_THAT(log, HasSubstr(std::string(". ") + file.Name + "\n"));
      EXPECT_THAT(log, HasSubstr(std::string("-> ") + file.Expected + ", OK, "));
    }
  }
  // The outdated installer's release notes are removed along with it, so both results read OK.
  EXPECT_THAT(log, HasSubstr("-> outdated version, OK, OK"));
  EXPECT_THAT(log, HasSubstr("-> unindexed file, OK, --"));
  // The chosen installer is logged with its internal name and its four-part version plus revision.
  EXPECT_THAT(log, HasSubstr("IN: Ovra Energy Systems;OvraCfg - PV: 2.04.00.00-20250425"));
  EXPECT_FALSE(fs::exists(Repo() / "relnotes_0.09.00.00-20250425.html"));
  EXPECT_TRUE(fs::exists(Repo() / "relnotes_0.08.00.00-1.html"));
  EXPECT_TRUE(fs::exists(Repo() / "notes.txt"));
}

TEST_F(SoftwareUpdaterTest, AnEmptyRepositoryWritesOnlyTheFirstLine) {
  Updater.RequestMode = SwRequestRescan;
  Updater.Run();
  EXPECT_EQ(Updater.State, SwStateCheckDone);
  const std::string log = UpdateLogText();
  EXPECT_THAT(log, HasSubstr("Start checking local directory"));
  EXPECT_THAT(log, testing::Not(HasSubstr("Scan directory")));
  EXPECT_THAT(log, testing::Not(HasSubstr("Purge files")));
  // The index file is written even when the repository holds nothing.
  EXPECT_TRUE(fs::exists(Repo() / RepositoryIndexName));
}

TEST_F(SoftwareUpdaterTest, AWindowsInstallerIsReadFromItsVersionResource) {
  // OVRA_PE_INSTALLER gives the path of a prepared Windows installer; its version text below shows
  // it was read from the file and wins over 2.4.
  fs::copy_file(OVRA_PE_INSTALLER, Repo() / "OvraCfg-2.5.exe");
  const std::string linux = MakeLinuxInstaller(Repo() / "OvraCfg-2.4.run", "2.4.0.0", OwnInternalName);
  TRepositoryIndex index;
  index.SetValue("OvraCfg-2.5.exe", "Hash", Md5OfFile(OVRA_PE_INSTALLER));
  index.SetValue("OvraCfg-2.4.run", "Hash", Md5OfBytes(linux));
  ASSERT_TRUE(index.Save((Repo() / RepositoryIndexName).string()));
  Updater.RequestMode = SwRequestRescan;
  Updater.Run();
  EXPECT_EQ(Updater.GetInstallerVersionText("", 2), "2.05.00.00-20250601");
  // The 2.4 installer is older but still newer than the running 1.00, so it stays.
  EXPECT_TRUE(fs::exists(Repo() / "OvraCfg-2.4.run"));
}

TEST_F(SoftwareUpdaterTest, ALinkNamedLikeAnInstallerIsRemovedButNotFollowed) {
  const std::string target = Dir / "target.run";
  const std::string bytes = MakeLinuxInstaller(target, "2.4.0.0", OwnInternalName);
  // A link named like an installer, pointing at a valid, correctly indexed installer outside the
  // repository.
  fs::create_symlink(target, Repo() / "link.run");
  TRepositoryIndex index;
  index.SetValue("link.run", "Hash", Md5OfBytes(bytes));
  ASSERT_TRUE(index.Save((Repo() / RepositoryIndexName).string()));
  Updater.RequestMode = SwRequestRescan;
  Updater.Run();
  EXPECT_EQ(Updater.State, SwStateCheckDone);
  // The check does not follow the link: it reads as an unmatched internal name, the link is
  // removed, and its target stays whole.
  EXPECT_FALSE(fs::is_symlink(Repo() / "link.run"));
  EXPECT_EQ(ReadFileBytes(target), bytes);
  EXPECT_THAT(UpdateLogText(), HasSubstr("-> unmatched internal name, OK, --"));
}

// Takes the calling thread's power to read any file (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH)
// out of its effective set while it lives, so that a file of mode 000 cannot be read on this
// thread even by root. Capabilities belong to each thread, and the permitted set keeps them,
// so the destructor can raise them again.
class TWithoutReadOverride {
public:
  // capget fills Saved with the current sets; if it fails nothing is dropped and the destructor
  // does nothing.
  TWithoutReadOverride() {
    if (syscall(SYS_capget, &Header, Saved) != 0)
      return;
    // Version 3 splits each set across two 32-bit words; both capabilities are below 32, so only
    // the first word changes.
    __user_cap_data_struct reduced[2] = {Saved[0], Saved[1]};
    reduced[0].effective &= ~(CAP_TO_MASK(CAP_DAC_OVERRIDE) | CAP_TO_MASK(CAP_DAC_READ_SEARCH));
    // Only a successful capset is restored later.
    Dropped = syscall(SYS_capset, &Header, reduced) == 0;
  }
  ~TWithoutReadOverride() {
    if (Dropped)
      syscall(SYS_capset, &Header, Saved);
  }
  TWithoutReadOverride(const TWithoutReadOverride&) = delete;
  TWithoutReadOverride& operator=(const TWithoutReadOverride&) = delete;

private:
  // Pid 0 in the header means the calling thread.
  __user_cap_header_struct Header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct Saved[2]{};
  bool Dropped = false;
};

// An installer that cannot be read says nothing about itself: it is kept with its index
// section and skipped, the log says why, and the next check, once it can be read, offers it.
TEST_F(SoftwareUpdaterTest, AnInstallerThatCannotBeReadIsKeptForTheNextCheck) {
  const fs::path installer = Repo() / "OvraCfg-2.4.run";
  const std::string bytes = AddIndexedInstaller(installer);
  // Mode 000: without the dropped capabilities the file cannot be opened.
  fs::permissions(installer, fs::perms::none);
  {
    const TWithoutReadOverride unprivileged;
    // Where the file still opens, for instance when capset was refused, the test cannot show its
    // case and is skipped.
    if (std::ifstream(installer))
      GTEST_SKIP() << "a file of mode 000 stays readable on this thread: the check cannot be shown an unreadable "
                      "installer";
    Updater.RequestMode = SwRequestRescan;
    // Run works on this thread, so the check runs while the capabilities are dropped.
    Updater.Run();
  }
  EXPECT_EQ(Updater.State, SwStateCheckDone);
  EXPECT_TRUE(Updater.BestInstaller.Path.empty());
  EXPECT_TRUE(TRepositoryIndex::Load((Repo() / RepositoryIndexName).string()).HasSection("OvraCfg-2.4.run"));
  const std::string log = UpdateLogText();
  EXPECT_THAT(log, HasSubstr(". OvraCfg-2.4.run\n"));
  // The unreadable file is logged with an empty internal name and a zero version, then the reason
  // and that it is kept.
  EXPECT_THAT(log, HasSubstr("IN:  - PV: 0.00.00.00-0\n"
                             "                  -> unable to read file (Permission denied), kept for the next check"));
  // Nothing is purged.
  EXPECT_THAT(log, testing::Not(HasSubstr("Purge files")));

  // Read permission restored; the same rescan now offers the installer.
  fs::permissions(installer, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(ReadFileBytes(installer), bytes);
  Updater.RequestMode = SwRequestRescan;
  Updater.Run();
  EXPECT_EQ(Updater.State, SwStateInstallerReady);
  EXPECT_EQ(Updater.BestInstaller.Path, installer.string());
}

// ---- starting the ready installer

TEST_F(SoftwareUpdaterTest, TheReadyInstallerStartsOnlyWhileItMatchesTheIndex) {
  const fs::path installer = Repo() / "OvraCfg-2.4.run";
  const std::string bytes = AddIndexedInstaller(installer);
  Updater.RequestMode = SwRequestRescan;
  Updater.Run();
  ASSERT_EQ(Updater.State, SwStateInstallerReady);
  // Another product's name is refused.
  EXPECT_FALSE(Updater.RunInstaller("OtherProduct", true));

  // The installer built by MakeLinuxInstaller writes its arguments, one per line, to a file beside
  // itself.
  const fs::path args = installer.string() + ".args";
  // true adds "/run" after "/upgrade"; false passes "/upgrade" only.
  ASSERT_TRUE(Updater.RunInstaller("", true));
  // The installer runs as a separate process, so its file appears some time later.
  ASSERT_TRUE(WaitFor([&] { return ReadFileBytes(args) == "/upgrade\n/run\n"; })) << ReadFileBytes(args);
  fs::remove(args);
  ASSERT_TRUE(Updater.RunInstaller("", false));
  ASSERT_TRUE(WaitFor([&] { return ReadFileBytes(args) == "/upgrade\n"; })) << ReadFileBytes(args);
  fs::remove(args);

  // Changed after the check: refused, and said so in the update log.
  WriteFileBytes(installer, bytes + "#");
  EXPECT_FALSE(Updater.RunInstaller("", true));
  EXPECT_THAT(UpdateLogText(), HasSubstr("has changed since it was checked"));
  EXPECT_FALSE(fs::exists(args));
}

// ---- the updater thread

TEST_F(SoftwareUpdaterTest, TheThreadRunsAPeriodicCycleOnItsFirstPass) {
  Service->Script({{"/update/check", {TScriptedReply(204)}}});
  // A clock whose sleeps pass quickly, replacing the fixture's clock while the thread runs.
  testsupport::TFakeClock quiet(false);
  testsupport::TClockGuard guard(quiet);
  TAppUpdaterThread thread(true, true);
  thread.NoticeRoute = Route;
  thread.Start();
  EXPECT_TRUE(WaitFor([&] { return thread.SoftwareUpdater.State == SwStateCheckDone; }));
  thread.Terminate();
  // Waits for the thread to end after its stop.
  thread.WaitFor();
  EXPECT_EQ(thread.SoftwareUpdater.RemoteResult, 1);
  EXPECT_EQ(Service->Requests().size(), 1u);
}

// The window closed during a check of a service that holds its answer back: the thread's stop
// ends the check at once, with no further attempt, and the thread with it.
TEST_F(SoftwareUpdaterTest, StoppingTheThreadEndsACheckThatWaitsForTheService) {
  // The service holds back its answer to the check.
  Service->Script({{"/update/check", {testsupport::HeldBackReply()}}});
  TAppUpdaterThread thread(true, false);
  thread.NoticeRoute = Route;
  // The stop must end the held check within two seconds.
  EXPECT_LT(testsupport::StopWhileTheServiceHoldsARequest(thread, *Service), std::chrono::seconds(2));
  EXPECT_EQ(thread.SoftwareUpdater.RemoteResult, 2);
  EXPECT_EQ(Service->Requests().size(), 1u);
  // One attempt only, ended by the stop.
  EXPECT_THAT(UpdateLogText(), HasSubstr(". attempt 1: KO (Exception: Request stopped)"));
}

TEST_F(SoftwareUpdaterTest, ADisabledUpdaterDoesNothing) {
  // false disables the updater.
  TSoftwareUpdater off{nullptr, false, Route};
  off.Run();
  EXPECT_EQ(off.State, SwStateIdle);
  EXPECT_TRUE(Service->Requests().empty());
}

TEST_F(SoftwareUpdaterTest, AnExceptionThatEscapesAStepEndsItAsAFailedCycle) {
  TAppUpdaterThread thread(true, false);
  std::string reported;
  // RunJobStep runs the step and hands a thrown exception's message to the handler; this handler
  // passes it on to EndStepOnError.
  RunJobStep([] { throw std::runtime_error("disk\nfull"); }, [&](std::string_view message) {
    reported = message;
    thread.SoftwareUpdater.EndStepOnError(message);
  });
  EXPECT_EQ(reported, "disk\nfull");
  EXPECT_EQ(thread.SoftwareUpdater.State, SwStateError);
  // The newline becomes " | " in the error text and the log, keeping the message on one line.
  EXPECT_EQ(thread.SoftwareUpdater.GetErrorText(), "disk | full");
  EXPECT_EQ(thread.SoftwareUpdater.RequestMode, SwRequestNone);
  EXPECT_THAT(UpdateLogText(), HasSubstr("-> Update cycle ended by an unexpected error: disk | full"));
}

} // namespace

// ---- without the digest library

// The repository of the child run below, named by its parent.
constexpr const char* NoDigestRepositoryVariable = "OVRA_TEST_NO_DIGEST_REPOSITORY";

// A digest that cannot be computed says nothing about the installer: the check keeps it and
// says why, and the next check tests it again. libcrypto is made unloadable by running this
// test again in a process of its own, whose library path first names a folder where
// "libcrypto.so.3" is no library.
TEST(RepositoryWithoutDigestTest, AnInstallerWhoseHashCannotBeComputedIsKept) {
  // The variable is set only by the parent run below, so this branch runs only in the child, where
  // libcrypto cannot be loaded, and rescans the parent's repository.
  if (const char* repository = std::getenv(NoDigestRepositoryVariable)) {
    testsupport::TTempDir dir;
    setenv("XDG_RUNTIME_DIR", dir.Path().c_str(), 1);
    global::TConfig config;
    testsupport::FillUpdaterConfig(config, dir, "1.00.00");
    // The data folder is the repository's parent, matching the data/swupdate layout the parent
    // made.
    config.AppDataDir = fs::path(repository).parent_path().string();
    config.SwUpdateDir = repository;
    TProcessWideGuard<global::TConfig> configGuard{config};
    TInstallerVersionInfoProvider provider;
    SetVersionInfoProvider(&provider);
    TNoticeRoute route;
    testsupport::PrepareNoticeRoute(route, dir);
    TSoftwareUpdater updater{nullptr, true, route};
    updater.RequestMode = SwRequestRescan;
    updater.Run();
    // The provider is local, so it is unhooked before the function returns.
    SetVersionInfoProvider(nullptr);
    EXPECT_EQ(updater.State, SwStateCheckDone);
    EXPECT_TRUE(updater.BestInstaller.Path.empty());
    // Returning keeps the child from forking a child of its own.
    return;
  }
  testsupport::TTempDir dir;
  const fs::path repository = dir.Path() / "data/swupdate";
  fs::create_directories(repository);
  const std::string bytes = MakeLinuxInstaller(repository / "OvraCfg-2.4.run", "2.4.0.0", OwnInternalName, "20250425");
  TRepositoryIndex index;
  index.SetValue("OvraCfg-2.4.run", "Hash", Md5OfBytes(bytes));
  ASSERT_TRUE(index.Save((repository / RepositoryIndexName).string()));
  // A text file under the library's name, which the loader cannot use as a library.
  WriteFileBytes(dir.Path() / "lib/libcrypto.so.3", "no library");

  // The child runs this one test whole: neither the library path nor the test sharding of the
  // run that started it (a sharded child would find its one test in another shard, and run none).
  std::vector<std::string> environment;
  // Copies the environment except the library path and the sharding variables.
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view variable(*entry);
    if (!variable.starts_with("LD_LIBRARY_PATH=") && !variable.starts_with("GTEST_SHARD_INDEX=") &&
        !variable.starts_with("GTEST_TOTAL_SHARDS=") && !variable.starts_with("GTEST_SHARD_STATUS_FILE="))
      environment.emplace_back(*entry);
  }
  // The child's library path names only the folder holding the unusable libcrypto.
  environment.push_back("LD_LIBRARY_PATH=" + (dir.Path() / "lib").string());
  environment.push_back(std::string(NoDigestRepositoryVariable) + "=" + repository.string());
  // Everything the child needs is made before the fork: it only execs.
  std::vector<char*> envp;
  for (std::string& entry : environment)
    envp.push_back(entry.data());
  envp.push_back(nullptr);
  // This test program's own path.
  std::string program = fs::read_symlink("/proc/self/exe").string();
  // The filter makes the child run only this suite.
  std::string filter = "--gtest_filter=RepositoryWithoutDigestTest.*";
  std::vector<char*> argv{program.data(), filter.data(), nullptr};
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // execve returns only on failure; _exit(127) then ends the child without running the parent's
    // exit handlers or flushing its stdio buffers.
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A normal exit with status 0 means the child's own expectations held.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // The installer and its index section are untouched after the child's check.
  EXPECT_EQ(ReadFileBytes(repository / "OvraCfg-2.4.run"), bytes);
  EXPECT_TRUE(TRepositoryIndex::Load((repository / RepositoryIndexName).string()).HasSection("OvraCfg-2.4.run"));
  const std::string log = ReadFileBytes(repository / UpdateLogName);
  EXPECT_THAT(log, HasSubstr("IN: Ovra Energy Systems;OvraCfg - PV: 2.04.00.00-20250425\n"
                             "                  -> unable to calculate file hash (MD5 library cannot be loaded: "));
  EXPECT_THAT(log, HasSubstr("), kept for the next check"));
  EXPECT_THAT(log, testing::Not(HasSubstr("Purge files")));
}
