/*
 * Writes a shell-script installer, appends the version trailer to it and returns the finished
 * file's bytes.
 */
#include "tests/support/LinuxInstaller.h"

#include "common/InstallerVersion.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace testsupport {

std::string MakeLinuxInstaller(const std::filesystem::path& path, const std::string& version,
                               const std::string& internalName, const std::string& revision) {
  // The script writes each argument on its own line into the installer's path plus ".args" and
  // always exits with 0.
  const std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + path.string() + ".args'\nexit 0\n";
  WriteFileBytes(path, script);
  // A failed append fails the test but does not stop it, so the bytes are still read and returned.
  EXPECT_TRUE(AppendInstallerVersionTrailer(
      path.string(), {{"FixedProductVersion", version}, {"InternalName", internalName}, {"ProductRevision", revision}}));
  return ReadFileBytes(path);
}

} // namespace testsupport
