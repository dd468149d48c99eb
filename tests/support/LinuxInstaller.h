#pragma once
// A Linux installer for the update tests: a shell script that writes its arguments, one a
// line, beside itself (into "<path>.args") and carries its version values in the trailer
// that the repository check reads.
#include <filesystem>
#include <string>

namespace testsupport {

// Writes the installer and returns its bytes.
std::string MakeLinuxInstaller(const std::filesystem::path& path, const std::string& version,
                               const std::string& internalName, const std::string& revision = "20250425");

} // namespace testsupport
