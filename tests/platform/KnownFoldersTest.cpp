#include "platform/KnownFolders.h"
#include "platform/NamedMutex.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace {

// Sets an environment variable for one scope.
class TEnvGuard {
public:
  TEnvGuard(const char* name, const char* value) : Name(name) {
    if (const char* old = std::getenv(name))
      Old = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~TEnvGuard() { Old ? setenv(Name, Old->c_str(), 1) : unsetenv(Name); }

private:
  const char* Name;
  std::optional<std::string> Old;
};

} // namespace

TEST(KnownFoldersTest, XdgVariablesWinAndDefaultsFollowTheHomeFolder) {
  TEnvGuard home("HOME", "/home/ann");
  TEnvGuard config("XDG_CONFIG_HOME", "/nonexistent");
  {
    TEnvGuard data("XDG_DATA_HOME", nullptr);
    TEnvGuard docs("XDG_DOCUMENTS_DIR", nullptr);
    TEnvGuard dirs("XDG_DATA_DIRS", nullptr);
    EXPECT_EQ(platform::LocalAppDataDir(), "/home/ann/.local/share");
    EXPECT_EQ(platform::DocumentsDir(), "/home/ann/Documents");
    EXPECT_EQ(platform::CommonAppDataDir(), "/usr/local/share");
  }
  TEnvGuard data("XDG_DATA_HOME", "/data");
  TEnvGuard dirs("XDG_DATA_DIRS", "/opt/share:/usr/share");
  EXPECT_EQ(platform::LocalAppDataDir(), "/data");
  EXPECT_EQ(platform::CommonAppDataDir(), "/opt/share");
}

TEST(KnownFoldersTest, DocumentsFolderFromTheUserDirsFile) {
  testsupport::TTempDir dir;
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
  EXPECT_EQ(platform::TNamedMutex::LockFilePath("Ovra software updating"), dir / "Ovra_software_updating.lock");
  ASSERT_TRUE(first.TryLock());
  EXPECT_FALSE(second.TryLock());
  first.Unlock();
  EXPECT_TRUE(second.TryLock());
  platform::TNamedMutex other("Ovra extra component updating");
  EXPECT_TRUE(other.TryLock());
}
