#pragma once
// The folders the program keeps its files in, after the XDG base-directory rules:
//   local application data  $XDG_DATA_HOME, else ~/.local/share
//   documents               $XDG_DOCUMENTS_DIR, else XDG_DOCUMENTS_DIR of user-dirs.dirs,
//                           else ~/Documents
//   common application data the first entry of $XDG_DATA_DIRS, else /usr/local/share
// Each returns "" when it cannot be known (no home folder).
#include <string>

namespace platform {

std::string LocalAppDataDir();
std::string DocumentsDir();
std::string CommonAppDataDir();
// The folder of the running executable.
std::string ProgramDir();
// The running executable's file name without folder.
std::string ProgramFileName();

} // namespace platform
