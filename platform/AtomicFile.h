#pragma once
// Replaces a file's content all at once: the bytes go to a temporary file in the same folder,
// which is flushed to disk and renamed over the target, so readers see the old or the new
// file, never a part. The folder is created with its parents.
#include <string>

namespace platform {

// False with a message when any step fails; the target is then as it was.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string& error);

} // namespace platform
