/*
 * Tests how known folders are found from the XDG environment variables and the HOME folder. It
 * also tests how a named mutex maps its name to a lock file in the runtime folder and shuts out a
 * second holder. The last tests cover when a shared runtime folder or the notice folder is refused
 * for not being private.
 */
#include "platform/KnownFolders.h"
#include "platform/NamedMutex.h"
#include "platform/NoticeChannel.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

namespace {

// Sets an environment variable for one scope.
class TEnvGuard {
public:
  // A null value unsets the variable. The old value, if there was one, is kept so the destructor
  // can set it again; otherwise the destructor unsets the variable.
  TEnvGuard(const char* name, const char* value) : Name(name) {
    if (const char* old = std::getenv(name))
      Old = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~TEnvGuard() { Old ? setenv(Name, Old->c_str(), 1) : unsetenv(Name); }

private:
  // Only the pointer is kept, so the name must outlive the guard; every caller here passes a
  // string literal.
  const char* Name;
  std::optional<std::string> Old;
};

} // namespace

TEST(KnownFoldersTest, XdgVariablesWinAndDefaultsFollowTheHomeFolder) {
  TEnvGuard home("HOME", "/home/ann");
  // The config home points nowhere, so no user-dirs file can change the Documents folder in the
  // first block.
  TEnvGuard config("XDG_CONFIG_HOME", "/nonexistent");
  {
    TEnvGuard data("XDG_DATA_HOME", nullptr);
    TEnvGuard docs("XDG_DOCUMENTS_DIR", nullptr);
    TEnvGuard dirs("XDG_DATA_DIRS", nullptr);
    // With these variables unset, each folder falls back to a default. User data and documents
    // fall back to paths under the home folder, and common data falls back to /usr/local/share.
    EXPECT_EQ(platform::LocalAppDataDir(), "/home/ann/.local/share");
    EXPECT_EQ(platform::DocumentsDir(), "/home/ann/Documents");
    EXPECT_EQ(platform::CommonAppDataDir(), "/usr/local/share");
  }
  TEnvGuard data("XDG_DATA_HOME", "/data");
  TEnvGuard dirs("XDG_DATA_DIRS", "/opt/share:/usr/share");
  EXPECT_EQ(platform::LocalAppDataDir(), "/data");
  // The first entry of the colon-separated XDG_DATA_DIRS list is taken as the common folder.
  EXPECT_EQ(platform::CommonAppDataDir(), "/opt/share");
}

TEST(KnownFoldersTest, DocumentsFolderFromTheUserDirsFile) {
  testsupport::TTempDir dir;
  // The user-dirs file is read from the config home. Its comment line is skipped, and $HOME in the
  // value is replaced by the home folder.
  testsupport::WriteFileBytes(dir.Path() / "user-dirs.dirs", "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  TEnvGuard home("HOME", "/home/ann");
  TEnvGuard config("XDG_CONFIG_HOME", dir.Path().c_str());
  TEnvGuard docs("XDG_DOCUMENTS_DIR", nullptr);
  EXPECT_EQ(platform::DocumentsDir(), "/home/ann/Dokumente");
}

TEST(KnownFoldersTest, ProgramFolderIsTheTestProgramsFolder) {
  EXPECT_EQ(platform::ProgramFileName(), "test_platform");
  EXPECT_FALSE(platform::ProgramDir().empty());
}

TEST(NamedMutexTest, SecondHolderWaitsUntilTheFirstUnlocks) {
  testsupport::TTempDir dir;
  TEnvGuard runtime("XDG_RUNTIME_DIR", dir.Path().c_str());
  platform::TNamedMutex first("Ovra software updating"), second("Ovra software updating");
  // The lock file sits in XDG_RUNTIME_DIR and is named after the mutex, with its spaces turned
  // into underscores and .lock appended.
  EXPECT_EQ(platform::TNamedMutex::LockFilePath("Ovra software updating"), dir / "Ovra_software_updating.lock");
  ASSERT_TRUE(first.TryLock());
  EXPECT_FALSE(second.TryLock());
  first.Unlock();
  EXPECT_TRUE(second.TryLock());
  platform::TNamedMutex other("Ovra extra component updating");
  // A mutex with another name is independent, so it locks while second still holds its own.
  EXPECT_TRUE(other.TryLock());
}

// Another local user can make the shared runtime folder in /tmp before us: it is used only when
// it is our own private folder, else a fresh private one is made beside it.
TEST(NamedMutexTest, RuntimeFolderIsUsedOnlyWhenItIsPrivate) {
  namespace fs = std::filesystem;
  // Each case prepares the shared path in its own way and states whether PrivateFolderOrFallback
  // should keep it.
  struct TCase {
    const char* Name;
    std::function<bool(const std::string& path)> MakeFirst; // false: the case cannot run here
    bool Used;
  };
  const std::vector<TCase> cases{
      {"missing, made by us", [](const std::string&) { return true; }, true},
      {"ours with mode 0700", [](const std::string& p) { return mkdir(p.c_str(), 0700) == 0; }, true},
      {"open to everyone (0777)",
       [](const std::string& p) { return mkdir(p.c_str(), 0700) == 0 && chmod(p.c_str(), 0777) == 0; }, false},
      {"readable by others (0755)",
       [](const std::string& p) { return mkdir(p.c_str(), 0700) == 0 && chmod(p.c_str(), 0755) == 0; }, false},
      {"a link to a private folder",
       [](const std::string& p) {
         // The path itself becomes a link to a private folder beside it, yet it must still be
         // refused.
         return mkdir((p + ".real").c_str(), 0700) == 0 && symlink((p + ".real").c_str(), p.c_str()) == 0;
       },
       false},
      {"a file", [](const std::string& p) { testsupport::WriteFileBytes(p, "x"); return true; }, false},
      // Only root can give a folder to another user.
      {"owned by another user",
       [](const std::string& p) { return geteuid() == 0 && mkdir(p.c_str(), 0700) == 0 && chown(p.c_str(), 65534, 65534) == 0; },
       false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    testsupport::TTempDir dir;
    const std::string shared = dir / "ovra-1000";
    if (!c.MakeFirst(shared)) {
      // When running as root, every case must be set up; otherwise, a case that needs root is
      // skipped.
      ASSERT_NE(geteuid(), 0u) << "the case could not be set up";
      continue;
    }
    const std::string chosen = platform::PrivateFolderOrFallback(shared);
    ASSERT_FALSE(chosen.empty());
    EXPECT_EQ(chosen == shared, c.Used) << chosen;
    // Whichever folder is chosen, the kept one or a fallback, must be private.
    EXPECT_TRUE(platform::IsPrivateFolder(chosen));
    if (!c.Used) {
      // A fallback is made in the same parent folder as the refused path.
      EXPECT_EQ(fs::path(chosen).parent_path(), dir.Path());
    }
  }
}

TEST(NoticeFolderTest, RefusedWhenOthersCanWriteIntoIt) {
  testsupport::TTempDir dir;
  TEnvGuard runtime("XDG_RUNTIME_DIR", dir.Path().c_str());
  // The mailboxes' folder is refused as well when someone else could write into it.
  std::filesystem::create_directory(dir.Path() / "notices");
  // perms::all is mode 0777, writable by everyone, so NoticeDir returns an empty string.
  std::filesystem::permissions(dir.Path() / "notices", std::filesystem::perms::all);
  EXPECT_EQ(platform::NoticeDir(), "");
}
