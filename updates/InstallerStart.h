#pragma once
// Starting a ready installer of the local repository. Its check and its start are apart in
// time, so the file is opened (never through a symbolic link), hashed once more through that
// very descriptor against its entry in the repository index, and that same open file is run.
#include <string>
#include <vector>

// Runs the installer with the arguments; false with a message when it is not indexed, is not
// a regular file, its MD5 differs from the index, or it cannot be started.
bool StartVerifiedInstaller(const std::string& path, const std::vector<std::string>& arguments, std::string& error);
